#include "main_window.h"

#include "access/login.h"
#include "access/skip_marker.h"
#include "access/stamps.h"
#include "app/server_wait.h"
#include "app/unsaved_changes.h"
#include "platform/own_files.h"
#include "widgets/guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QShortcut>

#include <chrono>
#include <utility>

namespace app {

using editors::kNavy;
using editors::kRed;
using editors::makeButton;
using editors::pixelFont;

namespace {

bool inside(QWidget* w, QWidget* area) {
    return w && area && (w == area || area->isAncestorOf(w));
}

} // namespace

MainWindow::MainWindow(platform::Messages& messages, settings::SharedSettings& settings,
                       operator_access::OperatorState& op, Environment env)
    : messages_(messages), settings_(settings), op_(op), env_(std::move(env)) {
    setObjectName("Form1");
    setWindowTitle("QOR SISTEMAS - Tabelas Financeiras");
    setFont(pixelFont(11));

    sectionTitle_ = new QLabel(this);
    sectionTitle_->setObjectName("Label2");
    sectionTitle_->setGeometry(13, 6, 355, 25);
    sectionTitle_->setFont(pixelFont(19, true, "Arial"));
    QPalette lp = sectionTitle_->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    sectionTitle_->setPalette(lp);
    buildButtons();
    statusLine_ = new QLabel(this);
    statusLine_->setObjectName("linhaDeEstado");
    statusLine_->setGeometry(11, 452, 616, 20);
    QPalette sp = statusLine_->palette();
    sp.setColor(QPalette::WindowText, editors::kMaroon);
    statusLine_->setPalette(sp);

    // Esc presses the window's cancel button, whichever it is at the moment.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, [this] {
        if (cancelButton_ && cancelButton_->isVisible() && cancelButton_->isEnabled()) cancelButton_->click();
    });

    // The minute beat of the last-activity stamp runs from the window's creation.
    activityTimer_.setInterval(std::chrono::minutes(1));
    connect(&activityTimer_, &QTimer::timeout, this, [this] { stampActivity(); });
    activityTimer_.start();

    connect(qApp, &QApplication::focusChanged, this, &MainWindow::onFocusChanged);

    loadSettings();
}

MainWindow::~MainWindow() {
    // Taking the window apart hides it and moves the focus: that must not reach a half-destroyed window.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void MainWindow::buildButtons() {
    sectionButtons_ = {makeButton(this, "Condições de Pagto", 11, 35, 142, 25, kNavy, true),
                       makeButton(this, "Contas", 154, 35, 86, 25, kNavy, true),
                       makeButton(this, "Saldos Iniciais", 241, 35, 112, 25, kNavy, true),
                       makeButton(this, "Padrões", 354, 35, 153, 25, kNavy, true),
                       makeButton(this, "Dados Boleto", 508, 35, 119, 25, kNavy, true)};
    exitButton_ = makeButton(this, "Sair", 551, 6, 75, 25, kRed, true, 13);
    // The controls keep their object names of the suite (BitBtn1 to BitBtn6, Label2, Form1): tests find them
    // by those.
    for (int i = 0; i < sectionButtons_.size(); ++i) {
        QPushButton* button = sectionButtons_[i];
        button->setObjectName(QString("BitBtn%1").arg(i + 1));
        // A section whose reading failed keeps its button: the operator tries again right there.
        connect(button, &QPushButton::clicked, this, [this, button, i] {
            if (i >= int(sections_.size())) return;
            if (!widgets::guarded(messages_, [this, i] { showSection(*sections_[i]); }))
                button->setEnabled(true);
        });
    }
    exitButton_->setObjectName("BitBtn6");
    connect(exitButton_, &QPushButton::clicked, this, [this] { run([this] { saveAndExit(); }); });
}

void MainWindow::run(const std::function<void()>& handler) {
    widgets::guarded(messages_, handler);
}

void MainWindow::loadSettings() {
    resize(640, 480);
    const settings::SettingsLoad load = settings_.load(env_.programFolder);
    if (!load.fileFound) {
        messages_.show(settings::kMissingSettingsMessage.toString());
        stage_ = Stage::Ended;
        return;
    }
    if (load.error) messages_.show(*load.error);
}

void MainWindow::attachDataModule(data::DataModule& dm) {
    dm_ = &dm;
    context_ = std::make_unique<editors::SectionContext>(
        editors::SectionContext{dm, messages_, terminating_, {}, {}, {}});
    // Enter moves on like Tab and never reaches the control.
    context_->focusNext = [this] { focusNextPrevChild(true); };
    context_->setWindowButtonsEnabled = [this](bool on) {
        const QList<QPushButton*> others = sectionButtons_.mid(1) << exitButton_;
        for (QPushButton* b : others)
            b->setEnabled(on);
    };
    sections_ = editors::makeSections(*context_);
    waiting_ = std::make_unique<WaitingChanges>(
        messages_, env_.journalFolder.isEmpty() ? platform::ownDataFolder() : env_.journalFolder,
        env_.suiteFolder, statusLine_);
    QList<data::Dataset*> tables;
    for (const auto& s : sections_)
        tables << &s->table();
    waiting_->watch(dm, tables);
    // The first section is shown when the session starts; the others are built when first shown.
    sections_.front()->build(this);
    loginPanel_ = new LoginPanel(this);
    wireLogin();
    buildTabOrder();
}

void MainWindow::buildTabOrder() {
    QList<QWidget*> order;
    for (QPushButton* b : sectionButtons_)
        order << b;
    order << exitButton_;
    for (const auto& s : sections_)
        if (s->panel()) order += s->tabOrder();
    order += loginPanel_->tabOrder();
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// The operator works in one section at a time: from its last box Tab (or Enter) leads back to its
// first, from its first Shift+Tab to its last, never out to the window's buttons, which would leave it.
bool MainWindow::focusNextPrevChild(bool next) {
    QWidget* at = QApplication::focusWidget();
    for (const auto& s : sections_) {
        if (!s->panel() || !s->panel()->isVisible() || !s->panel()->isAncestorOf(at)) continue;
        const QList<QWidget*> order = s->tabOrder();
        qsizetype from = -1;
        for (qsizetype i = 0; i < order.size() && from < 0; ++i)
            if (order[i] == at || order[i]->isAncestorOf(at)) from = i;
        if (from < 0) break;
        for (qsizetype step = 1; step < order.size(); ++step) {
            QWidget* w = order[(from + (next ? step : order.size() - step)) % order.size()];
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        break;
    }
    return QWidget::focusNextPrevChild(next);
}

// ---- activation ----

bool MainWindow::event(QEvent* e) {
    const bool r = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate && stage_ == Stage::Waiting && dm_) startSession();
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
        if (stage_ == Stage::Waiting && dm_) startSession();
    });
}

void MainWindow::prepareAtSessionStart(const std::function<void()>& make) {
    prepareSession = [make, done = false]() mutable {
        if (done) return;
        make();
        done = true;
    };
    failureShown_ = true;
}

void MainWindow::startSession() {
    if (stage_ != Stage::Waiting) return;
    stage_ = Stage::Starting;
    // The same failure is not shown twice: the operator reads the question at once.
    if (std::exchange(failureShown_, false)) {
        sessionFailed();
        return;
    }
    const bool started = widgets::guarded(messages_, [this] {
        // A data module whose creation failed (the server was down) is made again first.
        if (prepareSession) prepareSession();
        editors::Section& first = *sections_.front();
        for (const auto& s : sections_)
            if (s->panel()) s->panel()->setVisible(s.get() == &first);
        sectionTitle_->setText(first.title());
        sectionButtons_.front()->setEnabled(false);
        for (const auto& s : sections_)
            s->table().open();
        for (const auto& s : sections_)
            if (s->panel()) s->sessionStarted();
        focusSection(first);
        loginStep();
    });
    if (started)
        stage_ = Stage::Started;
    else
        sessionFailed();
}

void MainWindow::enableSections(bool on) {
    for (QPushButton* b : sectionButtons_)
        b->setEnabled(on);
    for (const auto& s : sections_)
        if (s->panel()) s->panel()->setEnabled(on);
}

void MainWindow::sessionFailed() {
    // No section may be used before the login: they stay out of reach until the session starts.
    enableSections(false);
    // Enter tries again: "Não" ends the program, and an operator pressing Enter through the boxes
    // while the server comes back means to go on.
    if (!messages_.ask(kSessionRetryQuestion, platform::Messages::Default::Yes)) {
        close();
        return;
    }
    QTimer::singleShot(kSessionRetryDelayMs, this, [this] {
        enableSections(true);
        stage_ = Stage::Waiting;
        startSession();
    });
}

// ---- sections ----

void MainWindow::showSection(editors::Section& section) {
    if (!section.panel()) {
        // Built after the login panel, it still lies under it, as the first section does.
        section.build(this)->stackUnder(loginPanel_);
        buildTabOrder();
    }
    section.enter();
    for (int i = 0; i < sectionButtons_.size(); ++i)
        sectionButtons_[i]->setEnabled(sections_[i].get() != &section);
    for (const auto& s : sections_)
        if (s->panel()) s->panel()->setVisible(s.get() == &section);
    sectionTitle_->setText(section.title());
    focusSection(section);
    section.entered();
    // Switching sections is when what waits for the server goes again; a change that met another
    // workstation's waits for the check mark or the close to be asked about.
    if (waiting_) waiting_->retry(WaitingChanges::Asking::Never);
}

void MainWindow::focusSection(editors::Section& section) {
    // The clicked button is disabled now; the focus goes where the operator
    // works in the section, never to a button that Enter would press.
    if (QWidget* target = section.firstFocus()) target->setFocus(Qt::OtherFocusReason);
}

void MainWindow::saveAndExit() {
    if (saveAndCloseTables()) close();
}

bool MainWindow::saveAndCloseTables() {
    if (!dm_) return true;
    editors::Section* failed = nullptr;
    UnsavedChanges unsaved;
    for (const auto& s : sections_) {
        try {
            // The row being typed, and a change the server refused earlier, are sent now.
            const data::SaveResult saved = s->table().save();
            if (saved.complete()) continue;
            unsaved.add(s->table(), s->rowName(), saved);
        } catch (const std::exception& e) {
            unsaved.add(s->table(), s->rowName(), e);
        }
        if (!failed) failed = s.get();
    }
    if (failed && terminating_) {
        // Nobody is there to answer: what could not be saved goes to a file.
        keepUnsaved(unsaved);
    } else if (failed && !messages_.ask(unsaved.question())) {
        // A section already on screen is left as it is: a condition still being edited keeps the
        // other sections out of reach. Another is entered as its button does, with its data.
        if (!failed->panel() || !failed->panel()->isVisible()) run([this, failed] { showSection(*failed); });
        return false;
    }
    for (const auto& s : sections_)
        s->table().close();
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
    for (const auto& s : sections_) {
        QWidget* panel = s->panel();
        if (inside(old, panel) && !inside(now, panel)) run([&s] { s->leave(); });
    }
}

// ---- stamps ----

void MainWindow::stampActivity() {
    activityTimer_.stop();
    const bool written = widgets::guarded(messages_, [this] {
        operator_access::writeActivityStamp(env_.suiteFolder, env_.now(), env_.separators);
    });
    // After a failed write the beat stops for good: one report, not one a minute.
    if (written) activityTimer_.start();
}

// ---- login ----

void MainWindow::loginStep() {
    // The package's folder, which every operator of the group can write, is told apart by its place.
    const bool machineWide = env_.suiteFolder == platform::kMachineSuiteFolder;
    if (operator_access::loginSkipped(env_.suiteFolder, machineWide)) {
        sessionOpened();
        return;
    }
    loginPanel_->nameEdit->setText(op_.logonName);
    loginPanel_->setGeometry(1, 1, 625, 425);
    loginPanel_->show();
    loginPanel_->raise();
    if (loginPanel_->passwordEdit->isEnabled() && loginPanel_->passwordEdit->isVisible())
        loginPanel_->passwordEdit->setFocus();
    cancelButton_ = loginPanel_->cancelLoginButton;
}

void MainWindow::wireLogin() {
    connect(loginPanel_->okButton, &QPushButton::clicked, this, [this] { run([this] { loginCheck(); }); });
    connect(loginPanel_->cancelLoginButton, &QPushButton::clicked, this, [this] { close(); });
    KeyEdit* name = loginPanel_->nameEdit;
    name->onExit = [this, name] {
        run([name] { name->setText(operator_access::upperAscii(name->text())); });
    };
    name->keyPress = [this](QChar& c) {
        if (c != QChar('\r')) return;
        c = QChar();
        focusNextPrevChild(true);
    };
    loginPanel_->passwordEdit->keyPress = [this](QChar& c) {
        if (c != QChar('\r')) return;
        c = QChar();
        run([this] { loginCheck(); });
    };
}

void MainWindow::loginCheck() {
    const operator_access::LoginResult r = operator_access::checkLogin(
        loginPanel_->nameEdit->text(), loginPanel_->passwordEdit->text(), *dm_, op_);
    if (r.outcome != operator_access::LoginOutcome::Success) {
        messages_.show(r.message);
        LoginPanel::typeAgainIn(r.focus == operator_access::LoginFocus::Password ? loginPanel_->passwordEdit
                                                                                 : loginPanel_->nameEdit);
        return;
    }
    loginPanel_->hide();
    loginPanel_->nameEdit->clear();
    loginPanel_->passwordEdit->clear();
    QPushButton* first = sectionButtons_.front();
    cancelButton_ = first;
    if (first->isEnabled() && first->isVisible())
        first->setFocus();
    else
        focusSection(*sections_.front());
    operator_access::writeLoginStamps(r.key, op_, env_.suiteFolder, env_.now, env_.separators);
    sessionOpened();
}

void MainWindow::sessionOpened() {
    // After the handler that got here: the window shows the section first.
    QTimer::singleShot(0, this, [this] {
        if (waiting_ && !terminating_) run([this] { waiting_->offerLeftBehind(); });
    });
}

} // namespace app
