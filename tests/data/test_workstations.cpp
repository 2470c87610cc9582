// Two workstations on one central server: this one (a data module) and
// another (a connection of its own) change, delete and re-create the same
// account. Whatever the other did, this one's change lands on the row the
// operator saw, or goes to the operator's question with the three versions,
// never onto another row and never twice.
#include "data/data_module.h"
#include "fbtest.h"
#include "platform/codec.h"
#include "platform/termination.h"
#include "row_tries.h"
#include "tcp_proxy.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

using data::ConflictResolver;
using data::Dataset;
using tftest::Module;
using A = ConflictResolver::Answer;

namespace {

// Account 4 is the largest number: deleting it hands its number to the next new row.
const QString kFixture =
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (3, 'Caixa', '100', 'Caixa da "
    "loja');"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NUMCONTA, DIGITOCONTA, "
    "TITULARCTA) "
    "values (4, 'Banco', 341, 'Banco Alfa', 1500, '4521-0', 3, 'Farmácia Alfa')";
const QString kAccounts = "select CODIGOCTA, NOMEBCO, TITULARCTA from CONTAS order by CODIGOCTA";

// What the other workstation does after this one read the accounts: at once
// (committed), or in a transaction that waits (`held`) for this one to send.
struct Other {
    enum Ends { NoneHeld, CommitsOnceTried, CommitsAfterTheSend, RollsBackAfterTheSend };
    QString now;  // committed before this one sends
    QString held; // run in a transaction left open while this one sends
    Ends ends;    // how the held transaction ends: once this one tried the row it holds, or after the send
};

const QHash<QString, Other>& others() {
    static const QHash<QString, Other> all{
        {"nothing", {"", "", Other::NoneHeld}},
        {"other column",
         {"update CONTAS set NOMEBCO = 'Banco Gama' where CODIGOCTA = 4", "", Other::NoneHeld}},
        {"same column",
         {"update CONTAS set TITULARCTA = 'Farmácia Gama' where CODIGOCTA = 4", "", Other::NoneHeld}},
        {"bank move",
         {"update CONTAS set NUMBCO = 237, NOMEBCO = 'Banco Delta', NUMAGENCIA = 12, NUMCONTA = '9911-3', "
          "DIGITOCONTA = 7, TITULARCTA = 'Farmácia Alfa Ltda' where CODIGOCTA = 4",
          "", Other::NoneHeld}},
        {"padded",
         {"update CONTAS set TITULARCTA = 'Farmácia Alfa   ' where CODIGOCTA = 4", "", Other::NoneHeld}},
        {"deleted", {"delete from CONTAS where CODIGOCTA = 4", "", Other::NoneHeld}},
        {"reused, same holder",
         {"delete from CONTAS where CODIGOCTA = 4;"
          "insert into CONTAS (CODIGOCTA, TIPOCONTA, NOMEBCO, NUMCONTA, TITULARCTA) values (4, 'Banco', "
          "'Banco Nova', '7788-1', 'Farmácia Alfa')",
          "", Other::NoneHeld}},
        {"committed during the wait",
         {"", "update CONTAS set NOMEBCO = 'Banco Beta' where CODIGOCTA = 4", Other::CommitsOnceTried}},
        {"deleted during the wait", {"", "delete from CONTAS where CODIGOCTA = 4", Other::CommitsOnceTried}},
        {"uncommitted insert",
         {"",
          "insert into CONTAS (CODIGOCTA, TIPOCONTA, NOMEBCO, TITULARCTA) values (5, 'Banco', 'Banco Outro', "
          "'Drogaria Outra')",
          Other::CommitsAfterTheSend}},
        {"lock",
         {"", "update CONTAS set NOMEBCO = 'Banco Gama' where CODIGOCTA = 4", Other::RollsBackAfterTheSend}},
    };
    return all;
}

// What this workstation does to account 4 (the current row): "update" its
// holder, "delete" it, or "insert" a new account.
void thisWorkstation(Dataset& contas, const QString& mine) {
    if (mine == "delete") {
        contas.remove();
        return;
    }
    if (mine == "insert")
        contas.insert(data::Dataset::Place::AtEnd);
    else
        contas.edit();
    contas.setText("TITULARCTA", mine == "insert" ? "Farmácia Nova" : "Farmácia Beta");
    contas.post();
}

// Answers the questions in turn and notes what each was about.
class Scripted : public ConflictResolver {
  public:
    QList<Answer> answers;
    QStringList asked; // "alterada", "excluída" or "duplicada", in order
    QVector<data::Conflict> seen;
    QStringList told;
    Answer settle(const data::Conflict& c) override {
        asked << (c.duplicate() ? "duplicada" : c.goneOnServer() ? "excluída" : "alterada");
        seen << c;
        return answers.isEmpty() ? Answer::Later : answers.takeFirst();
    }
    void inform(const QString& sentence) override { told << sentence; }
};

} // namespace

Q_DECLARE_METATYPE(ConflictResolver::Answer)

class TestWorkstations : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int n = 0;
    // SIGTERM blocked and read as the program does, so that a request only waits to be served.
    platform::TerminationRequests termination;

  private slots:
    void initTestCase() { TF_REQUIRE_SERVER(); }

    void theServerHoldsWhatTheOperatorChose_data() {
        QTest::addColumn<QString>("other"); // what the other workstation did (see others())
        QTest::addColumn<QString>("mine");  // update (the holder), delete, or insert (a new account)
        QTest::addColumn<ConflictResolver::Answer>("answer");
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("pending");

        const QString three = "3||Caixa da loja";
        const QString alfa = "4|Banco Alfa|Farmácia Alfa", beta = "4|Banco Alfa|Farmácia Beta";
        const QString betaAsNew = "5|Banco Alfa|Farmácia Beta";
        const QString nova = "4|Banco Nova|Farmácia Alfa";
        const QStringList none, changed{"alterada"}, gone{"excluída"};
        struct Case {
            const char* other;
            const char* mine;
            A answer;
            QStringList server, asked;
            int pending;
        };
        const QList<Case> cases{
            {"nothing", "update", A::Later, {three, beta}, none, 0},
            {"nothing", "delete", A::Later, {three}, none, 0},
            {"nothing", "insert", A::Later, {three, alfa, "5||Farmácia Nova"}, none, 0},
            // Any change elsewhere is asked about, whatever it touched; each answer does what it says.
            {"other column", "update", A::KeepTheirs, {three, "4|Banco Gama|Farmácia Alfa"}, changed, 0},
            {"other column", "update", A::KeepMine, {three, "4|Banco Gama|Farmácia Beta"}, changed, 0},
            {"other column",
             "update",
             A::StoreAsNew,
             {three, "4|Banco Gama|Farmácia Alfa", betaAsNew},
             changed,
             0},
            {"other column", "update", A::Later, {three, "4|Banco Gama|Farmácia Alfa"}, changed, 1},
            {"other column", "delete", A::KeepMine, {three}, changed, 0},
            {"other column", "delete", A::KeepTheirs, {three, "4|Banco Gama|Farmácia Alfa"}, changed, 0},
            {"same column", "update", A::KeepTheirs, {three, "4|Banco Alfa|Farmácia Gama"}, changed, 0},
            {"same column", "update", A::KeepMine, {three, beta}, changed, 0},
            {"bank move", "update", A::KeepTheirs, {three, "4|Banco Delta|Farmácia Alfa Ltda"}, changed, 0},
            {"bank move", "update", A::KeepMine, {three, "4|Banco Delta|Farmácia Beta"}, changed, 0},
            {"bank move",
             "update",
             A::StoreAsNew,
             {three, "4|Banco Delta|Farmácia Alfa Ltda", betaAsNew},
             changed,
             0},
            {"bank move", "delete", A::KeepTheirs, {three, "4|Banco Delta|Farmácia Alfa Ltda"}, changed, 0},
            // Trailing blanks are no change to the server: nothing to ask.
            {"padded", "update", A::Later, {three, beta}, none, 0},
            {"padded", "delete", A::Later, {three}, none, 0},
            {"deleted", "update", A::KeepTheirs, {three}, gone, 0},
            {"deleted", "update", A::KeepMine, {three, beta}, gone, 0},
            {"deleted", "update", A::StoreAsNew, {three, beta}, gone, 0},
            {"deleted", "delete", A::Later, {three}, none, 0},
            // Another account under the same number and holder: asked, never written over unasked.
            {"reused, same holder", "update", A::KeepTheirs, {three, nova}, changed, 0},
            {"reused, same holder", "update", A::StoreAsNew, {three, nova, betaAsNew}, changed, 0},
            {"reused, same holder", "update", A::Later, {three, nova}, changed, 1},
            {"reused, same holder", "delete", A::KeepTheirs, {three, nova}, changed, 0},
            {"committed during the wait",
             "update",
             A::KeepTheirs,
             {three, "4|Banco Beta|Farmácia Alfa"},
             changed,
             0},
            {"committed during the wait",
             "update",
             A::KeepMine,
             {three, "4|Banco Beta|Farmácia Beta"},
             changed,
             0},
            {"committed during the wait", "delete", A::KeepMine, {three}, changed, 0},
            {"deleted during the wait", "update", A::KeepTheirs, {three}, gone, 0},
            {"deleted during the wait", "update", A::KeepMine, {three, beta}, gone, 0},
            {"deleted during the wait", "delete", A::Later, {three}, none, 0},
            // A number held by an insert not yet committed: the next one, once.
            {"uncommitted insert",
             "insert",
             A::Later,
             {three, alfa, "5|Banco Outro|Drogaria Outra", "6||Farmácia Nova"},
             none,
             0},
            // A lock held longer than the wait: no question, nothing written, the change kept.
            {"lock", "update", A::KeepMine, {three, alfa}, none, 1},
            {"lock", "delete", A::KeepMine, {three, alfa}, none, 1},
        };
        const QHash<A, QString> answerName{{A::KeepMine, "keep mine"},
                                           {A::StoreAsNew, "new number"},
                                           {A::KeepTheirs, "keep theirs"},
                                           {A::Later, "later"}};
        for (const Case& c : cases)
            QTest::newRow(qPrintable(QString("%1 x %2, %3").arg(c.other, c.mine, answerName[c.answer])))
                << c.other << c.mine << c.answer << c.server << c.asked << c.pending;
    }

    void theServerHoldsWhatTheOperatorChose() {
        QFETCH(QString, other);
        QFETCH(QString, mine);
        QFETCH(ConflictResolver::Answer, answer);
        QFETCH(QStringList, server);
        QFETCH(QStringList, asked);
        QFETCH(int, pending);
        const tftest::Watchdog watchdog(60, QTest::currentDataTag());
        const QString database =
            tftest::serverPrefix() + tftest::freshDatabase(dir.path(), QString("w%1.fdb").arg(++n));
        fb::Connection elsewhere(tftest::client(), tftest::params(database));
        tftest::runScript(elsewhere, kFixture);
        tftest::RowTries tries(database, "CONTAS");

        Module m(database);
        Scripted operatorAnswers;
        operatorAnswers.answers = {answer};
        m.dm.setConflictResolver(&operatorAnswers);
        Dataset& contas = m.dm.accounts;
        contas.open();
        QVERIFY(contas.findKey({"4521-0"}));

        const Other& o = others()[other];
        if (!o.now.isEmpty()) tftest::runScript(elsewhere, o.now);
        std::shared_ptr<fb::Transaction> held;
        std::thread release;
        if (!o.held.isEmpty()) {
            held = std::make_shared<fb::Transaction>(elsewhere.begin());
            held->execute(o.held.toStdString());
            if (o.ends == Other::CommitsOnceTried) release = tftest::commitOnceTried(tries, held);
        }

        QString told;
        QElapsedTimer sending;
        sending.start();
        try {
            thisWorkstation(contas, mine);
        } catch (const std::exception& e) {
            told = data::failureText(contas, e);
        }
        const qint64 sent = sending.elapsed();
        if (release.joinable()) release.join();
        if (held && held->active()) {
            if (o.ends == Other::CommitsAfterTheSend)
                held->commit();
            else
                held->rollback();
        }

        QCOMPARE(operatorAnswers.asked, asked);
        QCOMPARE(tftest::serverRows(database, kAccounts), server);
        QCOMPARE(int(contas.pending().size()), pending);
        QCOMPARE(told.isEmpty(), pending == 0);
        if (other == "lock")
            QVERIFY2(told.contains("A linha está presa por outra estação"), qPrintable(told));
        // A number held by an insert not yet committed is passed over at once, never waited for.
        if (other == "uncommitted insert")
            QVERIFY2(sent < data::Database::kLockTimeoutSeconds * 1000, qPrintable(QString::number(sent)));
        for (const data::Conflict& c : operatorAnswers.seen) {
            const int holder = c.columns.indexOf("TITULARCTA");
            QCOMPARE(c.number, QString("4"));
            QCOMPARE(c.read.value(holder), QString("Farmácia Alfa"));
            if (!c.deletion()) QCOMPARE(c.mine.value(holder), QString("Farmácia Beta"));
            QCOMPARE(c.canStoreAsNew, !c.deletion());
            // Every column that differs between the versions is marked; no other.
            for (int i = 0; i < c.columns.size(); ++i) {
                QStringList versions{c.read[i]};
                if (!c.deletion()) versions << c.mine[i];
                if (!c.goneOnServer()) versions << c.now[i];
                versions.removeDuplicates();
                QCOMPARE(c.differs[i], versions.size() > 1);
            }
        }
    }

    // After a save the current row is the row just saved, found by its key as
    // stored, though the order put it elsewhere and the send gave it another number.
    void theSavedRowStaysCurrent() {
        const QString database = tftest::serverPrefix() + tftest::freshDatabase(dir.path(), "current.fdb");
        fb::Connection elsewhere(tftest::client(), tftest::params(database));
        tftest::runScript(elsewhere, kFixture);
        Module m(database);
        Dataset& contas = m.dm.accounts;
        contas.open();
        contas.insert(data::Dataset::Place::AtEnd); // numbered 5 from the largest number read
        tftest::runScript(elsewhere, "insert into CONTAS (CODIGOCTA, NUMCONTA) values (5, '9999')");
        contas.setText("NUMCONTA", "0001-9");
        contas.setText("TITULARCTA", "Farmácia Nova");
        contas.post();
        QCOMPARE(contas.value("CODIGOCTA").toInt(), 6);
        QCOMPARE(data::displayText(contas, "TITULARCTA"), QString("Farmácia Nova"));
        QCOMPARE(contas.currentRow(), 0); // ordered by account number: first
    }

    // Two workstations entering a balance for the same account and date: the
    // second is asked before a second balance is stored.
    void aSecondBalanceForTheSameDayIsAsked_data() {
        QTest::addColumn<ConflictResolver::Answer>("answer");
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<int>("pending");
        QTest::newRow("keep mine") << A::KeepMine << QStringList{"1|4|2026-12-01|150000"} << 0;
        QTest::newRow("new number") << A::StoreAsNew
                                    << QStringList{"1|4|2026-12-01|90000", "2|4|2026-12-01|150000"} << 0;
        QTest::newRow("keep theirs") << A::KeepTheirs << QStringList{"1|4|2026-12-01|90000"} << 0;
        QTest::newRow("later") << A::Later << QStringList{"1|4|2026-12-01|90000"} << 1;
        // The other workstation's balance not yet committed when this one sends: this one waits its turn.
        QTest::newRow("at the same moment, keep theirs")
            << A::KeepTheirs << QStringList{"1|4|2026-12-01|90000"} << 0;
    }
    void aSecondBalanceForTheSameDayIsAsked() {
        QFETCH(ConflictResolver::Answer, answer);
        QFETCH(QStringList, server);
        QFETCH(int, pending);
        const QString database =
            tftest::serverPrefix() + tftest::freshDatabase(dir.path(), QString("saldo%1.fdb").arg(++n));
        fb::Connection elsewhere(tftest::client(), tftest::params(database));
        tftest::runScript(elsewhere, kFixture);
        Module m(database);
        Scripted operatorAnswers;
        operatorAnswers.answers = {answer};
        m.dm.setConflictResolver(&operatorAnswers);
        m.dm.accounts.open();
        QVERIFY(m.dm.accounts.findKey({"4521-0"}));
        Dataset& saldos = m.dm.balances;
        saldos.open();
        saldos.insert(data::Dataset::Place::AtEnd); // numbered 1, for account 4
        const std::string theirs = "insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values "
                                   "(1, '4', '2026-12-01', 900.00)";
        std::thread release;
        if (QString(QTest::currentDataTag()).startsWith("at the same moment")) {
            // As another copy of this program sends it: the account locked, the balance added, the
            // commit once this workstation is trying to lock the account too (the server shows its
            // lock statement prepared: it is tried right after).
            auto held = std::make_shared<fb::Transaction>(elsewhere.begin());
            held->query(data::sql::LockAccountForBalance.toStdString(), {fb::Value::bytes("4")});
            held->execute(theirs);
            const int64_t holder =
                elsewhere.query("select current_connection from RDB$DATABASE").rows.at(0).at(0).number;
            release = std::thread([held, database, holder] {
                fb::Connection watch(tftest::client(), tftest::params(database));
                const std::string trying =
                    "select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID not in (?, "
                    "current_connection) and MON$SQL_TEXT containing 'with lock'";
                for (QDeadlineTimer until(30000); !until.hasExpired(); QThread::msleep(10))
                    if (watch.query(trying, {fb::Value::integer(holder)}).rows.at(0).at(0).number > 0) break;
                held->commit();
            });
        } else {
            elsewhere.execute(theirs);
        }
        saldos.setText("DATA", "01/12/26");
        saldos.setText("SALDOINICIAL", "1500,00");
        const QString error = tftest::errorOf([&] { saldos.post(); });
        if (release.joinable()) release.join();
        QVERIFY2(operatorAnswers.asked == QStringList{"duplicada"},
                 qPrintable(error + tftest::refusedChanges(saldos).join("|")));
        const data::Conflict& c = operatorAnswers.seen[0];
        QVERIFY(c.reason.startsWith("Já existe um saldo para esta conta nesta data."));
        QCOMPARE(c.now.value(c.columns.indexOf("SALDOINICIAL")), QString("900,00"));
        QCOMPARE(c.mine.value(c.columns.indexOf("SALDOINICIAL")), QString("1500,00"));
        QCOMPARE(tftest::serverRows(database, "select CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL from SALDOS "
                                              "order by CODIGOSALDO"),
                 server);
        QCOMPARE(int(saldos.pending().size()), pending);
        QCOMPARE(error.isEmpty(), pending == 0);
    }

    // Another workstation made the same change: when every column this operator changed holds on
    // the server exactly what they typed, the change counts as stored and nobody is asked, with or
    // without someone to ask. A column they did not touch may differ; one of theirs that differs in
    // the least (a blank, a capital, an empty text for no value) is asked about.
    void theSameChangeMadeElsewhereIsNotAsked_data() {
        QTest::addColumn<QStringList>("typed"); // "COLUMN=text" each, as the operator types them
        QTest::addColumn<QString>("other");     // the other workstation's statement on account 4
        QTest::addColumn<bool>("resolver");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("server"); // account 4 afterwards: NOMEBCO|TITULARCTA
        const QStringList beta{"TITULARCTA=Farmácia Beta"};
        const QString set = "update CONTAS set %1 where CODIGOCTA = 4";
        QTest::newRow("the same change")
            << beta << set.arg("TITULARCTA = 'Farmácia Beta'") << true << false << "Banco Alfa|Farmácia Beta";
        QTest::newRow("the same change, nobody to ask") << beta << set.arg("TITULARCTA = 'Farmácia Beta'")
                                                        << false << false << "Banco Alfa|Farmácia Beta";
        QTest::newRow("the same change, and a column not touched here")
            << beta << set.arg("TITULARCTA = 'Farmácia Beta', NOMEBCO = 'Banco Beta'") << true << false
            << "Banco Beta|Farmácia Beta";
        QTest::newRow("no value typed, no value there")
            << QStringList{"NOMEBCO="} << set.arg("NOMEBCO = null") << true << false << "|Farmácia Alfa";
        QTest::newRow("one of two columns differs")
            << QStringList{"TITULARCTA=Farmácia Beta", "NOMEBCO=Banco Gama"}
            << set.arg("TITULARCTA = 'Farmácia Beta', NOMEBCO = 'Banco Beta'") << true << true
            << "Banco Beta|Farmácia Beta";
        QTest::newRow("a blank more") << beta << set.arg("TITULARCTA = 'Farmácia Beta '") << true << true
                                      << "Banco Alfa|Farmácia Beta ";
        QTest::newRow("capitals") << beta << set.arg("TITULARCTA = 'FARMÁCIA BETA'") << true << true
                                  << "Banco Alfa|FARMÁCIA BETA";
        QTest::newRow("an accent less")
            << beta << set.arg("TITULARCTA = 'Farmacia Beta'") << true << true << "Banco Alfa|Farmacia Beta";
        QTest::newRow("no value typed, an empty text there")
            << QStringList{"NOMEBCO="} << set.arg("NOMEBCO = ''") << true << true << "|Farmácia Alfa";
        QTest::newRow("one differs, nobody to ask")
            << beta << set.arg("TITULARCTA = 'Farmácia Gama'") << false << true << "Banco Alfa|Farmácia Gama";
    }
    void theSameChangeMadeElsewhereIsNotAsked() {
        QFETCH(QStringList, typed);
        QFETCH(QString, other);
        QFETCH(bool, resolver);
        QFETCH(bool, asked);
        QFETCH(QString, server);
        const tftest::Watchdog watchdog(60, QTest::currentDataTag());
        const QString database =
            tftest::serverPrefix() + tftest::freshDatabase(dir.path(), QString("same%1.fdb").arg(++n));
        fb::Connection elsewhere(tftest::client(), tftest::params(database));
        tftest::runScript(elsewhere, kFixture);
        Module m(database);
        Scripted operatorAnswers; // answers "later"
        if (resolver) m.dm.setConflictResolver(&operatorAnswers);
        Dataset& contas = m.dm.accounts;
        contas.open();
        QVERIFY(contas.findKey({"4521-0"}));
        tftest::runScript(elsewhere, other);
        contas.edit();
        for (const QString& t : typed)
            contas.setText(t.section('=', 0, 0), t.section('=', 1));
        const QString error = tftest::errorOf([&] { contas.post(); });

        QCOMPARE(operatorAnswers.seen.size(), resolver && asked ? 1 : 0);
        QCOMPARE(int(contas.pending().size()), asked ? 1 : 0);
        QCOMPARE(error.isEmpty(), !asked);
        QCOMPARE(tftest::serverRows(database, "select NOMEBCO, TITULARCTA from CONTAS where CODIGOCTA = 4"),
                 QStringList{server});
        if (asked) return;
        // The bytes typed, once; the window shows the server's row.
        const fb::Row row =
            elsewhere.query("select TITULARCTA, NOMEBCO from CONTAS where CODIGOCTA = 4").rows.at(0);
        QCOMPARE(QByteArray::fromStdString(row[0].text),
                 QByteArray::fromStdString(platform::toCp1252(server.section('|', 1)).value()));
        QVERIFY(contas.findKey({"4521-0"}));
        QCOMPARE(contas.value("NOMEBCO").toString(), server.section('|', 0, 0));
        QCOMPARE(contas.value("NOMEBCO").isNull(), row[1].isNull());
    }

    // A balance another workstation added for the same account and day, with the amount this
    // operator typed, is the same row: stored once, under the other's number, nobody asked.
    void theSameBalanceAddedElsewhereIsNotAsked_data() {
        QTest::addColumn<QString>("theirs"); // their amount
        QTest::addColumn<bool>("asked");
        QTest::newRow("the same amount") << "1500.00" << false;
        QTest::newRow("another amount") << "1500.01" << true;
    }
    void theSameBalanceAddedElsewhereIsNotAsked() {
        QFETCH(QString, theirs);
        QFETCH(bool, asked);
        const QString database =
            tftest::serverPrefix() + tftest::freshDatabase(dir.path(), QString("saldo%1.fdb").arg(++n));
        fb::Connection elsewhere(tftest::client(), tftest::params(database));
        tftest::runScript(elsewhere, kFixture);
        Module m(database);
        Scripted operatorAnswers;
        m.dm.setConflictResolver(&operatorAnswers);
        m.dm.accounts.open();
        QVERIFY(m.dm.accounts.findKey({"4521-0"}));
        Dataset& saldos = m.dm.balances;
        saldos.open();
        saldos.insert(data::Dataset::Place::AtEnd); // numbered 1, for account 4
        elsewhere.execute(QString("insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values "
                                  "(7, '4', '2026-12-01', %1)")
                              .arg(theirs)
                              .toStdString());
        saldos.setText("DATA", "01/12/26");
        saldos.setText("SALDOINICIAL", "1500,00");
        tftest::errorOf([&] { saldos.post(); });
        QCOMPARE(operatorAnswers.asked, asked ? QStringList{"duplicada"} : QStringList{});
        QCOMPARE(int(saldos.pending().size()), asked ? 1 : 0);
        QCOMPARE(tftest::serverRows(database, "select CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL from SALDOS"),
                 QStringList{"7|4|2026-12-01|" + QString(theirs).remove('.')});
        if (!asked) QCOMPARE(saldos.value("CODIGOSALDO").toInt(), 7);
    }

    // Rows held by another workstation are waited for within one deadline
    // for the whole save, not one wait after another; what was not sent in
    // time stays pending and says why. A request to end the program stops the
    // send the same way, between two statements.
    void oneSaveHasOneDeadline_data() {
        QTest::addColumn<bool>("terminating");
        QTest::newRow("deadline") << false;
        QTest::newRow("termination requested") << true;
    }
    void oneSaveHasOneDeadline() {
        QFETCH(bool, terminating);
        const tftest::Watchdog watchdog(60, QTest::currentDataTag());
        const QString database =
            tftest::serverPrefix() + tftest::freshDatabase(dir.path(), QString("held%1.fdb").arg(++n));
        fb::Connection elsewhere(tftest::client(), tftest::params(database));
        tftest::runScript(elsewhere, kFixture + ";insert into CONTAS (CODIGOCTA, NUMCONTA, TITULARCTA) "
                                                "values (2, '050', 'Cofre')");
        Module m(database);
        Scripted operatorAnswers;
        m.dm.setConflictResolver(&operatorAnswers);
        Dataset& contas = m.dm.accounts;
        contas.open();
        fb::Transaction held = elsewhere.begin();
        held.execute("update CONTAS set NOMEBCO = 'Banco Gama'");
        // Three changes of held rows, each posted (and refused) in turn; the third post sends all three.
        QStringList told;
        for (const char* account : {"050", "100", "4521-0"}) {
            QVERIFY(contas.findKey({account}));
            contas.edit();
            contas.setText("TITULARCTA", QString("Nova ") + account);
            if (terminating && QString(account) == "4521-0") ::kill(::getpid(), SIGTERM);
            told << tftest::errorOf([&] { contas.post(); });
        }
        held.rollback();
        if (terminating) {
            // The request stays for the window's event loop to serve; this test takes it.
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGTERM);
            const timespec none{0, 0};
            QCOMPARE(sigtimedwait(&set, nullptr, &none), SIGTERM);
        }
        QCOMPARE(int(contas.pending().size()), 3);
        QCOMPARE(operatorAnswers.asked, QStringList());
        const QStringList refused = tftest::refusedChanges(contas);
        QCOMPARE(refused.size(), 3);
        QVERIFY2(refused[0].contains("A linha está presa por outra estação"), qPrintable(refused[0]));
        QVERIFY2(refused[2].contains(terminating ? "Não enviada: o programa está sendo encerrado."
                                                 : "Não enviada: a gravação passou do tempo"),
                 qPrintable(refused[2]));
        QCOMPARE(tftest::serverRows(database, "select TITULARCTA from CONTAS order by CODIGOCTA"),
                 (QStringList{"Cofre", "Caixa da loja", "Farmácia Alfa"}));
    }

    // A new account the server refused stays pending; a balance typed for it
    // waits for it, and follows it when the account is stored under another
    // number, taken meanwhile by another workstation.
    void aBalanceFollowsItsPendingAccount() {
        const QString path = tftest::freshDatabase(dir.path(), "follow.fdb");
        const QString database = tftest::serverPrefix() + path;
        fb::Connection elsewhere(tftest::client(), tftest::params(database));
        // New accounts are refused while FP holds the row 'RECUSAR' (data, so that lifting it needs no DDL).
        tftest::runScript(elsewhere, kFixture + ";create exception RECUSADA 'recusada';"
                                                "insert into FP (FORMAPAGTO, ORDEM) values ('RECUSAR', 99)");
        // A statement of its own: the trigger's body holds a semicolon.
        elsewhere.execute(
            "create trigger RECUSA for CONTAS before insert as begin if (exists(select 1 from FP "
            "where FORMAPAGTO = 'RECUSAR')) then exception RECUSADA; end");
        Module m(database);
        Dataset& contas = m.dm.accounts;
        Dataset& saldos = m.dm.balances;
        contas.open();
        saldos.open();
        contas.insert(data::Dataset::Place::AtEnd); // numbered 5
        contas.setText("TITULARCTA", "Farmácia Nova");
        QVERIFY(!tftest::errorOf([&] { contas.post(); }).isEmpty());
        QCOMPARE(int(contas.pending().size()), 1);
        QCOMPARE(contas.value("CODIGOCTA").toInt(), 5);
        saldos.insert(data::Dataset::Place::AtEnd); // for account 5, still pending
        QCOMPARE(saldos.value("CODCONTA").toString(), QString("5"));
        saldos.setText("DATA", "01/12/26");
        saldos.setText("SALDOINICIAL", "250,00");
        const QString waiting = tftest::errorOf([&] { saldos.post(); });
        QCOMPARE(int(saldos.pending().size()), 1);
        QVERIFY2(tftest::refusedChanges(saldos).join("").contains("O saldo espera a sua conta"),
                 qPrintable(waiting));

        tftest::runScript(elsewhere, "delete from FP;"
                                     "insert into CONTAS (CODIGOCTA, NUMCONTA, TITULARCTA) values (5, '7', "
                                     "'Drogaria Outra')");
        QString afterward = tftest::unsavedAfterSave(contas);
        afterward += tftest::unsavedAfterSave(saldos);
        QVERIFY2(afterward.isEmpty(), qPrintable(afterward + tftest::refusedChanges(contas).join("|") +
                                                 tftest::refusedChanges(saldos).join("|")));
        QCOMPARE(tftest::serverRows(database, "select CODIGOCTA, TITULARCTA from CONTAS where CODIGOCTA > 4 "
                                              "order by CODIGOCTA"),
                 (QStringList{"5|Drogaria Outra", "6|Farmácia Nova"}));
        QCOMPARE(tftest::serverRows(database, "select CODCONTA, SALDOINICIAL from SALDOS"),
                 QStringList{"6|25000"});
        QCOMPARE(int(saldos.pending().size()), 0);
    }

    // The connection drops after the server committed, before its answer
    // arrives. What the server holds as sent counts as stored, and the
    // operator is told so; nothing is sent a second time, no question is
    // asked about a change that no other workstation made.
    void aCommitWhoseAnswerWasLostIsReadBack_data() {
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("watch"); // a row that shows the commit on the server
        QTest::addColumn<QStringList>("server");
        QTest::newRow("insert") << "insert"
                                << "select count(*) from CONTAS where TITULARCTA = 'Farmácia Nova'"
                                << QStringList{"3||Caixa da loja", "4|Banco Alfa|Farmácia Alfa",
                                               "5||Farmácia Nova"};
        QTest::newRow("update") << "update"
                                << "select count(*) from CONTAS where TITULARCTA = 'Farmácia Beta'"
                                << QStringList{"3||Caixa da loja", "4|Banco Alfa|Farmácia Beta"};
        QTest::newRow("delete") << "delete"
                                << "select 1 - count(*) from CONTAS where CODIGOCTA = 4"
                                << QStringList{"3||Caixa da loja"};
    }
    void aCommitWhoseAnswerWasLostIsReadBack() {
        QFETCH(QString, mine);
        QFETCH(QString, watch);
        QFETCH(QStringList, server);
        const tftest::Watchdog watchdog(90, QTest::currentDataTag());
        const QString path = tftest::freshDatabase(dir.path(), QString("lost%1.fdb").arg(++n));
        const QString direct = tftest::serverPrefix() + path;
        fb::Connection elsewhere(tftest::client(), tftest::params(direct));
        tftest::runScript(elsewhere, kFixture);
        tftest::TcpProxy proxy(tftest::serverPort());
        Module m(proxy.prefix() + path);
        Scripted operatorAnswers;
        m.dm.setConflictResolver(&operatorAnswers);
        Dataset& contas = m.dm.accounts;
        contas.open();
        QVERIFY(contas.findKey({"4521-0"}));

        // Every packet takes a while; the moment the server shows the commit, while its answer is
        // still on the way, the link is reset.
        proxy.setDelay(std::chrono::milliseconds(300));
        std::atomic<bool> cut{false};
        std::thread watcher([&] {
            const std::string sql = platform::toCp1252(watch).value();
            for (int i = 0; i < 3000 && !cut; ++i) {
                if (elsewhere.query(sql).rows.at(0).at(0).number == 1) {
                    cut = proxy.resetLinks();
                    proxy.setDelay(std::chrono::milliseconds(0));
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        tftest::errorOf([&] { thisWorkstation(contas, mine); });
        watcher.join();
        QVERIFY(cut);
        // Whatever the first save could settle, the next one settles the rest: read back, never resent.
        const QString later = tftest::unsavedAfterSave(contas);
        QVERIFY2(later.isEmpty(), qPrintable(later));
        QCOMPARE(tftest::serverRows(direct, kAccounts), server);
        QCOMPARE(int(contas.pending().size()), 0);
        QCOMPARE(operatorAnswers.asked, QStringList());
        QVERIFY2(operatorAnswers.told.join("|").contains("Já estava gravada"),
                 qPrintable(operatorAnswers.told.join("|")));
    }
};

QTEST_GUILESS_MAIN(TestWorkstations)
#include "test_workstations.moc"
