// Program entry: the main window first, then the data module, then the
// message loop until the main window closes.
#include "app/dialog_messages.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "platform/termination.h"
#include "widgets/guard.h"

#include <QApplication>
#include <QFont>

#include <QTimer>
#include <QWindow>

#include <memory>

int main(int argc, char** argv) {
    platform::TerminationRequests termination;
    QApplication application(argc, argv);
    // The suite's screens are drawn for these Windows fonts; use the closest metric twins here.
    QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "Nimbus Sans"});
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "Nimbus Sans"});
    app::DialogMessages messages;
    settings::SharedSettings settings;
    operator_access::OperatorState op;
    std::unique_ptr<data::TDM> dm; // outlives the window that shows its rows

    app::Environment env{platform::programFolder(), platform::suiteFolder(), platform::systemSeparators()};
    app::TForm1 form(messages, settings, op, env);
    if (form.programEnded()) return 0;
    messages.setParent(&form);

    dm = std::make_unique<data::TDM>();
    dm->setSeparators(env.separators);
    form.attachDataModule(*dm);
    widgets::guarded(messages, [&] {
        app::DataModuleCreate(
            *dm, settings, op, env.suiteFolder, platform::networkUserName(),
            [&form](const QString& caption) { form.setWindowTitle(caption); }, messages);
    });

    // A termination request closes the window the way the operator does, so what is pending is saved.
    termination.closeWith(form, [&form] { return form.close(); });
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
