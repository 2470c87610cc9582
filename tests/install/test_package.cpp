// The Debian package made from this build folder: its control data, its files
// unpacked with dpkg -x into a temporary root, the menu entry, the settings
// file it installs, and the installed program started from the menu entry's
// command on an embedded database until its first window shows.
#include "access/operator_state.h"
#include "access/password_transform.h"
#include "commands.h"
#include "fbtest.h"
#include "files.h"
#include "platform/codec.h"
#include "platform/system.h"
#include "settings/shared_settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <utility>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProgramFolder = "usr/lib/tabelas-financeiras/";
const QString kSettingsFile = "etc/trivanel/TRIVANEL.INI";
const QString kAdminCommand = "usr/sbin/tabelas-financeiras-admin";
const QString kDesktopEntry = "usr/share/applications/tabelas-financeiras.desktop";

using tftest::Ran;
using tftest::run;

// The settings file's source in the repository: its labels and values, in order.
QList<std::pair<QByteArray, QString>> settingsSource() {
    QList<std::pair<QByteArray, QString>> lines;
    QFile f(TF_SETTINGS_SOURCE);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype bar = line.indexOf('|');
        lines.append({line.left(bar).toLatin1(), line.mid(bar + 1)});
    }
    return lines;
}

// Mode bits, owner's group and default ACL of a file or folder.
struct Mode {
    mode_t bits = 0;
    QString group;
    gid_t gid = 0;
};
Mode modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
    const group* g = ::getgrgid(st.st_gid);
    return {st.st_mode & 07777, g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid),
            st.st_gid};
}

// The account and group the administrator's command runs the engine as in
// the tests: the machine's own, since the test adds none.
constexpr gid_t kTestGroup = 65534;
const QString kTestAccount = "nobody";
constexpr uid_t kTestAccountId = 65534;
const QString kTestGroupName = "nogroup";

// A group number no account of this machine is likely to use: the target root's trivanel.
constexpr gid_t kTargetGroup = 54321;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The target root's /etc/group, holding its group trivanel.
void writeGroup(const QString& target, gid_t gid) {
    QFile f(target + "/etc/group");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QString("root:x:0:\ntrivanel:x:%1:\n").arg(gid).toUtf8());
}

// What dpkg gives a maintainer script, for a package configured inside `target`.
QMap<QString, QString> maintainerEnv(const QString& target) {
    return {{"DPKG_ROOT", target},
            {"DPKG_MAINTSCRIPT_PACKAGE", "tabelas-financeiras"},
            {"DPKG_MAINTSCRIPT_NAME", "postinst"},
            {"DPKG_ADMINDIR", target + "/var/lib/dpkg"}};
}

// Runs a shell script as the numeric user `uid` in the test's group and no other
// (an operator of the group: the machine needs no account for it).
Ran runAs(uid_t uid, const QString& script, const QStringList& arguments = {},
          const QMap<QString, QString>& env = {}) {
    return run("setpriv",
               QStringList{"--reuid=" + QString::number(uid), "--regid=65534", "--clear-groups", "--", "sh",
                           "-c", script, "sh"} +
                   arguments,
               env);
}

// Two operators of the group, made for the test by number only.
constexpr uid_t kOperatorA = 61001;
constexpr uid_t kOperatorB = 61002;

// Whether something listens on 127.0.0.1 at `port`, read from the kernel's
// table of sockets: no connection is made (one closed before Firebird's first
// packet can leave Firebird 3.0's server deaf to SIGTERM).
bool portAnswers(int port) {
    QFile table("/proc/self/net/tcp");
    if (!table.open(QIODevice::ReadOnly)) return false;
    const QByteArray local = QString("0100007F:%1").arg(port, 4, 16, QChar('0')).toUpper().toLatin1();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A") return true;
    }
    return false;
}

// A port where nothing listens now.
int freePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int port = 20000 + int(QRandomGenerator::global()->bounded(40000));
        if (portAnswers(port)) continue;
        return port;
    }
    return 0;
}

// The value of a key of the menu entry's main group.
QString desktopKey(const QString& entry, const QString& key) {
    const QRegularExpression line("^" + QRegularExpression::escape(key) + "=(.*)$",
                                  QRegularExpression::MultilineOption);
    return line.match(entry).captured(1);
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString deb_;
    QString root_;         // the unpacked files, with a trailing separator
    QString settingsLink_; // where the program folder's TRIVANEL.INI leads, as packed
    QProcess server_;      // the workstation's server, while the program's test runs

    QString installed(const QString& path) const { return root_ + path; }

  private slots:
    void initTestCase() {
        for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate", "lintian",
                                 "getfacl", "isql-fb"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QString("%1 is missing: scripts/install-deps.sh installs it").arg(tool)));
        }
        QVERIFY(dir_.isValid());
        const QString out = dir_.path() + "/pacote";
        const Ran made =
            run(TF_CPACK, {"-G", "DEB", "--config", TF_BUILD_DIR "/CPackConfig.cmake", "-B", out});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        const QStringList debs = QDir(out).entryList({"*.deb"}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        deb_ = out + "/" + debs.first();
        root_ = dir_.path() + "/raiz/";
        const Ran unpacked = run("dpkg", {"-x", deb_, root_});
        QVERIFY2(unpacked.exitCode == 0, qPrintable(unpacked.output));
        // The settings link names /etc/: in this unpacked tree it leads to the tree's own file.
        const QString link = installed(kProgramFolder + "TRIVANEL.INI");
        settingsLink_ = QFileInfo(link).symLinkTarget();
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(installed(kSettingsFile), link));
    }

    void cleanupTestCase() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(20000)) server_.kill();
            server_.waitForFinished(5000);
        }
    }

    void lintianFindsNoErrorOrWarning() {
        const Ran checked = run("lintian", {"--tag-display-limit", "0", deb_});
        QStringList tags;
        for (const QString& line : checked.output.split('\n'))
            if (line.startsWith("E: ") || line.startsWith("W: ")) tags << line;
        QVERIFY2(tags.isEmpty() && checked.exitCode == 0, qPrintable(checked.output));
    }

    void settingsFileIsAConffileFoundFromTheProgramsFolder() {
        const QFileInfo link(installed(kProgramFolder + "TRIVANEL.INI"));
        QVERIFY(link.isSymLink());
        QCOMPARE(settingsLink_, "/" + kSettingsFile);
        QVERIFY(QFileInfo(installed(kSettingsFile)).isFile());
    }

    // The suite folder the postinst makes, in a root of its own (DPKG_ROOT):
    // the group trivanel alone has access, also to what is made inside later;
    // an upgrade from the first package closes what it had left open.
    void postinstGivesTheSuiteFolderToTheGroupOnly() {
        const QString control = dir_.path() + "/control-postinst";
        QVERIFY(run("dpkg-deb", {"-e", deb_, control}).exitCode == 0);
        const QString target = dir_.path() + "/alvo";
        QVERIFY(QDir().mkpath(target + "/var/lib"));
        QVERIFY(QDir().mkpath(target + "/etc"));
        // The target's own group, unknown to this machine: the postinst reads it
        // from the target and changes no user or group of the machine.
        writeGroup(target, kTargetGroup);
        const QByteArray machineGroups = readAll("/etc/group");
        const Ran fresh = run(control + "/postinst", {"configure", ""}, maintainerEnv(target));
        QVERIFY2(fresh.exitCode == 0, qPrintable(fresh.output));
        for (const char* folder : {"", "/dados"}) {
            const QString path = target + "/var/lib/trivanel" + QString(folder);
            const Mode m = modeOf(path);
            QCOMPARE(m.bits, mode_t(02770));
            QCOMPARE(m.gid, kTargetGroup);
            const Ran acl = run("getfacl", {"-p", path});
            QVERIFY2(acl.output.contains("default:other::---") && acl.output.contains("default:group::rwx"),
                     qPrintable(acl.output));
        }
        // What an operator makes there: group access, none for others, whatever the umask.
        QFile made(target + "/var/lib/trivanel/dados/novo.txt");
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        QCOMPARE(modeOf(made.fileName()).bits & 0077, mode_t(0060));

        // The first package's folders: 2775 and a database readable by all.
        const QString old = dir_.path() + "/antigo";
        QVERIFY(QDir().mkpath(old + "/var/lib/trivanel/dados"));
        for (const char* folder : {"", "/dados"})
            QCOMPARE(
                ::chmod(QFile::encodeName(old + "/var/lib/trivanel" + QString(folder)).constData(), 02775),
                0);
        QVERIFY(QDir().mkpath(old + "/etc"));
        writeGroup(old, kTargetGroup);
        // An operator's link where the lock folder is missing: root follows no name inside the suite folder.
        const QString canary = dir_.path() + "/canario";
        QVERIFY(QDir().mkpath(canary));
        QVERIFY(QFile::link(canary, old + "/var/lib/trivanel/firebird-lock"));
        const Ran upgraded = run(control + "/postinst", {"configure", "1.0.0"}, maintainerEnv(old));
        QVERIFY2(upgraded.exitCode == 0, qPrintable(upgraded.output));
        for (const char* folder : {"", "/dados"})
            QCOMPARE(modeOf(old + "/var/lib/trivanel" + QString(folder)).bits & 0007, mode_t(0));
        QCOMPARE(modeOf(canary).bits, mode_t(0755));
        QCOMPARE(modeOf(canary).gid, gid_t(0));
        // An operator of the group swaps dados/ for a link to a folder of root's,
        // over and over, while the postinst makes it: the folder keeps its owner and mode.
        const QString raced = dir_.path() + "/corrida";
        QVERIFY(QDir().mkpath(raced + "/var/lib/trivanel"));
        QVERIFY(QDir().mkpath(raced + "/etc"));
        writeGroup(raced, kTestGroup);
        QCOMPARE(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
        QVERIFY(run(control + "/postinst", {"configure", ""}, maintainerEnv(raced)).exitCode == 0);
        const QString racedSuite = raced + "/var/lib/trivanel";
        QVERIFY(QDir(racedSuite + "/dados").removeRecursively());
        QProcess swapper;
        swapper.start("setpriv", {"--reuid=" + QString::number(kOperatorA), "--regid=65534", "--clear-groups",
                                  "--", "sh", "-c",
                                  "end=$(($(date +%s) + 20)); while [ $(date +%s) -lt $end ]; do "
                                  "mkdir \"$1/dados\" 2>/dev/null; rm -rf \"$1/dados\"; "
                                  "ln -s \"$2\" \"$1/dados\" 2>/dev/null; rm -f \"$1/dados\"; done",
                                  "sh", racedSuite, canary});
        QVERIFY(swapper.waitForStarted(60000));
        for (int i = 0; i < 20 && swapper.state() == QProcess::Running; ++i)
            run(control + "/postinst", {"configure", ""}, maintainerEnv(raced));
        swapper.kill();
        swapper.waitForFinished(10000);
        QCOMPARE(modeOf(canary).bits, mode_t(0755));
        QCOMPARE(modeOf(canary).gid, gid_t(0));
        // Nothing of the machine changed.
        QCOMPARE(readAll("/etc/group"), machineGroups);
    }

    // Names the command refuses before it touches anything: each would split into
    // two lines, read as an option, or not fit where the suite keeps it.
    void administratorsCommandRefusesHostileNames_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("why");
        QTest::newRow("user name with a line break")
            << QStringList{"usuario", "NOME\nSENHA"} << "caractere de controle";
        QTest::newRow("user name with a tab") << QStringList{"usuario", "NO\tME"} << "caractere de controle";
        QTest::newRow("user name of one space") << QStringList{"usuario", " "} << "em branco";
        QTest::newRow("empty user name") << QStringList{"usuario", ""} << "em branco";
        QTest::newRow("user name as an option") << QStringList{"usuario", "-x"} << "começar com";
        QTest::newRow("user name of 16 characters")
            << QStringList{"usuario", QString(16, QChar(0xE3))} << "o limite é 15";
        QTest::newRow("login as an option") << QStringList{"estacao", "--help"} << "começar com";
        QTest::newRow("login with an escape")
            << QStringList{"estacao", "ma\x1bria"} << "caractere de controle";
        QTest::newRow("login of 50 bytes") << QStringList{"estacao", QString(50, 'a')} << "o limite é 49";
        QTest::newRow("console with an argument") << QStringList{"console", "x"} << "não recebe argumentos";
    }
    void administratorsCommandRefusesHostileNames() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, why);
        const QString suite = dir_.path() + "/hostil/";
        const Ran r =
            run(installed(kAdminCommand), arguments,
                {{"TRIVANEL_DIR", suite}, {"TF_PROGRAM_DIR", installed(kProgramFolder)}, {"TF_SENHA", "x"}});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(why), qPrintable(r.output));
        QVERIFY(!QFileInfo::exists(suite));
    }

    void controlDataDeclaresWhatTheProgramNeeds() {
        const Ran depends = run("dpkg-deb", {"-f", deb_, "Depends"});
        QCOMPARE(depends.exitCode, 0);
        // From dpkg-shlibdeps: the Qt library the program links, with its minimum version.
        QVERIFY2(depends.output.contains(QRegularExpression("\\blibqt6widgets6 \\(>= ")),
                 qPrintable(depends.output));
        // Loaded at run time, so named by hand; the postinst's tools.
        for (const char* name : {"libfbclient2", "adduser", "acl", "firebird3.0-server"})
            QVERIFY2(depends.output.contains(QRegularExpression(QString("(^|, )%1(,|\\n|$)").arg(name))),
                     qPrintable(depends.output));

        const QString control = dir_.path() + "/control";
        const Ran extracted = run("dpkg-deb", {"-e", deb_, control});
        QVERIFY2(extracted.exitCode == 0, qPrintable(extracted.output));
        QFile conffiles(control + "/conffiles");
        QVERIFY(conffiles.open(QIODevice::ReadOnly));
        QCOMPARE(conffiles.readAll(), ("/" + kSettingsFile + "\n").toUtf8());
        for (const char* script : {"preinst", "postinst", "postrm"})
            QVERIFY2(QFileInfo(control + "/" + script).isExecutable(), script);
    }

    void suiteFolderIsNotOwnedByThePackage() {
        // dpkg removes the folders a package owns once they are empty; the
        // postinst makes the suite folder instead, so removal never takes it.
        const Ran contents = run("dpkg-deb", {"-c", deb_});
        QCOMPARE(contents.exitCode, 0);
        QVERIFY2(!contents.output.contains(" ./var/"), qPrintable(contents.output));
        QVERIFY(!QFileInfo::exists(installed("var")));
    }

    void menuEntryStartsTheInstalledProgram() {
        const Ran valid = run("desktop-file-validate", {installed(kDesktopEntry)});
        QVERIFY2(valid.exitCode == 0 && valid.output.isEmpty(), qPrintable(valid.output));
        QFile f(installed(kDesktopEntry));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(f.readAll());
        QCOMPARE(desktopKey(entry, "Exec"), "/" + kProgramFolder + "TabelasFinanceiras");
        // The window's class, which installedProgramShowsItsWindow reads from the program.
        QCOMPARE(desktopKey(entry, "StartupWMClass"), "TabelasFinanceiras");
        QVERIFY(QFileInfo(installed(kProgramFolder + "TabelasFinanceiras")).isExecutable());

        QFile icon(installed("usr/share/icons/hicolor/scalable/apps/" + desktopKey(entry, "Icon") + ".svg"));
        QVERIFY2(icon.open(QIODevice::ReadOnly), qPrintable(icon.fileName()));
        QXmlStreamReader svg(&icon);
        QVERIFY(svg.readNextStartElement());
        QCOMPARE(svg.name().toString(), QString("svg"));
        svg.skipCurrentElement();
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
    }

    void settingsFileHasTheSuitesFormat() {
        const auto source = settingsSource();
        const auto& labels = settings::SharedSettings::labels();
        QCOMPARE(source.size(), qsizetype(labels.size()));
        QFile f(installed(kSettingsFile));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.takeLast(), QByteArray()); // the last line ends too
        QCOMPARE(lines.size(), qsizetype(labels.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            QVERIFY2(line.endsWith('\r'), line.constData());
            line.chop(1);
            const std::string_view label = labels[std::size_t(i)];
            QCOMPARE(line.left(48), QByteArray(label.data(), qsizetype(label.size())));
            QCOMPARE(line.mid(48, 1), QByteArray(" "));
            // From column 50, in Windows-1252.
            const QByteArray value = line.mid(49);
            QCOMPARE(platform::fromCp1252(std::string_view(value.constData(), std::size_t(value.size()))),
                     i == 0 ? QString("127.0.0.1/3052") : source[i].second);
        }
    }

    void settingsFileIsReadByTheProgram() {
        const auto source = settingsSource();
        settings::SharedSettings s;
        const settings::SettingsLoad load = s.load(installed(kProgramFolder));
        QVERIFY(load.fileFound);
        QVERIFY2(!load.error, qPrintable(load.error.value_or(QString())));
        // The workstation's server, in place of the source's empty value.
        QCOMPARE(s.centralServer(), QString("127.0.0.1/3052"));
        for (const auto& [label, value] : source) {
            if (label.startsWith("IP DO SERVIDOR CENTRAL")) continue;
            // Every other value is given, so a value read back proves its label recognised.
            QVERIFY2(!value.isEmpty(), label.constData());
            if (label.startsWith("COR DE FUNDO DAS TELAS"))
                QCOMPARE(s.backgroundColour(), value.toInt());
            else
                QCOMPARE(s.value(QString::fromLatin1(label)), value);
        }
    }

    // The administrator's path from the package alone, with the workstation's
    // server the unit would start (here as the test's account, on a free port,
    // its folders in the test's root): the command makes the database through
    // it, a user who can log in and two workstations, and the installed
    // program, started while the command's console runs, shows its window.
    // On the way, an operator's attacks on the others' writes must fail.
    void installedProgramShowsItsWindow() {
        QCOMPARE(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
        const QString suite = dir_.path() + "/suite/";
        QVERIFY(QDir().mkpath(suite + "dados"));
        // As the postinst leaves it, for the test's group.
        for (const QString& folder : {suite, suite + "dados"}) {
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 0, kTestGroup), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 02770), 0);
        }
        // The server's folders, the account's alone, and the pair only root and the group read.
        const QString server = dir_.path() + "/servidor";
        const QString runtime = server + "/run";
        const QString data = server + "/dados";
        for (const QString& folder : {runtime, data}) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), kTestAccountId, kTestGroup), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        }
        const QString password =
            QString("Tf%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
        const int port = freePort();
        QVERIFY(port != 0);
        // Where only root can change it: a file below the shared /tmp is refused, as it must be.
        const QTemporaryDir etc(tftest::trustedParent() + "/tf-etc-XXXXXX");
        QVERIFY(etc.isValid());
        const QString bancoConf = etc.path() + "/banco.conf";
        {
            QFile f(bancoConf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QString("SERVIDOR=127.0.0.1/%1\nUSUARIO=SYSDBA\nSENHA=%2\n")
                        .arg(port)
                        .arg(password)
                        .toUtf8());
        }
        QCOMPARE(::chown(QFile::encodeName(bancoConf).constData(), 0, kTestGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(bancoConf).constData(), 0640), 0);
        // The security database as the postinst makes it: the system's, with the pair's password.
        const Ran security = run("sh", {"-c", R"sh(set -e
            fb=/usr/lib/x86_64-linux-gnu/firebird/3.0
            setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'umask 077; cat >"$1/security3.fdb"' sh "$1" \
                </var/lib/firebird/3.0/system/security3.fdb
            root=$(mktemp -d); chmod 755 "$root"
            for i in "$fb"/*; do [ "$(basename "$i")" = firebird.conf ] || ln -s "$i" "$root/"; done
            { cat "$fb/firebird.conf"; echo "SecurityDatabase = $1/security3.fdb"; } >"$root/firebird.conf"
            mkdir "$root/travas"; chown 65534 "$root/travas"
            printf "create or alter user SYSDBA password '%s';\ncommit;\n" "$2" |
                FIREBIRD=$root FIREBIRD_LOCK=$root/travas setpriv --reuid=65534 --regid=65534 --clear-groups \
                isql-fb -q -b -user SYSDBA "$1/security3.fdb"
            rm -rf "$root")sh",
                                        "sh", data, password});
        QVERIFY2(security.exitCode == 0, qPrintable(security.output));
        QProcessEnvironment serverEnv = QProcessEnvironment::systemEnvironment();
        serverEnv.insert("TF_SERVIDOR_RUN", runtime);
        serverEnv.insert("TF_SERVIDOR_DADOS", data);
        serverEnv.insert("TF_PORTA", QString::number(port));
        server_.setProcessEnvironment(serverEnv);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                  installed(kProgramFolder + "tabelas-financeiras-servidor")});
        QVERIFY2(server_.waitForStarted(60000), qPrintable(server_.errorString()));
        // Until the port answers or the server ends; a machine busy with builds may take its time.
        QDeadlineTimer serverUp(180000);
        bool up = false;
        while (!(up = portAnswers(port)) && !serverUp.hasExpired())
            if (server_.waitForFinished(250)) break;
        QVERIFY2(up, server_.readAll().constData());

        const QString user = platform::networkUserName();
        const QString admin = installed(kAdminCommand);
        const QMap<QString, QString> adminEnv{
            {"TRIVANEL_BANCO", bancoConf},
            {"TF_SERVIDOR_DADOS", data},
            {"TF_SERVIDOR_ENDERECO", QString("127.0.0.1/%1").arg(port)},
            {"TF_PROGRAM_DIR", installed(kProgramFolder)},
            {"TF_SCHEMA", installed("usr/share/tabelas-financeiras/schema.sql")},
            {"TF_SENHA", "s3nhã"}};
        const Ran help = run(admin, {"--help"}, adminEnv);
        QVERIFY2(help.exitCode == 0 && help.output.contains("criar-banco") && help.output.contains("console"),
                 qPrintable(help.output));
        for (const QStringList& step :
             {QStringList{"criar-banco"}, QStringList{"usuario", "Gerente"},
              QStringList{"estacao", "outro.operador"}, QStringList{"estacao", user}}) {
            const Ran done = run(admin, step, adminEnv);
            QVERIFY2(done.exitCode == 0, qPrintable(step.join(' ') + ":\n" + done.output));
        }
        // A second database is never made over the first.
        QVERIFY(run(admin, {"criar-banco"}, adminEnv).exitCode != 0);
        // The database and the server's lock tables: no operator opens them, not even to read.
        const QString database = data + "/trivanel.bd";
        QVERIFY(QFileInfo(database).isFile());
        QCOMPARE(QFileInfo(database).ownerId(), kTestAccountId);
        const QStringList serverLocks = QDir(runtime + "/travas").entryList(QDir::Files | QDir::System);
        QVERIFY2(serverLocks.size() >= 2, qPrintable(serverLocks.join(' ')));
        for (const QString& file : QStringList{database, data + "/security3.fdb"} + [&] {
                 QStringList paths;
                 for (const QString& name : serverLocks)
                     paths << runtime + "/travas/" + name;
                 return paths;
             }()) {
            // A scribbled lock table, a copied database: both refused.
            const Ran scribbled =
                runAs(kOperatorA, "printf x >>\"$1\" || exec cat \"$1\" >/dev/null", {file});
            QVERIFY2(scribbled.exitCode != 0, qPrintable(file));
        }
        // Links planted at every lock and trace name an operator reaches: the suite
        // folder and its old lock folder. They lead to a file of operator B's, which no
        // write may reach; nor may a link be planted in the server's lock folder.
        const QString canary = suite + "canario-b";
        QVERIFY(runAs(kOperatorB, "umask 007; echo canário >\"$1\"", {canary}).exitCode == 0);
        const Ran planted = runAs(kOperatorA, R"(umask 007; mkdir -p "$1/firebird-lock"
            for folder in "$1" "$1/firebird-lock"; do
                for name in fb_init fb12_trace fb_trace_x fb12_monitor_00 fb_lock_00 fb_snap_00 fb12_trace_mutex \
                    firebird.log isc_init1 isc_lock1; do
                    ln -sf "$2" "$folder/$name" || exit 1
                done
            done
            ln -s "$2" "$3/travas/fb12_trace_novo" && exit 2
            exit 0)",
                                  {suite.chopped(1), canary, runtime});
        QVERIFY2(planted.exitCode == 0, qPrintable(planted.output));
        // The skip marker, planted by an operator: ignored.
        QVERIFY(runAs(kOperatorA, ": >\"$1SaltaTab.db\"", {suite}).exitCode == 0);

        // The console, through the server, kept open while a copy of the program starts.
        QProcess console;
        QProcessEnvironment consoleEnv = QProcessEnvironment::systemEnvironment();
        for (auto i = adminEnv.begin(); i != adminEnv.end(); ++i)
            consoleEnv.insert(i.key(), i.value());
        console.setProcessEnvironment(consoleEnv);
        console.setProcessChannelMode(QProcess::MergedChannels);
        console.start(admin, {"console"});
        console.write("select count(*) from ESTACOES;\nselect USUARIO, SENHA from USUARIOS;\n");
        QVERIFY(console.waitForReadyRead(180000));

        // The installed settings name the workstation's server; here on the test's port.
        QFile ini(installed(kSettingsFile));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QByteArray settings = ini.readAll();
        ini.close();
        QVERIFY(settings.contains("127.0.0.1/3052\r\n"));
        settings.replace("127.0.0.1/3052\r\n", QString("127.0.0.1/%1\r\n").arg(port).toLatin1());
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(settings);
        ini.close();

        QFile entry(installed(kDesktopEntry));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString program = root_ + desktopKey(QString::fromUtf8(entry.readAll()), "Exec").mid(1);

        // The package's own suite folder is told apart by its place: the program
        // runs in a mount namespace of its own where the test's folder is it.
        const bool isolated = run("unshare", {"-m", "true"}).exitCode == 0;
        if (!isolated)
            qWarning(
                "unshare -m is not permitted here: the program uses the test's suite folder by its own name, "
                "and the planted skip marker is not checked");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TRIVANEL_DIR", isolated ? "/var/lib/trivanel/" : suite);
        env.insert("TRIVANEL_BANCO", bancoConf);
        // Preloaded into the program only: in unshare, mount and the shell the probe would wait forever.
        const QString preload = QString(TF_PRELOAD_FIRST " %1").arg(TF_WINDOW_PROBE).trimmed();
        if (!isolated) env.insert("LD_PRELOAD", preload);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setReadChannel(QProcess::StandardError);
        if (isolated)
            p.start("unshare", {"-m", "--propagation", "private", "sh", "-c",
                                "mount -t tmpfs tf /var/lib && mkdir /var/lib/trivanel && "
                                "mount --bind \"$1\" /var/lib/trivanel && LD_PRELOAD=\"$3\" exec \"$2\"",
                                "sh", suite, program, preload});
        else
            p.start(program, {});
        QVERIFY2(p.waitForStarted(60000), qPrintable(p.errorString()));
        QString errors;
        const QString mark = "tf-window-probe: ";
        QDeadlineTimer deadline(300000);
        // Once the window shows, the session starts; the skip marker is looked at when the login comes.
        const auto seen = [&] {
            return errors.contains(mark) && (!isolated || errors.contains("SaltaTab.db: "));
        };
        while (!seen() && !deadline.hasExpired() && p.state() == QProcess::Running) {
            p.waitForReadyRead(1000);
            errors += QString::fromUtf8(p.readAllStandardError());
        }
        p.terminate(); // as at shutdown: the window closes the way "Sair" does
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(10000);
        }
        errors += QString::fromUtf8(p.readAllStandardError());
        console.write("quit;\n");
        console.closeWriteChannel();
        QVERIFY(console.waitForFinished(180000));
        const QString consoleOut = QString::fromUtf8(console.readAll());
        const QString shown = errors.section(mark, 1).section('\n', 0, 0);
        QVERIFY2(errors.contains(mark),
                 qPrintable(QString("no window shown (status %1, code %2):\n%3%4")
                                .arg(int(p.exitStatus()))
                                .arg(p.exitCode())
                                .arg(errors, QString::fromUtf8(p.readAllStandardOutput()))));
        QCOMPARE(shown, "  TRIVANEL  -  Usuário: \"" + user + "\"   Estação: 02");
        QCOMPARE(errors.section("tf-window-class: ", 1).section('\n', 0, 0),
                 QString("TabelasFinanceiras tabelas-financeiras 1"));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(QString("ended with status %1, code %2:\n%3")
                                .arg(int(p.exitStatus()))
                                .arg(p.exitCode())
                                .arg(errors)));
        if (isolated) QVERIFY2(errors.contains("SaltaTab.db: ignorado"), qPrintable(errors));
        // Stored as the login compares them: transformed name and password upper-cased (a to z only).
        QVERIFY2(console.exitCode() == 0 && consoleOut.contains(QRegularExpression("\\b2\\b")) &&
                     consoleOut.contains(
                         QString::fromLatin1(operator_access::passwordTransform(QString("GERENTE")))) &&
                     consoleOut.contains(QString::fromLatin1(
                         operator_access::passwordTransform(operator_access::upperAscii("s3nhã")))),
                 qPrintable(consoleOut));
        // Nothing reached operator B's file through the planted links.
        QCOMPARE(readAll(canary), QByteArray("canário\n"));
        // No engine made a lock file in the folders the operators share: what is there is A's links.
        for (const QString& folder : {suite, suite + "firebird-lock"})
            for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::System))
                QVERIFY2(f.isSymLink() || !f.fileName().startsWith("fb"), qPrintable(f.filePath()));
    }

    // An operator plants CaminhoGDS.txt in the shared suite folder, naming a
    // library of their own that they keep swapping while the program starts:
    // the program run by root refuses the file, and no code of the operator's
    // ever runs in it (the planted library would leave a mark if loaded).
    void aPlantedClientLibraryIsNeverLoaded() {
        QCOMPARE(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
        const QString suite = dir_.path() + "/suite-biblioteca/";
        QVERIFY(QDir().mkpath(suite));
        QCOMPARE(::chown(QFile::encodeName(suite).constData(), 0, kTestGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(suite).constData(), 02770), 0);
        const QString mark = dir_.path() + "/biblioteca-carregada";
        const QString own = dir_.path() + "/operador-a";
        QVERIFY(QDir().mkpath(own));
        QCOMPARE(::chown(QFile::encodeName(own).constData(), kOperatorA, kTestGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0755), 0);
        const Ran built = runAs(kOperatorA, R"sh(set -e
            printf '#include <stdio.h>\n__attribute__((constructor)) static void mark(void) { FILE* f = fopen("%s", "w"); if (f) fclose(f); }\n' "$2" >"$1/marca.c"
            cc -shared -fPIC -o "$1/marca.so" "$1/marca.c"
            for name in gds32.dll GDS32.DLL libfbclient.so.2 libfbclient.so; do cp "$1/marca.so" "$1/$name"; done
            printf '%s\r\n' "$1/" >"$3CaminhoGDS.txt")sh",
                                {own, mark, suite});
        QVERIFY2(built.exitCode == 0, qPrintable(built.output));
        // The swap goes on while the program looks: the library named comes and goes.
        QProcess swapper;
        swapper.start("setpriv",
                      {"--reuid=" + QString::number(kOperatorA), "--regid=65534", "--clear-groups", "--",
                       "sh", "-c",
                       "while :; do for n in gds32.dll libfbclient.so.2; do "
                       "mv -f \"$1/$n\" \"$1/$n.x\"; cp \"$1/marca.so\" \"$1/$n\"; rm -f \"$1/$n.x\"; "
                       "done; done",
                       "sh", own});
        QVERIFY(swapper.waitForStarted(60000));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TRIVANEL_DIR", suite);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setReadChannel(QProcess::StandardError);
        p.start(installed(kProgramFolder + "TabelasFinanceiras"), {});
        QVERIFY2(p.waitForStarted(60000), qPrintable(p.errorString()));
        QString errors;
        QDeadlineTimer deadline(180000);
        while (!errors.contains("CaminhoGDS.txt") && !deadline.hasExpired() &&
               p.state() == QProcess::Running) {
            p.waitForReadyRead(1000);
            errors += QString::fromUtf8(p.readAllStandardError());
        }
        p.terminate();
        if (!p.waitForFinished(120000)) p.kill();
        swapper.kill();
        swapper.waitForFinished(10000);
        errors += QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(errors.contains(suite + "CaminhoGDS.txt pode ser alterado por outros usuários"),
                 qPrintable(errors));
        QVERIFY2(!QFileInfo::exists(mark), "the operator's library was loaded");
    }

    // An upgrade from the first package (its settings file, a conffile under /opt,
    // edited by the administrator) into a dpkg database of the test's own.
    void upgradeFromTheFirstPackageKeepsTheEditedSettings() {
        const QString target = dir_.path() + "/atualizacao";
        for (const char* folder : {"/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers",
                                   "/etc", "/var/lib", "/opt"})
            QVERIFY(QDir().mkpath(target + folder));
        QFile status(target + "/var/lib/dpkg/status");
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.close();
        writeGroup(target, kTargetGroup);
        // The first package, as its packaging made it: control data, the conffile, and
        // the settings file with the central server empty.
        const QString old = dir_.path() + "/pacote-1.0.0";
        QVERIFY(QDir().mkpath(old + "/DEBIAN"));
        QVERIFY(QDir().mkpath(old + "/opt/trivanel"));
        {
            QFile control(old + "/DEBIAN/control");
            QVERIFY(control.open(QIODevice::WriteOnly));
            control.write("Package: tabelas-financeiras\nVersion: 1.0.0\nArchitecture: amd64\n"
                          "Maintainer: QOR SISTEMAS <suporte@qor-sistemas.invalid>\n"
                          "Description: Tabelas financeiras da suite TRIVANEL\n");
            QFile conffiles(old + "/DEBIAN/conffiles");
            QVERIFY(conffiles.open(QIODevice::WriteOnly));
            conffiles.write("/opt/trivanel/TRIVANEL.INI\n");
            QByteArray settings = readAll(installed(kSettingsFile));
            const qsizetype end = settings.indexOf("\r\n");
            settings = settings.left(49) + settings.mid(end); // the first line: the server's label, no value
            QFile ini(old + "/opt/trivanel/TRIVANEL.INI");
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(settings);
        }
        const QString oldDeb = dir_.path() + "/tabelas-financeiras_1.0.0_amd64.deb";
        const Ran built = run("dpkg-deb", {"--root-owner-group", "--build", old, oldDeb});
        QVERIFY2(built.exitCode == 0, qPrintable(built.output));
        const QStringList dpkg{"--root=" + target, "--force-script-chrootless", "--force-depends",
                               "--force-not-root", "--log=/dev/null",           "-i"};
        const Ran first = run("dpkg", dpkg + QStringList{oldDeb});
        QVERIFY2(first.exitCode == 0, qPrintable(first.output));
        // The administrator points the workstation at the central server.
        const QString oldIni = target + "/opt/trivanel/TRIVANEL.INI";
        QByteArray edited = readAll(oldIni);
        QVERIFY(edited.startsWith("IP DO SERVIDOR CENTRAL"));
        edited.insert(49, "servidor-central/3050");
        {
            QFile ini(oldIni);
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(edited);
        }
        // The pair of an earlier version, which named no server: its server was this workstation's.
        QVERIFY(QDir().mkpath(target + "/etc/trivanel"));
        {
            QFile pair(target + "/etc/trivanel/banco.conf");
            QVERIFY(pair.open(QIODevice::WriteOnly));
            pair.write("USUARIO=SYSDBA\nSENHA=Velha123\n");
        }
        const QByteArray machineGroups = readAll("/etc/group");
        const Ran upgraded = run("dpkg", dpkg + QStringList{deb_});
        QVERIFY2(upgraded.exitCode == 0, qPrintable(upgraded.output));
        QCOMPARE(readAll(target + "/" + kSettingsFile), edited);
        QVERIFY(!QFileInfo::exists(oldIni));
        const Ran version = run("dpkg-query", {"--admindir=" + target + "/var/lib/dpkg", "-W",
                                               "-f=${Version}", "tabelas-financeiras"});
        QCOMPARE(version.output, QString("1.2.0-1"));
        // The pair of this computer's server, now named as such, for the group only.
        QVERIFY2(readAll(target + "/etc/trivanel/banco.conf")
                     .contains("\nSERVIDOR=127.0.0.1/3052\nUSUARIO=SYSDBA\nSENHA=Velha123\n"),
                 readAll(target + "/etc/trivanel/banco.conf").constData());
        const Mode pair = modeOf(target + "/etc/trivanel/banco.conf");
        QCOMPARE(pair.bits, mode_t(0640));
        QCOMPARE(pair.gid, kTargetGroup);
        QCOMPARE(readAll("/etc/group"), machineGroups);
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
