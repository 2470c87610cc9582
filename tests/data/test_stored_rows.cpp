// The rows held, packed: every value comes back as the very QVariant put in,
// whatever its kind, also after rows were inserted and removed around it;
// texts read one after another share their bytes.
#include "data/stored_rows.h"

#include <QDateTime>
#include <QtTest>

using data::StoredRow;
using data::StoredRows;

namespace {

// Same type, same value, same nullness: what a reader of the value would tell apart.
bool identical(const QVariant& a, const QVariant& b) {
    if (a.metaType() != b.metaType() || a.isNull() != b.isNull()) return false;
    if (a.typeId() == QMetaType::QString && a.toString().isNull() != b.toString().isNull()) return false;
    if (a.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x.timeSpec() == y.timeSpec() && x.offsetFromUtc() == y.offsetFromUtc() &&
               x.date() == y.date() && x.time() == y.time();
    }
    return a == b;
}

} // namespace

class TestStoredRows : public QObject {
    Q_OBJECT
  private slots:
    void valuesComeBackAsPutIn_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("empty") << QVariant();
        QTest::newRow("int") << QVariant(-2147483647 - 1);
        QTest::newRow("qint64") << QVariant(qint64(999999999999999LL));
        QTest::newRow("qint64 that would fit an int") << QVariant(qint64(7));
        QTest::newRow("date") << QVariant(QDate(2009, 3, 5));
        QTest::newRow("first day Firebird counts") << QVariant(QDate(1858, 11, 17));
        QTest::newRow("invalid date") << QVariant(QDate());
        QTest::newRow("time") << QVariant(QTime(23, 59, 59, 999));
        QTest::newRow("invalid time") << QVariant(QTime());
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6)));
        QTest::newRow("date and time in UTC") << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
        QTest::newRow("double") << QVariant(-0.1);
        QTest::newRow("text with accents and the euro") << QVariant(QString("Cartão € ç"));
        QTest::newRow("text with an undefined byte's C1 point") << QVariant(QString(QChar(0x81)));
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("null text") << QVariant(QString());
        QTest::newRow("text with no Windows-1252 byte") << QVariant(QString("\u0080 \u4e2d"));
        QTest::newRow("text longer than a cell's length") << QVariant(QString(70000, QChar('x')));
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("unsigned") << QVariant(4294967295u);
        QTest::newRow("list") << QVariant(QVariantList{1, "a"});
    }
    void valuesComeBackAsPutIn() {
        QFETCH(QVariant, value);
        StoredRows rows(3);
        rows.append({{1, value, "after"}, 7});
        QVERIFY2(identical(rows.value(0, 1), value), qPrintable(rows.value(0, 1).toString()));
        // Rows inserted before and removed around it move it without changing it.
        rows.insert(0, {{0, QString("before"), 0}, 6});
        rows.append({{2, QString("last"), 2}, 8});
        rows.remove(2);
        QCOMPARE(rows.size(), 2);
        QVERIFY(identical(rows.value(1, 1), value));
        QCOMPARE(rows.row(1).values, (QVector<QVariant>{1, value, "after"}));
        QCOMPARE(rows.id(1), quint64(7));
        QCOMPARE(rows.find(7), 1);
        // Set over another value, and over itself.
        rows.set(0, 1, value);
        QVERIFY(identical(rows.value(0, 1), value));
        QVERIFY(identical(rows.value(0, 0), QVariant(0)));
    }

    // What a read puts, as it decodes a fetched row: equal texts one after another share one copy of
    // their bytes, and each comes back as its own text.
    void textsReadShareTheirBytes() {
        StoredRows rows(1);
        const std::string bytes[] = {"10", "\xe7\x80", "10", "", "10", "\xe7\x80"};
        const QString texts[] = {"10", "ç€", "10", "", "10", "ç€"};
        for (int i = 0; i < 3000; ++i)
            rows.putText(rows.appendRow(), 0, bytes[i % 6]);
        rows.squeeze();
        for (int i : {0, 1, 2, 3, 2998, 2999})
            QCOMPARE(rows.value(i, 0), QVariant(texts[i % 6]));
        QVERIFY(!rows.value(3, 0).toString().isNull());
        QCOMPARE(rows.textBytes(0), std::size_t(4)); // "10" and "ç€", once
    }
};

QTEST_GUILESS_MAIN(TestStoredRows)
#include "test_stored_rows.moc"
