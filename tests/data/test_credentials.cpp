// The database user and password: the suite's fixed ones, unless ISC_USER and
// ISC_PASSWORD are both set. On a server of this test's own, whose SYSDBA no
// longer has the suite's password, so that only the variables get in.
#include "data/data_module.h"
#include "fbtest.h"
#include "private_server.h"

#include <QTemporaryDir>
#include <QtTest>

using tftest::Module;

namespace {

const QString kAlias = "C:\\trivanel\\dados\\trivanel.bd";
const QString kRefused = "O servidor do banco de dados recusou o usuário ou a senha de acesso.\r";

// Sets or removes one environment variable; a null value removes it.
void setVariable(const char* name, const QString& value) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

} // namespace

class TestCredentials : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    std::unique_ptr<tftest::PrivateServer> server;
    QString database;

  private slots:
    void initTestCase() {
        TF_REQUIRE_SERVER(); // where the test command runs, the server and its script are installed
        server = std::make_unique<tftest::PrivateServer>(root.path());
        QVERIFY(server->start());
        database = server->prefix() + kAlias;
        fb::Connection admin(tftest::client(), tftest::params(database));
        tftest::runScript(admin, "create user OPERADOR2 password 'Jabuti#42';"
                                 "create user VISITANTE password 'Tatu#17';"
                                 "create user OPERADOR3 password 'quartzvel';"
                                 "grant select on FORMASPG to OPERADOR3;"
                                 "grant select, insert, update, delete on FORMASPG to OPERADOR2;"
                                 "insert into FORMASPG (CODIGOFP, DESCRICAO) values (3, '30/60 dias');"
                                 "alter user SYSDBA password 'Outra#99'");
    }
    void cleanupTestCase() {
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
    }

    void userAndPasswordFromTheEnvironment_data() {
        QTest::addColumn<QString>("user");     // ISC_USER; null: not set
        QTest::addColumn<QString>("password"); // ISC_PASSWORD; null: not set
        QTest::addColumn<QString>("expected"); // the user connected, or the start of the error
        QTest::newRow("both set") << "OPERADOR2"
                                  << "Jabuti#42"
                                  << "OPERADOR2";
        QTest::newRow("neither: the suite's fixed user is refused") << QString() << QString() << kRefused;
        QTest::newRow("user only: the fixed ones") << "OPERADOR2" << QString() << kRefused;
        // The named user would get in with the suite's fixed password; the fixed user (refused here) is used.
        QTest::newRow("user only, whose password is the suite's: the fixed user")
            << "OPERADOR3" << QString() << kRefused;
        QTest::newRow("password only: the fixed ones") << QString() << "Jabuti#42" << kRefused;
        QTest::newRow("empty password: the fixed ones") << "OPERADOR2"
                                                        << "" << kRefused;
        QTest::newRow("wrong password") << "OPERADOR2"
                                        << "Jabuti#43" << kRefused;
        QTest::newRow("a user without rights on the table")
            << "VISITANTE"
            << "Tatu#17"
            << "O usuário do banco de dados não tem permissão de leitura na tabela FORMASPG.\r";
    }
    void userAndPasswordFromTheEnvironment() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        setVariable("ISC_USER", user);
        setVariable("ISC_PASSWORD", password);
        Module m(database);
        const QString error = tftest::errorOf([&] { m.dm.paymentConditions.open(); });
        if (expected.endsWith('\r')) {
            QVERIFY2(error.startsWith(expected), qPrintable(error));
            QVERIFY(!m.dm.paymentConditions.active());
            return;
        }
        QCOMPARE(error, QString());
        QCOMPARE(m.dm.paymentConditions.recordCount(), 1);
        QCOMPARE(m.dm.paymentConditions.value("DESCRICAO").toString(), QString("30/60 dias"));
        const fb::Result who = m.dm.connection.connection().query("select current_user from rdb$database");
        QCOMPARE(QString::fromStdString(who.rows.at(0).at(0).text).trimmed(), expected);
        // The parameters themselves stay the suite's.
        QCOMPARE(m.dm.connection.param("User_Name"), QString("sysdba"));
        QCOMPARE(m.dm.connection.param("Password"), QString("quartzvel"));
    }
};

QTEST_GUILESS_MAIN(TestCredentials)
#include "test_credentials.moc"
