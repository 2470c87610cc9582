// The boleto data section (object name "PainelContaPadrao"): the one row of `boletoData`,
// with the beneficiary account picked from the bank accounts of `accounts`.
#pragma once

#include "data/data_module.h"
#include "editors/panel_kit.h"
#include "editors/section.h"
#include "platform/messages.h"
#include "widgets/db_controls.h"

namespace editors {

class BoletoPanel : public SectionPanel {
    Q_OBJECT
  public:
    // Binds to `dm.boletoData` and `dm.accounts`; BoletoSection points `accounts`
    // at the bank accounts and opens both.
    BoletoPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent = nullptr);

    // The focusable controls in the order Tab and Enter visit them.
    QList<QWidget*> tabOrder() const;

    widgets::DBLookupComboBox* accountBox; // CODIGOCONTA, shown by NUMCONTA
    widgets::DBEdit* holderEdit;           // TITULARCTA of the chosen account, not a tab stop
    QFrame* textsFrame;
    widgets::DBEdit* paymentPlace1Edit; // LOCALPAGTO1
    widgets::DBEdit* paymentPlace2Edit; // LOCALPAGTO2
    widgets::DBEdit* documentKindEdit;  // ESPDOCUM
    widgets::DBEdit* acceptanceEdit;    // ACEITE
    widgets::DBEdit* otherChargesEdit;  // OUTROSACRESCIMOS
    widgets::DBEdit* instructions1Edit; // INSTRUCOES1
    widgets::DBEdit* instructions2Edit; // INSTRUCOES2
    widgets::DBEdit* instructions3Edit; // INSTRUCOES3
    widgets::DBEdit* instructions4Edit; // INSTRUCOES4
    widgets::DBEdit* instructions5Edit; // INSTRUCOES5
    widgets::DBEdit* instructions6Edit; // INSTRUCOES6

  private:
    void placeAccount(data::DataModule& dm, platform::Messages& messages);
    void placeTexts(data::DataModule& dm, platform::Messages& messages);
    // Boxes that share a caption are told apart by their line.
    static void nameColumns(data::Dataset& boletoData);
};

// Entered, it lists the bank accounts only; left, it sends what was typed and closes both tables.
class BoletoSection : public SectionOf<BoletoPanel> {
  public:
    explicit BoletoSection(SectionContext& context);
    void entered() override;
    void leave() override;
    QWidget* firstFocus() const override { return panel()->accountBox; }
    QList<QWidget*> tabOrder() const override { return panel()->tabOrder(); }

  protected:
    QWidget* make(QWidget* window) override;
    QList<QWidget*> enterMovesOn() const override;
};

} // namespace editors
