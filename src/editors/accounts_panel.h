// The accounts section (object name "PainelContas"): the current row of `accounts` in data-bound
// boxes, every account in a grid, and a navigator that adds, posts and deletes.
#pragma once

#include "data/data_module.h"
#include "editors/panel_kit.h"
#include "editors/section.h"
#include "platform/messages.h"
#include "widgets/db_controls.h"
#include "widgets/db_grid.h"

namespace editors {

class AccountsPanel : public SectionPanel {
    Q_OBJECT
  public:
    // Binds to `dm.accounts`; AccountsSection opens and closes it.
    AccountsPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent = nullptr);

    // The account-type rule: the four bank boxes are disabled, unless the type
    // box shows exactly "Banco", which enables them and the account number boxes.
    void updateBankFields();
    // The focus left the type box: the only moment the rule is applied.
    void leaveTypeBox();

    // The focusable controls in the order Tab and Enter visit them.
    QList<QWidget*> tabOrder() const;

    widgets::DBNavigator* navigator;
    widgets::DBEdit* codeEdit;          // CODIGOCTA
    widgets::DBComboBox* typeBox;       // TIPOCONTA
    widgets::DBEdit* holderEdit;        // TITULARCTA
    widgets::DBEdit* accountNumberEdit; // NUMCONTA
    widgets::DBEdit* accountDigitEdit;  // DIGITOCONTA
    QFrame* bankFrame;
    QLabel* bankLabel;
    widgets::DBEdit* bankNumberEdit;   // NUMBCO
    widgets::DBEdit* bankNameEdit;     // NOMEBCO
    widgets::DBEdit* branchNumberEdit; // NUMAGENCIA
    widgets::DBEdit* branchNameEdit;   // NOMEAGENCIA
    widgets::DBGrid* accountsGrid;

  private:
    void placeAccountBoxes(platform::Messages& messages, data::Dataset* contas);
    void placeBankBoxes(platform::Messages& messages, data::Dataset* contas);
    void placeGrid(platform::Messages& messages, data::Dataset* contas);
};

// Entered, it lists every account again; left, it sends what was typed and closes the accounts.
class AccountsSection : public SectionOf<AccountsPanel> {
  public:
    explicit AccountsSection(SectionContext& context);
    void entered() override;
    void leave() override;
    QWidget* firstFocus() const override { return panel()->accountsGrid; }
    QList<QWidget*> tabOrder() const override { return panel()->tabOrder(); }

  protected:
    QWidget* make(QWidget* window) override;
    QList<QWidget*> enterMovesOn() const override;
};

} // namespace editors
