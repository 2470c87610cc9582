// The boleto data section (`PainelContaPadrao`): the one row of `CONTAPAD`,
// with the beneficiary account picked from the bank accounts of `Contas`.
#pragma once

#include "data/data_module.h"
#include "editors/panel_kit.h"
#include "platform/messages.h"
#include "widgets/db_controls.h"

namespace editors {

class BoletoPanel : public SectionPanel {
    Q_OBJECT
  public:
    // Binds to `dm.boletoData` and `dm.accounts`; the main window points `Contas`
    // at the bank accounts and opens both.
    BoletoPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent = nullptr);

    // The focusable controls in the order Tab and Enter visit them.
    QList<QWidget*> tabOrder() const;

    widgets::DBLookupComboBox* DBLookupComboBox2; // CODIGOCONTA, shown by NUMCONTA
    widgets::DBEdit* DBEdit13;                    // TITULARCTA of the chosen account, not a tab stop
    QFrame* BevelInformacoes;
    widgets::DBEdit* DBEdit18; // LOCALPAGTO1
    widgets::DBEdit* DBEdit19; // LOCALPAGTO2
    widgets::DBEdit* DBEdit15; // ESPDOCUM
    widgets::DBEdit* DBEdit16; // ACEITE
    widgets::DBEdit* DBEdit17; // OUTROSACRESCIMOS
    widgets::DBEdit* DBEdit20; // INSTRUCOES1
    widgets::DBEdit* DBEdit21; // INSTRUCOES2
    widgets::DBEdit* DBEdit22; // INSTRUCOES3
    widgets::DBEdit* DBEdit23; // INSTRUCOES4
    widgets::DBEdit* DBEdit24; // INSTRUCOES5
    widgets::DBEdit* DBEdit25; // INSTRUCOES6
};

} // namespace editors
