// The real program binary ended by SIGTERM (a logout, a shutdown) on a virtual
// X display: what the operator typed is saved or kept in a file, and a
// message box on screen does not keep the program alive.
#include "fbtest.h"
#include "platform/system.h"

#include "private_server.h"
#include "real_program.h"
#include "tcp_proxy.h"
#include <QDir>
#include <QFile>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

// $1 program, $2 its standard error, $3 what to do before SIGTERM:
//   "type <text>": click "Contas", click the holder box, type over it;
//   "silent-save <text>": the same, then tell the test to silence the server
//   ($2.silent), wait for its answer ($2.silenced) and click "Salvar" (unless
//   TF_AT_REST is set): SIGTERM once the waiting note is on screen;
//   "message": wait until a message reached standard error and its box is on screen.
// Each step waits for what shows that the program did the one before, up to a
// generous bound, never a fixed time: the box is read back through the
// clipboard (the program answers only once it handled every key before the
// copy), windows through xdotool.
// Prints "exit=<code>", or "alive" when SIGTERM did not end the program.
const char* kDriver = R"SH(
program=$1; err=$2; what=$3; text=$4
"$program" 2>"$err" &
pid=$!

# Runs "$2..." every tenth of a second until it succeeds, at most $1 times.
wait_for() {
    n=$1; shift
    for _ in $(seq 1 "$n"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
windows() { xdotool search --onlyvisible --class TabelasFinanceiras 2>/dev/null; }
# The largest of them: the main window, not a note or a box that may be gone by the next click.
main_window() {
    for w in $(windows); do
        xdotool getwindowgeometry "$w" 2>/dev/null | sed -n "s/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2 $w/p"
    done | awk '{ print $1 * $2, $3 }' | sort -n | tail -1 | cut -d' ' -f2
}
has_window() { [ -n "$(windows)" ] || ! kill -0 "$pid" 2>/dev/null; }
has_box() { [ -s "$err" ] && xdotool search --onlyvisible --name '^Tabelas Financeiras$' >/dev/null 2>&1; }
box_holds_text() { [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$text" ]; }
no_journal() { [ -z "$(ls "$TF_JOURNAL_DIR" 2>/dev/null | grep '\.txt$')" ]; }
waiting_note() { xdotool search --onlyvisible --name "Aguardando o servidor" >/dev/null 2>&1; }

# "Contas", then the holder box, typed over and copied, again until the copy
# holds the text (a click made while the program was still busy is lost).
type_holder() {
    for _ in $(seq 1 12); do
        wid=$(main_window)
        xdotool mousemove --window "$wid" 197 47 click 1
        xdotool mousemove --window "$wid" 230 156 click 1
        xdotool key ctrl+a
        xdotool type --delay 20 "$text"
        xdotool key ctrl+a ctrl+c
        wait_for 50 box_holds_text && return 0
    done
    echo "the holder box never held the text"
}

wait_for 600 has_window || echo "no window"
wid=$(windows | head -1)
case "$what" in
type)
    type_holder
    ;;
silent-save)
    type_holder
    touch "$err.silent"
    wait_for 600 test -e "$err.silenced" || echo "the test did not silence the server"
    if [ -z "$TF_AT_REST" ]; then
        wid=$(main_window)
        xdotool mousemove --window "$wid" 80 47 click 1
        wait_for 600 waiting_note || echo "no waiting note"
    fi
    [ -n "$TF_SHOT" ] && import -window root "$TF_SHOT" 2>/dev/null
    ;;
message)
    wait_for 600 has_box || echo "no message box"
    ;;
silent-kill)
    # Typed, then the link goes silent and "Condições de Pagto" sends the change: killed during the wait.
    type_holder
    touch "$err.silent"
    wait_for 600 test -e "$err.silenced" || echo "the test did not silence the server"
    wid=$(main_window)
    xdotool mousemove --window "$wid" 80 47 click 1
    wait_for 600 waiting_note || echo "no waiting note"
    kill -KILL "$pid"
    wait "$pid"
    echo killed
    exit 0
    ;;
kill-held)
    # Typed, then "Saldos Iniciais": the save meets the held row and the change waits, told in a box.
    type_holder
    wid=$(main_window)
    xdotool mousemove --window "$wid" 297 47 click 1
    wait_for 600 has_box || echo "no message box"
    kill -KILL "$pid"
    wait "$pid"
    echo killed
    exit 0
    ;;
offer)
    # The question that offers the changes back: Enter answers it.
    wait_for 600 has_box || echo "no question"
    [ -n "$TF_SHOT" ] && import -window root "$TF_SHOT" 2>/dev/null
    # Again until the box is gone: a key sent before the box took the focus is lost.
    for _ in $(seq 1 20); do
        box=$(xdotool search --onlyvisible --name '^Tabelas Financeiras$' 2>/dev/null | head -1)
        [ -z "$box" ] && break
        xdotool windowfocus "$box" 2>/dev/null
        xdotool key --window "$box" Return
        xdotool key Return
        wait_for 20 sh -c '! xdotool search --onlyvisible --name "^Tabelas Financeiras\$" >/dev/null 2>&1'
    done
    wait_for 600 no_journal || echo "the journal stayed"
    ;;
esac
start=$(date +%s%N)
kill -TERM "$pid"
for i in $(seq 1 400); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
echo "ended_ms=$(( ($(date +%s%N) - start) / 1000000 ))"
if kill -0 "$pid" 2>/dev/null; then
    echo alive
    kill -KILL "$pid"
fi
wait "$pid"
echo "exit=$?"
)SH";

struct Suite {
    QTemporaryDir dir;
    QString programFolder, suiteFolder, dbPath;

    // A program folder with its settings file and a suite folder with its
    // database, holding `sql` and this user's workstation unless told otherwise.
    Suite(const QString& sql, const QString& centralServer = {}, bool workstation = true) {
        programFolder = dir.path() + "/programa/";
        suiteFolder = dir.path() + "/suite/";
        QDir().mkpath(programFolder);
        QDir().mkpath(suiteFolder + "dados");
        QFile ini(programFolder + "TRIVANEL.INI");
        if (ini.open(QIODevice::WriteOnly))
            ini.write("IP DO SERVIDOR CENTRAL.........................: " + centralServer.toLatin1() +
                      "\r\n");
        QFile(suiteFolder + "SaltaTab.db").open(QIODevice::WriteOnly);
        dbPath = tftest::freshDatabase(suiteFolder + "dados", "trivanel.bd");
        fb::Connection con(tftest::client(), tftest::params(dbPath));
        if (workstation)
            tftest::runScript(con, QString("insert into ESTACOES (ESTACAO, DATBASNAM, USUARIO) values ('04', "
                                           "'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', '%1')")
                                       .arg(platform::networkUserName().toUpper()));
        if (!sql.isEmpty()) tftest::runScript(con, sql);
        const QString program = programFolder + "TabelasFinanceiras";
        QFile::copy(qEnvironmentVariable("TF_PROGRAM"), program);
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    }

    // Where the program journals the changes that wait (the operator's own folder).
    QString journalFolder() const { return dir.path() + "/tabelas-financeiras/"; }

    struct Run {
        QString driver;
        QString errors;
        // SIGTERM ended the program, with exit code 0.
        bool endedCleanly() const { return driver.contains("exit=0") && !driver.contains("alive"); }
    };
    Run run(const QString& what, const QString& text = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("TRIVANEL_DIR", suiteFolder);
        env.insert("XDG_DATA_HOME", dir.path());
        env.insert("TF_JOURNAL_DIR", journalFolder());
        env.insert("XDG_RUNTIME_DIR", dir.path()); // Qt warns on standard error without one
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setChildProcessModifier([] { ::setsid(); });
        const QString err = dir.path() + "/stderr.txt";
        Run r;
        // A display that another run took at the same moment is left for a new one.
        for (int attempt = 0; attempt < 3; ++attempt) {
            r = runOnce(p, env, err, what, text);
            if (!r.errors.contains("could not connect to display")) break;
        }
        return r;
    }
    Run runOnce(QProcess& p, const QProcessEnvironment& env, const QString& err, const QString& what,
                const QString& text) {
        p.setProcessEnvironment(env);
        p.start("xvfb-run", tftest::xvfbRun({"sh", "-c", kDriver, "driver",
                                             programFolder + "TabelasFinanceiras", err, what, text}));
        Run r;
        if (!p.waitForStarted(10000)) return r;
        if (!p.waitForFinished(180000)) {
            if (const qint64 pid = p.processId(); pid > 0) ::kill(-pid_t(pid), SIGKILL);
            p.waitForFinished(10000);
        }
        r.driver = QString::fromUtf8(p.readAll());
        QFile f(err);
        if (f.open(QIODevice::ReadOnly)) r.errors = QString::fromUtf8(f.readAll());
        return r;
    }
};

// The account listed first (NUMCONTA order) and a server rule that refuses a holder starting with "X".
const QString kAccounts =
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (1, 'Banco', '900', 'Farmácia "
    "Alfa');\n"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (2, 'Caixa', '100', 'Caixa da "
    "loja');\n"
    "alter table CONTAS add constraint CK_TITULAR check (TITULARCTA is null or TITULARCTA not starting with "
    "'X')";

} // namespace

class TestTermination : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { TF_REQUIRE_PROGRAM_ON_X(); }

    // A holder being typed was lost when the session ended.
    void whatIsBeingTypedIsSaved() {
        Suite s(kAccounts);
        const auto r = s.run("type", "Tesouraria Central");
        QVERIFY2(r.endedCleanly(), qPrintable(r.driver + r.errors));
        QCOMPARE(tftest::serverRows(s.dbPath, "select TITULARCTA from CONTAS where CODIGOCTA = 2"),
                 QStringList{"Tesouraria Central"});
    }

    // What the server refuses while nobody can answer goes to a file, complete and readable.
    void whatCannotBeSavedIsKeptInAFile() {
        Suite s(kAccounts);
        const auto r = s.run("type", "Xisto Reserva");
        QVERIFY2(r.endedCleanly(), qPrintable(r.driver + r.errors));
        QCOMPARE(tftest::serverRows(s.dbPath, "select TITULARCTA from CONTAS where CODIGOCTA = 2"),
                 QStringList{"Caixa da loja"});
        const QStringList files = QDir(s.suiteFolder).entryList({"ALTERACOES NAO GRAVADAS *.txt"});
        QVERIFY2(files.size() == 1, qPrintable(r.driver + r.errors));
        QVERIFY2(r.errors.contains(s.suiteFolder + files[0]), qPrintable(r.errors)); // its path on stderr
        QFile f(s.suiteFolder + files[0]);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        for (const QByteArray& part :
             {QByteArray("Tabela CONTAS"), QByteArray("CODIGOCTA = 2"),
              QByteArray("Titular (TITULARCTA): Xisto Reserva"), QByteArray(" (NUMCONTA): 100\r\n"),
              QByteArray("CK_TITULAR"), QByteArray("\r\n")})
            QVERIFY2(bytes.contains(part), bytes.constData());
    }

    // Killed (a power cut) while a change waits for a row another workstation
    // holds: the next start offers it back, Enter takes it, and it is stored once.
    void aChangeWaitingAtAKillIsOfferedBackAndStoredOnce() {
        TF_REQUIRE_SERVER();
        QTemporaryDir root;
        tftest::PrivateServer server(root.path());
        QVERIFY(server.start());
        const QString database = server.prefix() + "C:\\trivanel\\dados\\trivanel.bd";
        {
            fb::Connection con(tftest::client(), tftest::params(database));
            tftest::runScript(con, QString("insert into ESTACOES (ESTACAO, DATBASNAM, USUARIO) values ('04', "
                                           "'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', '%1');\n")
                                           .arg(platform::networkUserName().toUpper()) +
                                       kAccounts);
        }
        Suite s({}, server.prefix().section(':', 0, 0));
        const QString kHolder = "select TITULARCTA from CONTAS where CODIGOCTA = 2";
        QString killed; // what the first run printed
        {
            fb::Connection other(tftest::client(), tftest::params(database));
            fb::Transaction held = other.begin();
            held.execute("update CONTAS set NUMCONTA = NUMCONTA where CODIGOCTA = 2");
            const auto r = s.run("kill-held", "Tesouraria Central");
            killed = r.driver + r.errors;
            QVERIFY2(r.driver.contains("killed") && !r.driver.contains("no message box"), qPrintable(killed));
            held.rollback();
        }
        const QStringList left = QDir(s.journalFolder()).entryList({"ALTERACOES EM ESPERA *.txt"});
        QVERIFY2(left.size() == 1,
                 qPrintable(QDir(s.journalFolder()).entryList().join(", ") + "\n" + killed));
        QCOMPARE(tftest::serverRows(database, kHolder), QStringList{"Caixa da loja"});

        const auto r = s.run("offer");
        QVERIFY2(r.endedCleanly() && !r.driver.contains("no question") && !r.driver.contains("stayed"),
                 qPrintable(r.driver + r.errors));
        QCOMPARE(tftest::serverRows(database, kHolder), QStringList{"Tesouraria Central"});
        QCOMPARE(tftest::serverRows(database, "select count(*) from CONTAS"), QStringList{"2"});
        QCOMPARE(QDir(s.journalFolder()).entryList({"ALTERACOES EM ESPERA *"}), QStringList());
    }

    // Killed while the server does not answer the save: the change was journalled before it went.
    void aChangeSentToASilentServerAtAKillIsOfferedBackAndStoredOnce() {
        TF_REQUIRE_SERVER();
        QTemporaryDir root;
        tftest::PrivateServer server(root.path());
        QVERIFY(server.start());
        const QString database = server.prefix() + "C:\\trivanel\\dados\\trivanel.bd";
        {
            fb::Connection con(tftest::client(), tftest::params(database));
            tftest::runScript(con, QString("insert into ESTACOES (ESTACAO, DATBASNAM, USUARIO) values ('04', "
                                           "'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', '%1');\n")
                                           .arg(platform::networkUserName().toUpper()) +
                                       kAccounts);
        }
        tftest::TcpProxy proxy(server.prefix().section('/', 1).section(':', 0, 0).toInt());
        Suite s({}, QString("127.0.0.1/%1").arg(proxy.port()));
        std::atomic<bool> done{false};
        std::thread silencer([&] {
            while (!done && !QFile::exists(s.dir.path() + "/stderr.txt.silent"))
                QThread::msleep(20);
            proxy.setMode(tftest::TcpProxy::Mode::Silent);
            QFile(s.dir.path() + "/stderr.txt.silenced").open(QIODevice::WriteOnly);
        });
        const auto killed = s.run("silent-kill", "Tesouraria Central");
        done = true;
        silencer.join();
        QVERIFY2(killed.driver.contains("killed") && !killed.driver.contains("no waiting note"),
                 qPrintable(killed.driver + killed.errors));
        QVERIFY2(QDir(s.journalFolder()).entryList({"ALTERACOES EM ESPERA *.txt"}).size() == 1,
                 qPrintable(killed.driver + killed.errors));

        proxy.setMode(tftest::TcpProxy::Mode::Forward);
        QFile::remove(s.dir.path() + "/stderr.txt.silent");
        QFile::remove(s.dir.path() + "/stderr.txt.silenced");
        const auto r = s.run("offer");
        QVERIFY2(r.endedCleanly() && !r.driver.contains("no question") && !r.driver.contains("stayed"),
                 qPrintable(r.driver + r.errors));
        const QString kHolder = "select TITULARCTA from CONTAS where CODIGOCTA = 2";
        QCOMPARE(tftest::serverRows(database, kHolder), QStringList{"Tesouraria Central"});
        QCOMPARE(tftest::serverRows(database, "select count(*) from CONTAS"), QStringList{"2"});
    }

    // A silent server while a change was being saved, or when the termination saves it: the window
    // froze and SIGTERM was not served until the kernel gave up on the link, with the change lost.
    void aSilentServerDoesNotKeepTheProgram_data() {
        QTest::addColumn<bool>("atRest");
        QTest::newRow("SIGTERM while a save waits") << false;
        QTest::newRow("SIGTERM at rest, the termination's save meets the silence") << true;
    }
    void aSilentServerDoesNotKeepTheProgram() {
        QFETCH(bool, atRest);
        TF_REQUIRE_SERVER();
        if (atRest)
            qputenv("TF_AT_REST", "1");
        else
            qunsetenv("TF_AT_REST");
        QTemporaryDir root;
        tftest::PrivateServer server(root.path());
        QVERIFY(server.start());
        const QString database = server.prefix() + "C:\\trivanel\\dados\\trivanel.bd";
        {
            fb::Connection con(tftest::client(), tftest::params(database));
            tftest::runScript(con, QString("insert into ESTACOES (ESTACAO, DATBASNAM, USUARIO) values ('04', "
                                           "'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', '%1');\n")
                                           .arg(platform::networkUserName().toUpper()) +
                                       kAccounts);
        }
        tftest::TcpProxy proxy(server.prefix().section('/', 1).section(':', 0, 0).toInt());
        Suite s({}, QString("127.0.0.1/%1").arg(proxy.port()));
        // The driver marks the moment the link goes silent: after the typing, before the save.
        std::atomic<bool> done{false};
        std::thread silencer([&] {
            while (!done && !QFile::exists(s.dir.path() + "/stderr.txt.silent"))
                QThread::msleep(20);
            proxy.setMode(tftest::TcpProxy::Mode::Silent);
            QFile(s.dir.path() + "/stderr.txt.silenced").open(QIODevice::WriteOnly);
        });
        const auto r = s.run("silent-save", "Tesouraria Central");
        done = true;
        silencer.join();
        QVERIFY2(r.endedCleanly(), qPrintable(r.driver + r.errors));
        const int ended = r.driver.section("ended_ms=", 1).section('\n', 0, 0).toInt();
        qInfo("SIGTERM ended the program in %d ms", ended);
        QVERIFY2(ended < 10000, qPrintable(r.driver));
        const QStringList files = QDir(s.suiteFolder).entryList({"ALTERACOES NAO GRAVADAS *.txt"});
        QCOMPARE(files.size(), 1);
        QFile f(s.suiteFolder + files[0]);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY2(bytes.contains("Titular (TITULARCTA): Tesouraria Central"), bytes.constData());
    }

    void aStartupReportOnScreenDoesNotKeepTheProgram_data() {
        QTest::addColumn<QString>("centralServer");
        QTest::addColumn<bool>("workstation");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("unreachable server") << "127.0.0.1/1" << true << false;
        QTest::newRow("no workstation for this user") << "" << false << false;
        QTest::newRow("damaged database file") << "" << true << true;
    }
    // SIGTERM was ignored while a start-up report was on screen: the program had to be killed.
    void aStartupReportOnScreenDoesNotKeepTheProgram() {
        QFETCH(QString, centralServer);
        QFETCH(bool, workstation);
        QFETCH(bool, damaged);
        Suite s({}, centralServer, workstation);
        if (damaged) {
            QFile db(s.dbPath);
            QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
            db.write(QByteArray(16384, 'x'));
        }
        const auto r = s.run("message");
        QVERIFY2(!r.errors.isEmpty(), qPrintable(r.driver)); // a report was on screen
        QVERIFY2(r.endedCleanly(), qPrintable(r.driver + r.errors));
    }
};

QTEST_GUILESS_MAIN(TestTermination)
#include "test_termination.moc"
