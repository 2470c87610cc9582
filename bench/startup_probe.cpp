// The program's start-up as the benchmark measures it: the program's own
// code, ended once its window is active, its activation ran and it is painted.
#include "app/main_window.h"
#include "app/program.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    return app::runProgram(argc, argv, [](app::MainWindow& form) {
        auto* poll = new QTimer(&form);
        poll->setInterval(1);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, poll] {
            if (!form.activated() || !form.isActiveWindow()) return;
            poll->stop();
            form.repaint();
            QApplication::quit();
        });
        poll->start();
    });
}
