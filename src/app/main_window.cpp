#include "main_window.h"

#include "access/login.h"
#include "access/skip_marker.h"
#include "access/stamps.h"
#include "app/server_wait.h"
#include "app/unsaved_changes.h"
#include "widgets/guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QShortcut>

#include <chrono>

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

MainWindow::MainWindow(platform::Messages& messages, settings::SharedSettings& settings,
                       operator_access::OperatorState& op, Environment env)
    : messages_(messages), settings_(settings), op_(op), env_(std::move(env)) {
    setObjectName("Form1");
    setWindowTitle("QOR SISTEMAS - Tabelas Financeiras");
    setFont(pixelFont(11));

    sectionTitle = new QLabel(this);
    sectionTitle->setObjectName("Label2");
    sectionTitle->setGeometry(13, 6, 355, 25);
    sectionTitle->setFont(pixelFont(19, true, "Arial"));
    QPalette lp = sectionTitle->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    sectionTitle->setPalette(lp);

    paymentConditionsButton = makeButton(this, "Condições de Pagto", 11, 35, 142, 25, kNavy, true);
    accountsButton = makeButton(this, "Contas", 154, 35, 86, 25, kNavy, true);
    balancesButton = makeButton(this, "Saldos Iniciais", 241, 35, 112, 25, kNavy, true);
    defaultsButton = makeButton(this, "Padrões", 354, 35, 153, 25, kNavy, true);
    boletoButton = makeButton(this, "Dados Boleto", 508, 35, 119, 25, kNavy, true);
    exitButton = makeButton(this, "Sair", 551, 6, 75, 25, kRed, true, 13);
    const QList<QPushButton*> buttons{paymentConditionsButton, accountsButton, balancesButton,
                                      defaultsButton,          boletoButton,   exitButton};
    // The controls keep their object names of the suite (BitBtn1 to BitBtn6, Label2, Form1): tests find them
    // by those.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setObjectName(QString("BitBtn%1").arg(i + 1));
    connect(paymentConditionsButton, &QPushButton::clicked, this,
            [this] { run([this] { showPaymentConditions(); }); });
    // A section whose reading failed keeps its button: the operator tries again right there.
    const auto opens = [this](QPushButton* button, void (MainWindow::*show)()) {
        connect(button, &QPushButton::clicked, this, [this, button, show] {
            if (!widgets::guarded(messages_, [this, show] { (this->*show)(); })) button->setEnabled(true);
        });
    };
    opens(accountsButton, &MainWindow::showAccounts);
    opens(balancesButton, &MainWindow::showBalances);
    opens(defaultsButton, &MainWindow::showDefaults);
    opens(boletoButton, &MainWindow::showBoletoData);
    connect(exitButton, &QPushButton::clicked, this, [this] { run([this] { saveAndExit(); }); });

    // Esc presses the window's cancel button, whichever it is at the moment.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, [this] {
        if (cancelButton_ && cancelButton_->isVisible() && cancelButton_->isEnabled()) cancelButton_->click();
    });

    // The minute beat of the last-activity stamp runs from the window's creation.
    activityTimer.setInterval(std::chrono::minutes(1));
    connect(&activityTimer, &QTimer::timeout, this, [this] { stampActivity(); });
    activityTimer.start();

    connect(qApp, &QApplication::focusChanged, this, &MainWindow::onFocusChanged);

    loadSettings();
}

MainWindow::~MainWindow() {
    // Taking the window apart hides it and moves the focus: that must not reach a half-destroyed window.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void MainWindow::run(const std::function<void()>& handler) {
    widgets::guarded(messages_, handler);
}

void MainWindow::loadSettings() {
    resize(640, 480);
    const settings::SettingsLoad load = settings_.load(env_.programFolder);
    if (!load.fileFound) {
        messages_.show(settings::kMissingSettingsMessage.toString());
        ended_ = true;
        return;
    }
    if (load.error) messages_.show(*load.error);
}

void MainWindow::attachDataModule(data::DataModule& dm) {
    dm_ = &dm;
    paymentConditionsPanel = new editors::PaymentConditionsPanel(dm, messages_, this);
    accountsPanel = new editors::AccountsPanel(dm, messages_, this);
    balancesPanel = new editors::BalancesPanel(dm, messages_, this);
    defaultsPanel = new editors::DefaultsPanel(dm, messages_, this);
    boletoPanel = new editors::BoletoPanel(dm, messages_, this);
    loginPanel = new LoginPanel(this);
    // As designed, the panels lie apart until activation lays them on top of each other.
    paymentConditionsPanel->move(9, 63);
    accountsPanel->move(9, 460);
    balancesPanel->move(640, 63);
    defaultsPanel->move(640, 460);
    boletoPanel->move(1280, 63);
    for (QWidget* p : sectionPanels())
        p->hide();
    paymentConditionsPanel->setWindowButtonsEnabled = [this](bool on) {
        for (QPushButton* b : {accountsButton, balancesButton, defaultsButton, boletoButton, exitButton})
            b->setEnabled(on);
    };
    connect(loginPanel->okButton, &QPushButton::clicked, this, [this] { run([this] { loginCheck(); }); });
    connect(loginPanel->cancelLoginButton, &QPushButton::clicked, this, [this] { close(); });
    loginPanel->nameEdit->onExit = [this] { run([this] { upperCaseLoginName(); }); };
    wireKeys();
    buildTabOrder();
}

QList<QWidget*> MainWindow::sectionPanels() const {
    return {paymentConditionsPanel, accountsPanel, balancesPanel, defaultsPanel, boletoPanel};
}

void MainWindow::buildTabOrder() {
    QList<QWidget*> order{paymentConditionsButton, accountsButton, balancesButton,
                          defaultsButton,          boletoButton,   exitButton};
    order += paymentConditionsPanel->tabOrder();
    order += accountsPanel->tabOrder();
    order += balancesPanel->tabOrder();
    order += defaultsPanel->tabOrder();
    order += boletoPanel->tabOrder();
    order += loginPanel->tabOrder();
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void MainWindow::focusNextField() {
    focusNextPrevChild(true);
}

void MainWindow::wireKeys() {
    // Enter moves on like Tab and never reaches the control.
    const widgets::KeyPressHandler next = [this](QChar& c) {
        if (c == QChar('\r')) {
            c = QChar();
            focusNextField();
        }
    };
    auto* pc = paymentConditionsPanel;
    for (widgets::DBEdit* e : {pc->descriptionEdit, pc->daysEdit, pc->rateEdit, pc->instalmentsEdit})
        e->keyPress = next;
    for (widgets::DBComboBox* c :
         {pc->dayRuleBox, pc->accountBox, pc->paymentMethodBox, pc->autoSettlementBox})
        c->keyPress = next;
    auto* ac = accountsPanel;
    ac->typeBox->keyPress = next;
    for (widgets::DBEdit* e :
         {ac->holderEdit, ac->accountNumberEdit, ac->accountDigitEdit, ac->bankNumberEdit, ac->bankNameEdit,
          ac->branchNumberEdit, ac->branchNameEdit})
        e->keyPress = next;
    auto* bal = balancesPanel;
    for (widgets::DBEdit* e : {bal->holderEdit, bal->bankNameEdit, bal->accountNumberEdit})
        e->keyPress = next;
    auto* bo = boletoPanel;
    bo->accountBox->keyPress = next;
    for (widgets::DBEdit* e :
         {bo->paymentPlace1Edit, bo->paymentPlace2Edit, bo->documentKindEdit, bo->acceptanceEdit,
          bo->otherChargesEdit, bo->instructions1Edit, bo->instructions2Edit, bo->instructions3Edit,
          bo->instructions4Edit, bo->instructions5Edit})
        e->keyPress = next;
    // The boleto text fields form a ring from the last instruction line back to the first place of payment.
    bo->instructions6Edit->keyPress = [bo](QChar& c) {
        if (c == QChar('\r')) {
            c = QChar();
            bo->paymentPlace1Edit->setFocus(Qt::TabFocusReason);
        }
    };
    loginPanel->nameEdit->keyPress = next;
    loginPanel->passwordEdit->keyPress = [this](QChar& c) {
        if (c == QChar('\r')) {
            c = QChar();
            run([this] { loginCheck(); });
        }
    };
}

// ---- activation ----

bool MainWindow::event(QEvent* e) {
    const bool r = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate && !activated_ && dm_) startSession();
    return r;
}

void MainWindow::showEvent(QShowEvent* e) {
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
        if (!activated_ && dm_) startSession();
    });
}

void MainWindow::startSession() {
    if (activated_) return;
    activated_ = true;
    const bool started = widgets::guarded(messages_, [this] {
        // A data module whose creation failed (the server was down) is made again first.
        if (prepareSession) prepareSession();
        data::DataModule& dm = *dm_;
        accountColumns = kContasColumnList;
        payablesColumns = kContasPRColumnList;
        for (QWidget* p : sectionPanels())
            p->move(9, 63);
        for (QWidget* p : sectionPanels())
            p->setVisible(p == paymentConditionsPanel);
        sectionTitle->setText("Condições de Pagto");
        paymentConditionsButton->setEnabled(false);
        dm.paymentConditions.open();
        dm.accounts.open();
        dm.balances.open();
        dm.paymentDefaults.open();
        dm.boletoData.open();

        QStringList& fpPick = paymentConditionsPanel->conditionsGrid->columns()[7].pickList;
        defaultsPanel->meansBox->clear();
        paymentConditionsPanel->paymentMethodBox->clear();
        fpPick.clear();
        dm.paymentMethods.open();
        for (dm.paymentMethods.first(); dm.paymentMethods.recordCount() > 0 && !dm.paymentMethods.eof();
             dm.paymentMethods.next()) {
            const QString name = dm.paymentMethods.displayText("FORMAPAGTO");
            defaultsPanel->meansBox->addItem(name);
            paymentConditionsPanel->paymentMethodBox->addItem(name);
            fpPick << name;
        }
        dm.paymentMethods.close();

        QStringList& ctaPick = paymentConditionsPanel->conditionsGrid->columns()[6].pickList;
        ctaPick.clear();
        paymentConditionsPanel->accountBox->clear();
        for (dm.accounts.first(); dm.accounts.recordCount() > 0 && !dm.accounts.eof(); dm.accounts.next()) {
            const QString account = dm.accounts.displayText("NUMCONTA");
            ctaPick << account;
            paymentConditionsPanel->accountBox->addItem(account);
        }
        dm.accounts.close();
        focusSection(paymentConditionsPanel);
        loginStep();
    });
    if (!started) sessionFailed();
}

void MainWindow::sessionFailed() {
    // No section may be used before the login: they stay out of reach until the session starts.
    const QList<QPushButton*> sections{paymentConditionsButton, accountsButton, balancesButton,
                                       defaultsButton, boletoButton};
    for (QPushButton* b : sections)
        b->setEnabled(false);
    for (QWidget* p : sectionPanels())
        p->setEnabled(false);
    if (!messages_.ask(kSessionRetryQuestion)) {
        close();
        return;
    }
    QTimer::singleShot(kSessionRetryDelayMs, this, [this, sections] {
        for (QPushButton* b : sections)
            b->setEnabled(true);
        for (QWidget* p : sectionPanels())
            p->setEnabled(true);
        activated_ = false;
        startSession();
    });
}

// ---- sections ----

void MainWindow::showSection(QPushButton* button, QWidget* panel, const QString& title) {
    for (QPushButton* b :
         {paymentConditionsButton, accountsButton, balancesButton, defaultsButton, boletoButton})
        b->setEnabled(b != button);
    for (QWidget* p : sectionPanels())
        p->setVisible(p == panel);
    sectionTitle->setText(title);
    focusSection(panel);
}

void MainWindow::focusSection(QWidget* panel) {
    // The clicked button is disabled now; the focus goes where the operator
    // works in the section, never to a button that Enter would press.
    QWidget* target = nullptr;
    if (panel == paymentConditionsPanel)
        target = paymentConditionsPanel->editArea->isVisible()
                     ? static_cast<QWidget*>(paymentConditionsPanel->descriptionEdit)
                     : paymentConditionsPanel->conditionsGrid;
    else if (panel == accountsPanel)
        target = accountsPanel->accountsGrid;
    else if (panel == balancesPanel)
        target = balancesPanel->balancesGrid;
    else if (panel == defaultsPanel)
        target = defaultsPanel->kindBox;
    else if (panel == boletoPanel)
        target = boletoPanel->accountBox;
    if (target) target->setFocus(Qt::OtherFocusReason);
}

void MainWindow::restoreAccountsStatement() {
    // The boleto section lists bank accounts only; the other sections list every account again.
    // An account still being typed or not yet taken by the server keeps the statement it was read with.
    if (dm_->accounts.sql() == data::sql::Contas) return;
    if (dm_->accounts.state() == data::State::Insert || dm_->accounts.state() == data::State::Edit ||
        dm_->accounts.pendingCount() > 0)
        return;
    dm_->accounts.close();
    dm_->accounts.setSql(data::sql::Contas);
}

void MainWindow::showPaymentConditions() {
    showSection(paymentConditionsButton, paymentConditionsPanel, "Condições de Pagto");
}

void MainWindow::showAccounts() {
    showSection(accountsButton, accountsPanel, "Contas");
    restoreAccountsStatement();
    dm_->accounts.open();
}

void MainWindow::showBalances() {
    showSection(balancesButton, balancesPanel, "Saldos Iniciais");
    restoreAccountsStatement();
    dm_->accounts.open();
}

void MainWindow::showDefaults() {
    data::DataModule& dm = *dm_;
    widgets::DBComboBox* list = defaultsPanel->accountBox;
    list->clear();
    restoreAccountsStatement();
    dm.accounts.open();
    for (dm.accounts.first(); dm.accounts.recordCount() > 0 && !dm.accounts.eof(); dm.accounts.next())
        list->addItem(dm.accounts.displayText("NUMCONTA"));
    closeUnlessPending(dm.accounts);
    dm.boletoData.open();
    if (dm.boletoData.isEmpty()) dm.boletoData.append();
    showSection(defaultsButton, defaultsPanel, "Padrões");
}

void MainWindow::showBoletoData() {
    showSection(boletoButton, boletoPanel, "Conta Bancária Padrão");
    data::DataModule& dm = *dm_;
    // An account change still pending keeps the accounts as they were read, with it.
    if (closeUnlessPending(dm.accounts))
        dm.accounts.setSql("Select " + accountColumns +
                           " from CONTAS where TIPOCONTA = 'Banco' order by CODIGOCTA");
    dm.accounts.open();
    dm.boletoData.open();
    if (dm.boletoData.isEmpty()) dm.boletoData.append();
}

void MainWindow::saveAndExit() {
    if (saveAndCloseTables()) close();
}

bool MainWindow::closeUnlessPending(data::Dataset& ds) {
    // Closing drops what the server has not taken: a change left for later stays, with its dataset open.
    if (ds.pendingCount() > 0 || (terminating_ && ds.state() != data::State::Browse)) return false;
    ds.close();
    return true;
}

void MainWindow::postShowingFailure(data::Dataset& ds, const QString& what, const QString& section) {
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

void MainWindow::leaveAccounts() {
    postShowingFailure(dm_->accounts, "O registro da conta", "Contas");
    closeUnlessPending(dm_->accounts);
}

void MainWindow::leaveBalances() {
    closeUnlessPending(dm_->accounts);
}

void MainWindow::leaveBoletoData() {
    closeUnlessPending(dm_->accounts);
    postShowingFailure(dm_->boletoData, "O registro dos dados do boleto", "Dados Boleto");
    closeUnlessPending(dm_->boletoData);
}

bool MainWindow::saveAndCloseTables() {
    if (!dm_) return true;
    data::DataModule& dm = *dm_;
    struct Step {
        data::Dataset* ds;
        QPushButton* button;
        QWidget* panel;
        void (MainWindow::*enter)();
        QString what;
    };
    const QList<Step> steps{
        {&dm.paymentConditions, paymentConditionsButton, paymentConditionsPanel,
         &MainWindow::showPaymentConditions, "a condição de pagamento"},
        {&dm.accounts, accountsButton, accountsPanel, &MainWindow::showAccounts, "a conta"},
        {&dm.balances, balancesButton, balancesPanel, &MainWindow::showBalances, "o saldo inicial"},
        {&dm.paymentDefaults, defaultsButton, defaultsPanel, &MainWindow::showDefaults, "os padrões"},
        {&dm.boletoData, boletoButton, boletoPanel, &MainWindow::showBoletoData, "os dados do boleto"},
    };
    const Step* failed = nullptr;
    UnsavedChanges unsaved;
    for (const Step& s : steps) {
        try {
            // The row being typed, and a change the server refused earlier, are sent now.
            data::DataModule::save(*s.ds);
        } catch (const std::exception& e) {
            unsaved.add(*s.ds, s.what, e);
            if (!failed) failed = &s;
        }
    }
    if (failed && terminating_) {
        // Nobody is there to answer: what could not be saved goes to a file.
        keepUnsaved(unsaved);
    } else if (failed && !messages_.ask(unsaved.question())) {
        // A section already on screen is left as it is: a condition still being edited keeps the
        // other sections out of reach. Another is entered as its button does, with its data.
        if (!failed->panel->isVisible()) run([this, failed] { (this->*(failed->enter))(); });
        return false;
    }
    for (const Step& s : steps)
        s.ds->close();
    return true;
}

void MainWindow::keepUnsaved(const UnsavedChanges& unsaved) {
    const KeptFile kept = unsaved.keep(env_.suiteFolder, env_.now());
    if (kept.note.isEmpty()) return; // nothing was left unsaved
    messages_.show(kept.note);       // nobody answers it now: it goes to standard error
    if (kept.path.isEmpty()) unsaved.printToStandardError();
}

void MainWindow::beginTermination() {
    terminating_ = true;
    // A row another workstation holds is waited for only briefly now: the session must end in time.
    if (dm_) dm_->connection.setLockTimeout(kTerminationLockTimeoutSeconds);
}

void MainWindow::terminate() {
    beginTermination();
    close();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (ServerWait::active() && !terminating_) {
        // A call is out: the close waits for its handler to finish, then saves as usual. An ending
        // program does not wait: its calls fail at once.
        e->ignore();
        QTimer::singleShot(std::chrono::milliseconds(50), this, &QWidget::close);
        return;
    }
    bool leave = true;
    run([&] { leave = saveAndCloseTables(); });
    if (leave)
        e->accept();
    else
        e->ignore();
}

void MainWindow::onFocusChanged(QWidget* old, QWidget* now) {
    if (!dm_ || !now || now->window() != this) return; // another window took the focus
    if (inside(old, accountsPanel) && !inside(now, accountsPanel)) run([this] { leaveAccounts(); });
    if (inside(old, balancesPanel) && !inside(now, balancesPanel)) run([this] { leaveBalances(); });
    if (inside(old, boletoPanel) && !inside(now, boletoPanel)) run([this] { leaveBoletoData(); });
}

// ---- stamps ----

void MainWindow::stampActivity() {
    activityTimer.stop();
    const bool written = widgets::guarded(messages_, [this] {
        operator_access::writeActivityStamp(env_.suiteFolder, env_.now(), env_.separators);
    });
    // After a failed write the beat stops for good: one report, not one a minute.
    if (written) activityTimer.start();
}

// ---- login ----

void MainWindow::loginStep() {
    // The package's folder, which every operator of the group can write, is told apart by its place.
    const bool machineWide = env_.suiteFolder == QStringLiteral("/var/lib/trivanel/");
    if (operator_access::loginSkipped(env_.suiteFolder, machineWide)) return;
    loginPanel->nameEdit->setText(op_.NetworkUser);
    loginPanel->setGeometry(1, 1, 625, 425);
    loginPanel->show();
    loginPanel->raise();
    if (loginPanel->passwordEdit->isEnabled() && loginPanel->passwordEdit->isVisible())
        loginPanel->passwordEdit->setFocus();
    cancelButton_ = loginPanel->cancelLoginButton;
}

void MainWindow::upperCaseLoginName() {
    loginPanel->nameEdit->setText(operator_access::upperAscii(loginPanel->nameEdit->text()));
}

void MainWindow::loginCheck() {
    const operator_access::LoginResult r = operator_access::checkLogin(
        loginPanel->nameEdit->text(), loginPanel->passwordEdit->text(), *dm_, op_);
    if (r.outcome != operator_access::LoginOutcome::Success) {
        messages_.show(r.message);
        LoginPanel::typeAgainIn(r.focus == operator_access::LoginFocus::Password ? loginPanel->passwordEdit
                                                                                 : loginPanel->nameEdit);
        return;
    }
    loginPanel->hide();
    loginPanel->nameEdit->clear();
    loginPanel->passwordEdit->clear();
    cancelButton_ = paymentConditionsButton;
    if (paymentConditionsButton->isEnabled() && paymentConditionsButton->isVisible())
        paymentConditionsButton->setFocus();
    else
        focusSection(paymentConditionsPanel);
    operator_access::writeLoginStamps(r.key, op_, env_.suiteFolder, env_.now, env_.separators);
}

} // namespace app
