// A saved change that meets another workstation's change: what the data
// module puts to its conflict resolver, and what the server holds after each
// answer. Two data modules on one embedded database are the two workstations.
#include "data/data_module.h"
#include "fbtest.h"
#include "row_tries.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

using data::ConflictResolver;
using data::Dataset;
using tftest::Module;

namespace {

// Gives one answer to every conflict and keeps what it was shown.
class Answering : public ConflictResolver {
  public:
    explicit Answering(Answer a) : answer(a) {}
    Answer settle(const data::Conflict& c) override {
        seen << c;
        return answer;
    }
    Answer answer;
    QVector<data::Conflict> seen;
};

const QString kFixture =
    "insert into FORMAPAD (TIPOFORMA, MEIOPADRAO, CTAPADRAO) values ('Dia Fixo', 'Dinheiro', '4521-0');"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NOMEBCO, NUMCONTA, TITULARCTA) values (2, 'Caixa', null, "
    "'100', 'Caixa da loja');"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NOMEBCO, NUMCONTA, TITULARCTA) values (4, 'Banco', 'Banco "
    "Alfa', '4521-0', 'Farmácia Alfa')";

const QString kDefaults = "select TIPOFORMA, MEIOPADRAO, CTAPADRAO from FORMAPAD";
const QString kAccount4 = "select NOMEBCO, TITULARCTA from CONTAS where CODIGOCTA = 4";

} // namespace

Q_DECLARE_METATYPE(ConflictResolver::Answer)

class TestConflicts : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int n = 0;

  private slots:
    void eachAnswerLeavesTheServerAsAsked_data() {
        QTest::addColumn<QString>("table");     // FORMAPAD (no key columns) or CONTAS
        QTest::addColumn<QString>("elsewhere"); // what the other workstation does meanwhile
        QTest::addColumn<ConflictResolver::Answer>("answer");
        QTest::addColumn<QStringList>("server"); // what the server holds afterwards
        QTest::addColumn<int>("pending");
        using A = ConflictResolver::Answer;
        const QString changeDefault = "update FORMAPAD set MEIOPADRAO = 'Cheque'";
        QTest::newRow("default changed elsewhere, keep mine")
            << "FORMAPAD" << changeDefault << A::KeepMine << QStringList{"Dias Corridos|Cheque|4521-0"} << 0;
        QTest::newRow("default changed elsewhere, keep theirs")
            << "FORMAPAD" << changeDefault << A::KeepTheirs << QStringList{"Dia Fixo|Cheque|4521-0"} << 0;
        QTest::newRow("default changed elsewhere, later")
            << "FORMAPAD" << changeDefault << A::Later << QStringList{"Dia Fixo|Cheque|4521-0"} << 1;
        QTest::newRow("default deleted elsewhere, keep mine")
            << "FORMAPAD"
            << "delete from FORMAPAD" << A::KeepMine << QStringList{"Dias Corridos|Dinheiro|4521-0"} << 0;
        QTest::newRow("default deleted elsewhere, keep theirs")
            << "FORMAPAD"
            << "delete from FORMAPAD" << A::KeepTheirs << QStringList{} << 0;
        QTest::newRow("account deleted elsewhere, keep mine")
            << "CONTAS"
            << "delete from CONTAS where CODIGOCTA = 4" << A::KeepMine
            << QStringList{"Banco Alfa|Farmácia Beta"} << 0;
        QTest::newRow("account deleted elsewhere, keep theirs")
            << "CONTAS"
            << "delete from CONTAS where CODIGOCTA = 4" << A::KeepTheirs << QStringList{} << 0;
        QTest::newRow("account deleted elsewhere, later")
            << "CONTAS"
            << "delete from CONTAS where CODIGOCTA = 4" << A::Later << QStringList{} << 1;
        // Changed at the same moment: the send waits for the other's lock, then meets its commit.
        QTest::newRow("account changed while the send waits, keep mine")
            << "CONTAS"
            << "lock: update CONTAS set NOMEBCO = 'Banco Beta', TITULARCTA = 'Outra' where CODIGOCTA = 4"
            << A::KeepMine << QStringList{"Banco Beta|Farmácia Beta"} << 0;
        QTest::newRow("account changed while the send waits, keep theirs")
            << "CONTAS"
            << "lock: update CONTAS set NOMEBCO = 'Banco Beta', TITULARCTA = 'Outra' where CODIGOCTA = 4"
            << A::KeepTheirs << QStringList{"Banco Beta|Outra"} << 0;
    }
    void eachAnswerLeavesTheServerAsAsked() {
        QFETCH(QString, table);
        QFETCH(QString, elsewhere);
        QFETCH(ConflictResolver::Answer, answer);
        QFETCH(QStringList, server);
        QFETCH(int, pending);
        const tftest::Watchdog watchdog(60, QTest::currentDataTag());
        const QString path = tftest::freshDatabase(dir.path(), QString("c%1.fdb").arg(++n));
        fb::Connection other(tftest::client(), tftest::params(path));
        tftest::runScript(other, kFixture);
        tftest::RowTries tries(path, table);
        Module m(path);
        Answering resolver(answer);
        m.dm.setConflictResolver(&resolver);
        const bool defaults = table == "FORMAPAD";
        Dataset& ds = defaults ? m.dm.paymentDefaults : m.dm.accounts;
        ds.open();
        if (!defaults) QVERIFY(ds.findKey({"4521-0"}));

        std::thread release;
        if (elsewhere.startsWith("lock: ")) {
            auto held = std::make_shared<fb::Transaction>(other.begin());
            held->execute(elsewhere.mid(6).toStdString());
            release = tftest::commitOnceTried(tries, held);
        } else {
            tftest::runScript(other, elsewhere);
        }
        ds.edit();
        ds.setValue(defaults ? "TIPOFORMA" : "TITULARCTA", defaults ? "Dias Corridos" : "Farmácia Beta");
        const QString error = tftest::errorOf([&] { ds.post(); });
        if (release.joinable()) release.join();

        QCOMPARE(resolver.seen.size(), 1);
        const data::Conflict& c = resolver.seen[0];
        QCOMPARE(c.table, table);
        QVERIFY(!c.deletion());
        QCOMPARE(c.goneOnServer(), elsewhere.startsWith("delete"));
        const int changed = c.columns.indexOf(defaults ? "TIPOFORMA" : "TITULARCTA");
        QCOMPARE(c.mine.value(changed), QString(defaults ? "Dias Corridos" : "Farmácia Beta"));
        QCOMPARE(c.read.value(changed), QString(defaults ? "Dia Fixo" : "Farmácia Alfa"));
        if (!c.goneOnServer())
            QCOMPARE(c.now.value(c.columns.indexOf(defaults ? "MEIOPADRAO" : "NOMEBCO")),
                     QString(defaults ? "Cheque" : "Banco Beta"));
        // Marked: what the operator changed and what the other workstation changed; nothing else.
        QStringList marked;
        for (int i = 0; i < c.columns.size(); ++i)
            if (c.differs[i]) marked << c.columns[i];
        QStringList expectedMarks{defaults ? "TIPOFORMA" : "TITULARCTA"};
        if (!c.goneOnServer())
            expectedMarks =
                defaults ? QStringList{"TIPOFORMA", "MEIOPADRAO"} : QStringList{"NOMEBCO", "TITULARCTA"};
        QCOMPARE(marked, expectedMarks);

        QCOMPARE(tftest::serverRows(path, defaults ? kDefaults : kAccount4), server);
        QCOMPARE(int(ds.pending().size()), pending);
        // Only a change left pending is reported, as today, by the re-read's refusal.
        QCOMPARE(error.isEmpty(), pending == 0);
        if (pending == 0 && !server.isEmpty())
            QCOMPARE(data::displayText(ds, defaults ? "MEIOPADRAO" : "NOMEBCO"),
                     server[0].section('|', defaults ? 1 : 0, defaults ? 1 : 0));
    }

    // Two workstations change different columns of one account one after the
    // other: the second is asked (its row is no longer the row it read) and,
    // keeping its change, writes only the column it changed: both are kept.
    void differentColumnsOfOneAccountAreAskedThenBothKept() {
        const QString path = tftest::freshDatabase(dir.path(), "two.fdb");
        {
            fb::Connection con(tftest::client(), tftest::params(path));
            tftest::runScript(con, kFixture);
        }
        Module first(path), second(path);
        Answering resolver(ConflictResolver::Answer::KeepMine);
        first.dm.setConflictResolver(&resolver);
        second.dm.setConflictResolver(&resolver);
        for (Module* w : {&first, &second}) {
            w->dm.accounts.open();
            QVERIFY(w->dm.accounts.findKey({"4521-0"}));
        }
        first.dm.accounts.edit();
        first.dm.accounts.setValue("NOMEBCO", "Banco Beta");
        first.dm.accounts.post();
        second.dm.accounts.edit(); // still shows the account as it was read
        second.dm.accounts.setValue("TITULARCTA", "Farmácia Beta");
        second.dm.accounts.post();
        QCOMPARE(resolver.seen.size(), 1);
        QCOMPARE(tftest::serverRows(path, kAccount4), QStringList{"Banco Beta|Farmácia Beta"});
        QCOMPARE(data::displayText(second.dm.accounts, "NOMEBCO"),
                 QString("Banco Beta")); // re-read after the save
    }

    // A deletion that meets the row already deleted elsewhere has what it wanted: nothing is asked.
    void aDeletionOfARowGoneElsewhereIsDone() {
        const QString path = tftest::freshDatabase(dir.path(), "gone.fdb");
        fb::Connection other(tftest::client(), tftest::params(path));
        tftest::runScript(other, kFixture);
        Module m(path);
        Answering resolver(ConflictResolver::Answer::Later);
        m.dm.setConflictResolver(&resolver);
        m.dm.accounts.open();
        QVERIFY(m.dm.accounts.findKey({"4521-0"}));
        tftest::runScript(other, "delete from CONTAS where CODIGOCTA = 4");
        m.dm.accounts.remove();
        QCOMPARE(resolver.seen.size(), 0);
        QCOMPARE(int(m.dm.accounts.pending().size()), 0);
        QCOMPARE(tftest::serverRows(path, "select CODIGOCTA from CONTAS"), QStringList{"2"});
    }
};

QTEST_GUILESS_MAIN(TestConflicts)
#include "test_conflicts.moc"
