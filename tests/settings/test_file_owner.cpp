// Whom CaminhoGDS.txt, and the library it names, must belong to on Windows
// for the program to use them, and what the operator reads otherwise.
#include "platform/messages.h"
#include "settings/file_owner.h"

#include <QtTest>

using namespace settings;

class TestFileOwner : public QObject {
    Q_OBJECT

  private slots:
    // Each row gives an owner SID and whether that owner is an administrator; the last column is
    // whether the file may be used. SIDs must match whole, and the administrator flag counts only
    // for an account SID that has something after "S-1-5-21-".
    void onlyAdministratorsAndTheSystemCount_data() {
        QTest::addColumn<QString>("sid");
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<bool>("trusted");
        // Rows 24 and 27 share this SID with opposite flags, so the flag alone makes the
        // difference between a trusted and an untrusted account.
        const QString account = "S-1-5-21-1004336348-1177238915-682003330-1001";
        QTest::newRow("SYSTEM") << "S-1-5-18" << false << true;
        QTest::newRow("Administrators group") << "S-1-5-32-544" << false << true;
        QTest::newRow("TrustedInstaller")
            << "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464" << false << true;
        QTest::newRow("an administrator's account") << account << true << true;
        QTest::newRow("the built-in Administrator") << "S-1-5-21-1004336348-1177238915-682003330-500" << true
                                                    << true;
        QTest::newRow("an operator's account") << account << false << false;
        QTest::newRow("Users group") << "S-1-5-32-545" << false << false;
        QTest::newRow("Authenticated Users") << "S-1-5-11" << false << false;
        QTest::newRow("Everyone") << "S-1-1-0" << false << false;
        // Only the one TrustedInstaller SID counts, not every SID under "S-1-5-80-".
        QTest::newRow("another service") << "S-1-5-80-1-2-3-4-5" << false << false;
        // Membership is taken only for an account: a group said to be an
        // administrator is not the Administrators group.
        QTest::newRow("Users group said administrator") << "S-1-5-32-545" << true << false;
        QTest::newRow("Everyone said administrator") << "S-1-1-0" << true << false;
        QTest::newRow("bare account prefix") << "S-1-5-21-" << true << false;
        // The match is on the whole SID: a longer SID that begins with a trusted one is not
        // trusted.
        QTest::newRow("Administrators with a trailing part") << "S-1-5-32-5440" << false << false;
        QTest::newRow("SYSTEM with a trailing part") << "S-1-5-18-1" << false << false;
        // An empty SID, an owner that could not be read, is never trusted, even with the flag set.
        QTest::newRow("unknown owner") << QString() << false << false;
        QTest::newRow("unknown owner said administrator") << QString() << true << false;
    }
    void onlyAdministratorsAndTheSystemCount() {
        QFETCH(QString, sid);
        QFETCH(bool, administrator);
        QFETCH(bool, trusted);
        // The braces build an OwnerFacts of SID, account name and administrator flag; the name is
        // the same in every row, so only the SID and the flag decide.
        QCOMPARE(trustedOwner({sid, "ESTACAO07\\operador", administrator}), trusted);
    }

    // The file, its owner, that an operator could have placed it and what the
    // administrator does; the SID only under the details.
    void theOperatorReadsWhyTheFileIsIgnored_data() {
        // An empty namedIn means the file itself was ignored. Otherwise the message is about a
        // library and names the file that pointed to it. Only the beginning of the message is
        // compared.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("namedIn");
        QTest::addColumn<QString>("begins");
        QTest::newRow("CaminhoGDS.txt")
            << "C:\\trivanel\\CaminhoGDS.txt" << QString()
            << "O arquivo C:\\trivanel\\CaminhoGDS.txt foi ignorado: ele pertence a ESTACAO07\\operador, que "
               "não é administrador deste computador, e por isso pode ter sido colocado ali por um operador.\r\r"
               "Para que ele valha, o administrador deve torná-lo propriedade do grupo Administradores";
        // With namedIn set, the wording changes to the library and its feminine forms, and the
        // naming file appears after the library's path.
        QTest::newRow("the library it names")
            << "C:\\Firebird\\GDS32.DLL" << "C:\\trivanel\\CaminhoGDS.txt"
            << "A biblioteca cliente do banco de dados C:\\Firebird\\GDS32.DLL, indicada no arquivo "
               "C:\\trivanel\\CaminhoGDS.txt, foi ignorada: ela pertence a ESTACAO07\\operador, que não é "
               "administrador deste computador, e por isso pode ter sido colocada ali por um operador.\r\r"
               "Para que ela valha, o administrador deve torná-la propriedade do grupo Administradores";
    }
    void theOperatorReadsWhyTheFileIsIgnored() {
        QFETCH(QString, file);
        QFETCH(QString, namedIn);
        QFETCH(QString, begins);
        // A non-administrator account whose SID must reach only the details part of the message.
        const OwnerFacts owner{"S-1-5-21-1-2-3-1001", "ESTACAO07\\operador", false};
        const IgnoredFile ignored(file, namedIn, owner);
        // The exception's text is joined with the support part built from the SID, and
        // splitMessage then separates what the operator reads from the details.
        const QString text = QString::fromStdString(ignored.what()) + ownerForSupport(ignored.ownerSid());
        const platform::MessageParts parts = platform::splitMessage(text);
        QVERIFY2(parts.text.startsWith(begins), qPrintable(parts.text));
        // The SID prefix must not show in the main text, however the owner is named.
        QVERIFY(!parts.text.contains("S-1-5"));
        QVERIFY(parts.details.contains("S-1-5-21-1-2-3-1001"));
    }

    void anOwnerWithoutANameIsShownByItsSid() {
        // With an empty account name, the message names the owner by its SID in the same sentence.
        const QString text = untrustedOwnerMessage("C:\\trivanel\\CaminhoGDS.txt", {}, {"S-1-5-32-545", {}, false});
        QVERIFY(platform::splitMessage(text).text.contains("ele pertence a S-1-5-32-545, que não é administrador"));
    }

    // A default OwnerFacts has an empty SID. The message then says the owner could not be found
    // out, and no support part is added.
    void anOwnerThatCannotBeReadIsSaidSo() {
        const QString text = untrustedOwnerMessage("C:\\trivanel\\CaminhoGDS.txt", {}, {});
        QVERIFY(ownerForSupport({}).isEmpty());
        const platform::MessageParts parts = platform::splitMessage(text);
        QVERIFY2(parts.text.startsWith("O arquivo C:\\trivanel\\CaminhoGDS.txt foi ignorado: não foi possível "
                                       "saber a quem ele pertence, e por isso pode ter sido colocado ali por um "
                                       "operador."),
                 qPrintable(parts.text));
    }

    void theClientUsedInstead() {
        // The note starts with two CRs and quotes the full path of the client library that came
        // with the program. With no path it says that library was not found.
        QCOMPARE(ownClientNote("C:\\Program Files\\Tabelas Financeiras\\firebird\\gds32.dll"),
                 QString("\r\rO programa usa a biblioteca cliente que veio com ele, "
                         "\"C:\\Program Files\\Tabelas Financeiras\\firebird\\gds32.dll\"."));
        QVERIFY(ownClientNote({}).contains("não foi encontrada"));
    }
};

QTEST_GUILESS_MAIN(TestFileOwner)
#include "test_file_owner.moc"
