// The database user and password: those the administrator's file gives for
// the server, else the suite's fixed ones, unless ISC_USER and ISC_PASSWORD
// are both set. On a server of this test's own, whose SYSDBA no longer has
// the suite's password, so that only a pair given for it gets in.
#include "data/credentials.h"
#include "data/data_module.h"
#include "fbtest.h"
#include "files.h"
#include "private_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using tftest::Module;

namespace {

const QString kAlias = "C:\\trivanel\\dados\\trivanel.bd";
// A pair from the environment refused.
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
    QString serverName; // as TRIVANEL.INI would name it: 127.0.0.1/port

    // The suite's built-in pair refused: the sentence names the file where a pair is written.
    QString builtInRefused(const QString& file) const {
        return "O servidor do banco de dados " + serverName +
               " recusou o usuário ou a senha de acesso padrão da suíte. Se ele usa outros, escreva-os para "
               "ele "
               "no arquivo " +
               file;
    }

  private slots:
    void initTestCase() {
        TF_REQUIRE_SERVER(); // where the test command runs, the server and its script are installed
        server = std::make_unique<tftest::PrivateServer>(root.path());
        QVERIFY(server->start());
        database = server->prefix() + kAlias;
        serverName = server->prefix().chopped(1);
        qunsetenv("TRIVANEL_BANCO"); // the machine's file, which the test command never makes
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
        qunsetenv("TRIVANEL_BANCO");
    }

    void userAndPasswordFromTheEnvironment_data() {
        QTest::addColumn<QString>("user");     // ISC_USER; null: not set
        QTest::addColumn<QString>("password"); // ISC_PASSWORD; null: not set
        QTest::addColumn<QString>("expected"); // the user connected, or the start of the error
        const QString builtIn = builtInRefused("/etc/trivanel/banco.conf");
        QTest::newRow("both set") << "OPERADOR2"
                                  << "Jabuti#42"
                                  << "OPERADOR2";
        QTest::newRow("neither: the suite's fixed user is refused") << QString() << QString() << builtIn;
        QTest::newRow("user only: the fixed ones") << "OPERADOR2" << QString() << builtIn;
        // The named user would get in with the suite's fixed password; the fixed user (refused here) is used.
        QTest::newRow("user only, whose password is the suite's: the fixed user")
            << "OPERADOR3" << QString() << builtIn;
        QTest::newRow("password only: the fixed ones") << QString() << "Jabuti#42" << builtIn;
        QTest::newRow("empty password: the fixed ones") << "OPERADOR2"
                                                        << "" << builtIn;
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
        if (expected != "OPERADOR2") {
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

    // The administrator's file gives a pair to each server it names: used only
    // for that server, and only when root alone can change the file and nobody
    // outside root and the group can read it; a file others could read or
    // change, or one that does not say which server a pair is for, is refused,
    // never replaced by the suite's pair. A pair the server refuses is reported
    // naming the file.
    void userAndPasswordFromTheAdministratorsFile_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>(
            "plant"); // "link": the name is a link to the file; "other": owned by another user
        QTest::addColumn<QString>("expected");
        const QByteArray here = serverName.toLatin1();
        const QByteArray pair = "SERVIDOR=" + here + "\r\nUSUARIO=OPERADOR2\r\nSENHA=Jabuti#42\r\n";
        const QByteArray elsewhere = "SERVIDOR=servidor-central/3050\nUSUARIO=OPERADOR2\nSENHA=Jabuti#42\n";
        const QString notUsed = "O arquivo ";
        QTest::newRow("no file: the suite's pair") << QByteArray() << 0640 << ""
                                                   << "builtin";
        QTest::newRow("root's, 640") << pair << 0640 << ""
                                     << "OPERADOR2";
        QTest::newRow("root's, 600") << pair << 0600 << ""
                                     << "OPERADOR2";
        QTest::newRow("among other servers' groups, blanks around the name")
            << QByteArray("# comentário\n" + elsewhere + "\nSERVIDOR= " + here +
                          " \nUSUARIO=OPERADOR2\nSENHA=Jabuti#42\nSERVIDOR=outro\nUSUARIO=X\nSENHA=Y\n")
            << 0640 << ""
            << "OPERADOR2";
        QTest::newRow("only another server's group: the suite's pair") << elsewhere << 0640 << ""
                                                                       << "builtin";
        QTest::newRow("a password this server refuses")
            << QByteArray(pair).replace("Jabuti#42", "Jabuti#43") << 0640 << ""
            << "file";
        QTest::newRow("readable by all") << pair << 0644 << "" << notUsed;
        QTest::newRow("writable by the group") << pair << 0660 << "" << notUsed;
        QTest::newRow("another user's") << pair << 0640 << "other" << notUsed;
        QTest::newRow("through a link") << pair << 0640 << "link" << notUsed;
        QTest::newRow("no password line")
            << QByteArray("SERVIDOR=" + here + "\nUSUARIO=OPERADOR2\n") << 0640 << "" << notUsed;
        QTest::newRow("a pair before any server")
            << QByteArray("USUARIO=OPERADOR2\nSENHA=Jabuti#42\n" + elsewhere) << 0640 << "" << notUsed;
        QTest::newRow("this server named twice") << pair + pair << 0640 << "" << notUsed;
    }
    void userAndPasswordFromTheAdministratorsFile() {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QString, plant);
        QFETCH(QString, expected);
        if (::geteuid() != 0) QSKIP("the file must belong to root: run as root, as the test command does");
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
        QTemporaryDir etc(tftest::trustedParent() + "/etc-XXXXXX"); // made by root, 0700
        const QString file = etc.path() + "/banco.conf";
        if (!content.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            f.close();
            QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
            if (plant == "other") QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
        }
        QString named = file;
        if (plant == "link") {
            named = etc.path() + "/link.conf";
            QVERIFY(QFile::link(file, named));
        }
        qputenv("TRIVANEL_BANCO", QFile::encodeName(named));
        Module m(database);
        const QString error = tftest::errorOf([&] { m.dm.paymentConditions.open(); });
        qunsetenv("TRIVANEL_BANCO");
        if (expected == "OPERADOR2") {
            QCOMPARE(error, QString());
            const fb::Result who =
                m.dm.connection.connection().query("select current_user from rdb$database");
            QCOMPARE(QString::fromStdString(who.rows.at(0).at(0).text).trimmed(), expected);
            return;
        }
        if (expected == "builtin") expected = builtInRefused(named);
        if (expected == "file")
            expected = "O servidor do banco de dados " + serverName +
                       " recusou o usuário ou a senha de acesso escritos para ele no arquivo " + named;
        QVERIFY2(error.startsWith(expected), qPrintable(error));
        QVERIFY(!m.dm.paymentConditions.active());
    }

    // The server part of the location the program composes, which names the group in the file.
    void serverOfALocation_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("named");
        QTest::newRow("host and port") << "servidor/3050:C:\\trivanel\\dados\\trivanel.bd"
                                       << "servidor/3050";
        QTest::newRow("host alone") << "192.168.0.10:C:\\trivanel\\dados\\trivanel.bd"
                                    << "192.168.0.10";
        QTest::newRow("IPv6 address") << "[::1]/3050:C:\\trivanel\\dados\\trivanel.bd"
                                      << "[::1]/3050";
        QTest::newRow("empty server: a drive, not a server") << ":C:\\trivanel\\dados\\trivanel.bd"
                                                             << "";
        QTest::newRow("a Windows file") << "C:\\trivanel\\dados\\trivanel.bd"
                                        << "";
        QTest::newRow("a local file") << "/var/lib/trivanel/dados/trivanel.bd"
                                      << "";
    }
    void serverOfALocation() {
        QFETCH(QString, location);
        QFETCH(QString, named);
        QCOMPARE(data::serverOf(location), named);
    }
};

QTEST_GUILESS_MAIN(TestCredentials)
#include "test_credentials.moc"
