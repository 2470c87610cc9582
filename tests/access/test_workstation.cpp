// The workstation of the operating-system user, on a real embedded database.
#include "access/workstation.h"
#include "fbtest.h"
#include "platform/codec.h"
#include "recorder.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace operator_access;

namespace {

// A data module pointed at a database file, as the program configures it.
using tftest::Module;

// Empty text becomes NULL, as the row format expects; any other text is stored as its Windows-1252
// bytes.
fb::Value text(const QString& s) {
    if (s.isEmpty()) return fb::Value::null();
    return fb::Value::bytes(*platform::toCp1252(s));
}

// Each row is "ESTACAO|DATBASNAM|USUARIO"; an empty part is NULL.
void addStations(const QString& path, const QStringList& rows) {
    // Opens one connection per call; every row needs all three parts, since p[2] is read.
    fb::Connection con(tftest::client(), tftest::params(path));
    for (const QString& row : rows) {
        const QStringList p = row.split('|');
        con.execute("insert into ESTACOES (ESTACAO, DATBASNAM, USUARIO) values (?, ?, ?)",
                    {text(p[0]), text(p[1]), text(p[2])});
    }
}

// Returns the first column of the first row, so sql must select a single number, such as a count.
qint64 count(const QString& path, const QString& sql) {
    fb::Connection con(tftest::client(), tftest::params(path));
    return con.query(sql.toStdString()).rows.at(0).at(0).number;
}

// The seven lines the operator reads, joined by carriage returns.
QString missingMessage(const QString& user) {
    const QStringList lines = {
        "Não foi possível selecionar uma área de trabalho para o usuário \"" + user + "\". ",
        "",
        "Causas prováveis: ",
        "",
        "  1) Na tabela \"Estacoes.db\" não foi incluída uma estação para o usuário \"" + user + "\".",
        "     Obs: Criar também a área de trabalho física (pasta C:\\Trivanel\\InterfacXX) para este "
        "usuário.",
        "  --> Favor contactar o suporte técnico da QOR SISTEMAS <--",
    };
    // Lines are joined by a lone CR, with none after the last line.
    return lines.join('\r');
}

// "operador." is nine characters, repeated five times plus "ab12": 49 in all, below the 60 to
// which names are cut.
const QString kName49 = QString("operador.").repeated(5) + "ab12";

} // namespace

class TestWorkstation : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Numbers the files made by freshDb, so each data row gets its own database in the one folder
    // that lasts for the whole test object.
    int n = 0;

    QString freshDb() { return tftest::freshDatabase(dir.path(), QString("ws%1.fdb").arg(++n)); }

  private slots:
    // Covers a lower-case user matching an upper-case stored name, a three-character code of which
    // the first two are kept ("123" gives "12"), an empty DATBASNAM returned as empty text, an
    // accented lower-case name and a single quote in the name.
    void found_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("database");
        const auto row = [](const char* tag, const QStringList& rows, const QString& user,
                            const QString& station, const QString& database) {
            QTest::newRow(tag) << rows << user << station << database;
        };
        row("lower-case user, upper-case row", {"02|X|MARIA", "01|C:\\trivanel\\dados\\loja.bd|JOAO"}, "joao",
            "01", "C:\\trivanel\\dados\\loja.bd");
        row("three-character station code", {"123|DB|ANA"}, "ana", "12", "DB");
        row("49-character name", {"04|DB|" + kName49.toUpper()}, kName49, "04", "DB");
        row("empty DATBASNAM", {"07||PEDRO"}, "Pedro", "07", "");
        row("accented letters keep their case", {"06|DB|joão"}, "joão", "06", "DB");
        row("single quote in the name", {"05|DB|O'BRIEN"}, "O'Brien", "05", "DB");
    }
    void found() {
        QFETCH(QStringList, rows);
        QFETCH(QString, user);
        QFETCH(QString, station);
        QFETCH(QString, database);
        const QString path = freshDb();
        addStations(path, rows);
        Module m(path);
        OperatorState op;
        tftest::Recorder messages;
        QStringList captions;
        // On success the caption callback runs once with the user as typed and the station code,
        // no message is shown, and the workstations dataset is closed afterwards.
        const QString result = allocateWorkstation(
            m.dm, op, user, [&](const QString& c) { captions << c; }, messages);
        QCOMPARE(result, database);
        QCOMPARE(op.logonName, user);
        QCOMPARE(op.stationCode, station);
        QCOMPARE(captions, QStringList{"  TRIVANEL  -  Usuário: \"" + user + "\"   Estação: " + station});
        QCOMPARE(messages.shown, QStringList{});
        QCOMPARE(m.dm.workstations.active(), false);
        // The in-use mark is not stored.
        QCOMPARE(count(path, "select count(*) from ESTACOES where EMUSO is not null or ATCAIXA is not null"),
                 0);
    }

    void missing_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("user");
        QTest::newRow("no row for the user") << QStringList{"01|DB|MARIA"} << "joao";
        // An empty name finds no row and gets the same message, with nothing between the quotes.
        QTest::newRow("empty name") << QStringList{"01|DB|MARIA"} << "";
        // The server pads the shorter text with blanks when comparing; the name must still match whole.
        QTest::newRow("row name with a trailing blank") << QStringList{"01|DB|JOAO "} << "joao";
    }
    void missing() {
        QFETCH(QStringList, rows);
        QFETCH(QString, user);
        const QString path = freshDb();
        addStations(path, rows);
        Module m(path);
        OperatorState op;
        // Preset so the test proves that a failed lookup clears the station code.
        op.stationCode = "XX";
        tftest::Recorder messages;
        int captions = 0;
        const QString result = allocateWorkstation(
            m.dm, op, user, [&](const QString&) { ++captions; }, messages);
        QCOMPARE(result, QString());
        QCOMPARE(op.logonName, user);
        QCOMPARE(op.stationCode, QString());
        QCOMPARE(captions, 0);
        QCOMPARE(messages.shown, QStringList{missingMessage(user)});
        QCOMPARE(m.dm.workstations.active(), false);
    }

    void nameIsCutTo60() {
        const QString path = freshDb();
        // A 70-character user is cut to 60 before the lookup, so it matches a stored name of 60
        // upper-case letters, as station 09 shows.
        addStations(path, {"09|DB|" + QString(60, 'A')});
        Module m(path);
        OperatorState op;
        tftest::Recorder messages;
        allocateWorkstation(
            m.dm, op, QString(70, 'a'), [](const QString&) {}, messages);
        QCOMPARE(op.logonName, QString(60, 'a'));
        QCOMPARE(op.stationCode, QString("09"));
    }

    void unreachableServerRaisesAfterSettingTheName() {
        // No database file exists at this path, so opening the connection fails.
        Module m(dir.path() + "/nao-existe.fdb");
        OperatorState op;
        op.stationCode = "XX";
        tftest::Recorder messages;
        int captions = 0;
        bool raised = false;
        try {
            // The name is already set and the station already cleared when the failure comes; no
            // caption or message follows, only the exception.
            allocateWorkstation(
                m.dm, op, "joao", [&](const QString&) { ++captions; }, messages);
        } catch (const std::exception&) {
            raised = true;
        }
        QVERIFY(raised);
        QCOMPARE(op.logonName, QString("joao"));
        QCOMPARE(op.stationCode, QString());
        QCOMPARE(captions, 0);
        QCOMPARE(messages.shown, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestWorkstation)
#include "test_workstation.moc"
