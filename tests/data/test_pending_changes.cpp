// The pending changes' typed texts on their own: which text of the operator
// goes with a posted row, and when it no longer stands for the row's value.
#include "data/pending_changes.h"

#include <QtTest>

using data::Field;
using data::FieldType;
using data::PendingChanges;

Q_DECLARE_METATYPE(data::FieldType)

class TestPendingChanges : public QObject {
    Q_OBJECT
  private slots:
    // A text stands for a value only when it reads as that very value.
    void typedTextStandsForItsValue_data() {
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("stands");
        QTest::newRow("amount typed short") << FieldType::Decimal << "1,5" << QVariant(qint64(150)) << true;
        QTest::newRow("amount with groups") << FieldType::Decimal << "1.234,5" << QVariant(qint64(123450)) << true;
        QTest::newRow("amount written over") << FieldType::Decimal << "1,5" << QVariant(qint64(151)) << false;
        QTest::newRow("refused amount") << FieldType::Decimal << "1,2x" << QVariant() << false;
        QTest::newRow("refused integer") << FieldType::Integer << "três" << QVariant() << false;
        QTest::newRow("integer with blanks") << FieldType::Integer << " 7 " << QVariant(7) << true;
        QTest::newRow("date of two-digit year") << FieldType::Date << "5/3/09" << QVariant(QDate(2009, 3, 5))
                                                << true;
        QTest::newRow("date written over") << FieldType::Date << "5/3/09" << QVariant(QDate(2009, 3, 6)) << false;
        QTest::newRow("emptied box") << FieldType::Text << "" << QVariant() << true;
        QTest::newRow("text written over") << FieldType::Text << "abc" << QVariant("abd") << false;
    }
    void typedTextStandsForItsValue() {
        QFETCH(FieldType, type);
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QFETCH(bool, stands);
        Field f;
        f.name = "COLUNA";
        f.type = type;
        f.size = 10;
        f.scale = -2;
        QCOMPARE(data::textStands(f, text, value, platform::Separators{}), stands);
    }

    // Posting: the row's new texts over its change's earlier ones, only those
    // that still stand; the texts of the row being typed go with it, once.
    void postingTakesTheTextsThatStand() {
        PendingChanges pending;
        pending.type(1, "novo");
        pending.type(2, "recusado");
        data::Change earlier{data::Change::Update, 7, {}, {}, {}};
        earlier.typed = {{0, "antigo"}, {1, "velho"}, {3, "sobrescrito"}};
        QCOMPARE(pending.typedTexts(&earlier),
                 (PendingChanges::Texts{{0, "antigo"}, {1, "novo"}, {2, "recusado"}, {3, "sobrescrito"}}));
        const auto stands = [](int col, const QString&) { return col != 2 && col != 3; };
        QCOMPARE(pending.takeTyping(earlier.typed, stands), (PendingChanges::Texts{{0, "antigo"}, {1, "novo"}}));
        QVERIFY(pending.typedTexts(nullptr).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPendingChanges)
#include "test_pending_changes.moc"
