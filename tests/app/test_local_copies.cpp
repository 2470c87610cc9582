// Two copies of the real program on one workstation whose settings name no
// central server: both open the suite folder's own database at once. A
// program holding the file the installed engine's way keeps a copy out, and
// the copy says so in Portuguese.
#include "fbtest.h"
#include "platform/embedded_engine.h"
#include "platform/system.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

namespace {

// The real program, offscreen, on the suite folder `suite`; its standard error goes to a file.
class Copy {
  public:
    Copy(const QString& programFolder, const QString& suite, const QString& runtime, const QString& errors)
        : errors_(errors) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("FIREBIRD"); // the program chooses its engine's root itself
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TRIVANEL_DIR", suite);
        env.insert("XDG_DATA_HOME", runtime);
        env.insert("XDG_RUNTIME_DIR", runtime); // Qt warns on standard error without one
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(programFolder);
        process_.setStandardErrorFile(errors);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(programFolder + "TabelasFinanceiras", {});
        process_.waitForStarted(10000);
    }
    ~Copy() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(10000);
    }
    // Whether the process holds `file` open.
    bool holds(const QString& file) const {
        const QDir fds(QString("/proc/%1/fd").arg(process_.processId()));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
            if (fd.symLinkTarget() == file) return true;
        return false;
    }
    QString errors() const {
        QFile f(errors_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // What the program told the operator: every message is also a line of its standard error. The
    // offscreen platform's own notes are not messages.
    QStringList messages() const {
        QStringList out;
        for (const QString& line : errors().split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith("This plugin does not support")) out << line;
        return out;
    }
    // Ends the program the way a logout does; answers its exit code, -1 when it did not end.
    int terminate() {
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(30000)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    bool running() const { return process_.state() == QProcess::Running; }

  private:
    QProcess process_;
    QString errors_;
};

// Waits up to half a minute for `done`.
bool waitFor(const std::function<bool()>& done) {
    for (QDeadlineTimer until(30000); !until.hasExpired(); QThread::msleep(100))
        if (done()) return true;
    return done();
}

} // namespace

class TestLocalCopies : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString programFolder, suite, database, runtime;

  private slots:
    void initTestCase() {
        if (qEnvironmentVariable("TF_PROGRAM").isEmpty())
            QSKIP("TF_PROGRAM does not name the program binary");
        // This process opens the database alongside the copies, so its engine shares the file as theirs do.
        QVERIFY(dir.isValid());
        runtime = dir.path() + "/runtime";
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        programFolder = dir.path() + "/programa/";
        suite = dir.path() + "/suite/";
        QVERIFY(QDir().mkpath(suite));
        // The copies' lock folder, which every process sharing the database must use.
        QVERIFY2(!platform::shareEmbeddedEngine(runtime + "/test-engine", platform::embeddedLockFolder(suite))
                      .isEmpty(),
                 "no installed Firebird root to share the embedded engine from");
        QVERIFY(QDir().mkpath(programFolder));
        QVERIFY(QDir().mkpath(suite + "dados"));
        QVERIFY(QFile::copy(qEnvironmentVariable("TF_PROGRAM"), programFolder + "TabelasFinanceiras"));
        QFile::setPermissions(programFolder + "TabelasFinanceiras",
                              QFile::permissions(programFolder + "TabelasFinanceiras") |
                                  QFileDevice::ExeOwner);
        QFile ini(programFolder + "TRIVANEL.INI");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("IP DO SERVIDOR CENTRAL.........................: \r\n"); // no central server
        ini.close();
        QFile(suite + "SaltaTab.db").open(QIODevice::WriteOnly);
        database = tftest::freshDatabase(suite + "dados", "trivanel.bd");
        fb::Connection con(tftest::client(), tftest::params(database));
        // The workstation of whoever runs the test, so that the copies start without a message.
        con.execute(
            "insert into ESTACOES (ESTACAO, DATBASNAM, USUARIO) values ('01', 'C:\\TRIVANEL\\DADOS', ?)",
            {fb::Value::bytes(platform::networkUserName().toUpper().toStdString())});
        con.execute("insert into FORMASPG (CODIGOFP, DESCRICAO) values (1, '30/60 dias')");
    }

    void twoCopiesShareTheLocalDatabase() {
        Copy first(programFolder, suite, runtime, dir.path() + "/first.txt");
        QVERIFY2(waitFor([&] { return first.holds(database); }), qPrintable(first.errors()));
        Copy second(programFolder, suite, runtime, dir.path() + "/second.txt");
        QVERIFY2(waitFor([&] { return second.holds(database) || !second.messages().isEmpty(); }),
                 qPrintable(second.errors()));
        QVERIFY2(first.holds(database) && second.holds(database),
                 qPrintable(first.errors() + second.errors()));
        // With both copies on it, a third program of the same kind still writes.
        fb::Connection con(tftest::client(), tftest::params(database));
        con.execute("insert into FORMASPG (CODIGOFP, DESCRICAO) values (2, '30 dias')");
        QThread::sleep(1); // time for a late message of either copy
        for (const Copy* c : {&first, &second})
            QVERIFY2(c->messages().isEmpty(), qPrintable(c->errors()));
        QCOMPARE(first.terminate(), 0);
        QCOMPARE(second.terminate(), 0);
        QCOMPARE(tftest::serverRows(database, "select CODIGOFP from FORMASPG order by CODIGOFP"),
                 (QStringList{"1", "2"}));
    }

    void aProgramHoldingTheFileTheInstalledWayKeepsACopyOut() {
        // isql-fb runs the engine as installed, taking the file for itself.
        QProcess isql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("FIREBIRD");
        isql.setProcessEnvironment(env);
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start("isql-fb", {"-q", "-user", "sysdba", database});
        QVERIFY(isql.waitForStarted(10000));
        isql.write("select 'pronto' from rdb$database;\n");
        QByteArray out;
        while (!out.contains("pronto") && isql.waitForReadyRead(10000))
            out += isql.readAll();
        QVERIFY2(out.contains("pronto"), out.constData());

        Copy copy(programFolder, suite, runtime, dir.path() + "/refused.txt");
        const QString sentence =
            "O banco de dados local \"" + database +
            "\" está em uso por outro programa do sistema e não pode ser aberto por este ao "
            "mesmo tempo. I/O error during \"lock\" operation";
        // The message box waits for an answer; its text is on the standard error already, on one line.
        QVERIFY2(waitFor([&] { return copy.errors().contains(sentence); }), qPrintable(copy.errors()));
        QVERIFY(copy.running());
        isql.closeWriteChannel();
        QVERIFY(isql.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestLocalCopies)
#include "test_local_copies.moc"
