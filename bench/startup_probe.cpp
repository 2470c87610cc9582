// The program's start-up as the benchmark measures it: the program's own
// code, ended once its window is active, its activation ran to its end (the
// session started: every section's rows read) and it is painted. Only then:
// quitting while the activation still waits on the server would end that
// wait early and measure something else.
#include "app/main_window.h"
#include "app/program.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    return app::runProgram(argc, argv, [](app::MainWindow& form) {
        auto* poll = new QTimer(&form);
        poll->setInterval(1);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, poll] {
            if (!form.sessionStarted() || !form.isActiveWindow()) return;
            poll->stop();
            form.repaint();
            QApplication::quit();
        });
        poll->start();
    });
}
