// The whole program on the offscreen platform: main window, data module and
// a suite folder with its own embedded database, messages recorded.
#pragma once

#include "app/conflict_dialog.h"
#include "app/dialog_messages.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "editors/accounts_panel.h"
#include "editors/balances_panel.h"
#include "editors/boleto_panel.h"
#include "editors/defaults_panel.h"
#include "editors/payment_conditions_panel.h"
#include "fbtest.h"
#include "recorder.h"
#include "widgets/guard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace tftest {

struct AppOptions {
    QString fixtureSql;    // statements run on the fresh database before start
    bool skipLogin = true; // puts SaltaTab.db in the suite folder
    QString userName = "tester";
    bool activate = true;        // runs the first activation
    bool database = true;        // false: the suite folder holds no database file
    QString centralServer;       // "IP DO SERVIDOR CENTRAL"; empty: the suite folder's own database
    bool conflictDialog = false; // as the program: a change that met another workstation's is put to
                                 // the operator; off, it stays pending at once
    QString journalFolder;       // the operator's own folder; empty: one of the fixture's own
    bool realBoxes = false;      // the program's own boxes on screen, not recorded messages
};

// The window's controls as an operator's driver finds them: by their object names, at the moment
// they are asked for. A section's panel is null until the section was first shown.
struct Ui {
    explicit Ui(const QWidget& w)
        : sectionTitle(w.findChild<QLabel*>("Label2")), paymentConditionsButton(button(w, 1)),
          accountsButton(button(w, 2)), balancesButton(button(w, 3)), defaultsButton(button(w, 4)),
          boletoButton(button(w, 5)), exitButton(button(w, 6)),
          paymentConditionsPanel(w.findChild<editors::PaymentConditionsPanel*>("PainelFormasPagto")),
          accountsPanel(w.findChild<editors::AccountsPanel*>("PainelContas")),
          balancesPanel(w.findChild<editors::BalancesPanel*>("PainelSaldosIniciais")),
          defaultsPanel(w.findChild<editors::DefaultsPanel*>("PainelFPagtoPadrao")),
          boletoPanel(w.findChild<editors::BoletoPanel*>("PainelContaPadrao")),
          loginPanel(w.findChild<app::LoginPanel*>("PainelLogin")) {}
    static QPushButton* button(const QWidget& w, int n) {
        return w.findChild<QPushButton*>(QString("BitBtn%1").arg(n), Qt::FindDirectChildrenOnly);
    }
    // The five panels in the order of their buttons.
    QList<QWidget*> sectionPanels() const {
        return {paymentConditionsPanel, accountsPanel, balancesPanel, defaultsPanel, boletoPanel};
    }
    QLabel* sectionTitle;
    QPushButton *paymentConditionsButton, *accountsButton, *balancesButton, *defaultsButton, *boletoButton,
        *exitButton;
    editors::PaymentConditionsPanel* paymentConditionsPanel;
    editors::AccountsPanel* accountsPanel;
    editors::BalancesPanel* balancesPanel;
    editors::DefaultsPanel* defaultsPanel;
    editors::BoletoPanel* boletoPanel;
    app::LoginPanel* loginPanel;
};
inline Ui ui(const QWidget& w) {
    return Ui(w);
}

class AppFixture {
  public:
    explicit AppFixture(const AppOptions& options = {}) {
        programFolder = dir.path() + "/";
        suiteFolder = dir.path() + "/suite/";
        QDir().mkpath(suiteFolder + "dados");
        writeSettings(options.centralServer);
        if (options.skipLogin) QFile(suiteFolder + "SaltaTab.db").open(QIODevice::WriteOnly);
        dbPath = freshDatabase(suiteFolder + "dados", "trivanel.bd");
        {
            fb::Connection con(client(), params(dbPath));
            runScript(con, QString("insert into ESTACOES (ESTACAO, DATBASNAM, USUARIO) values ('01', "
                                   "'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', '%1')")
                               .arg(options.userName.toUpper()));
            if (!options.fixtureSql.isEmpty()) runScript(con, options.fixtureSql);
        }
        if (!options.database) QFile::remove(dbPath);
        app::Environment env;
        env.programFolder = programFolder;
        env.suiteFolder = suiteFolder;
        env.separators = {'/', ':', ','};
        env.now = [] { return QDateTime(QDate(2009, 3, 5), QTime(14, 2, 7)); };
        env.journalFolder =
            options.journalFolder.isEmpty() ? dir.path() + "/proprio/" : options.journalFolder;
        QDir().mkpath(env.journalFolder);
        if (options.realBoxes) said = &boxes;
        form = std::make_unique<app::MainWindow>(*said, settings, op, env);
        boxes.setParent(form.get());
        dm = std::make_unique<data::DataModule>();
        dm->setSeparators(env.separators);
        if (options.conflictDialog) {
            conflicts.setParent(form.get());
            dm->setConflictResolver(&conflicts);
        }
        form->attachDataModule(*dm);
        widgets::guarded(*said, [&] {
            app::connectDataModule(
                *dm, settings, op, suiteFolder, options.userName,
                [this](const QString& c) { form->setWindowTitle(c); }, *said);
        });
        if (options.activate) {
            form->show();
            form->activateWindow();
            if (!QTest::qWaitForWindowActive(form.get())) qWarning("the main window did not become active");
            form->startSession(); // no-op when the activation already ran it
            QApplication::processEvents();
        }
    }
    ~AppFixture() {
        if (form && form->isVisible()) form->close(); // the close handler saves, as at the program's end
        form.reset();
        dm.reset();
    }

    // Clicks a widget the way the operator does: the press takes the focus first.
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    // Values on the server, read by a connection of their own.
    fb::Result query(const QString& sql) const {
        fb::Connection con(client(), params(dbPath));
        return con.query(sql.toStdString());
    }
    // The rows of `sql` as the server holds them, "a|b|c" each.
    QStringList serverRows(const QString& sql) const { return tftest::serverRows(dbPath, sql); }
    // Runs `sql` as another workstation does, on a connection of its own.
    void elsewhere(const QString& sql) const {
        fb::Connection con(client(), params(dbPath));
        runScript(con, sql);
    }

    QTemporaryDir dir;
    QString programFolder, suiteFolder, dbPath;
    Recorder messages;
    app::DialogMessages boxes;
    platform::Messages* said = &messages; // what the window speaks through
    settings::SharedSettings settings;
    operator_access::OperatorState op;
    app::ConflictDialog conflicts;
    std::unique_ptr<app::MainWindow> form;
    std::unique_ptr<data::DataModule> dm;

  private:
    void writeSettings(const QString& centralServer) {
        QFile ini(programFolder + "TRIVANEL.INI");
        ini.open(QIODevice::WriteOnly);
        // An empty central server means the embedded database of the suite folder.
        ini.write("IP DO SERVIDOR CENTRAL.........................: " + centralServer.toLatin1() + "\r\n");
    }
};

// Types `text` into `w` one key at a time, as the keyboard delivers it.
inline void type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        const Qt::Key key = c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, w, key, QString(c), Qt::NoModifier);
    }
}
// Keys go where the focus is, as on the keyboard.
inline void type(const QString& text) {
    type(QApplication::focusWidget(), text);
}
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}
// Clicks `box` and types `text` over what it shows.
inline void typeOver(QWidget* box, const QString& text) {
    AppFixture::click(box);
    press(Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        press(Qt::Key_Backspace);
    else
        type(text);
}

} // namespace tftest
