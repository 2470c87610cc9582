// The statements of one change on their own, on a table of three columns
// (a number, a text, an amount): a change lands only on the row as it was
// read, a new row moves to the next free number, a row another transaction
// holds is tried again after growing pauses within the lock wait and then
// told apart from a row changed elsewhere, and a row read back tells whether
// a lost commit stored it.
#include "data/row_sender.h"
#include "item_table.h"
#include "row_tries.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using data::Change;
using data::ChangeState;
using data::HeldRow;
using data::RowSender;

namespace {

// Row 2's text is empty (null), row 5's holds '': two values to the server.
const char* kRows = "insert into ITENS values (1, 'caixa', 12.50);\n"
                    "insert into ITENS values (2, null, null);\n"
                    "insert into ITENS values (5, '', null);\n"
                    "insert into ITENS values (7, 'cofre  ', 0.01);\n";
const QStringList kUntouched{"1|caixa|1250", "2||", "5||", "7|cofre  |1"};

QVector<QVariant> row(int n, const QVariant& nome, const QVariant& valor) {
    return {n, nome, valor};
}

struct Fixture : tftest::ItemTable {
    data::TableShape table = shape();
    data::SaveRules rules;
    RowSender sender{db, table, rules};

    explicit Fixture(const QString& dir) : ItemTable(dir, kRows) {}
    // Sends `c` in a transaction of its own and commits: empty, or the refusal's text.
    QString send(Change& c) {
        fb::Transaction tra = sender.begin();
        try {
            sender.send(tra, c);
        } catch (const std::exception& e) {
            sender.noteRefusal(c, e);
            return data::errorText(e);
        }
        tra.commit();
        return {};
    }
};

Change change(Change::Kind kind, QVector<QVariant> before, QVector<QVariant> after) {
    return Change{kind, 1, std::move(before), std::move(after), {}};
}

} // namespace

class TestRowSender : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

  private slots:
    // An update or a deletion lands only where the row is still as it was read
    // (blanks after a text and empty columns compare as the server compares);
    // otherwise nothing is touched and the change is a conflict.
    void aChangeLandsOnlyOnTheRowAsRead_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariantList>("read");
        QTest::addColumn<QVariantList>("typed");
        QTest::addColumn<QStringList>("after");
        const QStringList& untouched = kUntouched;
        QTest::newRow("update of the row as read")
            << int(Change::Update) << QVariantList{1, "caixa", qint64(1250)}
            << QVariantList{1, "banco", qint64(1250)}
            << QStringList{"1|banco|1250", "2||", "5||", "7|cofre  |1"};
        QTest::newRow("update of a row of empty columns")
            << int(Change::Update) << QVariantList{2, QVariant(), QVariant()}
            << QVariantList{2, "x", QVariant()} << QStringList{"1|caixa|1250", "2|x|", "5||", "7|cofre  |1"};
        QTest::newRow("update of a text read as ''")
            << int(Change::Update) << QVariantList{5, "", QVariant()} << QVariantList{5, "x", QVariant()}
            << QStringList{"1|caixa|1250", "2||", "5|x|", "7|cofre  |1"};
        QTest::newRow("update of a text read without its blanks")
            << int(Change::Update) << QVariantList{7, "cofre", qint64(1)}
            << QVariantList{7, "cofre", qint64(2)}
            << QStringList{"1|caixa|1250", "2||", "5||", "7|cofre  |2"};
        QTest::newRow("update of a row changed elsewhere")
            << int(Change::Update) << QVariantList{1, "caixa", qint64(1200)}
            << QVariantList{1, "banco", qint64(1200)} << untouched;
        QTest::newRow("update of an empty column filled elsewhere")
            << int(Change::Update) << QVariantList{1, QVariant(), qint64(1250)}
            << QVariantList{1, "banco", qint64(1250)} << untouched;
        // An empty text and '' are two values to the server: a change of either never lands on the other.
        QTest::newRow("update of an empty text that is '' on the server")
            << int(Change::Update) << QVariantList{5, QVariant(), QVariant()}
            << QVariantList{5, "x", QVariant()} << untouched;
        QTest::newRow("update of a text read as '' that is empty on the server")
            << int(Change::Update) << QVariantList{2, "", QVariant()} << QVariantList{2, "x", QVariant()}
            << untouched;
        QTest::newRow("deletion of the row as read")
            << int(Change::Delete) << QVariantList{2, QVariant(), QVariant()} << QVariantList{}
            << QStringList{"1|caixa|1250", "5||", "7|cofre  |1"};
        QTest::newRow("deletion of a row changed elsewhere")
            << int(Change::Delete) << QVariantList{7, "cofre", qint64(100)} << QVariantList{} << untouched;
        QTest::newRow("deletion of a row read empty that holds ''")
            << int(Change::Delete) << QVariantList{5, QVariant(), QVariant()} << QVariantList{} << untouched;
        QTest::newRow("deletion of a row gone")
            << int(Change::Delete) << QVariantList{3, "x", QVariant()} << QVariantList{} << untouched;
    }
    void aChangeLandsOnlyOnTheRowAsRead() {
        QFETCH(int, kind);
        QFETCH(QVariantList, read);
        QFETCH(QVariantList, typed);
        QFETCH(QStringList, after);
        Fixture f(dir.path());
        Change c = change(Change::Kind(kind), QVector<QVariant>(read.begin(), read.end()),
                          QVector<QVariant>(typed.begin(), typed.end()));
        const QString refused = f.send(c);
        QCOMPARE(f.rows(), after);
        const bool landed = after != kUntouched;
        QCOMPARE(refused.isEmpty(), landed);
        if (!landed) {
            QVERIFY2(refused.contains("outra estação alterou ou excluiu esta linha"), qPrintable(refused));
            QCOMPARE(c.state, ChangeState::Conflict);
            QCOMPARE(c.held, HeldRow::No);
        }
    }

    // A new row whose number another workstation took moves to the largest
    // number plus one, and says so once; a row stored again after a deletion
    // keeps its number or fails.
    void aNewRowMovesToTheNextFreeNumber() {
        Fixture f(dir.path());
        f.rules.renumbering = {"N", "select max(N) from ITENS"};
        Change fresh = change(Change::Insert, {}, row(2, "novo", qint64(5)));
        QCOMPARE(f.send(fresh), QString());
        QCOMPARE((QVariantList{fresh.renumberedFrom, fresh.newValues[0]}), (QVariantList{2, 8}));
        QCOMPARE(f.rows().last(), QString("8|novo|5"));

        Change again = change(Change::Update, row(1, "caixa", qint64(1250)), row(1, "caixa", qint64(1250)));
        const QString taken = "o número 1 já é de outra linha";
        QVERIFY(!f.sender.carryOut(again, {data::AnswerPlan::Send::InsertOwnNumber, {}, taken}));
        QCOMPARE(again.reason("ITENS"), taken);
        QCOMPARE(again.state, ChangeState::Conflict);
        QVERIFY(!again.renumberedFrom.isValid());
        QVERIFY(f.sender.carryOut(again, {data::AnswerPlan::Send::InsertNextFree, {}, {}}));
        QCOMPARE((QVariantList{again.renumberedFrom, again.newValues[0]}), (QVariantList{1, 9}));
        QCOMPARE(f.rows().last(), QString("9|caixa|1250"));
    }

    // A new row whose next free number another workstation holds in an insert
    // not yet committed (the largest number on the server does not show it):
    // the number after it, never the held one again.
    void aNewRowMovesPastANumberHeldByAnUncommittedInsert() {
        Fixture f(dir.path());
        f.rules.renumbering = {"N", "select max(N) from ITENS"};
        fb::Connection other(tftest::client(), tftest::params(f.path));
        fb::Transaction holder = other.begin(false);
        holder.execute("insert into ITENS values (8, 'alheia', 1.00)");
        Change fresh = change(Change::Insert, {}, row(2, "novo", qint64(5)));
        QCOMPARE(f.send(fresh), QString());
        QCOMPARE((QVariantList{fresh.renumberedFrom, fresh.newValues[0]}),
                 (QVariantList{2, 9})); // past the held 8
        holder.commit();
        QCOMPARE(f.rows(), kUntouched + QStringList({"8|alheia|100", "9|novo|5"}));
    }

    // A row another transaction holds: the send tries again within the lock
    // wait, after a pause that grows each time, then gives up; still held as
    // read, the change waits (no conflict), while a row the other transaction
    // changed and committed is a conflict.
    void aHeldRowIsWaitedForAndToldApartFromAChangedOne_data() {
        QTest::addColumn<bool>("otherCommits");
        QTest::newRow("still held") << false;
        QTest::newRow("changed and committed meanwhile") << true;
    }
    void aHeldRowIsWaitedForAndToldApartFromAChangedOne() {
        QFETCH(bool, otherCommits);
        const tftest::Watchdog watchdog(30, QTest::currentDataTag());
        Fixture f(dir.path());
        f.db.setLockTimeout(1);
        tftest::RowTries tries(f.path, "ITENS");
        fb::Connection other(tftest::client(), tftest::params(f.path));
        fb::Transaction holder = other.begin(false);
        holder.execute("update ITENS set NOME = 'outro' where N = 1");
        tries.clear();
        Change c = change(Change::Update, row(1, "caixa", qint64(1250)), row(1, "banco", qint64(1250)));
        QElapsedTimer took;
        took.start();
        QVERIFY(!f.send(c).isEmpty());
        QVERIFY2(took.elapsed() >= 900 && took.elapsed() < 4000, qPrintable(QString::number(took.elapsed())));
        // Tried again, never hammering the server: each pause but the last (cut short by the lock wait's
        // end) at least 25 ms, twice the one before, up to 200 ms.
        const QList<qint64> at = tries.moments();
        QStringList gaps;
        for (int i = 1; i < at.size(); ++i)
            gaps << QString::number(at[i] - at[i - 1]);
        const QString seen = QString("%1 tries, gaps (ms): %2").arg(at.size()).arg(gaps.join(' '));
        QVERIFY2(at.size() >= 3 && at.size() <= 12, qPrintable(seen));
        for (int i = 1; i + 1 < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] >= std::min(25 << (i - 1), 200) - 1, qPrintable(seen));
        QCOMPARE(c.state, ChangeState::Conflict);
        QCOMPARE(c.held, HeldRow::Suspected);
        if (otherCommits) holder.commit();
        f.sender.tellHeld(c, data::ExpectedRow::AsRead);
        QCOMPARE(c.state, otherCommits ? ChangeState::Conflict : ChangeState::Refused);
        QCOMPARE(c.held, otherCommits ? HeldRow::Suspected : HeldRow::Held);
        if (!otherCommits) holder.rollback();
        QCOMPARE(f.rows().first(), otherCommits ? QString("1|outro|1250") : QString("1|caixa|1250"));
    }

    // After a commit whose answer was lost, the row read back tells whether
    // the server holds the change as it was sent.
    void aRowReadBackTellsWhetherAChangeWasStored_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariantList>("read");
        QTest::addColumn<QVariantList>("sent");
        QTest::addColumn<bool>("stored");
        QTest::newRow("new row there")
            << int(Change::Insert) << QVariantList{} << QVariantList{7, "cofre", qint64(1)} << true;
        QTest::newRow("new row not there")
            << int(Change::Insert) << QVariantList{} << QVariantList{3, "cofre", qint64(1)} << false;
        QTest::newRow("new row's number taken by another")
            << int(Change::Insert) << QVariantList{} << QVariantList{1, "cofre", qint64(1)} << false;
        QTest::newRow("changed column there") << int(Change::Update) << QVariantList{1, "banco", qint64(1)}
                                              << QVariantList{1, "caixa", qint64(1)} << true;
        QTest::newRow("changed column not there")
            << int(Change::Update) << QVariantList{1, "caixa", qint64(1250)}
            << QVariantList{1, "banco", qint64(1250)} << false;
        QTest::newRow("column emptied, '' still there")
            << int(Change::Update) << QVariantList{5, "", QVariant()}
            << QVariantList{5, QVariant(), QVariant()} << false;
        QTest::newRow("deleted row gone")
            << int(Change::Delete) << QVariantList{3, "x", QVariant()} << QVariantList{} << true;
        QTest::newRow("deleted row still there")
            << int(Change::Delete) << QVariantList{2, QVariant(), QVariant()} << QVariantList{} << false;
    }
    void aRowReadBackTellsWhetherAChangeWasStored() {
        QFETCH(int, kind);
        QFETCH(QVariantList, read);
        QFETCH(QVariantList, sent);
        QFETCH(bool, stored);
        Fixture f(dir.path());
        const Change c = change(Change::Kind(kind), QVector<QVariant>(read.begin(), read.end()),
                                QVector<QVariant>(sent.begin(), sent.end()));
        QCOMPARE(f.sender.storedAsSent(c), stored);
    }
};

QTEST_GUILESS_MAIN(TestRowSender)
#include "test_row_sender.moc"
