#include "main_window.h"

#include "access/login.h"
#include "access/stamps.h"
#include "app/unsaved_file.h"
#include "platform/codec.h"
#include "widgets/guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QShortcut>

#include <chrono>
#include <cstdio>

namespace app {

using editors::kNavy;
using editors::kRed;
using editors::makeButton;
using editors::pixelFont;

namespace {

bool inside(QWidget* w, QWidget* area) {
    return w && area && (w == area || area->isAncestorOf(w));
}

const QString kContasColumnList = "CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, "
                                  "DIGITOCONTA, TITULARCTA, DIAVENCIM, LIMITECREDITO, PRAZOPAGTO, TARIFA";
const QString kContasPRColumnList =
    "CODIGOCPR, ESTACAO, NATUREZA, DESCRICAO, VALORTOTAL, DATA, CONDPAGTO, NPEDIDO, CODIGOPEDIDO, "
    "CODIGOCOMPRA, "
    "NFISCAL, ESTACAOCLIFOR, CODIGOCLIFOR, NOMECLIFOR, FONECLIFOR, ENDERECOCLIFOR, CEPBAICIDESTCLIFOR, "
    "CNPJCLIFOR, "
    "FABRICANTE, FAMILIA, GRUPDESP, CCUSTO, DATAREGISTRO, HORAREGISTRO, OBSERVACAO";

} // namespace

TForm1::TForm1(platform::Messages& messages, settings::SharedSettings& settings,
               operator_access::OperatorState& op, Environment env)
    : messages_(messages), settings_(settings), op_(op), env_(std::move(env)) {
    setObjectName("Form1");
    setWindowTitle("QOR SISTEMAS - Tabelas Financeiras");
    setFont(pixelFont(11));

    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(13, 6, 355, 25);
    Label2->setFont(pixelFont(19, true, "Arial"));
    QPalette lp = Label2->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    Label2->setPalette(lp);

    BitBtn1 = makeButton(this, "Condições de Pagto", 11, 35, 142, 25, kNavy, true);
    BitBtn2 = makeButton(this, "Contas", 154, 35, 86, 25, kNavy, true);
    BitBtn3 = makeButton(this, "Saldos Iniciais", 241, 35, 112, 25, kNavy, true);
    BitBtn4 = makeButton(this, "Padrões", 354, 35, 153, 25, kNavy, true);
    BitBtn5 = makeButton(this, "Dados Boleto", 508, 35, 119, 25, kNavy, true);
    BitBtn6 = makeButton(this, "Sair", 551, 6, 75, 25, kRed, true, 13);
    const QList<QPushButton*> buttons{BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5, BitBtn6};
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setObjectName(QString("BitBtn%1").arg(i + 1));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { run([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { run([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { run([this] { BitBtn3Click(); }); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { run([this] { BitBtn4Click(); }); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { run([this] { BitBtn5Click(); }); });
    connect(BitBtn6, &QPushButton::clicked, this, [this] { run([this] { BitBtn6Click(); }); });

    // Esc presses the window's cancel button, whichever it is at the moment.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, [this] {
        if (cancelButton_ && cancelButton_->isVisible() && cancelButton_->isEnabled()) cancelButton_->click();
    });

    // The minute beat of the last-activity stamp runs from the window's creation.
    Timer1.setInterval(std::chrono::minutes(1));
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1.start();

    connect(qApp, &QApplication::focusChanged, this, &TForm1::onFocusChanged);

    FormCreate();
}

TForm1::~TForm1() {
    // Taking the window apart hides it and moves the focus: that must not reach a half-destroyed window.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TForm1::run(const std::function<void()>& handler) {
    widgets::guarded(messages_, handler);
}

void TForm1::FormCreate() {
    resize(640, 480);
    const settings::SettingsLoad load = settings_.load(env_.programFolder);
    if (!load.fileFound) {
        messages_.show(settings::kMissingSettingsMessage.toString());
        ended_ = true;
        return;
    }
    if (load.error) messages_.show(*load.error);
}

void TForm1::attachDataModule(data::DataModule& dm) {
    dm_ = &dm;
    PainelFormasPagto = new editors::PaymentConditionsPanel(dm, messages_, this);
    PainelContas = new editors::AccountsPanel(dm, messages_, this);
    PainelSaldosIniciais = new editors::BalancesPanel(dm, messages_, this);
    PainelFPagtoPadrao = new editors::DefaultsPanel(dm, messages_, this);
    PainelContaPadrao = new editors::BoletoPanel(dm, messages_, this);
    PainelLogin = new LoginPanel(this);
    // As designed, the panels lie apart until activation lays them on top of each other.
    PainelFormasPagto->move(9, 63);
    PainelContas->move(9, 460);
    PainelSaldosIniciais->move(640, 63);
    PainelFPagtoPadrao->move(640, 460);
    PainelContaPadrao->move(1280, 63);
    for (QWidget* p : sectionPanels())
        p->hide();
    PainelFormasPagto->setWindowButtonsEnabled = [this](bool on) {
        for (QPushButton* b : {BitBtn2, BitBtn3, BitBtn4, BitBtn5, BitBtn6})
            b->setEnabled(on);
    };
    connect(PainelLogin->BotOkSenha, &QPushButton::clicked, this, [this] { run([this] { loginCheck(); }); });
    connect(PainelLogin->BotCancSenha, &QPushButton::clicked, this, [this] { close(); });
    PainelLogin->EditNome->onExit = [this] { run([this] { EditNomeExit(); }); };
    wireKeys();
    buildTabOrder();
}

QList<QWidget*> TForm1::sectionPanels() const {
    return {PainelFormasPagto, PainelContas, PainelSaldosIniciais, PainelFPagtoPadrao, PainelContaPadrao};
}

void TForm1::buildTabOrder() {
    QList<QWidget*> order{BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5, BitBtn6};
    order += PainelFormasPagto->tabOrder();
    order += PainelContas->tabOrder();
    order += PainelSaldosIniciais->tabOrder();
    order += PainelFPagtoPadrao->tabOrder();
    order += PainelContaPadrao->tabOrder();
    order += PainelLogin->tabOrder();
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::focusNextField() {
    focusNextPrevChild(true);
}

void TForm1::wireKeys() {
    // Enter moves on like Tab and never reaches the control.
    const widgets::KeyPressHandler next = [this](QChar& c) {
        if (c == QChar('\r')) {
            c = QChar();
            focusNextField();
        }
    };
    auto* pc = PainelFormasPagto;
    for (widgets::DBEdit* e : {pc->DBEdit27, pc->DBEdit28, pc->DBEdit30, pc->DBEdit29})
        e->keyPress = next;
    for (widgets::DBComboBox* c : {pc->CBTipo, pc->CBConta, pc->CBFPagto, pc->DBComboBox6})
        c->keyPress = next;
    auto* ac = PainelContas;
    ac->DBComboBox1->keyPress = next;
    for (widgets::DBEdit* e :
         {ac->DBEdit10, ac->DBEdit7, ac->DBEdit8, ac->DBEdit3, ac->DBEdit4, ac->DBEdit5, ac->DBEdit6})
        e->keyPress = next;
    auto* bal = PainelSaldosIniciais;
    for (widgets::DBEdit* e : {bal->DBEdit2, bal->DBEdit11, bal->DBEdit12})
        e->keyPress = next;
    auto* bo = PainelContaPadrao;
    bo->DBLookupComboBox2->keyPress = next;
    for (widgets::DBEdit* e : {bo->DBEdit18, bo->DBEdit19, bo->DBEdit15, bo->DBEdit16, bo->DBEdit17,
                               bo->DBEdit20, bo->DBEdit21, bo->DBEdit22, bo->DBEdit23, bo->DBEdit24})
        e->keyPress = next;
    // The boleto text fields form a ring from the last instruction line back to the first place of payment.
    bo->DBEdit25->keyPress = [bo](QChar& c) {
        if (c == QChar('\r')) {
            c = QChar();
            bo->DBEdit18->setFocus(Qt::TabFocusReason);
        }
    };
    PainelLogin->EditNome->keyPress = next;
    PainelLogin->EditSenhaU->keyPress = [this](QChar& c) {
        if (c == QChar('\r')) {
            c = QChar();
            run([this] { loginCheck(); });
        }
    };
}

// ---- activation ----

bool TForm1::event(QEvent* e) {
    const bool r = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate && !activated_ && dm_) FormActivate();
    return r;
}

void TForm1::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Centred when first shown; a window restored later stays where the operator put it.
    if (QScreen* s = screen(); s && !centred_) {
        centred_ = true;
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    activateWindow();
    // Without a window manager nothing activates the window: activation then comes from here.
    QTimer::singleShot(300, this, [this] {
        if (!isActiveWindow() && !QApplication::activeWindow()) QApplication::setActiveWindow(this);
        if (!activated_ && dm_) FormActivate();
    });
}

void TForm1::FormActivate() {
    if (activated_) return;
    activated_ = true;
    run([this] {
        data::DataModule& dm = *dm_;
        ContasColumnList = kContasColumnList;
        ContasPRColumnList = kContasPRColumnList;
        for (QWidget* p : sectionPanels())
            p->move(9, 63);
        for (QWidget* p : sectionPanels())
            p->setVisible(p == PainelFormasPagto);
        Label2->setText("Condições de Pagto");
        BitBtn1->setEnabled(false);
        dm.paymentConditions.open();
        dm.accounts.open();
        dm.balances.open();
        dm.paymentDefaults.open();
        dm.boletoData.open();

        QStringList& fpPick = PainelFormasPagto->DBGrid1->columns()[7].pickList;
        PainelFPagtoPadrao->DBComboBox4->clear();
        PainelFormasPagto->CBFPagto->clear();
        fpPick.clear();
        dm.paymentMethods.open();
        for (dm.paymentMethods.first(); dm.paymentMethods.recordCount() > 0 && !dm.paymentMethods.eof(); dm.paymentMethods.next()) {
            const QString name = dm.paymentMethods.displayText("FORMAPAGTO");
            PainelFPagtoPadrao->DBComboBox4->addItem(name);
            PainelFormasPagto->CBFPagto->addItem(name);
            fpPick << name;
        }
        dm.paymentMethods.close();

        QStringList& ctaPick = PainelFormasPagto->DBGrid1->columns()[6].pickList;
        ctaPick.clear();
        PainelFormasPagto->CBConta->clear();
        for (dm.accounts.first(); dm.accounts.recordCount() > 0 && !dm.accounts.eof(); dm.accounts.next()) {
            const QString account = dm.accounts.displayText("NUMCONTA");
            ctaPick << account;
            PainelFormasPagto->CBConta->addItem(account);
        }
        dm.accounts.close();
        focusSection(PainelFormasPagto);
        loginStep();
    });
}

// ---- sections ----

void TForm1::showSection(QPushButton* button, QWidget* panel, const QString& title) {
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5})
        b->setEnabled(b != button);
    for (QWidget* p : sectionPanels())
        p->setVisible(p == panel);
    Label2->setText(title);
    focusSection(panel);
}

void TForm1::focusSection(QWidget* panel) {
    // The clicked button is disabled now; the focus goes where the operator
    // works in the section, never to a button that Enter would press.
    QWidget* target = nullptr;
    if (panel == PainelFormasPagto)
        target = PainelFormasPagto->PainelEditaFP->isVisible()
                     ? static_cast<QWidget*>(PainelFormasPagto->DBEdit27)
                     : PainelFormasPagto->DBGrid1;
    else if (panel == PainelContas)
        target = PainelContas->DBGrid2;
    else if (panel == PainelSaldosIniciais)
        target = PainelSaldosIniciais->DBGrid3;
    else if (panel == PainelFPagtoPadrao)
        target = PainelFPagtoPadrao->DBComboBox3;
    else if (panel == PainelContaPadrao)
        target = PainelContaPadrao->DBLookupComboBox2;
    if (target) target->setFocus(Qt::OtherFocusReason);
}

void TForm1::restoreContasStatement() {
    // The boleto section lists bank accounts only; the other sections list every account again.
    // An account still being typed or not yet taken by the server keeps the statement it was read with.
    if (dm_->accounts.sql() == data::sql::Contas) return;
    if (dm_->accounts.state() == data::State::Insert || dm_->accounts.state() == data::State::Edit ||
        dm_->accounts.pendingCount() > 0)
        return;
    dm_->accounts.close();
    dm_->accounts.setSql(data::sql::Contas);
}

void TForm1::BitBtn1Click() {
    showSection(BitBtn1, PainelFormasPagto, "Condições de Pagto");
}

void TForm1::BitBtn2Click() {
    showSection(BitBtn2, PainelContas, "Contas");
    restoreContasStatement();
    dm_->accounts.open();
}

void TForm1::BitBtn3Click() {
    showSection(BitBtn3, PainelSaldosIniciais, "Saldos Iniciais");
    restoreContasStatement();
    dm_->accounts.open();
}

void TForm1::BitBtn4Click() {
    data::DataModule& dm = *dm_;
    widgets::DBComboBox* list = PainelFPagtoPadrao->DBComboBox5;
    list->clear();
    restoreContasStatement();
    dm.accounts.open();
    for (dm.accounts.first(); dm.accounts.recordCount() > 0 && !dm.accounts.eof(); dm.accounts.next())
        list->addItem(dm.accounts.displayText("NUMCONTA"));
    closeUnlessPending(dm.accounts);
    dm.boletoData.open();
    if (dm.boletoData.isEmpty()) dm.boletoData.append();
    showSection(BitBtn4, PainelFPagtoPadrao, "Padrões");
}

void TForm1::BitBtn5Click() {
    showSection(BitBtn5, PainelContaPadrao, "Conta Bancária Padrão");
    data::DataModule& dm = *dm_;
    // An account change still pending keeps the accounts as they were read, with it.
    if (closeUnlessPending(dm.accounts))
        dm.accounts.setSql("Select " + ContasColumnList +
                         " from CONTAS where TIPOCONTA = 'Banco' order by CODIGOCTA");
    dm.accounts.open();
    dm.boletoData.open();
    if (dm.boletoData.isEmpty()) dm.boletoData.append();
}

void TForm1::BitBtn6Click() {
    if (SaveAndCloseTables()) close();
}

bool TForm1::closeUnlessPending(data::Dataset& ds) {
    // Closing drops what the server has not taken: a change left for later stays, with its dataset open.
    if (ds.pendingCount() > 0 || (terminating_ && ds.state() != data::State::Browse)) return false;
    ds.close();
    return true;
}

void TForm1::postShowingFailure(data::Dataset& ds, const QString& what, const QString& section) {
    try {
        data::DataModule::save(ds);
    } catch (const std::exception& e) {
        const bool typing = ds.state() == data::State::Insert || ds.state() == data::State::Edit;
        if (typing) {
            // The row could not even be posted: it is about to be discarded; the operator hears of it first.
            messages_.show(QString("%1 não foi gravado e será descartado:\r%2\r\r%3")
                               .arg(what, ds.failureText(e), ds.unsavedReport({}, false)));
            // Nobody read that box when the session is ending: the row goes to the file instead.
            if (!terminating_) ds.cancel();
        } else {
            messages_.show(QString("%1 não foi gravado e continua pendente: será enviado de novo na próxima "
                                   "gravação, e você pode voltar a ele em \"%2\".\r%3\r\r%4")
                               .arg(what, section, ds.failureText(e), ds.unsavedReport({}, false)));
        }
    }
}

void TForm1::PainelContasExit() {
    postShowingFailure(dm_->accounts, "O registro da conta", "Contas");
    closeUnlessPending(dm_->accounts);
}

void TForm1::PainelSaldosIniciaisExit() {
    closeUnlessPending(dm_->accounts);
}

void TForm1::PainelContaPadraoExit() {
    closeUnlessPending(dm_->accounts);
    postShowingFailure(dm_->boletoData, "O registro dos dados do boleto", "Dados Boleto");
    closeUnlessPending(dm_->boletoData);
}

bool TForm1::SaveAndCloseTables() {
    if (!dm_) return true;
    data::DataModule& dm = *dm_;
    struct Step {
        data::Dataset* ds;
        QPushButton* button;
        QWidget* panel;
        void (TForm1::*enter)();
        QString what;
    };
    const QList<Step> steps{
        {&dm.paymentConditions, BitBtn1, PainelFormasPagto, &TForm1::BitBtn1Click, "a condição de pagamento"},
        {&dm.accounts, BitBtn2, PainelContas, &TForm1::BitBtn2Click, "a conta"},
        {&dm.balances, BitBtn3, PainelSaldosIniciais, &TForm1::BitBtn3Click, "o saldo inicial"},
        {&dm.paymentDefaults, BitBtn4, PainelFPagtoPadrao, &TForm1::BitBtn4Click, "os padrões"},
        {&dm.boletoData, BitBtn5, PainelContaPadrao, &TForm1::BitBtn5Click, "os dados do boleto"},
    };
    const Step* failed = nullptr;
    QStringList errors, unsaved;
    for (const Step& s : steps) {
        try {
            // The row being typed, and a change the server refused earlier, are sent now.
            data::DataModule::save(*s.ds);
        } catch (const std::exception& e) {
            const QString why = s.ds->failureText(e);
            errors << QString("Não foi possível gravar %1:\r%2\r%3")
                          .arg(s.what, why, s.ds->unsavedReport({}, false));
            unsaved << s.ds->unsavedReport(data::errorText(e));
            if (!failed) failed = &s;
        }
    }
    if (failed && terminating_) {
        // Nobody is there to answer: what could not be saved goes to a file.
        keepUnsaved(unsaved);
    } else if (failed && !messages_.ask(errors.join("\r\r") +
                                        "\r\rSair mesmo assim? O que não foi gravado será perdido.")) {
        // A section already on screen is left as it is: a condition still being edited keeps the
        // other sections out of reach. Another is entered as its button does, with its data.
        if (!failed->panel->isVisible()) run([this, failed] { (this->*(failed->enter))(); });
        return false;
    }
    for (const Step& s : steps)
        s.ds->close();
    return true;
}

void TForm1::keepUnsaved(const QStringList& reports) {
    QStringList blocks;
    for (const QString& r : reports)
        if (!r.isEmpty()) blocks << r;
    if (blocks.isEmpty()) return;
    const QString stem = "ALTERACOES NAO GRAVADAS " + env_.now().toString("yyyy-MM-dd hh-mm-ss");
    const QString header =
        QString("Tabelas Financeiras: alterações não gravadas ao encerrar o programa em %1.\r\n"
                "Digite-as de novo quando o servidor as aceitar.\r\n\r\n")
            .arg(env_.now().toString("dd/MM/yyyy hh:mm:ss"));
    const QString text = header + blocks.join("\r\n\r\n") + "\r\n";
    // The suite's text files are Windows-1252; a server reason that has no such bytes keeps them all in
    // UTF-8.
    const std::optional<std::string> single = platform::toCp1252(text);
    const QByteArray bytes = single ? QByteArray::fromStdString(*single) : text.toUtf8();
    const KeptFile kept = keepUnsavedFile(env_.suiteFolder, stem, bytes);
    messages_.show(kept.note); // nobody answers it now: it goes to standard error
    if (kept.path.isEmpty()) {
        // Not even a file could be written: standard error keeps them.
        std::fprintf(stderr, "%s\n", blocks.join("\n\n").toUtf8().constData());
        std::fflush(stderr);
    }
}

void TForm1::beginTermination() {
    terminating_ = true;
    // A row another workstation holds is waited for only briefly now: the session must end in time.
    if (dm_) dm_->connection.setLockTimeout(kTerminationLockTimeoutSeconds);
}

void TForm1::terminate() {
    beginTermination();
    close();
}

void TForm1::closeEvent(QCloseEvent* e) {
    bool leave = true;
    run([&] { leave = SaveAndCloseTables(); });
    if (leave)
        e->accept();
    else
        e->ignore();
}

void TForm1::onFocusChanged(QWidget* old, QWidget* now) {
    if (!dm_ || !now || now->window() != this) return; // another window took the focus
    if (inside(old, PainelContas) && !inside(now, PainelContas)) run([this] { PainelContasExit(); });
    if (inside(old, PainelSaldosIniciais) && !inside(now, PainelSaldosIniciais))
        run([this] { PainelSaldosIniciaisExit(); });
    if (inside(old, PainelContaPadrao) && !inside(now, PainelContaPadrao))
        run([this] { PainelContaPadraoExit(); });
}

// ---- stamps ----

void TForm1::Timer1Timer() {
    Timer1.stop();
    const bool written = widgets::guarded(messages_, [this] {
        operator_access::writeActivityStamp(env_.suiteFolder, env_.now(), env_.separators);
    });
    // After a failed write the beat stops for good: one report, not one a minute.
    if (written) Timer1.start();
}

// ---- login ----

void TForm1::loginStep() {
    if (QFileInfo::exists(env_.suiteFolder + "SaltaTab.db")) return;
    PainelLogin->EditNome->setText(op_.NetworkUser);
    PainelLogin->setGeometry(1, 1, 625, 425);
    PainelLogin->show();
    PainelLogin->raise();
    if (PainelLogin->EditSenhaU->isEnabled() && PainelLogin->EditSenhaU->isVisible())
        PainelLogin->EditSenhaU->setFocus();
    cancelButton_ = PainelLogin->BotCancSenha;
}

void TForm1::EditNomeExit() {
    PainelLogin->EditNome->setText(operator_access::upperAscii(PainelLogin->EditNome->text()));
}

void TForm1::loginCheck() {
    const operator_access::LoginResult r = operator_access::checkLogin(
        PainelLogin->EditNome->text(), PainelLogin->EditSenhaU->text(), *dm_, op_);
    if (r.outcome != operator_access::LoginOutcome::Success) {
        messages_.show(r.message);
        if (r.focus == operator_access::LoginFocus::Password)
            PainelLogin->EditSenhaU->setFocus();
        else
            PainelLogin->EditNome->setFocus();
        return;
    }
    PainelLogin->hide();
    PainelLogin->EditNome->clear();
    PainelLogin->EditSenhaU->clear();
    cancelButton_ = BitBtn1;
    if (BitBtn1->isEnabled() && BitBtn1->isVisible())
        BitBtn1->setFocus();
    else
        focusSection(PainelFormasPagto);
    operator_access::writeLoginStamps(r.key, op_, env_.suiteFolder, env_.now, env_.separators);
}

} // namespace app
