#include "defaults_panel.h"

namespace editors {

DefaultsPanel::DefaultsPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent)
    : SectionPanel(parent) {
    setObjectName("PainelFPagtoPadrao");
    setFont(pixelFont(11));
    resize(620, 361);

    auto list = [&](const char* name, int x, int y) {
        auto* box = place(new widgets::DBComboBox(messages, this), x, y, 145, 24);
        box->setObjectName(name);
        box->setFont(pixelFont(13));
        return box;
    };
    auto lines = [&](const QStringList& texts, const QList<int>& tops) {
        for (int i = 0; i < texts.size(); ++i)
            makeLabel(this, texts[i], 209, tops[i], 13, kMaroon);
    };

    makeBevel(this, 16, 8, 593, 99);
    makeLabel(this, "Conta Padrão", 38, 31, 13);
    accountBox = list("DBComboBox5", 38, 49);
    lines({"O padrão especificado ao lado será usado para preencher",
           "automaticamente o campo \"Num. Conta\" quando for incluído",
           "um novo registro na tabela de Parcelas das Contas a Pagar", "e das Contas a Receber."},
          {22, 38, 54, 71});

    makeBevel(this, 16, 116, 593, 93);
    makeLabel(this, "Forma Pagto Padrão", 38, 140, 13);
    meansBox = list("DBComboBox4", 38, 158);
    lines({"O padrão especificado ao lado será usado para preencher",
           "automaticamente o campo \"Forma Pagto\" quando for incluído",
           "um novo registro na tabela de Parcelas das Contas a Pagar", "e das Contas a Receber."},
          {129, 145, 161, 178});

    makeBevel(this, 16, 217, 593, 135);
    makeLabel(this, "Tipo Forma Padrão", 37, 250, 13);
    kindBox = list("DBComboBox3", 37, 267);
    kindBox->addItems({"Dia Fixo", "Dias Corridos"}); // before binding: adding items sets the text
    lines({"O padrão especificado ao lado será usado para preencher",
           "automaticamente o campo \"Tipo Forma\" quando for incluído",
           "um novo registro na tabela de Formas de Pagamento."},
          {224, 240, 256});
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

    const QList<QWidget*> order = tabOrder();
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QList<QWidget*> DefaultsPanel::tabOrder() const {
    return {kindBox, meansBox, accountBox};
}

DefaultsSection::DefaultsSection(SectionContext& context)
    : Section(context, context.dm.paymentDefaults, "Padrões", "os padrões") {}

QWidget* DefaultsSection::make(QWidget* window) {
    panel_ = new DefaultsPanel(context_.dm, context_.messages, window);
    sessionStarted();
    return panel_;
}

void DefaultsSection::sessionStarted() {
    panel_->meansBox->clear();
    panel_->meansBox->addItems(context_.paymentMeans);
}

void DefaultsSection::enter() {
    data::DataModule& dm = context_.dm;
    widgets::DBComboBox* list = panel_->accountBox;
    list->clear();
    listEveryAccount();
    dm.accounts.open();
    for (dm.accounts.first(); dm.accounts.recordCount() > 0 && !dm.accounts.eof(); dm.accounts.next())
        list->addItem(dm.accounts.displayText("NUMCONTA"));
    closeUnlessPending(dm.accounts);
    dm.boletoData.open();
    if (dm.boletoData.isEmpty()) dm.boletoData.append();
}

} // namespace editors
