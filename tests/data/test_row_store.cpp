// The rows held in memory on their own: the state, the cursor and the order
// of the events of each operation, on three rows of one column.
#include "data/row_store.h"

#include <QtTest>

using data::RowStore;
using data::State;
using data::StoredRow;

Q_DECLARE_METATYPE(data::State)

namespace {

// Three rows holding 10, 20 and 30, every event and step written to `seen`.
struct Fixture {
    RowStore store;
    QStringList seen;

    Fixture() {
        const auto rec = [this](const char* name) { return [this, name] { seen << name; }; };
        store.events = {rec("BeforeInsert"), rec("AfterInsert"),  rec("BeforePost"),
                        rec("AfterPost"),    rec("BeforeDelete"), rec("AfterDelete"),
                        rec("AfterScroll"),  rec("BeforeClose"),  rec("changed")};
        data::StoredRows rows(1);
        for (int v : {10, 20, 30})
            rows.append({{v}, 0});
        store.open(std::move(rows));
        seen.clear();
    }
    RowStore::Step step(const char* name) {
        return [this, name] { seen << name; };
    }
    QVariantList column() const {
        QVariantList out;
        for (int r = 0; r < store.size(); ++r)
            out << store.valueAt(r, 0);
        return out;
    }
};

} // namespace

class TestRowStore : public QObject {
    Q_OBJECT
  private slots:
    // Each operation from the second row: its events in order, then where it leaves the rows.
    void operationsFireTheirEventsInOrder_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("current");
        QTest::addColumn<QVariantList>("values");
        const QVariantList three{10, 20, 30};
        QTest::newRow("insert") << "insert"
                                << QStringList{"BeforeInsert", "changed", "AfterInsert", "AfterScroll"}
                                << State::Insert << 1 << QVariantList{10, QVariant(), 20, 30};
        QTest::newRow("append") << "append"
                                << QStringList{"BeforeInsert", "changed", "AfterInsert", "AfterScroll"}
                                << State::Insert << 3 << QVariantList{10, 20, 30, QVariant()};
        QTest::newRow("edit") << "edit" << QStringList{"changed"} << State::Edit << 1 << three;
        QTest::newRow("edit and post")
            << "post" << QStringList{"changed", "BeforePost", "record", "changed", "AfterPost", "save"}
            << State::Browse << 1 << QVariantList{10, 25, 30};
        QTest::newRow("edit and cancel")
            << "cancel" << QStringList{"changed", "changed"} << State::Browse << 1 << three;
        QTest::newRow("insert and cancel")
            << "cancel insert"
            << QStringList{"BeforeInsert", "changed", "AfterInsert", "AfterScroll", "changed"}
            << State::Browse << 1 << three;
        QTest::newRow("remove") << "remove" << QStringList{"BeforeDelete", "record", "changed",
                                                           "AfterDelete",  "save",   "AfterScroll"}
                                << State::Browse << 1 << QVariantList{10, 30};
        QTest::newRow("move") << "move" << QStringList{"changed", "AfterScroll"} << State::Browse << 2
                              << three;
        QTest::newRow("move to the current row") << "stay" << QStringList{} << State::Browse << 1 << three;
        QTest::newRow("close") << "close" << QStringList{"BeforeClose", "drop", "changed"} << State::Closed
                               << -1 << QVariantList{};
    }
    void operationsFireTheirEventsInOrder() {
        QFETCH(QString, operation);
        QFETCH(QStringList, events);
        QFETCH(State, state);
        QFETCH(int, current);
        QFETCH(QVariantList, values);
        Fixture f;
        f.store.moveTo(1);
        f.seen.clear();
        if (operation == "insert" || operation == "cancel insert") f.store.insert(false, 1);
        if (operation == "append") f.store.insert(true, 1);
        if (operation == "edit" || operation == "post" || operation == "cancel") f.store.edit();
        if (operation == "post") {
            f.store.setTyped(0, 25);
            f.store.post([&](const StoredRow&, const StoredRow&) { f.seen << "record"; }, f.step("save"));
        }
        if (operation == "cancel" || operation == "cancel insert") f.store.cancel();
        if (operation == "remove")
            f.store.remove([&](const StoredRow&, int) { f.seen << "record"; }, f.step("save"));
        if (operation == "move") f.store.moveTo(2);
        if (operation == "stay") f.store.moveTo(1);
        if (operation == "close") f.store.close(f.step("drop"));
        QCOMPARE(f.seen, events);
        QCOMPARE(f.store.state(), state);
        QCOMPARE(f.store.current(), current);
        QCOMPARE(f.column(), values);
    }

    // A Before event that raises leaves the rows as they were.
    void aBeforeEventCancels() {
        Fixture f;
        f.store.events.beforeInsert = [] { throw std::runtime_error("no"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.store.insert(true, 1));
        QCOMPARE(f.store.state(), State::Browse);
        QCOMPARE(f.store.size(), 3);
        QCOMPARE(f.store.current(), 0);
    }

    // A post whose record is refused leaves the row being typed as typed, unposted.
    void aRefusedPostKeepsTheRowBeingTyped() {
        Fixture f;
        f.store.edit();
        f.store.setTyped(0, 11);
        QVERIFY(f.store.modified());
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            f.store.post([](const StoredRow&, const StoredRow&) { throw std::runtime_error("required"); },
                         {}));
        QCOMPARE(f.store.state(), State::Edit);
        QCOMPARE(f.store.valueAt(0, 0), QVariant(11)); // shown in place of the current row
        QCOMPARE(f.store.row(0).values.at(0), QVariant(10));
    }

    // The ends of the rows: the last deletion leaves none, and the cursor at both ends.
    void theCursorKnowsTheEnds() {
        Fixture f;
        QVERIFY(f.store.bof());
        QVERIFY(!f.store.eof());
        for (int i = 0; i < 3; ++i)
            f.store.remove([](const StoredRow&, int) {}, {});
        QVERIFY(f.store.isEmpty());
        QVERIFY(f.store.eof());
        QCOMPARE(f.store.current(), -1);
        QCOMPARE(f.store.currentId(), quint64(0));
    }

    // Deleted rows come back where they stood, the last one current; a re-read keeps the cursor within the
    // rows.
    void rowsComeBackWhereTheyStood() {
        Fixture f;
        const StoredRow first = f.store.row(0);
        const StoredRow last = f.store.row(2);
        f.store.moveTo(2);
        f.store.remove([](const StoredRow&, int) {}, {});
        f.store.moveTo(0);
        f.store.remove([](const StoredRow&, int) {}, {});
        f.seen.clear();
        f.store.putBack({{0, first}, {2, last}});
        QCOMPARE(f.seen, (QStringList{"changed", "AfterScroll"}));
        QCOMPARE(f.column(), (QVariantList{10, 20, 30}));
        QCOMPARE(f.store.current(), 2);
        QCOMPARE(f.store.currentId(), last.id);
        data::StoredRows again(1);
        again.append({{40}, 0});
        const data::StoredRows replaced = f.store.reread(std::move(again), 2);
        QCOMPARE(replaced.size(), 3);
        QCOMPARE(f.store.current(), 0);
        // A row read is a row of its own: no identity of a row held before.
        QVERIFY(f.store.currentId() != first.id && f.store.currentId() != last.id);
        QVERIFY(f.store.bof());
    }
};

QTEST_GUILESS_MAIN(TestRowStore)
#include "test_row_store.moc"
