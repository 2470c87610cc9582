// Tests that start the program's own binary (TF_PROGRAM, set by CTest) on a
// virtual X display and drive it from outside with xdotool.
#pragma once

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QtTest>

// Skips (loudly) when the binary or the display tools are not there.
#define TF_REQUIRE_PROGRAM_ON_X()                                                                            \
    do {                                                                                                     \
        if (qEnvironmentVariable("TF_PROGRAM").isEmpty())                                                    \
            QSKIP("TF_PROGRAM does not name the program binary");                                            \
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty() ||                                          \
            QStandardPaths::findExecutable("xdotool").isEmpty())                                             \
            QSKIP("xvfb-run and xdotool are needed to drive the program: install xvfb and xdotool");         \
    } while (0)

namespace tftest {

// xvfb-run's arguments before the command: a free display, looked for from a
// number of this run's own. From the same first number, two runs at once (the
// tests run in parallel) could both find it free and one lose the display.
inline QStringList xvfbRun(const QStringList& command) {
    return QStringList{"-a", "-n", QString::number(100 + QRandomGenerator::global()->bounded(5000))} + command;
}

} // namespace tftest
