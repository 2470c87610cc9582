// The accounts section (`PainelContas`): the current row of `Contas` in data-bound
// boxes, every account in a grid, and a navigator that adds, posts and deletes.
#pragma once

#include "data/data_module.h"
#include "editors/panel_kit.h"
#include "platform/messages.h"
#include "widgets/db_controls.h"
#include "widgets/db_grid.h"

namespace editors {

class AccountsPanel : public SectionPanel {
    Q_OBJECT
  public:
    // Binds to `dm.accounts`; opening and closing it is the main window's part.
    AccountsPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent = nullptr);

    // The account-type rule: the four bank boxes are disabled, unless the type
    // box shows exactly "Banco", which enables them and the account number boxes.
    void UpdateBankFields();
    // The focus left the type box: the only moment the rule is applied.
    void DBComboBox1Exit();

    // The focusable controls in the order Tab and Enter visit them.
    QList<QWidget*> tabOrder() const;

    widgets::DBNavigator* DBNavigator1;
    widgets::DBEdit* DBEdit1;         // CODIGOCTA
    widgets::DBComboBox* DBComboBox1; // TIPOCONTA
    widgets::DBEdit* DBEdit10;        // TITULARCTA
    widgets::DBEdit* DBEdit7;         // NUMCONTA
    widgets::DBEdit* DBEdit8;         // DIGITOCONTA
    QFrame* BevelContaBancaria;
    QLabel* LabelContaBancaria;
    widgets::DBEdit* DBEdit3; // NUMBCO
    widgets::DBEdit* DBEdit4; // NOMEBCO
    widgets::DBEdit* DBEdit5; // NUMAGENCIA
    widgets::DBEdit* DBEdit6; // NOMEAGENCIA
    widgets::DBGrid* DBGrid2;
};

} // namespace editors
