// Loaded into the installed program by the package test (LD_PRELOAD), which
// cannot see an offscreen window from outside: when a window of the program is
// first exposed, writes "tf-window-probe: <window title>" to standard error,
// and before it "tf-window-class: <class> <desktop file name> <icon sizes>",
// what docks match the window to the menu entry by.
// The program knows nothing of it.
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QWindow>

#include <cstdio>

namespace {

class FirstExpose : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched->isWindowType()) {
            const auto* window = static_cast<QWindow*>(watched);
            if (window->isExposed()) {
                std::fprintf(stderr, "tf-window-class: %s %s %d\n",
                             QCoreApplication::applicationName().toUtf8().constData(),
                             QGuiApplication::desktopFileName().toUtf8().constData(),
                             int(window->icon().availableSizes().size()));
                std::fprintf(stderr, "tf-window-probe: %s\n", window->title().toUtf8().constData());
                std::fflush(stderr);
                QCoreApplication::instance()->removeEventFilter(this);
            }
        }
        return false;
    }
};

// Runs when the program creates its application object.
void watchWindows() {
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new FirstExpose(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchWindows)
