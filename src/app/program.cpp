#include "program.h"

#include "app/conflict_dialog.h"
#include "app/dialog_messages.h"
#include "app/main_window.h"
#include "app/server_wait.h"
#include "app/startup.h"
#include "platform/embedded_engine.h"
#include "platform/termination.h"
#include "settings/database_location.h"
#include "widgets/guard.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace app {

namespace {

// How long a termination may still spend storing what the operator typed; the
// rest of the ten seconds a session manager gives is left for the file.
constexpr std::chrono::seconds kTerminationSaveTime{4};

// Closes every message box and question on screen: nobody will answer them.
void closeOpenDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
}

// The application's names, icon, translations and fonts, and the engine shared
// by the copies of the program.
void prepareApplication() {
    // Docks and task bars match the window to the menu entry by these.
    QApplication::setApplicationName("TabelasFinanceiras");
    QApplication::setDesktopFileName("tabelas-financeiras");
    QApplication::setWindowIcon(QIcon(":/tabelas-financeiras.png"));
    installQtTranslations();
    // The suite's screens are drawn for these Windows fonts; use the closest metric twins here.
    QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "Nimbus Sans"});
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "Nimbus Sans"});
    // Before anything loads the database client, so that copies of the program share the local
    // database; in a suite folder others can write, the lock files stay in the operator's own folder.
    const QString engineFolder = platform::embeddedEngineFolder();
    platform::shareEmbeddedEngine(engineFolder,
                                  platform::programLockFolder(platform::suiteFolder(), engineFolder));
}

// With no central server and no database of this computer there is nothing to
// open: answers true once the operator was told why.
bool nothingToOpen(DialogMessages& messages, settings::SharedSettings& settings, const Environment& env) {
    if (const QString missing = missingDatabaseMessage(settings, env.suiteFolder); !missing.isEmpty()) {
        messages.show(missing);
        return true;
    }
#ifdef _WIN32
    // Nor when the client library has no engine beside it to open the database of this computer.
    if (settings.centralServer().isEmpty()) {
        QString folder;
        try {
            folder = settings::readClientFolder(env.suiteFolder);
        } catch (const std::exception&) {
            // Unreadable: the default library, which has no engine beside it either.
        }
        if (!localEngineBeside(settings::clientLibraryFile(settings::clientLibraryText(folder)))) {
            messages.show(noLocalEngineMessage(settings));
            return true;
        }
    }
#endif
    return false;
}

// A termination request (a logout, a shutdown, SIGTERM) ends the program from
// the first moment, a start-up report on screen included: open boxes are
// closed, later ones only go to standard error, and the window closes the
// way it does when nobody can answer (once: finishNow()).
struct Ending {
    QApplication& application;
    DialogMessages& messages;
    ConflictDialog& conflicts;
    QPointer<MainWindow>& window;
    std::unique_ptr<data::DataModule>& dm;
    bool terminated = false;
    bool finished = false;

    void finishNow() {
        if (finished) return;
        finished = true;
        if (window && window->isVisible()) window->terminate();
        QApplication::quit();
    }
    void finish() {
        // Inside a wait, the handler that made the call goes on first (it fails at once now).
        if (ServerWait::active() && !finished)
            QTimer::singleShot(std::chrono::milliseconds(10), &application, [this] { finish(); });
        else
            finishNow();
    }
    bool requested() {
        if (terminated) return true;
        terminated = true;
        messages.setUnattended(true);
        conflicts.setUnattended(true);
        // A call out is stopped at once, whatever the server or the link is doing; nothing more is
        // sent, and every change not yet stored goes to the file from the window's own copy.
        // Otherwise the window still stores what the server takes, within a few seconds.
        const bool callOut = ServerWait::active();
        if (callOut)
            fb::stopAllCalls();
        else
            fb::endCallsBy(std::chrono::steady_clock::now() + kTerminationSaveTime);
        if (window) window->beginTermination(); // before the open boxes return to their handlers
        const bool boxOpen = QApplication::activeModalWidget() != nullptr || callOut;
        closeOpenDialogs();
        // Saved before the answer: the system may end the process right after it. With a box
        // open, the handler that opened it goes on first; the window closes after it.
        if (boxOpen)
            QTimer::singleShot(0, &application, [this] { finish(); });
        else
            finish();
        return true;
    }
    // Windows ends the process now: what was left for later is done at once, even inside a
    // wait (every call fails at once by now).
    void endNow() {
        finishNow();
        if (dm) dm->connection.close();
    }
};

} // namespace

int runProgram(int argc, char** argv, const std::function<void(MainWindow&)>& shown) {
    platform::TerminationRequests termination; // before any other thread starts
    QApplication application(argc, argv);
    prepareApplication();
    DialogMessages messages;
    settings::SharedSettings settings;
    operator_access::OperatorState op;
    std::unique_ptr<data::DataModule> dm; // outlives the window that shows its rows
    ConflictDialog conflicts;
    conflicts.setMessages(&messages);
    QPointer<MainWindow> window;
    // From here on the window's thread never blocks on the server.
    ServerWait serverWait;
    Ending ending{application, messages, conflicts, window, dm};
    termination.closeWith(
        application, [&ending] { return ending.requested(); }, [&ending] { ending.endNow(); });

    Environment env;
    env.programFolder = platform::programFolder();
    env.suiteFolder = platform::suiteFolder();
    env.separators = platform::systemSeparators();
    MainWindow form(messages, settings, op, env);
    window = &form;
    serverWait.setWindow(&form);
    if (form.programEnded() || ending.terminated) return 0;
    if (nothingToOpen(messages, settings, env)) return 0;
    messages.setParent(&form);
    conflicts.setParent(&form);

    dm = std::make_unique<data::DataModule>();
    dm->setSeparators(env.separators);
    dm->setConflictResolver(&conflicts);
    form.attachDataModule(*dm);
    const auto create = [&] {
        connectDataModule(
            *dm, settings, op, env.suiteFolder, platform::networkUserName(),
            [&form](const QString& caption) { form.setWindowTitle(caption); }, messages);
    };
    const bool created = widgets::guarded(messages, create);
    if (ending.terminated) return 0;
    // No session runs without its workstation: a creation that failed (the server was down) is made
    // again at the session's start, until it works or the operator leaves.
    if (!created) form.prepareAtSessionStart(create);

    form.show();
    if (shown) QTimer::singleShot(0, &form, [&form, &shown] { shown(form); });
    return application.exec();
}

} // namespace app
