/*
 * Builds the default-account panel: a lookup box picking the account that receives boleto
 * payments, its holder shown from `accounts`, and bound boxes for the texts printed on every
 * boleto in `boletoData`. When the section is entered, it rereads the accounts with the
 * ContasBanco query unless an account change is pending. It then opens both datasets and adds a
 * row when the boleto data has none, so the boxes have something to edit. When it is left, it
 * closes the accounts, sends the boleto data, showing any failure, and then closes that too.
 */
#include "boleto_panel.h"

#include <algorithm>

namespace editors {

BoletoPanel::BoletoPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent)
    : SectionPanel(parent) {
    setObjectName("PainelContaPadrao");
    setFont(pixelFont(11));
    resize(620, 369);

    placeAccount(dm, messages);
    placeTexts(dm, messages);
    nameColumns(dm.boletoData);
    chainTabOrder(tabOrder());
}

// The account that receives the boletos' payments, and what it is for.
void BoletoPanel::placeAccount(data::DataModule& dm, platform::Messages& messages) {
    // Picking an account stores its CODIGOCTA and makes it the current row of
    // Contas, whose holder holderEdit then shows.
    accountBox = place(new widgets::DBLookupComboBox(messages, this), 167, 14, 145, 24);
    accountBox->setObjectName("DBLookupComboBox2");
    // The list shows each account's NUMCONTA, while the value stored in CODIGOCONTA is its
    // CODIGOCTA.
    accountBox->bind(&dm.boletoData, "CODIGOCONTA", &dm.accounts, "CODIGOCTA", "NUMCONTA");
    makeRightLabel(this, "Conta Bancária Cedente", 16, 17, 146);

    holderEdit = place(new widgets::DBEdit(messages, this), 320, 17, 280, 15);
    holderEdit->setObjectName("DBEdit13");
    holderEdit->setFlat();
    holderEdit->setReadOnly(true);
    // With no focus and read-only, the holder box is a display only, and tabOrder starts at the
    // account box.
    holderEdit->setFocusPolicy(Qt::NoFocus);
    holderEdit->bind(&dm.accounts, "TITULARCTA");

    makeLabel(this, "A Conta Bancária especificada acima será usada como a Conta do Cedente *", 21, 44, 12,
              kMaroon);
    makeLabel(this, "em todos os títulos de cobrança", 21, 57, 12, kMaroon);
    makeLabel(this,
              "* Conta do Cedente: É a conta que receberá os pagamentos feitos através de boletos bancários",
              20, 75, 11, kMaroon);
}

// The texts printed on every boleto.
void BoletoPanel::placeTexts(data::DataModule& dm, platform::Messages& messages) {
    textsFrame = makeBevel(this, 8, 114, 603, 246);
    textsFrame->setObjectName("BevelInformacoes");
    makeLabel(this, "Informações do boleto", 16, 120, 11, kNavy, true);

    // Every text box starts at x 118, is 19 pixels high and has a flat look; only the width and
    // row change.
    auto box = [&](const char* name, const QString& field, int y, int w) {
        widgets::DBEdit* e = boundEdit(messages, this, &dm.boletoData, name, field, {118, y, w, 19});
        makeFlat(e);
        return e;
    };
    makeLabel(this, "Local do Pagto", 21, 141);
    paymentPlace1Edit = box("DBEdit18", "LOCALPAGTO1", 141, 382);
    paymentPlace2Edit = box("DBEdit19", "LOCALPAGTO2", 159, 382);
    makeLabel(this, "Esp. Docum.", 35, 179);
    documentKindEdit = box("DBEdit15", "ESPDOCUM", 180, 54);
    makeLabel(this, "Aceite", 72, 201);
    acceptanceEdit = box("DBEdit16", "ACEITE", 201, 54);
    // Right-aligned: its right edge stays put and a wider font grows it to the left.
    QLabel* outros = makeRightLabel(this, "Outros acrésc.", 24, 221, 76);
    // The label keeps its right edge at x 100. With a hint of 90 pixels it moves to x 10 with
    // width 90, and with a hint of 60 it keeps width 76 at x 24.
    const int outrosWidth = std::max(76, outros->sizeHint().width());
    outros->setGeometry(24 + 76 - outrosWidth, 221, outrosWidth, outros->height());
    otherChargesEdit = box("DBEdit17", "OUTROSACRESCIMOS", 222, 75);
    makeLabel(this, "Instruções", 51, 243);
    instructions1Edit = box("DBEdit20", "INSTRUCOES1", 243, 382);
    instructions2Edit = box("DBEdit21", "INSTRUCOES2", 261, 382);
    instructions3Edit = box("DBEdit22", "INSTRUCOES3", 279, 382);
    instructions4Edit = box("DBEdit23", "INSTRUCOES4", 297, 382);
    instructions5Edit = box("DBEdit24", "INSTRUCOES5", 315, 382);
    instructions6Edit = box("DBEdit25", "INSTRUCOES6", 333, 382);
}

void BoletoPanel::nameColumns(data::Dataset& boletoData) {
    // These captions name the columns under the same wording the operator sees in the labels, with
    // the multi-line fields numbered by line.
    boletoData.setCaption("CODIGOCONTA", "Conta Bancária Cedente");
    boletoData.setCaption("LOCALPAGTO1", "Local do Pagto, linha 1");
    boletoData.setCaption("LOCALPAGTO2", "Local do Pagto, linha 2");
    boletoData.setCaption("ESPDOCUM", "Esp. Docum.");
    boletoData.setCaption("ACEITE", "Aceite");
    boletoData.setCaption("OUTROSACRESCIMOS", "Outros acrésc.");
    for (int line = 1; line <= 6; ++line)
        boletoData.setCaption(QString("INSTRUCOES%1").arg(line), QString("Instruções, linha %1").arg(line));
}

QList<QWidget*> BoletoPanel::tabOrder() const {
    // Tab follows the boxes top to bottom, from the account box to the sixth instruction line.
    return {accountBox,        paymentPlace1Edit, paymentPlace2Edit, documentKindEdit,
            acceptanceEdit,    otherChargesEdit,  instructions1Edit, instructions2Edit,
            instructions3Edit, instructions4Edit, instructions5Edit, instructions6Edit};
}

BoletoSection::BoletoSection(SectionContext& context)
    : SectionOf(context, context.dm.boletoData, "Conta Bancária Padrão", "os dados do boleto") {}

QWidget* BoletoSection::make(QWidget* window) {
    // Enter on the last instruction line jumps back to the first place of payment, and it does not
    // reach the account box.
    BoletoPanel* p = newPanel(window);
    // The text boxes form a ring from the last instruction line back to the first place of payment.
    onEnter(p->instructions6Edit, [first = p->paymentPlace1Edit] { first->setFocus(Qt::TabFocusReason); });
    return p;
}

QList<QWidget*> BoletoSection::enterMovesOn() const {
    BoletoPanel* p = panel();
    // The sixth instruction line is left out here, because its Enter is handled in make instead.
    return {p->accountBox,        p->paymentPlace1Edit, p->paymentPlace2Edit, p->documentKindEdit,
            p->acceptanceEdit,    p->otherChargesEdit,  p->instructions1Edit, p->instructions2Edit,
            p->instructions3Edit, p->instructions4Edit, p->instructions5Edit};
}

void BoletoSection::entered() {
    data::DataModule& dm = context_.dm;
    // An account change still pending keeps the accounts as they were read, with it.
    if (closeUnlessPending(dm.accounts)) dm.accounts.setSql(data::sql::ContasBanco);
    // Both datasets are opened whether or not the accounts were closed above, so a pending
    // accounts change stays open as it was.
    dm.accounts.open();
    dm.boletoData.open();
    // A blank row is added at the end only when the boleto data is empty, so the boxes always have
    // a row to bind to.
    if (dm.boletoData.recordCount() == 0) dm.boletoData.insert(data::Dataset::Place::AtEnd);
}

void BoletoSection::leave() {
    data::DataModule& dm = context_.dm;
    // The accounts are closed before the boleto data is sent, and the boleto data itself is closed
    // only after that send.
    closeUnlessPending(dm.accounts);
    saveShowingFailure(dm.boletoData, "O registro dos dados do boleto", "Dados Boleto");
    closeUnlessPending(dm.boletoData);
}

} // namespace editors
