// Program entry: the main window first, then the data module, then the
// message loop until the main window closes.
#include "app/dialog_messages.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "widgets/guard.h"

#include <QApplication>
#include <QFont>

#include <memory>

int main(int argc, char** argv) {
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
        app::DataModuleCreate(*dm, settings, op, env.suiteFolder, platform::networkUserName(),
                              [&form](const QString& caption) { form.setWindowTitle(caption); }, messages);
    });

    form.show();
    return application.exec();
}
