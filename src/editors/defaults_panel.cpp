/*
 * Builds the payment defaults panel as three framed blocks, each with a caption, a list box bound
 * to one column of `paymentDefaults`, and maroon lines explaining the default. DefaultsSection
 * fills the lists that have no fixed items. When the panel is built it copies the session's
 * payment means into meansBox, and it does the same again at each session start. Each time the
 * section is entered it reads the account numbers afresh, then opens `boletoData` and makes sure
 * it has a row.
 */
#include "defaults_panel.h"

namespace editors {

namespace {

// Each default in its own frame: a caption, the list, and what the default is for.
struct Block {
    // `top` and `height` place the bevel; `captionX` is also the list's x, so caption and list
    // line up on the left.
    int top, height;
    QString caption;
    int captionX, captionTop;
    const char* name;
    int listTop;
    QStringList lines;
    // Paired with `lines` by index, so it must have at least as many entries as `lines`.
    QList<int> lineTops;
};
const QString kFilled = "O padrão especificado ao lado será usado para preencher";
const QString kPayables = "um novo registro na tabela de Parcelas das Contas a Pagar";
const Block kBlocks[] = {
    {8,
     99,
     "Conta Padrão",
     38,
     31,
     "DBComboBox5",
     49,
     {kFilled, "automaticamente o campo \"Num. Conta\" quando for incluído", kPayables,
      "e das Contas a Receber."},
     {22, 38, 54, 71}},
    {116,
     93,
     "Forma Pagto Padrão",
     38,
     140,
     "DBComboBox4",
     158,
     {kFilled, "automaticamente o campo \"Forma Pagto\" quando for incluído", kPayables,
      "e das Contas a Receber."},
     {129, 145, 161, 178}},
    {217,
     135,
     "Tipo Forma Padrão",
     37,
     250,
     "DBComboBox3",
     267,
     {kFilled, "automaticamente o campo \"Tipo Forma\" quando for incluído",
      "um novo registro na tabela de Formas de Pagamento."},
     {224, 240, 256}},
};

} // namespace

DefaultsPanel::DefaultsPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent)
    : SectionPanel(parent) {
    setObjectName("PainelFPagtoPadrao");
    setFont(pixelFont(11));
    resize(620, 361);

    widgets::DBComboBox* lists[3] = {};
    // Walks exactly the three entries of kBlocks; the lists are then read by index 0 to 2 below.
    for (int b = 0; b < 3; ++b) {
        const Block& block = kBlocks[b];
        makeBevel(this, 16, block.top, 593, block.height);
        makeLabel(this, block.caption, block.captionX, block.captionTop, 13);
        lists[b] = place(new widgets::DBComboBox(messages, this), block.captionX, block.listTop, 145, 24);
        lists[b]->setObjectName(block.name);
        lists[b]->setFont(pixelFont(13));
        if (b == 2)
            lists[b]->addItems({"Dia Fixo", "Dias Corridos"}); // before binding: adding items sets the text
        for (int i = 0; i < block.lines.size(); ++i)
            makeLabel(this, block.lines[i], 209, block.lineTops[i], 13, kMaroon);
    }
    accountBox = lists[0];
    meansBox = lists[1];
    kindBox = lists[2];
    makeLabel(this, "Dia Fixo: Os vencimentos de todas as parcelas caem sempre", 209, 283, 11, kMaroon);
    makeLabel(this, "no mesmo dia de cada mês.", 255, 297, 11, kMaroon);
    makeLabel(this, "Dias Corridos: As datas de vencimento das parcelas são calculadas somando-se", 209, 312,
              11, kMaroon);
    makeLabel(this, "a quantidade de dias especificada entre uma parcela e outra. ", 276, 328, 11, kMaroon);

    // The panel always shows the first row; the first change of an empty
    // table starts it. Changes stay pending until the main window posts them.
    accountBox->bind(&dm.paymentDefaults, "CTAPADRAO");
    meansBox->bind(&dm.paymentDefaults, "MEIOPADRAO");
    kindBox->bind(&dm.paymentDefaults, "TIPOFORMA");
    nameColumn(accountBox, "Conta Padrão");
    nameColumn(meansBox, "Forma Pagto Padrão");
    nameColumn(kindBox, "Tipo Forma Padrão");

    // Links kindBox → meansBox → accountBox, the same order firstFocus starts from.
    chainTabOrder(tabOrder());
}

QList<QWidget*> DefaultsPanel::tabOrder() const {
    return {kindBox, meansBox, accountBox};
}

DefaultsSection::DefaultsSection(SectionContext& context)
    : SectionOf(context, context.dm.paymentDefaults, "Padrões", "os padrões") {}

QWidget* DefaultsSection::make(QWidget* window) {
    return newPanel(window);
}

// Fills the means list once at construction, so a new panel does not wait for the next session
// start to show it.
void DefaultsSection::built() {
    sessionStarted();
}

void DefaultsSection::sessionStarted() {
    // Clearing first keeps a repeated session start from adding the means twice.
    panel()->meansBox->clear();
    panel()->meansBox->addItems(context_.paymentMeans);
}

void DefaultsSection::enter() {
    data::DataModule& dm = context_.dm;
    widgets::DBComboBox* list = panel()->accountBox;
    // The numbers are read again on each entry, so accounts added elsewhere appear here without a
    // new session.
    list->clear();
    openEveryAccount();
    // The `recordCount()` check stops the walk at once on an empty table, whatever `eof()`
    // reports.
    for (dm.accounts.first(); dm.accounts.recordCount() > 0 && !dm.accounts.eof(); dm.accounts.next())
        list->addItem(data::displayText(dm.accounts, "NUMCONTA"));
    closeUnlessPending(dm.accounts);
    dm.boletoData.open();
    // An empty `boletoData` gets a row appended, so it always has a row to edit.
    if (dm.boletoData.recordCount() == 0) dm.boletoData.insert(data::Dataset::Place::AtEnd);
}

} // namespace editors
