// Commands the install tests run on this machine, each to its end within a bound.
#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tftest {

struct Ran {
    int exitCode = -1;
    QString output; // standard output and error together
    QByteArray raw; // the same, as the bytes written
};

// Runs a command to its end, with `env` added to this process's environment;
// one still running after `boundMs` is killed and its output says so.
inline Ran run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& env = {},
               int boundMs = 600000) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto i = env.begin(); i != env.end(); ++i)
        e.insert(i.key(), i.value());
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    Ran r;
    if (!p.waitForStarted(60000)) {
        r.output = program + ": " + p.errorString();
        return r;
    }
    if (!p.waitForFinished(boundMs)) {
        p.kill();
        p.waitForFinished(30000);
        r.output = QString("%1 did not end in %2 s\n").arg(program).arg(boundMs / 1000);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.raw = p.readAll();
    r.output += QString::fromUtf8(r.raw);
    return r;
}

} // namespace tftest
