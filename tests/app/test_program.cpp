// The real program binary started without its settings file or without a
// database, on a virtual X display, its message box answered from outside.
#include "real_program.h"
#include <QDir>
#include <QFile>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

const QString kMissingSettings =
    "Arquivo TRIVANEL.INI não encontrado. Execute o programa Volmira.exe para criá-lo.";

// Starts the program ($1) with its standard error in $2 and presses Enter on
// its message box once the box is on screen; ends with the program's exit
// code. The box is looked for again while the program runs, in case the
// first Enter came before the box had the keyboard.
const char* kDriver = R"(
"$1" 2>"$2" &
pid=$!
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 40 ]; do
    if xdotool search --onlyvisible --name "Tabelas Financeiras" >/dev/null 2>&1; then
        xdotool key Return
    fi
    sleep 0.5
    tries=$((tries + 1))
done
wait "$pid"
)";

struct Run {
    bool finished = false;
    int exitCode = -1;
    QStringList errorLines; // the program's standard error
    QString driverOutput;   // what the display and the driver said
};

void writeSettings(const QString& folder, const QByteArray& centralServer = "127.0.0.1") {
    QFile ini(folder + "TRIVANEL.INI");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("IP DO SERVIDOR CENTRAL.........................: " + centralServer + "\r\n");
}

// Copies the program to `programFolder` and runs it there from `workingFolder`,
// with the suite folder `suiteFolder`. A run that outlasts a minute is killed
// with all it started (the embedded database engine ignores a polite stop).
Run runProgram(const QString& programFolder, const QString& workingFolder, const QString& suiteFolder,
               const QString& scratch) {
    Run run;
    const QString program = programFolder + "TabelasFinanceiras";
    if (!QFile::copy(qEnvironmentVariable("TF_PROGRAM"), program)) return run;
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("TRIVANEL_DIR", suiteFolder);
    env.insert("XDG_DATA_HOME", scratch);
    env.insert("XDG_RUNTIME_DIR", scratch); // Qt warns on standard error without one
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingFolder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setChildProcessModifier([] { ::setsid(); }); // one process group to kill on a timeout
    const QString errorFile = scratch + "/stderr.txt";
    p.start("xvfb-run", tftest::xvfbRun({"sh", "-c", kDriver, "driver", program, errorFile}));
    if (!p.waitForStarted(10000)) return run;
    run.finished = p.waitForFinished(60000);
    if (!run.finished) {
        if (const qint64 pid = p.processId(); pid > 0) ::kill(-pid_t(pid), SIGKILL);
        p.waitForFinished(10000);
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.driverOutput = QString::fromUtf8(p.readAll());
    QFile err(errorFile);
    if (err.open(QIODevice::ReadOnly)) run.errorLines = QString::fromUtf8(err.readAll()).split('\n');
    return run;
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { TF_REQUIRE_PROGRAM_ON_X(); }

    void missingSettingsFileEndsTheProgram_data() {
        QTest::addColumn<bool>("longFolder");
        QTest::newRow("file in the current directory only") << false;
        QTest::newRow("file beside the program in a folder longer than 100 characters") << true;
    }

    void missingSettingsFileEndsTheProgram() {
        QFETCH(bool, longFolder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString base = dir.path() + "/";
        const QString programFolder = base + (longFolder ? QString(120, 'p') : QString("programa")) + "/";
        const QString working = base + "atual/";
        const QString suite = base + "suite/";
        for (const QString& d : {programFolder, working, suite})
            QVERIFY(QDir().mkpath(d));
        if (longFolder) {
            QVERIFY(programFolder.size() > 100);
            writeSettings(programFolder);
        }
        writeSettings(working);

        const Run run = runProgram(programFolder, working, suite, dir.path());
        const QString seen = run.driverOutput + run.errorLines.join('\n');
        QVERIFY2(run.finished, qPrintable("the program did not end:\n" + seen));
        QCOMPARE(run.errorLines.filter("TRIVANEL.INI"), QStringList{kMissingSettings}); // shown once
        QCOMPARE(run.exitCode, 0);
    }

    void missingLocalDatabaseIsToldOnceAndEndsTheProgram() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString base = dir.path() + "/";
        const QString programFolder = base + "programa/";
        const QString suite = base + "suite/";
        for (const QString& d : {programFolder, suite + "dados/"})
            QVERIFY(QDir().mkpath(d));
        writeSettings(programFolder, ""); // no central server: the suite folder's own database

        const Run run = runProgram(programFolder, base, suite, dir.path());
        const QString seen = run.driverOutput + run.errorLines.join('\n');
        QVERIFY2(run.finished, qPrintable("the program did not end:\n" + seen));
        const QStringList told = run.errorLines.filter("trivanel.bd");
        QCOMPARE(told.size(), 1); // no second report from the client library
        QVERIFY2(told[0].startsWith("Banco de dados não encontrado: falta o arquivo trivanel.bd na pasta " +
                                    suite + "dados/"),
                 qPrintable(told[0]));
        QVERIFY2(told[0].contains(programFolder + "TRIVANEL.INI"), qPrintable(told[0]));
        QCOMPARE(run.exitCode, 0);
    }
};

QTEST_MAIN(TestProgram)
#include "test_program.moc"
