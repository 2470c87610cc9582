// The login check and its stamps, on a real embedded database and real files.
#include "access/login.h"
#include "access/password_transform.h"
#include "fbtest.h"
#include "files.h"
#include "platform/codec.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace operator_access;

// Needed so QTest::addColumn and QFETCH can carry these enums.
Q_DECLARE_METATYPE(operator_access::LoginOutcome)
Q_DECLARE_METATYPE(operator_access::LoginFocus)

namespace {

using tftest::contents;

using tftest::Module;

// How the suite stores a name or password typed in capitals.
QString stored(const QString& capitals) {
    // The transform only writes letters A to P, so Latin-1 holds them exactly.
    return QString::fromLatin1(passwordTransform(capitals));
}

// Sixty-seven marks long; a successful login keeps only the first 50.
const QString kAnaRights = "000000I" + QString(60, 'x');
const QString kLong16 = "ABCDEFGHIJKLMNOP";

void addUsers(const QString& path) {
    struct User {
        QString usuario, senha, acesso;
    };
    const QList<User> users = {
        {stored("ANA"), stored("XYZ"), kAnaRights},
        {stored("BETO"), stored("12"), "000000I"},
        {stored("CARLA"), stored("1"), "000000"},
        {stored("éVA"), stored("1"), "000000ñ"},            // é is 233, ñ 241
        {stored("ÉVA"), stored("1"), "000000ñ"},            // É is 201: needs Ñ
        {stored("ùLTIMO"), stored("1"), "000000\x01"},      // ù is 249 = (1 - 8) modulo 256
        {stored(kLong16).left(30), stored("1"), "000000I"}, // all the column holds of a 16-character name
        {stored("PAULO"), stored("1234567").left(12), "000000X"},
    };
    // The rows hold the raw Windows-1252 bytes; every text above has them, so the optional can be
    // read directly.
    fb::Connection con(tftest::client(), tftest::params(path));
    for (const User& u : users) {
        con.execute("insert into USUARIOS (USUARIO, SENHA, ACESSO) values (?, ?, ?)",
                    {fb::Value::bytes(*platform::toCp1252(u.usuario)),
                     fb::Value::bytes(*platform::toCp1252(u.senha)),
                     fb::Value::bytes(*platform::toCp1252(u.acesso))});
    }
}

// A fixed clock, so the stamps' text is known in advance.
const QDateTime kClock(QDate(2009, 3, 5), QTime(14, 2, 7));

} // namespace

class TestLogin : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Numbers the database files so that each test gets a fresh one within the same folder.
    int n = 0;

    QString usersDb() {
        const QString path = tftest::freshDatabase(dir.path(), QString("login%1.fdb").arg(++n));
        addUsers(path);
        return path;
    }

  private slots:
    void check_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<LoginOutcome>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<LoginFocus>("focus");
        QTest::addColumn<QString>("loginName");
        QTest::addColumn<QString>("accessRights");
        const auto row = [](const char* tag, const QString& name, const QString& password,
                            LoginOutcome outcome, const QString& message, LoginFocus focus,
                            const QString& loginName, const QString& accessRights) {
            QTest::newRow(tag) << name << password << outcome << message << focus << loginName
                               << accessRights;
        };
        const auto ok = LoginOutcome::Success;
        const auto no = LoginOutcome::Unauthorized;
        const auto wrong = LoginOutcome::WrongPassword;
        const auto toName = LoginFocus::Name;
        const auto toPassword = LoginFocus::Password;
        const auto none = LoginFocus::None;
        const QString wrongText = "Senha incorreta. Tente novamente.";
        const QString before = "ANTES";
        // The stored name is cut to 30 letters, so the full 32-letter transform of this name
        // cannot equal it.
        const QString name16 = kLong16.toLower();

        row("empty name", "", "XYZ", LoginOutcome::EmptyName, "Não foi informado o Nome do Usuário.", toName,
            before, before);
        // Only an empty name counts as empty; two blanks are looked up as a name.
        row("blanks are a name", "  ", "", no, "Usuário    não autorizado", toName, "  ", before);
        // Only the letters a to z are raised to capitals: z becomes Z and é stays as typed, as
        // does Ω further on.
        row("unknown name, shown as typed", "zé", "1", no, "Usuário zé não autorizado", toName, "Zé", before);
        row("wrong password", "ANA", "XY", wrong, wrongText, toPassword, "ANA", before);
        row("lower-case name and password", "ana", "xyz", ok, "", none, "ANA", kAnaRights.left(50));
        row("16-character name never matches", name16, "1", no, "Usuário " + name16 + " não autorizado",
            toName, kLong16, before);
        row("7-character password never matches", "paulo", "1234567", wrong, wrongText, toPassword, "PAULO",
            before);
        row("initial B with I refused", "beto", "12", no, "Usuário beto não autorizado", toName, "BETO",
            "000000I");
        // The seventh mark is missing altogether.
        row("6-character ACESSO refused", "carla", "1", no, "Usuário carla não autorizado", toName, "CARLA",
            "000000");
        row("accented lower-case initial needs its code plus 8", "éva", "1", ok, "", none, "éVA", "000000ñ");
        row("accented capital initial needs its own code plus 8", "Éva", "1", no,
            "Usuário Éva não autorizado", toName, "ÉVA", "000000ñ");
        row("mark below 8 wraps around", "ùltimo", "1", ok, "", none, "ùLTIMO", "000000\x01");
        row("name outside Windows-1252", "Ωana", "xyz", no, "Usuário Ωana não autorizado", toName, "ΩANA",
            before);
        row("password outside Windows-1252", "ana", "xyzΩ", wrong, wrongText, toPassword, "ANA", before);
    }
    void check() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(LoginOutcome, outcome);
        QFETCH(QString, message);
        QFETCH(LoginFocus, focus);
        QFETCH(QString, loginName);
        QFETCH(QString, accessRights);
        Module m(usersDb());
        OperatorState op;
        // Both fields start as ANTES, so each row shows which fields the check overwrites: a wrong
        // password sets the name but keeps the marks.
        op.userName = op.accessMarks = "ANTES";
        const LoginResult r = checkLogin(name, password, m.dm, op);
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.message, message);
        QCOMPARE(r.focus, focus);
        QCOMPARE(op.userName, loginName);
        QCOMPARE(op.accessMarks, accessRights);
        // In every outcome the users dataset is closed again after the check.
        QCOMPARE(m.dm.users.active(), false);
    }

    void successWritesBothStamps() {
        Module m(usersDb());
        OperatorState op;
        const LoginResult r = checkLogin("ana", "xyz", m.dm, op);
        QCOMPARE(r.outcome, LoginOutcome::Success);
        QTemporaryDir suite;
        const QString folder = suite.path() + "/";
        // The date is day, month and two-digit year joined by the first separator; the time is
        // joined by the second.
        writeLoginStamps(r.key, op, folder, [] { return kClock; }, {'-', '.', ','});
        // Lines end in CR LF; the logon stamp holds the stored name, the capital name, the date
        // and the time.
        QCOMPARE(contents(folder + "LOGON.DWX"),
                 stored("ANA").toLatin1() + "\r\nANA\r\n05-03-09\r\n14.02.07\r\n");
        QCOMPARE(contents(folder + "ULTATIV.DWX"), QByteArray("05-03-09\r\n14.02.07\r\n"));
    }

    void failedLogonStampStopsTheActivityStamp() {
        Module m(usersDb());
        OperatorState op;
        const LoginResult r = checkLogin("ana", "xyz", m.dm, op);
        QTemporaryDir suite;
        const QString folder = suite.path() + "/";
        // A folder in the way of LOGON.DWX: the logon stamp cannot be written, the activity stamp could.
        QVERIFY(QDir(suite.path()).mkdir("LOGON.DWX"));
        bool raised = false;
        try {
            writeLoginStamps(r.key, op, folder, [] { return kClock; }, {});
        } catch (const std::exception&) {
            raised = true;
        }
        QVERIFY(raised);
        QCOMPARE(QFileInfo::exists(folder + "ULTATIV.DWX"), false);
        QCOMPARE(op.userName, QString("ANA"));
    }

    void missingSuiteFolderRaises() {
        OperatorState op;
        op.userName = "ANA";
        // A folder that does not exist raises rather than being created.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 writeLoginStamps(passwordTransform(QString("ANA")), op,
                                                  dir.path() + "/nao-existe/", [] { return kClock; }, {}));
    }
};

QTEST_GUILESS_MAIN(TestLogin)
#include "test_login.moc"
