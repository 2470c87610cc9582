// Program entry: the main window first, then the data module, then the
// message loop until the main window closes.
#include "app/conflict_dialog.h"
#include "app/dialog_messages.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "platform/embedded_engine.h"
#include "widgets/guard.h"

#include <QApplication>
#include <QFont>

#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <memory>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Termination requests (logout, shutdown, kill) are read from a descriptor
// instead of interrupting whichever thread they land on: every thread of the
// program, the database engine's included, starts with them blocked.
int blockTerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

// A termination request closes the window the way the operator does, so
// what is pending is saved.
void closeOnTerminate(int fd, QWidget& window) {
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [fd, &window] {
        signalfd_siginfo info;
        while (::read(fd, &info, sizeof info) == sizeof info) {
        }
        window.close();
    });
}

} // namespace

int main(int argc, char** argv) {
    const int terminationFd = blockTerminationSignals();
    QApplication application(argc, argv);
    // The suite's screens are drawn for these Windows fonts; use the closest metric twins here.
    QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "Nimbus Sans"});
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "Nimbus Sans"});
    // Before anything loads the database client, so that copies of the program share the local database.
    platform::shareEmbeddedEngine(platform::embeddedEngineFolder());
    app::DialogMessages messages;
    settings::SharedSettings settings;
    operator_access::OperatorState op;
    std::unique_ptr<data::TDM> dm; // outlives the window that shows its rows

    app::Environment env{platform::programFolder(), platform::suiteFolder(), platform::systemSeparators()};
    app::TForm1 form(messages, settings, op, env);
    if (form.programEnded()) return 0;
    messages.setParent(&form);
    app::ConflictDialog conflicts;
    conflicts.setParent(&form);

    dm = std::make_unique<data::TDM>();
    dm->setSeparators(env.separators);
    dm->setConflictResolver(&conflicts);
    form.attachDataModule(*dm);
    widgets::guarded(messages, [&] {
        app::DataModuleCreate(
            *dm, settings, op, env.suiteFolder, platform::networkUserName(),
            [&form](const QString& caption) { form.setWindowTitle(caption); }, messages);
    });

    closeOnTerminate(terminationFd, form);
    form.show();
    // Start-up measurements (bench/): end once the window is active, its activation ran and it is painted.
    if (qEnvironmentVariableIntValue("TF_EXIT_AFTER_SHOW") == 1 && form.windowHandle()) {
        QObject::connect(form.windowHandle(), &QWindow::activeChanged, &form, [&form] {
            QTimer::singleShot(0, &form, [&form] {
                if (!form.activated()) return;
                form.repaint();
                QApplication::quit();
            });
        });
    }
    return application.exec();
}
