// Two workstations on one central server: this one (a data module) and
// another (a connection of its own) change, delete and re-create the same
// account. Whatever the other did, this one's change lands on the row the
// operator saw or goes to the operator's question, never onto another row.
#include "data/data_module.h"
#include "fbtest.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

using data::ConflictResolver;
using data::Dataset;
using tftest::Module;

namespace {

// Account 4 is the largest number: deleting it hands its number to the next new row.
const QString kFixture =
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (3, 'Caixa', '100', 'Caixa da "
    "loja');"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NOMEBCO, NUMCONTA, TITULARCTA) values (4, 'Banco', 'Banco "
    "Alfa', '4521-0', 'Farmácia Alfa')";
const QString kNewRowUnderFour = "insert into CONTAS (CODIGOCTA, TIPOCONTA, NOMEBCO, NUMCONTA, TITULARCTA) "
                                 "values (4, 'Banco', 'Banco Nova', '7788-1', 'Drogaria Nova')";
const QString kAccounts = "select CODIGOCTA, NOMEBCO, TITULARCTA from CONTAS order by CODIGOCTA";

// Answers the questions in turn and notes what each was about.
class Scripted : public ConflictResolver {
  public:
    QList<Answer> answers;
    std::function<void()> whileFirstIsOpen; // what the other workstation does meanwhile
    QStringList asked;                      // "alterou", "excluiu" or "número reusado", in order
    QVector<data::Conflict> seen;
    Answer settle(const data::Conflict& c) override {
        asked << (c.numberReused ? "número reusado" : c.goneOnServer ? "excluiu" : "alterou");
        seen << c;
        if (asked.size() == 1 && whileFirstIsOpen) whileFirstIsOpen();
        return answers.isEmpty() ? Answer::Later : answers.takeFirst();
    }
};

} // namespace

class TestWorkstations : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int n = 0;

  private slots:
    void initTestCase() { TF_REQUIRE_SERVER(); }

    void theServerHoldsWhatTheOperatorChose_data() {
        QTest::addColumn<QString>("other"); // what the other workstation did after this one read the row
        QTest::addColumn<QString>("mine");  // what this workstation did
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("pending");

        const QStringList base{"3||Caixa da loja", "4|Banco Alfa|Farmácia Alfa"};
        const QStringList beta{"3||Caixa da loja", "4|Banco Alfa|Farmácia Beta"};
        const QStringList gamaBeta{"3||Caixa da loja", "4|Banco Gama|Farmácia Beta"};
        const QStringList onlyThree{"3||Caixa da loja"};
        const QStringList nova{"3||Caixa da loja", "4|Banco Nova|Drogaria Nova"};
        const QStringList novaAndFive{"3||Caixa da loja", "4|Banco Nova|Drogaria Nova",
                                      "5|Banco Alfa|Farmácia Beta"};
        const QStringList none;
        // update: the holder changed, answered "Manter a da outra estação"; delete: answered "Excluir mesmo
        // assim"; keep mine: the holder changed, answered "Manter a minha"; later: the holder changed,
        // answered "Decidir depois", then a later save answered "Manter a minha".
        struct Case {
            const char* other;
            const char* mine;
            QStringList server, asked;
            int pending;
        };
        const QList<Case> cases{
            {"nothing", "update", beta, none, 0},
            {"nothing", "delete", onlyThree, none, 0},
            {"nothing", "keep mine", beta, none, 0},
            {"nothing", "later", beta, none, 0},
            {"other column", "update", gamaBeta, none, 0},
            {"other column", "delete", onlyThree, {"alterou"}, 0},
            {"other column", "keep mine", gamaBeta, none, 0},
            {"other column", "later", gamaBeta, none, 0},
            {"same column", "update", {"3||Caixa da loja", "4|Banco Alfa|Farmácia Gama"}, {"alterou"}, 0},
            {"same column", "delete", onlyThree, {"alterou"}, 0},
            {"same column", "keep mine", beta, {"alterou"}, 0},
            {"same column", "later", beta, {"alterou", "alterou"}, 0},
            {"deleted", "update", onlyThree, {"excluiu"}, 0},
            {"deleted", "delete", onlyThree, none, 0},
            {"deleted", "keep mine", beta, {"excluiu"}, 0},
            {"deleted", "later", beta, {"excluiu", "excluiu"}, 0},
            {"number reused", "update", nova, {"número reusado"}, 0},
            {"number reused", "delete", nova, none, 0},
            {"number reused", "keep mine", novaAndFive, {"número reusado"}, 0},
            {"number reused", "later", novaAndFive, {"número reusado", "número reusado"}, 0},
            // The number is taken while the question about the deleted row is open, or while the change
            // waits.
            {"deleted, number reused during the question",
             "keep mine",
             novaAndFive,
             {"excluiu", "número reusado"},
             0},
            {"deleted, number reused before the later save",
             "later",
             novaAndFive,
             {"excluiu", "número reusado"},
             0},
            // A lock held longer than the wait: no question, nothing written, the change kept.
            {"lock", "update", base, none, 1},
            {"lock", "delete", base, none, 1},
            {"lock", "keep mine", base, none, 1},
            {"lock", "later", beta, none, 0}, // the later save, after the lock ended, goes through
        };
        for (const Case& c : cases)
            QTest::newRow(qPrintable(QString("%1 x %2").arg(c.other, c.mine)))
                << c.other << c.mine << c.server << c.asked << c.pending;
    }

    void theServerHoldsWhatTheOperatorChose() {
        QFETCH(QString, other);
        QFETCH(QString, mine);
        QFETCH(QStringList, server);
        QFETCH(QStringList, asked);
        QFETCH(int, pending);
        using A = ConflictResolver::Answer;
        const QString database =
            tftest::serverPrefix() + tftest::freshDatabase(dir.path(), QString("w%1.fdb").arg(++n));
        fb::Connection elsewhere(tftest::client(), tftest::params(database));
        tftest::runScript(elsewhere, kFixture);

        Module m(database);
        Scripted operatorAnswers;
        if (mine == "update") operatorAnswers.answers = {A::KeepTheirs};
        if (mine == "delete" || mine == "keep mine") operatorAnswers.answers = {A::KeepMine, A::KeepMine};
        if (mine == "later") operatorAnswers.answers = {A::Later, A::KeepMine};
        m.dm.setConflictResolver(&operatorAnswers);
        Dataset& contas = m.dm.accounts;
        contas.open();
        QVERIFY(contas.findKey({"4521-0"}));

        std::optional<fb::Transaction> held;
        if (other == "other column")
            tftest::runScript(elsewhere, "update CONTAS set NOMEBCO = 'Banco Gama' where CODIGOCTA = 4");
        else if (other == "same column")
            tftest::runScript(elsewhere,
                              "update CONTAS set TITULARCTA = 'Farmácia Gama' where CODIGOCTA = 4");
        else if (other.startsWith("deleted") || other == "number reused")
            tftest::runScript(elsewhere, "delete from CONTAS where CODIGOCTA = 4");
        if (other == "number reused") tftest::runScript(elsewhere, kNewRowUnderFour);
        if (other == "deleted, number reused during the question")
            operatorAnswers.whileFirstIsOpen = [&] { tftest::runScript(elsewhere, kNewRowUnderFour); };
        if (other == "lock") {
            held.emplace(elsewhere.begin());
            held->execute("update CONTAS set NOMEBCO = 'Banco Gama' where CODIGOCTA = 4");
        }

        QString told;
        const auto attempt = [&](const std::function<void()>& f) {
            try {
                f();
            } catch (const std::exception& e) {
                told += contas.failureText(e) + "\r";
            }
        };
        if (mine == "delete") {
            attempt([&] { contas.remove(); });
        } else {
            attempt([&] {
                contas.edit();
                contas.setText("TITULARCTA", "Farmácia Beta");
                contas.post();
            });
        }
        if (held) held->rollback();
        if (mine == "later") {
            if (other == "deleted, number reused before the later save")
                tftest::runScript(elsewhere, kNewRowUnderFour);
            attempt([&] { data::DataModule::save(contas); });
        }

        QCOMPARE(operatorAnswers.asked, asked);
        QCOMPARE(tftest::serverRows(database, kAccounts), server);
        QCOMPARE(contas.pendingCount(), pending);
        if (other == "lock")
            QVERIFY2(told.contains("A linha está presa por outra estação"), qPrintable(told));
        // The question about a reused number shows the row that now holds it, and what the operator typed.
        for (const data::Conflict& c : operatorAnswers.seen) {
            const int holder = c.columns.indexOf("TITULARCTA");
            QCOMPARE(c.read.value(holder), QString("Farmácia Alfa"));
            if (!c.deletion) QCOMPARE(c.mine.value(holder), QString("Farmácia Beta"));
            if (c.numberReused) {
                QCOMPARE(c.now.value(holder), QString("Drogaria Nova"));
                QCOMPARE(c.number, QString("4"));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestWorkstations)
#include "test_workstations.moc"
