// The payment conditions section: the grid of FORMASPG, "Incluir",
// "Alterar", "Excluir" and the edit area laid over the grid.
#pragma once

#include "data/data_module.h"
#include "editors/panel_kit.h"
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

    widgets::DBGrid* DBGrid1;
    QPushButton* BitBtn7; // Incluir
    QPushButton* BitBtn8; // Alterar
    QPushButton* BitBtn9; // Excluir
    QLabel *Label35, *Label36, *Label38, *Label56;

    QFrame* PainelEditaFP;
    QLabel* Titulo;
    widgets::DBText* DBText1;
    widgets::DBEdit* DBEdit27; // DESCRICAO
    widgets::DBEdit* DBEdit28; // DIAS
    widgets::DBEdit* DBEdit30; // TAXA1
    widgets::DBEdit* DBEdit29; // QDEPARCELAS
    widgets::DBComboBox* CBTipo;
    widgets::DBComboBox* CBConta;
    widgets::DBComboBox* CBFPagto;
    widgets::DBComboBox* DBComboBox6; // QAUT
    QPushButton* BitBtn10;            // Salvar
    QPushButton* BitBtn11;            // Cancelar

    void BitBtn7Click();
    void BitBtn8Click();
    void BitBtn9Click();
    void BitBtn10Click();
    void BitBtn11Click();
    void CBTipoExit();
    void PainelEditaFPEnter();
    void PainelEditaFPExit();

    // The panel's controls in their tab order, depth first.
    QList<QWidget*> tabOrder() const;

    static const QString kInUseMessage;

  private:
    void openEditArea(const QString& title);
    void closeEditArea();
    bool conditionInUse(const QVariant& description);
    data::DataModule& dm_;
    platform::Messages& messages_;
};

} // namespace editors
