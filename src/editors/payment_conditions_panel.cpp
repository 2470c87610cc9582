#include "payment_conditions_panel.h"

#include "data/dataset_report.h"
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

PaymentConditionsPanel::PaymentConditionsPanel(data::DataModule& dm, platform::Messages& messages,
                                               QWidget* parent)
    : SectionPanel(parent), dm_(dm), messages_(messages) {
    setObjectName("PainelFormasPagto");
    resize(620, 385);
    buildGrid(dm);
    buildHints();
    buildEditArea(dm);
    connectHandlers();
}

// The conditions' grid, read only, and the buttons under it.
void PaymentConditionsPanel::buildGrid(data::DataModule& dm) {
    using widgets::GridColumn;
    const Qt::Alignment centre = Qt::AlignCenter;

    conditionsGrid = place(new widgets::DBGrid(messages_, this), 11, 6, 592, 241);
    conditionsGrid->setObjectName("DBGrid1");
    conditionsGrid->bind(&dm.paymentConditions);
    conditionsGrid->setColumns({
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
    conditionsGrid->setReadOnly(true);

    addButton = makeButton(this, "Incluir", 11, 254, 90, 25, kNavy, true);
    changeButton = makeButton(this, "Alterar", 107, 254, 90, 25, kGreen, true);
    deleteButton = makeButton(this, "Excluir", 203, 254, 90, 25, kRed, true);
    addButton->setObjectName("BitBtn7");
    changeButton->setObjectName("BitBtn8");
    deleteButton->setObjectName("BitBtn9");
}

// How "Dias Vencimentos" is filled in, under the buttons.
void PaymentConditionsPanel::buildHints() {
    daysHint = makeLabel(
        this,
        "A forma de preenchimento do campo \"Dias Vencimentos\" dependerá de como será preenchido o "
        "campo \"Padrão Dias\"",
        11, 296, 11, kDarkRed);
    daysExample1 = makeLabel(
        this,
        "Exemplos: Se \"Padrão Dias\" = 'Dias Corridos' e \"Descrição\" = '15 e 45 dias sem entrada': "
        "\"Dias Vencimentos\" = '15, 45'",
        11, 314, 11, kDarkRed);
    daysExample2 = makeLabel(this,
                             "Se \"Padrão Dias\" = 'Dia Fixo'         e \"Descrição\" = '2 parc. sem "
                             "entrada'........:  \"Dias Vencimentos\" = '0 + 2' ",
                             11, 332, 11, kDarkRed);
    daysExample3 = makeLabel(this,
                             "Se \"Padrão Dias\" = 'Dia Fixo'         e \"Descrição\" = 'entrada mais "
                             "uma,,,,,.......:  \"Dias Vencimentos\" = '1 + 1' ",
                             11, 350, 11, kDarkRed);
}

// The edit area laid over the grid, with its boxes bound to the conditions.
void PaymentConditionsPanel::buildEditArea(data::DataModule& dm) {
    // The edit area, hidden until "Incluir" or "Alterar".
    editArea = new QFrame(this);
    editArea->setObjectName("PainelEditaFP");
    editArea->setFrameStyle(QFrame::Panel | QFrame::Raised);
    editArea->setAutoFillBackground(true);
    editArea->setGeometry(11, 6, 592, 241);
    editArea->hide();
    QWidget* e = editArea;
    editTitle = makeLabel(e, "", 16, 10, 13, kNavy, true);
    editTitle->setObjectName("Titulo");
    editTitle->setFixedWidth(400);
    makeLabel(e, "Codigo:", 440, 12);
    codeText = place(new widgets::DBText(e), 484, 12, 60, 15);
    codeText->setObjectName("DBText1");
    codeText->setFont(pixelFont(11, true));
    codeText->bind(&dm.paymentConditions, "CODIGOFP");

    // A box of the edit area with its label above it, bound to a column and named by the label.
    const auto bound = [&](auto make, const char* name, const char* field, const QString& label, int x, int y,
                           int w) {
        makeLabel(e, label, x, y - 15);
        auto* box = place(make(), x, y, w, 21);
        box->setObjectName(name);
        box->bind(&dm.paymentConditions, field);
        nameColumn(box, label);
        return box;
    };
    const auto edit = [&](auto... a) {
        return bound([&] { return new widgets::DBEdit(messages_, e); }, a...);
    };
    const auto combo = [&](auto... a) {
        return bound([&] { return new widgets::DBComboBox(messages_, e); }, a...);
    };
    descriptionEdit = edit("DBEdit27", "DESCRICAO", "Descrição", 16, 56, 280);
    daysEdit = edit("DBEdit28", "DIAS", "Dias Vencimento", 310, 56, 260);
    rateEdit = edit("DBEdit30", "TAXA1", "Taxa", 16, 104, 70);
    instalmentsEdit = edit("DBEdit29", "QDEPARCELAS", "Qde. de  Parcelas", 100, 104, 90);
    dayRuleBox = combo("CBTipo", "TIPO", "Padrão Dias", 16, 152, 130);
    dayRuleBox->addItems({"Dia Fixo", "Dias Corridos", "Sinal/Quitação"});
    accountBox = combo("CBConta", "CTABANCO", "Conta ", 160, 152, 120);
    paymentMethodBox = combo("CBFPagto", "FORMAPAG", "Forma de Pagto", 294, 152, 130);
    autoSettlementBox = combo("DBComboBox6", "QAUT", "Quitação Autom.", 438, 152, 90);
    autoSettlementBox->addItems({"S", "N"});
    saveButton = makeButton(e, "Salvar", 352, 198, 100, 27, kNavy, true);
    cancelButton = makeButton(e, "Cancelar", 468, 198, 100, 27, kRed, true);
    saveButton->setObjectName("BitBtn10");
    cancelButton->setObjectName("BitBtn11");
}

// The buttons' handlers, and entering and leaving the edit area.
void PaymentConditionsPanel::connectHandlers() {
    dayRuleBox->onExit = [this] { fillDepositAndSettlement(); };
    auto click = [this](QPushButton* b, void (PaymentConditionsPanel::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { widgets::guarded(messages_, [&] { (this->*handler)(); }); });
    };
    click(addButton, &PaymentConditionsPanel::addCondition);
    click(changeButton, &PaymentConditionsPanel::changeCondition);
    click(deleteButton, &PaymentConditionsPanel::deleteCondition);
    click(saveButton, &PaymentConditionsPanel::saveCondition);
    click(cancelButton, &PaymentConditionsPanel::cancelCondition);

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!now || now->window() != window()) return; // another window took the focus
        const bool wasIn = inside(old, editArea), isIn = inside(now, editArea);
        if (!wasIn && isIn) widgets::guarded(messages_, [this] { enterEditArea(); });
        if (wasIn && !isIn) widgets::guarded(messages_, [this] { leaveEditArea(); });
    });
}

QList<QWidget*> PaymentConditionsPanel::tabOrder() const {
    return {conditionsGrid,   addButton,         changeButton,    deleteButton, descriptionEdit,
            daysEdit,         rateEdit,          instalmentsEdit, dayRuleBox,   accountBox,
            paymentMethodBox, autoSettlementBox, saveButton,      cancelButton};
}

void PaymentConditionsPanel::openEditArea(const QString& title) {
    editTitle->setText(title);
    editArea->setGeometry(11, 6, 592, 241);
    editArea->show();
    editArea->raise();
}

void PaymentConditionsPanel::closeEditArea() {
    editArea->hide();
    conditionsGrid->setFocus();
}

void PaymentConditionsPanel::addCondition() {
    openEditArea("Incluindo nova forma de pagamento");
    dm_.paymentConditions.insert(data::Dataset::Place::AtEnd);
    // New conditions start with the payment defaults' due-date type, as the defaults section promises.
    data::Dataset& pad = dm_.paymentDefaults;
    const data::TableShape& conditions = dm_.paymentConditions.shape();
    if (pad.active() && pad.recordCount() > 0 && conditions.column("TIPO") >= 0) {
        const QVariant type = pad.valueAt(0, pad.fieldIndex("TIPOFORMA"));
        if (type.isValid() && type.toString().size() <= conditions.columns[conditions.column("TIPO")].size)
            dm_.paymentConditions.setValue("TIPO", type);
    }
    descriptionEdit->setFocus();
}

void PaymentConditionsPanel::changeCondition() {
    openEditArea("Alterando a forma de pagamento");
    dm_.paymentConditions.edit();
    descriptionEdit->setFocus();
}

bool PaymentConditionsPanel::conditionInUse(const QVariant& description) {
    return description.isValid() && dm_.conditionInUse(description.toString());
}

void PaymentConditionsPanel::deleteCondition() {
    data::Dataset& fp = dm_.paymentConditions;
    dm_.payablesReceivables.close();
    QString report;
    if (fp.active() && fp.recordCount() > 0) {
        if (conditionInUse(fp.value("DESCRICAO"))) {
            messages_.show(kInUseMessage);
        } else {
            const QString description = data::displayText(fp, "DESCRICAO");
            const quint64 row = fp.currentRowId();
            const QVariant number = fp.value("CODIGOFP");
            try {
                fp.edit();
                fp.remove();
            } catch (const std::exception& e) {
                // Refused, the deletion stays pending, or its row is back on screen, current.
                const bool stillThere = fp.active() && fp.recordCount() > 0 && fp.value("CODIGOFP") == number;
                if (fp.pending().find(row) || stillThere) {
                    // The deletion itself was refused: the condition stays, and no refused
                    // deletion is left behind to spoil the next save.
                    report = QString("A condição de pagamento \"%1\" não foi excluída:\r%2")
                                 .arg(description, data::failureText(fp, e));
                    fp.discard(row);
                } else {
                    // Deleted; what stays pending is an earlier change, kept for the next save.
                    report = QString("A condição de pagamento \"%1\" foi excluída.\r%2")
                                 .arg(description, data::failureText(fp, e));
                }
            }
        }
    }
    // The table is read again from the server and shown from its first row, unless
    // changes the server does not hold yet are pending: they stay on screen.
    if (fp.pending().isEmpty()) {
        fp.close();
        fp.open();
    }
    if (!report.isEmpty()) messages_.show(report);
}

void PaymentConditionsPanel::saveCondition() {
    data::Dataset& fp = dm_.paymentConditions;
    const quint64 row = fp.currentRowId();
    try {
        // The row being typed is posted and sent; after a refusal the row is posted in memory
        // only, and "Salvar" sends it again.
        const data::SaveResult saved = fp.save();
        if (!saved.complete()) {
            tellUnsaved(row, saved.reason());
            return;
        }
    } catch (const std::exception& e) {
        tellUnsaved(row, data::errorText(e));
        return;
    }
    closeEditArea();
}

// The save of row `row` did not end with everything on the server, for `reason`.
void PaymentConditionsPanel::tellUnsaved(quint64 row, const QString& reason) {
    data::Dataset& fp = dm_.paymentConditions;
    const data::Change* mine = fp.pending().find(row);
    const bool stored = fp.state() == data::State::Browse && !mine;
    QStringList refused;
    for (const data::Refusal& r : data::refusals(fp))
        refused << r.change + ": " + r.reason;
    if (stored && refused.isEmpty()) {
        // Stored; only the reading back after it failed (the link broke after the commit).
        messages_.show("A condição de pagamento foi gravada, mas a tabela não pôde ser lida de novo do "
                       "servidor; ela mostra o que está na tela.\r" +
                       reason);
        closeEditArea();
        return;
    }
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
    QStringList why{reason};
    why += refused;
    // A commit whose answer was lost: the server may hold it, and it is read back before anything else.
    const bool uncertain = mine && mine->state == data::ChangeState::Uncertain;
    messages_.show((uncertain ? "Não se sabe se a condição de pagamento foi gravada:\r"
                              : "A condição de pagamento não foi gravada:\r") +
                   why.join("\r"));
}

void PaymentConditionsPanel::cancelCondition() {
    data::Dataset& fp = dm_.paymentConditions;
    fp.cancel();
    // A change the server refused is dropped too, and the table shown as stored.
    if (!fp.pending().isEmpty()) fp.cancel(data::Dataset::Cancel::EveryChange);
    closeEditArea();
}

void PaymentConditionsPanel::fillDepositAndSettlement() {
    if (dayRuleBox->currentText() != "Sinal/Quitação") return;
    data::Dataset& fp = dm_.paymentConditions;
    fp.edit();
    fp.setValue("DESCRICAO", "Sinal e Quitação");
    fp.setValue("QDEPARCELAS", 2);
    fp.setValue("DIAS", "1 + 1");
}

void PaymentConditionsPanel::enterEditArea() {
    if (setWindowButtonsEnabled) setWindowButtonsEnabled(false);
    for (QPushButton* b : {addButton, changeButton, deleteButton})
        b->setEnabled(false);
}

void PaymentConditionsPanel::leaveEditArea() {
    if (setWindowButtonsEnabled) setWindowButtonsEnabled(true);
    for (QPushButton* b : {addButton, changeButton, deleteButton})
        b->setEnabled(true);
}

PaymentConditionsSection::PaymentConditionsSection(SectionContext& context)
    : SectionOf(context, context.dm.paymentConditions, "Condições de Pagto", "a condição de pagamento") {}

QWidget* PaymentConditionsSection::make(QWidget* window) {
    PaymentConditionsPanel* p = newPanel(window);
    p->setWindowButtonsEnabled = [this](bool on) {
        if (context_.setWindowButtonsEnabled) context_.setWindowButtonsEnabled(on);
    };
    return p;
}

QList<QWidget*> PaymentConditionsSection::enterMovesOn() const {
    return {panel()->descriptionEdit,  panel()->daysEdit,         panel()->rateEdit,
            panel()->instalmentsEdit,  panel()->dayRuleBox,       panel()->accountBox,
            panel()->paymentMethodBox, panel()->autoSettlementBox};
}

void PaymentConditionsSection::sessionStarted() {
    data::DataModule& dm = context_.dm;
    QStringList& meansPick = panel()->conditionsGrid->columns()[7].pickList;
    context_.paymentMeans.clear();
    panel()->paymentMethodBox->clear();
    meansPick.clear();
    dm.paymentMethods.open();
    for (dm.paymentMethods.first(); dm.paymentMethods.recordCount() > 0 && !dm.paymentMethods.eof();
         dm.paymentMethods.next()) {
        const QString name = data::displayText(dm.paymentMethods, "FORMAPAGTO");
        context_.paymentMeans << name;
        panel()->paymentMethodBox->addItem(name);
        meansPick << name;
    }
    dm.paymentMethods.close();

    QStringList& accountPick = panel()->conditionsGrid->columns()[6].pickList;
    accountPick.clear();
    panel()->accountBox->clear();
    for (dm.accounts.first(); dm.accounts.recordCount() > 0 && !dm.accounts.eof(); dm.accounts.next()) {
        const QString account = data::displayText(dm.accounts, "NUMCONTA");
        accountPick << account;
        panel()->accountBox->addItem(account);
    }
    dm.accounts.close();
}

QWidget* PaymentConditionsSection::firstFocus() const {
    if (panel()->editArea->isVisible()) return panel()->descriptionEdit;
    return panel()->conditionsGrid;
}

} // namespace editors
