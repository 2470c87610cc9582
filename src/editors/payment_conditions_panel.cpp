#include "payment_conditions_panel.h"

#include "platform/codec.h"
#include "widgets/guard.h"

#include <QApplication>

namespace editors {

const QString PaymentConditionsPanel::kInUseMessage = "Esse registro não pode ser apagado porque há Contas a "
                                                      "Pagar/Receber utilizando essa Condição de Pagamento "
                                                      "no momento.";

namespace {

bool inside(QWidget* w, QWidget* area) {
    return w && (w == area || area->isAncestorOf(w));
}

} // namespace

PaymentConditionsPanel::PaymentConditionsPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent)
    : SectionPanel(parent), dm_(dm), messages_(messages) {
    setObjectName("PainelFormasPagto");
    resize(620, 385);
    using widgets::GridColumn;
    const Qt::Alignment centre = Qt::AlignCenter;

    DBGrid1 = place(new widgets::DBGrid(messages, this), 11, 6, 592, 241);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->bind(&dm.paymentConditions);
    DBGrid1->setColumns({
        {"CODIGOFP", "Cod", 24, centre, {}, true},
        {"DESCRICAO", "Descrição", 130, Qt::AlignLeft | Qt::AlignVCenter, {}, true},
        {"DIAS", "Dias Vencimentos", 108, Qt::AlignLeft | Qt::AlignVCenter, {}, true},
        {"TAXA1", "Taxa", 32, Qt::AlignRight | Qt::AlignVCenter, {}, true},
        {"QDEPARCELAS", "Parc", 28, Qt::AlignRight | Qt::AlignVCenter, {}, true},
        {"TIPO", "Tipo Vencim.", 70, Qt::AlignLeft | Qt::AlignVCenter, {}, true},
        {"CTABANCO", "Cta Destino", 68, Qt::AlignLeft | Qt::AlignVCenter, {}, true},
        {"FORMAPAG",
         "F. Pagto",
         60,
         Qt::AlignLeft | Qt::AlignVCenter,
         {"Dinheiro", "Cheque", "Cartão", "Vale"},
         true},
        {"QAUT", "Q.Aut", 32, Qt::AlignLeft | Qt::AlignVCenter, {}, true},
    });
    DBGrid1->setReadOnly(true);

    BitBtn7 = makeButton(this, "Incluir", 11, 254, 90, 25, kNavy, true);
    BitBtn8 = makeButton(this, "Alterar", 107, 254, 90, 25, kGreen, true);
    BitBtn9 = makeButton(this, "Excluir", 203, 254, 90, 25, kRed, true);
    BitBtn7->setObjectName("BitBtn7");
    BitBtn8->setObjectName("BitBtn8");
    BitBtn9->setObjectName("BitBtn9");

    Label35 = makeLabel(
        this,
        "A forma de preenchimento do campo \"Dias Vencimentos\" dependerá de como será preenchido o "
        "campo \"Padrão Dias\"",
        11, 296, 11, kDarkRed);
    Label36 = makeLabel(
        this,
        "Exemplos: Se \"Padrão Dias\" = 'Dias Corridos' e \"Descrição\" = '15 e 45 dias sem entrada': "
        "\"Dias Vencimentos\" = '15, 45'",
        11, 314, 11, kDarkRed);
    Label38 = makeLabel(this,
                        "Se \"Padrão Dias\" = 'Dia Fixo'         e \"Descrição\" = '2 parc. sem "
                        "entrada'........:  \"Dias Vencimentos\" = '0 + 2' ",
                        11, 332, 11, kDarkRed);
    Label56 = makeLabel(this,
                        "Se \"Padrão Dias\" = 'Dia Fixo'         e \"Descrição\" = 'entrada mais "
                        "uma,,,,,.......:  \"Dias Vencimentos\" = '1 + 1' ",
                        11, 350, 11, kDarkRed);

    // The edit area, hidden until "Incluir" or "Alterar".
    PainelEditaFP = new QFrame(this);
    PainelEditaFP->setObjectName("PainelEditaFP");
    PainelEditaFP->setFrameStyle(QFrame::Panel | QFrame::Raised);
    PainelEditaFP->setAutoFillBackground(true);
    PainelEditaFP->setGeometry(11, 6, 592, 241);
    PainelEditaFP->hide();
    QWidget* e = PainelEditaFP;
    Titulo = makeLabel(e, "", 16, 10, 13, kNavy, true);
    Titulo->setObjectName("Titulo");
    Titulo->setFixedWidth(400);
    makeLabel(e, "Codigo:", 440, 12);
    DBText1 = place(new widgets::DBText(e), 484, 12, 60, 15);
    DBText1->setObjectName("DBText1");
    DBText1->setFont(pixelFont(11, true));
    DBText1->bind(&dm.paymentConditions, "CODIGOFP");

    auto edit = [&](const char* name, const char* field, const QString& label, int x, int y, int w) {
        makeLabel(e, label, x, y - 15);
        auto* box = place(new widgets::DBEdit(messages, e), x, y, w, 21);
        box->setObjectName(name);
        box->bind(&dm.paymentConditions, field);
        nameColumn(box, label);
        return box;
    };
    auto combo = [&](const char* name, const char* field, const QString& label, int x, int y, int w) {
        makeLabel(e, label, x, y - 15);
        auto* box = place(new widgets::DBComboBox(messages, e), x, y, w, 21);
        box->setObjectName(name);
        box->bind(&dm.paymentConditions, field);
        nameColumn(box, label);
        return box;
    };
    DBEdit27 = edit("DBEdit27", "DESCRICAO", "Descrição", 16, 56, 280);
    DBEdit28 = edit("DBEdit28", "DIAS", "Dias Vencimento", 310, 56, 260);
    DBEdit30 = edit("DBEdit30", "TAXA1", "Taxa", 16, 104, 70);
    DBEdit29 = edit("DBEdit29", "QDEPARCELAS", "Qde. de  Parcelas", 100, 104, 90);
    CBTipo = combo("CBTipo", "TIPO", "Padrão Dias", 16, 152, 130);
    CBTipo->addItems({"Dia Fixo", "Dias Corridos", "Sinal/Quitação"});
    CBConta = combo("CBConta", "CTABANCO", "Conta ", 160, 152, 120);
    CBFPagto = combo("CBFPagto", "FORMAPAG", "Forma de Pagto", 294, 152, 130);
    DBComboBox6 = combo("DBComboBox6", "QAUT", "Quitação Autom.", 438, 152, 90);
    DBComboBox6->addItems({"S", "N"});
    BitBtn10 = makeButton(e, "Salvar", 352, 198, 100, 27, kNavy, true);
    BitBtn11 = makeButton(e, "Cancelar", 468, 198, 100, 27, kRed, true);
    BitBtn10->setObjectName("BitBtn10");
    BitBtn11->setObjectName("BitBtn11");

    CBTipo->onExit = [this] { CBTipoExit(); };
    auto click = [this](QPushButton* b, void (PaymentConditionsPanel::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { widgets::guarded(messages_, [&] { (this->*handler)(); }); });
    };
    click(BitBtn7, &PaymentConditionsPanel::BitBtn7Click);
    click(BitBtn8, &PaymentConditionsPanel::BitBtn8Click);
    click(BitBtn9, &PaymentConditionsPanel::BitBtn9Click);
    click(BitBtn10, &PaymentConditionsPanel::BitBtn10Click);
    click(BitBtn11, &PaymentConditionsPanel::BitBtn11Click);

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!now || now->window() != window()) return; // another window took the focus
        const bool wasIn = inside(old, PainelEditaFP), isIn = inside(now, PainelEditaFP);
        if (!wasIn && isIn) widgets::guarded(messages_, [this] { PainelEditaFPEnter(); });
        if (wasIn && !isIn) widgets::guarded(messages_, [this] { PainelEditaFPExit(); });
    });
}

QList<QWidget*> PaymentConditionsPanel::tabOrder() const {
    return {DBGrid1,  BitBtn7, BitBtn8, BitBtn9,  DBEdit27,    DBEdit28, DBEdit30,
            DBEdit29, CBTipo,  CBConta, CBFPagto, DBComboBox6, BitBtn10, BitBtn11};
}

void PaymentConditionsPanel::openEditArea(const QString& title) {
    Titulo->setText(title);
    PainelEditaFP->setGeometry(11, 6, 592, 241);
    PainelEditaFP->show();
    PainelEditaFP->raise();
}

void PaymentConditionsPanel::closeEditArea() {
    PainelEditaFP->hide();
    DBGrid1->setFocus();
}

void PaymentConditionsPanel::BitBtn7Click() {
    openEditArea("Incluindo nova forma de pagamento");
    dm_.paymentConditions.append();
    // New conditions start with the payment defaults' due-date type, as the defaults section promises.
    data::Dataset& pad = dm_.paymentDefaults;
    if (pad.active() && !pad.isEmpty()) {
        const QVariant type = pad.valueAt(0, pad.fieldIndex("TIPOFORMA"));
        if (type.isValid() && type.toString().size() <= dm_.paymentConditions.field("TIPO").size)
            dm_.paymentConditions.setValue("TIPO", type);
    }
    DBEdit27->setFocus();
}

void PaymentConditionsPanel::BitBtn8Click() {
    openEditArea("Alterando a forma de pagamento");
    dm_.paymentConditions.edit();
    DBEdit27->setFocus();
}

bool PaymentConditionsPanel::conditionInUse(const QVariant& description) {
    if (!description.isValid()) return false;
    auto bytes = platform::toCp1252(description.toString());
    if (!bytes) return false;
    // The server compares blank-padded; the length makes the match exact, as the suite's lookup is.
    const auto n = int64_t(bytes->size());
    fb::Result r = dm_.connection.connection().query(
        "select first 1 1 from CONTASPR where CONDPAGTO = ? and octet_length(CONDPAGTO) = ?",
        {fb::Value::bytes(*bytes), fb::Value::integer(n)});
    return !r.rows.empty();
}

void PaymentConditionsPanel::BitBtn9Click() {
    data::Dataset& fp = dm_.paymentConditions;
    dm_.payablesReceivables.close();
    QString refusal;
    if (fp.active() && !fp.isEmpty()) {
        if (conditionInUse(fp.value("DESCRICAO"))) {
            messages_.show(kInUseMessage);
        } else {
            const QString description = fp.displayText("DESCRICAO");
            try {
                fp.edit();
                fp.remove();
            } catch (const std::exception& e) {
                // The condition stays: the re-read below shows it again, and no refused delete
                // is left behind to spoil the next save.
                refusal = QString("A condição de pagamento \"%1\" não foi excluída:\r%2")
                              .arg(description, fp.failureText(e));
            }
        }
    }
    // The table is read again from the server and shown from its first row.
    fp.close();
    fp.open();
    if (!refusal.isEmpty()) messages_.show(refusal);
}

void PaymentConditionsPanel::BitBtn10Click() {
    data::Dataset& fp = dm_.paymentConditions;
    const quint64 row = fp.currentRowId();
    try {
        // The row being typed is posted and sent; after a refusal the row is posted in memory
        // only, and "Salvar" sends it again.
        data::DataModule::save(fp);
    } catch (const std::exception& e) {
        const bool stored = fp.state() == data::State::Browse && !fp.isPending(row);
        const QStringList refused = fp.refusedChanges();
        if (stored) {
            // Only an earlier change failed: this one is on the server.
            messages_.show("A condição de pagamento foi gravada.\rMas o servidor recusou uma alteração "
                           "anterior, que continua pendente:\r" +
                           refused.join("\r"));
            closeEditArea();
            return;
        }
        // The edit area stays open on the typed values so nothing is lost without a word.
        // The server's own reasons tell the operator what to correct.
        QStringList why{data::errorText(e)};
        why += refused;
        messages_.show("A condição de pagamento não foi gravada:\r" + why.join("\r"));
        return;
    }
    closeEditArea();
}

void PaymentConditionsPanel::BitBtn11Click() {
    data::Dataset& fp = dm_.paymentConditions;
    fp.cancel();
    // A change the server refused is dropped too, and the table shown as stored.
    if (fp.pendingCount() > 0) fp.cancelUpdates();
    closeEditArea();
}

void PaymentConditionsPanel::CBTipoExit() {
    if (CBTipo->currentText() != "Sinal/Quitação") return;
    data::Dataset& fp = dm_.paymentConditions;
    fp.edit();
    fp.setValue("DESCRICAO", "Sinal e Quitação");
    fp.setValue("QDEPARCELAS", 2);
    fp.setValue("DIAS", "1 + 1");
}

void PaymentConditionsPanel::PainelEditaFPEnter() {
    if (setWindowButtonsEnabled) setWindowButtonsEnabled(false);
    for (QPushButton* b : {BitBtn7, BitBtn8, BitBtn9})
        b->setEnabled(false);
}

void PaymentConditionsPanel::PainelEditaFPExit() {
    if (setWindowButtonsEnabled) setWindowButtonsEnabled(true);
    for (QPushButton* b : {BitBtn7, BitBtn8, BitBtn9})
        b->setEnabled(true);
}

} // namespace editors
