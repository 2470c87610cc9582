#include "boleto_panel.h"

#include <algorithm>

namespace editors {

BoletoPanel::BoletoPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent)
    : SectionPanel(parent) {
    setObjectName("PainelContaPadrao");
    setFont(pixelFont(11));
    resize(620, 369);

    // Picking an account stores its CODIGOCTA and makes it the current row of
    // Contas, whose holder DBEdit13 then shows.
    DBLookupComboBox2 = place(new widgets::DBLookupComboBox(messages, this), 167, 14, 145, 24);
    DBLookupComboBox2->setObjectName("DBLookupComboBox2");
    DBLookupComboBox2->bind(&dm.boletoData, "CODIGOCONTA", &dm.accounts, "CODIGOCTA", "NUMCONTA");
    makeRightLabel(this, "Conta Bancária Cedente", 16, 17, 146);

    DBEdit13 = place(new widgets::DBEdit(messages, this), 320, 17, 280, 15);
    DBEdit13->setObjectName("DBEdit13");
    DBEdit13->setFlat();
    DBEdit13->setReadOnly(true);
    DBEdit13->setFocusPolicy(Qt::NoFocus);
    DBEdit13->bind(&dm.accounts, "TITULARCTA");

    makeLabel(this, "A Conta Bancária especificada acima será usada como a Conta do Cedente *", 21, 44, 12,
              kMaroon);
    makeLabel(this, "em todos os títulos de cobrança", 21, 57, 12, kMaroon);
    makeLabel(this,
              "* Conta do Cedente: É a conta que receberá os pagamentos feitos através de boletos bancários",
              20, 75, 11, kMaroon);

    BevelInformacoes = makeBevel(this, 8, 114, 603, 246);
    BevelInformacoes->setObjectName("BevelInformacoes");
    makeLabel(this, "Informações do boleto", 16, 120, 11, kNavy, true);

    auto box = [&](const char* name, const QString& field, int y, int w) {
        auto* e = place(new widgets::DBEdit(messages, this), 118, y, w, 19);
        e->setObjectName(name);
        makeFlat(e);
        e->bind(&dm.boletoData, field);
        return e;
    };
    makeLabel(this, "Local do Pagto", 21, 141);
    DBEdit18 = box("DBEdit18", "LOCALPAGTO1", 141, 382);
    DBEdit19 = box("DBEdit19", "LOCALPAGTO2", 159, 382);
    makeLabel(this, "Esp. Docum.", 35, 179);
    DBEdit15 = box("DBEdit15", "ESPDOCUM", 180, 54);
    makeLabel(this, "Aceite", 72, 201);
    DBEdit16 = box("DBEdit16", "ACEITE", 201, 54);
    // Right-aligned: its right edge stays put and a wider font grows it to the left.
    QLabel* outros = makeRightLabel(this, "Outros acrésc.", 24, 221, 76);
    const int outrosWidth = std::max(76, outros->sizeHint().width());
    outros->setGeometry(24 + 76 - outrosWidth, 221, outrosWidth, outros->height());
    DBEdit17 = box("DBEdit17", "OUTROSACRESCIMOS", 222, 75);
    makeLabel(this, "Instruções", 51, 243);
    DBEdit20 = box("DBEdit20", "INSTRUCOES1", 243, 382);
    DBEdit21 = box("DBEdit21", "INSTRUCOES2", 261, 382);
    DBEdit22 = box("DBEdit22", "INSTRUCOES3", 279, 382);
    DBEdit23 = box("DBEdit23", "INSTRUCOES4", 297, 382);
    DBEdit24 = box("DBEdit24", "INSTRUCOES5", 315, 382);
    // Boxes that share a caption are told apart by their line.
    dm.boletoData.setCaption("CODIGOCONTA", "Conta Bancária Cedente");
    dm.boletoData.setCaption("LOCALPAGTO1", "Local do Pagto, linha 1");
    dm.boletoData.setCaption("LOCALPAGTO2", "Local do Pagto, linha 2");
    dm.boletoData.setCaption("ESPDOCUM", "Esp. Docum.");
    dm.boletoData.setCaption("ACEITE", "Aceite");
    dm.boletoData.setCaption("OUTROSACRESCIMOS", "Outros acrésc.");
    for (int line = 1; line <= 6; ++line)
        dm.boletoData.setCaption(QString("INSTRUCOES%1").arg(line), QString("Instruções, linha %1").arg(line));
    DBEdit25 = box("DBEdit25", "INSTRUCOES6", 333, 382);

    const QList<QWidget*> order = tabOrder();
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QList<QWidget*> BoletoPanel::tabOrder() const {
    return {DBLookupComboBox2, DBEdit18, DBEdit19, DBEdit15, DBEdit16, DBEdit17,
            DBEdit20,          DBEdit21, DBEdit22, DBEdit23, DBEdit24, DBEdit25};
}

} // namespace editors
