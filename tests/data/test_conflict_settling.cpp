// Conflict settling on its own, over pending changes of a table of three
// columns: the three versions put to the operator, each answer carried out
// on the row as the question showed it, and changes of a commit whose answer
// was lost marked uncertain and read back before they are sent again.
#include "data/conflict_settling.h"
#include "item_table.h"
#include "tcp_proxy.h"

#include <QTemporaryDir>
#include <QtTest>

using data::Change;
using data::ChangeState;
using data::ConflictSettling;

namespace {

struct Fixture : tftest::ItemTable {
    data::TableShape table = shape();
    data::SaveRules rules;
    platform::Separators separators{'/', ':', ','};
    data::PendingChanges pending;
    data::ChangeWords words{table, separators};
    data::RowSender sender{db, table, rules};
    ConflictSettling settling{db, table, pending, sender, words};
    data::SaveResult result;

    // `through`: see ItemTable.
    explicit Fixture(const QString& dir, const QString& through = {})
        : ItemTable(dir,
                    "insert into ITENS values (1, 'caixa', 12.50);\n"
                    "insert into ITENS values (2, 'banco', 3.00);\n",
                    through) {
        rules.renumbering = {"N", "select max(N) from ITENS"};
        table.captions["NOME"] = "Nome";
    }
    Change& first() { return pending[0]; }
    // Operator's change of row 1 ("caixa", 12,50) to "cofre", refused as a conflict.
    void changeRowOne(quint64 id = 1) {
        Change c{Change::Update, id, {1, "caixa", qint64(1250)}, {1, "cofre", qint64(1250)}, {}};
        c.typed[1] = "cofre";
        c.state = ChangeState::Conflict;
        pending.add(c);
    }
};

} // namespace

class TestConflictSettling : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

  private slots:
    // The question shows each column as the operator left it, as it was read
    // and as the server holds it now; keeping mine writes the operator's
    // changed column over the row as it is now, never the other columns.
    void keepingMineWritesTheChangedColumnsOverTheRowAsNow() {
        Fixture f(dir.path());
        f.exec("update ITENS set VALOR = 99.00 where N = 1");
        f.changeRowOne();
        const QVector<data::Conflict> asked = f.settling.conflicts();
        QCOMPARE(asked.size(), 1);
        const data::Conflict& k = asked[0];
        QCOMPARE(k.captions, (QStringList{"", "Nome", ""}));
        QCOMPARE(k.mine, (QStringList{"1", "cofre", "12,5"}));
        QCOMPARE(k.read, (QStringList{"1", "caixa", "12,5"}));
        QCOMPARE(k.now, (QStringList{"1", "caixa", "99"}));
        QCOMPARE(k.differs, (QVector<bool>{false, true, true}));
        QCOMPARE(k.kind, data::Conflict::Kind::Changed);
        QVERIFY(k.canStoreAsNew);
        QVERIFY(f.settling.keepMine(f.first(), &f.result));
        QCOMPARE(f.rows(), (QStringList{"1|cofre|9900", "2|banco|300"}));
        QVERIFY(f.pending.isEmpty());
        QCOMPARE(f.result.stored(), QStringList{"alteração em ITENS (N = 1)"});
    }

    // Between the question and the answer another workstation changed the
    // row again: nothing is written, the change stays pending as a conflict.
    void anAnswerOverARowChangedSinceTheQuestionWritesNothing() {
        Fixture f(dir.path());
        f.exec("update ITENS set VALOR = 99.00 where N = 1");
        f.changeRowOne();
        QCOMPARE(f.settling.conflicts().size(), 1);
        f.exec("update ITENS set VALOR = 98.00 where N = 1");
        QVERIFY(!f.settling.keepMine(f.first(), &f.result));
        QCOMPARE(f.rows().first(), QString("1|caixa|9800"));
        QCOMPARE(f.pending.size(), 1);
        QCOMPARE(f.pending[0].state, ChangeState::Conflict);
        QVERIFY(f.result.stored().isEmpty());
    }

    // A row deleted elsewhere is stored again under its own number; when a new
    // row took that number meanwhile nothing is written over it, and storing
    // it as new gives it the next free number.
    void aRowGoneIsStoredAgainOnlyUnderAFreeNumber() {
        Fixture f(dir.path());
        f.exec("delete from ITENS where N = 1");
        f.changeRowOne();
        QCOMPARE(f.settling.conflicts().at(0).kind, data::Conflict::Kind::Gone);
        f.exec("insert into ITENS values (1, 'alheia', 1.00)");
        QVERIFY(!f.settling.keepMine(f.first()));
        QVERIFY2(f.pending[0].reason("ITENS").contains("já é de outra linha"),
                 qPrintable(f.pending[0].reason("ITENS")));
        QCOMPARE(f.rows(), (QStringList{"1|alheia|100", "2|banco|300"}));
        QVERIFY(f.settling.storeAsNew(f.first()));
        QCOMPARE(f.rows(), (QStringList{"1|alheia|100", "2|banco|300", "3|cofre|1250"}));
        QVERIFY(f.pending.isEmpty());
    }

    // The server stored the commit and its answer was lost on the way: the
    // changes it carried are uncertain, not to be sent again as they are; read
    // back, they are found stored and leave the list, the operator told so,
    // and the server holds each once.
    void aCommitWhoseAnswerWasLostIsUncertainUntilReadBack_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariantList>("read");
        QTest::addColumn<QVariantList>("sent");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("new row") << int(Change::Insert) << QVariantList{}
                                 << QVariantList{3, "cofre", qint64(100)}
                                 << QStringList{"1|caixa|1250", "2|banco|300", "3|cofre|100"};
        QTest::newRow("changed row") << int(Change::Update) << QVariantList{1, "caixa", qint64(1250)}
                                     << QVariantList{1, "cofre", qint64(1250)}
                                     << QStringList{"1|cofre|1250", "2|banco|300"};
        QTest::newRow("deleted row") << int(Change::Delete) << QVariantList{2, "banco", qint64(300)}
                                     << QVariantList{} << QStringList{"1|caixa|1250"};
    }
    void aCommitWhoseAnswerWasLostIsUncertainUntilReadBack() {
        QFETCH(int, kind);
        QFETCH(QVariantList, read);
        QFETCH(QVariantList, sent);
        QFETCH(QStringList, after);
        TF_REQUIRE_SERVER();
        const tftest::Watchdog watchdog(60, QTest::currentDataTag());
        tftest::TcpProxy proxy(tftest::serverPort());
        Fixture f(dir.path(), proxy.prefix());
        Change c{Change::Kind(kind),
                 7,
                 QVector<QVariant>(read.begin(), read.end()),
                 QVector<QVariant>(sent.begin(), sent.end()),
                 {}};
        f.pending.add(c);
        fb::Transaction tra = f.sender.begin();
        f.sender.send(tra, f.pending[0]);
        QVector<bool> accepted{true};
        // The commit reaches the server; its answer never comes back, and the call gives up at its bound.
        fb::setCallBound(std::chrono::seconds(2));
        proxy.resetCount();
        proxy.loseAnswerAtTrip(1, tftest::TcpProxy::Mode::Silent);
        f.settling.commitOrMarkUncertain(tra, accepted);
        fb::setCallBound(fb::kDefaultCallBound);
        QCOMPARE(f.pending[0].state, ChangeState::Uncertain);
        QCOMPARE(accepted, QVector<bool>{false});
        QCOMPARE(f.rows(), after);

        proxy.setMode(tftest::TcpProxy::Mode::Forward);
        QVERIFY(f.settling.settleUncertain());
        QVERIFY(f.pending.isEmpty());
        const QVariantList& key = kind == Change::Delete ? read : sent;
        QCOMPARE(f.settling.takeNotices(),
                 QStringList{QString("A conexão com o servidor caiu durante a gravação. Conferido depois no "
                                     "servidor:\rJá estava gravada: %1 em ITENS (N = %2).")
                                 .arg(data::ChangeWords::operation(Change::Kind(kind)))
                                 .arg(key.value(0).toInt())});
        QCOMPARE(f.rows(), after);
    }

    // Changes of a commit whose answer was lost: the one the server holds
    // leaves the list, the other is sent again, and the operator is told which.
    void uncertainChangesAreReadBackBeforeTheyAreSentAgain() {
        Fixture f(dir.path());
        f.exec("update ITENS set NOME = 'cofre' where N = 1");
        f.changeRowOne(1);
        Change other{Change::Update, 2, {2, "banco", qint64(300)}, {2, "bancos", qint64(300)}, {}};
        f.pending.add(other);
        for (Change& c : f.pending)
            c.state = ChangeState::Uncertain;
        QVERIFY(f.settling.settleUncertain());
        QCOMPARE(f.pending.size(), 1);
        QCOMPARE(f.pending[0].rowId, quint64(2));
        QCOMPARE(f.pending[0].state, ChangeState::Unsent);
        QCOMPARE(f.settling.takeNotices(),
                 QStringList{
                     "A conexão com o servidor caiu durante a gravação. Conferido depois no servidor:\r"
                     "Já estava gravada: alteração em ITENS (N = 1).\rNão foi gravada e continua pendente: "
                     "alteração em ITENS (N = 2)."});
        QVERIFY(f.settling.takeNotices().isEmpty());
        QVERIFY(!f.settling.settleUncertain());
    }
};

QTEST_GUILESS_MAIN(TestConflictSettling)
#include "test_conflict_settling.moc"
