#include "accounts_panel.h"

namespace editors {

AccountsPanel::AccountsPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent)
    : SectionPanel(parent) {
    setObjectName("PainelContas");
    setFont(pixelFont(11));
    resize(620, 369);
    data::Dataset* contas = &dm.accounts;

    DBNavigator1 = place(new widgets::DBNavigator(messages, this), 42, 8, 240, 25);
    DBNavigator1->setObjectName("DBNavigator1");
    DBNavigator1->setFocusPolicy(Qt::NoFocus);
    DBNavigator1->bind(contas);

    auto edit = [&](const char* name, const QString& field, int x, int y, int w, int h) {
        auto* e = place(new widgets::DBEdit(messages, this), x, y, w, h);
        e->setObjectName(name);
        e->bind(contas, field);
        return e;
    };

    // The code is shown as a highlighted tag, yet can be typed over.
    DBEdit1 = edit("DBEdit1", "CODIGOCTA", 119, 39, 56, 17);
    DBEdit1->setFrame(false);
    DBEdit1->setFont(pixelFont(11, true));
    QPalette codePalette = DBEdit1->palette();
    codePalette.setColor(QPalette::Base, kInfoBackground);
    DBEdit1->setPalette(codePalette);
    captionFor(DBEdit1, "Código Conta");

    DBComboBox1 = place(new widgets::DBComboBox(messages, this), 119, 60, 95, 21);
    DBComboBox1->setObjectName("DBComboBox1");
    DBComboBox1->addItems({"Banco", "Caixa"}); // before binding: adding items sets the text
    DBComboBox1->bind(contas, "TIPOCONTA");
    DBComboBox1->onExit = [this] { DBComboBox1Exit(); };
    captionFor(DBComboBox1, "Tipo Conta");

    DBEdit10 = edit("DBEdit10", "TITULARCTA", 119, 83, 223, 21);
    captionFor(DBEdit10, "Titular");
    DBEdit7 = edit("DBEdit7", "NUMCONTA", 119, 106, 121, 21);
    captionFor(DBEdit7, "Nº Conta");
    makeLabel(this, "-", 243, 108);
    DBEdit8 = edit("DBEdit8", "DIGITOCONTA", 249, 106, 32, 21);

    BevelContaBancaria = makeBevel(this, 16, 134, 326, 105);
    BevelContaBancaria->setObjectName("BevelContaBancaria");
    LabelContaBancaria = makeLabel(this, "Conta Bancária", 191, 142, 11, kNavy, true);
    LabelContaBancaria->setObjectName("LabelContaBancaria");

    DBEdit3 = edit("DBEdit3", "NUMBCO", 119, 142, 50, 21);
    captionFor(DBEdit3, "Nº Banco");
    DBEdit4 = edit("DBEdit4", "NOMEBCO", 119, 164, 212, 21);
    captionFor(DBEdit4, "Nome do Banco");
    DBEdit5 = edit("DBEdit5", "NUMAGENCIA", 119, 187, 52, 21);
    captionFor(DBEdit5, "Nº Agência");
    DBEdit6 = edit("DBEdit6", "NOMEAGENCIA", 119, 210, 212, 21);
    captionFor(DBEdit6, "Nome da Agência");

    DBGrid2 = place(new widgets::DBGrid(messages, this), 18, 246, 578, 116);
    DBGrid2->setObjectName("DBGrid2");
    DBGrid2->setReadOnly(true);
    DBGrid2->bind(contas);
    DBGrid2->setColumns({
        gridColumn("CODIGOCTA", "Cod", 35),
        gridColumn("TIPOCONTA", "Tipo Conta", 60),
        gridColumn("TITULARCTA", "Titular daConta", 200),
        gridColumn("NOMEBCO", "Banco", 140),
        gridColumn("NUMCONTA", "Identif. Conta ", 80),
        gridColumn("DIGITOCONTA", "Dig", 22),
    });

    const QList<QWidget*> order = tabOrder();
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void AccountsPanel::UpdateBankFields() {
    for (QWidget* w : {DBEdit3, DBEdit4, DBEdit5, DBEdit6})
        w->setEnabled(false);
    if (DBComboBox1->currentText() == "Banco") {
        for (QWidget* w : {DBEdit3, DBEdit4, DBEdit5, DBEdit6, DBEdit7, DBEdit8})
            w->setEnabled(true);
    }
}

void AccountsPanel::DBComboBox1Exit() {
    UpdateBankFields();
}

QList<QWidget*> AccountsPanel::tabOrder() const {
    return {DBComboBox1, DBEdit10, DBEdit7, DBEdit8, DBEdit3, DBEdit4, DBEdit5, DBEdit6, DBGrid2, DBEdit1};
}

} // namespace editors
