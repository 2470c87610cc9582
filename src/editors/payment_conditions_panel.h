// The payment conditions section: the grid of FORMASPG, "Incluir",
// "Alterar", "Excluir" and the edit area laid over the grid.
#pragma once

#include "data/data_module.h"
#include "editors/panel_kit.h"
#include "editors/section.h"
#include "platform/messages.h"
#include "widgets/db_controls.h"
#include "widgets/db_grid.h"

#include <functional>

namespace editors {

class PaymentConditionsPanel : public SectionPanel {
    Q_OBJECT
  public:
    PaymentConditionsPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent = nullptr);

    // Enables or disables the window's other buttons ("Contas" to "Sair")
    // while the focus is inside the edit area.
    std::function<void(bool)> setWindowButtonsEnabled;

    widgets::DBGrid* conditionsGrid;
    QPushButton* addButton;    // Incluir
    QPushButton* changeButton; // Alterar
    QPushButton* deleteButton; // Excluir
    QLabel *daysHint, *daysExample1, *daysExample2, *daysExample3;

    QFrame* editArea;
    QLabel* editTitle;
    widgets::DBText* codeText;
    widgets::DBEdit* descriptionEdit; // DESCRICAO
    widgets::DBEdit* daysEdit;        // DIAS
    widgets::DBEdit* rateEdit;        // TAXA1
    widgets::DBEdit* instalmentsEdit; // QDEPARCELAS
    widgets::DBComboBox* dayRuleBox;
    widgets::DBComboBox* accountBox;
    widgets::DBComboBox* paymentMethodBox;
    widgets::DBComboBox* autoSettlementBox; // QAUT
    QPushButton* saveButton;                // Salvar
    QPushButton* cancelButton;              // Cancelar

    void addCondition();
    void changeCondition();
    void deleteCondition();
    void saveCondition();
    void tellUnsaved(quint64 row, const QString& reason);
    void cancelCondition();
    void fillDepositAndSettlement();
    void enterEditArea();
    void leaveEditArea();

    // The panel's controls in their tab order, depth first.
    QList<QWidget*> tabOrder() const;

    static const QString kInUseMessage;

  private:
    void buildGrid(data::DataModule& dm);
    void buildHints();
    void buildEditArea(data::DataModule& dm);
    void connectHandlers();
    void openEditArea(const QString& title);
    void closeEditArea();
    bool conditionInUse(const QVariant& description);
    data::DataModule& dm_;
    platform::Messages& messages_;
};

// The section shown first: it reads the payment means and the accounts' numbers into its pick lists
// when the session starts.
class PaymentConditionsSection : public SectionOf<PaymentConditionsPanel> {
  public:
    explicit PaymentConditionsSection(SectionContext& context);
    void sessionStarted() override;
    QWidget* firstFocus() const override;
    QList<QWidget*> tabOrder() const override { return panel()->tabOrder(); }

  protected:
    QWidget* make(QWidget* window) override;
    QList<QWidget*> enterMovesOn() const override;
};

} // namespace editors
