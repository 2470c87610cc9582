// The value codec alone, on columns made here: what a column holds of a value,
// the statement parameter it becomes, and the way back from the server.
#include "data/error_text.h"
#include "data/value_codec.h"

#include <QtTest>

using data::Field;
using data::FieldType;

namespace {

// Builds a bare column named COLUNA with only type, size and scale set, so each refusal message
// can be checked for that name, as in "não cabe no campo COLUNA".
Field column(FieldType type, int size = 0, int scale = 0) {
    Field f;
    f.name = "COLUNA";
    f.type = type;
    f.size = size;
    f.scale = scale;
    return f;
}

} // namespace

// Registers FieldType with Qt's meta-type system so it can serve as a QTest data column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(data::FieldType)

class TestValueCodec : public QObject {
    Q_OBJECT
  private slots:
    // What a column holds of a value given to it, at the edges of what it can store.
    void holdsWhatFitsAndRefusesTheRest_data() {
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QVariant>("held");   // invalid where refused or empty
        QTest::addColumn<QString>("refusal"); // part of the message; empty where held
        const auto text = FieldType::Text;
        // A text column of size 3 holds three characters and refuses a fourth, and the message
        // gives both counts, 3 and 4.
        QTest::newRow("text at its size") << text << 3 << QVariant("abc") << QVariant("abc") << "";
        QTest::newRow("text one over its size") << text << 3 << QVariant("abcd") << QVariant()
                                                << "aceita no máximo 3 caracteres; o texto digitado tem 4";
        // An empty text is held as no value; the test compares it only by isEmptyValue, never by
        // type.
        QTest::newRow("empty text is no value") << text << 3 << QVariant("") << QVariant() << "";
        QTest::newRow("blanks are kept") << text << 3 << QVariant("  ") << QVariant("  ") << "";
        QTest::newRow("Windows-1252 letters")
            << text << 4 << QVariant(QString::fromUtf8("€ção")) << QVariant(QString::fromUtf8("€ção")) << "";
        // The arrow has no Windows-1252 byte, so the text is refused even though it is well within
        // size 9.
        QTest::newRow("no Windows-1252 byte") << text << 9 << QVariant(QString::fromUtf8("a→b")) << QVariant()
                                              << "fora do conjunto Windows-1252";
        // The integer bounds are those of a 32-bit int: a qint64 given inside them comes back as a
        // plain int, and one past the top is refused.
        QTest::newRow("largest integer")
            << FieldType::Integer << 0 << QVariant(qint64(2147483647)) << QVariant(2147483647) << "";
        QTest::newRow("integer one over") << FieldType::Integer << 0 << QVariant(qint64(2147483648LL))
                                          << QVariant() << "is not a valid integer value";
        // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not
        // fit an int, so negating it would not yield an int.
        QTest::newRow("smallest integer")
            << FieldType::Integer << 0 << QVariant(qint64(-2147483648LL)) << QVariant(-2147483647 - 1) << "";
        QTest::newRow("integer from digits")
            << FieldType::Integer << 0 << QVariant("12") << QVariant(12) << "";
        // Decimal columns here get scale -2, and fifteen nines are the largest accepted; 10^15 is
        // refused for either sign.
        QTest::newRow("largest amount") << FieldType::Decimal << 0 << QVariant(999999999999999LL)
                                        << QVariant(qint64(999999999999999LL)) << "";
        QTest::newRow("amount one over") << FieldType::Decimal << 0 << QVariant(1000000000000000LL)
                                         << QVariant() << "não cabe no campo COLUNA";
        QTest::newRow("negative amount one over") << FieldType::Decimal << 0 << QVariant(-1000000000000000LL)
                                                  << QVariant() << "não cabe no campo COLUNA";
        QTest::newRow("a leap day") << FieldType::Date << 0 << QVariant(QDate(2024, 2, 29))
                                    << QVariant(QDate(2024, 2, 29)) << "";
        // A text naming a day that does not exist is refused, while a real leap day is held
        // unchanged.
        QTest::newRow("no such day") << FieldType::Date << 0 << QVariant("31/02/2024") << QVariant()
                                     << "não é uma data válida";
    }
    void holdsWhatFitsAndRefusesTheRest() {
        QFETCH(FieldType, type);
        QFETCH(int, size);
        QFETCH(QVariant, given);
        QFETCH(QVariant, held);
        QFETCH(QString, refusal);
        // Only Decimal gets a scale, -2; every other type gets 0, matching the amounts in the rows
        // above.
        const Field f = column(type, size, type == FieldType::Decimal ? -2 : 0);
        QString message;
        QVariant got;
        // Only a DataError is caught and its text kept; any other exception escapes and fails the
        // row.
        try {
            got = data::storableValue(f, given);
        } catch (const data::DataError& e) {
            message = e.text();
        }
        if (refusal.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QCOMPARE(data::isEmptyValue(got), data::isEmptyValue(held));
            // Type and value are compared only for a non-empty result, since empty values may
            // differ in their QVariant type.
            if (!data::isEmptyValue(held)) {
                QCOMPARE(got.metaType(), held.metaType());
                QCOMPARE(got, held);
            }
        } else {
            QVERIFY2(message.contains(refusal), qPrintable(message));
        }
    }

    // Every kind the program writes goes out as the server stores it and comes
    // back as the same held value.
    void sentAndReadBackUnchanged_data() {
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QVariant>("held");
        QTest::addColumn<int>("kind");         // fb::Value::Kind of the parameter
        QTest::addColumn<QByteArray>("bytes"); // a text's bytes as sent
        QTest::addColumn<qint64>("number");    // a number's digits as sent
        using K = fb::Value::Kind;
        QTest::newRow("no value") << FieldType::Text << 0 << QVariant() << int(K::Null) << QByteArray()
                                  << 0LL;
        QTest::newRow("integer") << FieldType::Integer << 0 << QVariant(-7) << int(K::Integer) << QByteArray()
                                 << -7LL;
        // A hundredths amount goes out as a Scaled number carrying its raw digits, -123456,
        // together with the column's scale of -2.
        QTest::newRow("hundredths") << FieldType::Decimal << -2 << QVariant(qint64(-123456)) << int(K::Scaled)
                                    << QByteArray() << -123456LL;
        QTest::newRow("tenths") << FieldType::Decimal << -1 << QVariant(qint64(5)) << int(K::Scaled)
                                << QByteArray() << 5LL;
        // Each of the three characters goes out as a single Windows-1252 byte, so three characters
        // become three bytes.
        QTest::newRow("Windows-1252 bytes") << FieldType::Text << 0 << QVariant(QString::fromUtf8("€–ç"))
                                            << int(K::Text) << QByteArray("\x80\x96\xe7") << 0LL;
        // Trailing blanks are sent as typed and not trimmed.
        QTest::newRow("trailing blanks")
            << FieldType::Text << 0 << QVariant("ab  ") << int(K::Text) << QByteArray("ab  ") << 0LL;
        // The first and last days a QDate row tests here must both survive the trip out and back.
        QTest::newRow("first day") << FieldType::Date << 0 << QVariant(QDate(1, 1, 1)) << int(K::Date)
                                   << QByteArray() << 0LL;
        QTest::newRow("last day") << FieldType::Date << 0 << QVariant(QDate(9999, 12, 31)) << int(K::Date)
                                  << QByteArray() << 0LL;
        QTest::newRow("time to the millisecond") << FieldType::Time << 0 << QVariant(QTime(23, 59, 59, 999))
                                                 << int(K::Time) << QByteArray() << 0LL;
    }
    void sentAndReadBackUnchanged() {
        QFETCH(FieldType, type);
        QFETCH(int, scale);
        QFETCH(QVariant, held);
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, number);
        // Size 20 is large enough for every text row, so no row is refused for length.
        const Field f = column(type, 20, scale);
        const fb::Value sent = data::toServer(f, held);
        QCOMPARE(int(sent.kind), kind);
        if (sent.kind == fb::Value::Kind::Text) QCOMPARE(QByteArray::fromStdString(sent.text), bytes);
        if (sent.kind == fb::Value::Kind::Integer || sent.kind == fb::Value::Kind::Scaled) {
            QCOMPARE(qint64(sent.number), number);
            QCOMPARE(sent.scale, scale);
        }
        // The value read back from the sent parameter must match the held one in both emptiness
        // and type, so any loss along the way shows up.
        const QVariant back = data::fromServer(f, sent);
        QCOMPARE(data::isEmptyValue(back), data::isEmptyValue(held));
        if (!data::isEmptyValue(held)) {
            QCOMPARE(back.metaType(), held.metaType());
            QCOMPARE(back, held);
        }
    }

    // A column kind the program only reads is refused on the way out, naming it.
    void unwrittenKindRefused() {
        // A column of kind Other is given a double; toServer must throw a DataError whose text
        // names the column.
        const Field f = column(FieldType::Other);
        QString message;
        try {
            data::toServer(f, QVariant(1.5));
        } catch (const data::DataError& e) {
            message = e.text();
        }
        QVERIFY2(message.contains("A coluna COLUNA é de um tipo que o programa não grava."),
                 qPrintable(message));
    }
};

// Runs the test class without a GUI application object, as none of these tests needs one.
QTEST_GUILESS_MAIN(TestValueCodec)
#include "test_value_codec.moc"
