// A Firebird server of a test's own, for tests that stop it or change its
// users: made by the test command's script in a folder of the test's choice,
// so that it disturbs no other test.
#pragma once

#include "fbtest.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

namespace tftest {

// Stopped when it goes out of scope.
class PrivateServer {
  public:
    explicit PrivateServer(QString root) : root_(std::move(root)) {}
    ~PrivateServer() { script("stop"); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool start() {
        if (!script("start")) return false;
        QFile f(root_ + "/port");
        if (!f.open(QIODevice::ReadOnly)) return false;
        port_ = f.readAll().trimmed().toInt();
        return port_ > 0;
    }
    bool stop() { return script("stop"); }
    // The stopped server back on its port, as a server restarted on its host
    // comes back (starting through the script again would pick another port).
    // Ready once it answers a connection (up to a minute on a busy machine).
    bool restart(const QString& database) {
        QProcess server;
        server.setProgram("/usr/sbin/firebird");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FIREBIRD", root_);
        env.insert("FIREBIRD_LOCK", root_ + "/lock");
        server.setProcessEnvironment(env);
        server.setStandardOutputFile(root_ + "/server.log", QIODevice::Append);
        server.setStandardErrorFile(root_ + "/server.log", QIODevice::Append);
        if (!server.startDetached()) return false;
        for (QDeadlineTimer until(60000); !until.hasExpired(); QThread::msleep(100)) {
            try {
                fb::Connection(client(), params(database)).open();
                return true;
            } catch (const fb::ClientError&) {
            }
        }
        return false;
    }
    QString prefix() const { return QString("127.0.0.1/%1:").arg(port_); }

  private:
    bool script(const QString& action) {
        // __FILE__ may be relative to the build folder; the build names the scripts' folder.
        const QString path = QStringLiteral(TF_SCRIPTS_DIR "/fbserver.sh");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("bash", {path, action, root_});
        // Generous: on a machine busy with builds the server may take a minute to answer.
        const bool ok =
            p.waitForFinished(400000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok) qWarning("fbserver.sh %s: %s", qPrintable(action), p.readAll().constData());
        return ok;
    }
    QString root_;
    int port_ = 0;
};

} // namespace tftest
