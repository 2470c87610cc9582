// The Debian package made from this build folder: its control data, its files
// unpacked with dpkg -x into a temporary root, the menu entry, the settings
// file it installs, and the installed program started from the menu entry's
// command on an embedded database until its first window shows.
#include "access/operator_state.h"
#include "access/password_transform.h"
#include "fbtest.h"
#include "platform/codec.h"
#include "platform/system.h"
#include "settings/shared_settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <utility>

#include <grp.h>
#include <sys/stat.h>

namespace {

const QString kProgramFolder = "usr/lib/tabelas-financeiras/";
const QString kSettingsFile = "etc/trivanel/TRIVANEL.INI";
const QString kAdminCommand = "usr/sbin/tabelas-financeiras-admin";
const QString kDesktopEntry = "usr/share/applications/tabelas-financeiras.desktop";

struct Ran {
    int exitCode = -1;
    QString output; // standard output and error together
};

// Runs a command to its end, with `env` added to this process's environment.
Ran run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto i = env.begin(); i != env.end(); ++i)
        e.insert(i.key(), i.value());
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    Ran r;
    if (!p.waitForStarted(10000)) {
        r.output = program + ": " + p.errorString();
        return r;
    }
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished(10000);
        r.output = program + " did not end in 10 minutes\n";
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output += QString::fromUtf8(p.readAll());
    return r;
}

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
        for (const char* folder : {"", "/dados", "/firebird-lock"}) {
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
        for (const char* name : {"libfbclient2", "adduser", "acl"})
            QVERIFY2(depends.output.contains(QRegularExpression(QString("(^|, )%1(,|\\n|$)").arg(name))),
                     qPrintable(depends.output));
        const Ran recommends = run("dpkg-deb", {"-f", deb_, "Recommends"});
        QVERIFY2(recommends.output.contains("firebird3.0-server-core"), qPrintable(recommends.output));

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
                     source[i].second);
        }
    }

    void settingsFileIsReadByTheProgram() {
        const auto source = settingsSource();
        settings::SharedSettings s;
        const settings::SettingsLoad load = s.load(installed(kProgramFolder));
        QVERIFY(load.fileFound);
        QVERIFY2(!load.error, qPrintable(load.error.value_or(QString())));
        QCOMPARE(s.centralServer(), QString());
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

    // The administrator's path from the package alone: the command makes the
    // database, a user who can log in and two workstations, and the installed
    // program opens it for the new operator.
    void installedProgramShowsItsWindow() {
        const QString suite = dir_.path() + "/suite/";
        QVERIFY(QDir().mkpath(suite + "dados"));
        // As the postinst leaves it, for the test's account and group: the
        // command runs the engine as them, never as root.
        QCOMPARE(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
        for (const QString& folder : {suite, suite + "dados"}) {
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 0, kTestGroup), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 02770), 0);
        }
        const QString database = suite + "dados/trivanel.bd";
        const QString user = platform::networkUserName();
        const QString admin = installed(kAdminCommand);
        const QMap<QString, QString> adminEnv{
            {"TRIVANEL_DIR", suite},
            {"TF_CONTA", kTestAccount},
            {"TF_GRUPO", kTestGroupName},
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
        const Mode made = modeOf(database);
        QCOMPARE(made.bits, mode_t(0660));
        QCOMPARE(made.gid, kTestGroup);
        // Nothing root made in the shared folders: every lock file is the account's and the group's.
        for (const QFileInfo& f : QDir(suite + "firebird-lock").entryInfoList(QDir::Files | QDir::System)) {
            QVERIFY2(f.ownerId() != 0 && f.groupId() == kTestGroup, qPrintable(f.fileName()));
        }
        // Stored as the login compares them: transformed names and passwords upper-cased (a to z only), the
        // access mark that admits this program (the name's first letter plus 8).
        QCOMPARE(tftest::serverRows(database,
                                    "select USUARIO, SENHA, substring(ACESSO from 7 for 1) from USUARIOS"),
                 QStringList{QString::fromLatin1(operator_access::passwordTransform(QString("GERENTE"))) +
                             "|" +
                             QString::fromLatin1(
                                 operator_access::passwordTransform(operator_access::upperAscii("s3nhã"))) +
                             "|O"});
        // The console, on the same database, while nothing else holds it: a statement from its input.
        QProcess console;
        QProcessEnvironment consoleEnv = QProcessEnvironment::systemEnvironment();
        for (auto i = adminEnv.begin(); i != adminEnv.end(); ++i)
            consoleEnv.insert(i.key(), i.value());
        console.setProcessEnvironment(consoleEnv);
        console.setProcessChannelMode(QProcess::MergedChannels);
        console.start(admin, {"console"});
        console.write("select count(*) from ESTACOES;\nquit;\n");
        console.closeWriteChannel();
        QVERIFY(console.waitForFinished(60000));
        const QString consoleOut = QString::fromUtf8(console.readAll());
        QVERIFY2(console.exitCode() == 0 && consoleOut.contains(QRegularExpression("\\b2\\b")),
                 qPrintable(consoleOut));

        QFile entry(installed(kDesktopEntry));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString program = root_ + desktopKey(QString::fromUtf8(entry.readAll()), "Exec").mid(1);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TRIVANEL_DIR", suite);
        env.insert("LD_PRELOAD", QString(TF_PRELOAD_FIRST " %1").arg(TF_WINDOW_PROBE).trimmed());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setReadChannel(QProcess::StandardError);
        p.start(program, {});
        QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
        QString errors;
        const QString mark = "tf-window-probe: ";
        QDeadlineTimer deadline(120000);
        while (!errors.contains(mark) && !deadline.hasExpired() && p.state() == QProcess::Running) {
            p.waitForReadyRead(1000);
            errors += QString::fromUtf8(p.readAllStandardError());
        }
        p.terminate(); // as at shutdown: the window closes the way "Sair" does
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(10000);
        }
        errors += QString::fromUtf8(p.readAllStandardError());
        const QString shown = errors.section(mark, 1).section('\n', 0, 0);
        QVERIFY2(errors.contains(mark), qPrintable("no window shown:\n" + errors));
        QCOMPARE(shown, "  TRIVANEL  -  Usuário: \"" + user + "\"   Estação: 02");
        QCOMPARE(errors.section("tf-window-class: ", 1).section('\n', 0, 0),
                 QString("TabelasFinanceiras tabelas-financeiras 1"));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(QString("ended with status %1, code %2:\n%3")
                                .arg(int(p.exitStatus()))
                                .arg(p.exitCode())
                                .arg(errors)));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
