// The transform under which the users table keeps names and passwords.
#include "access/password_transform.h"

#include <QtTest>

using namespace operator_access;

namespace {

// Views the bytes with their explicit size, so embedded zero bytes, as in the "code 0" and "zeros
// then 255" rows, reach passwordTransform instead of ending the text.
QString transformed(const QByteArray& bytes) {
    return QString::fromStdString(
        passwordTransform(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

// 31 bytes, which the table expects to give 62 letters; appending "5" makes the 32-byte row, which
// gives none.
const QByteArray k31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";

} // namespace

class TestPasswordTransform : public QObject {
    Q_OBJECT

  private slots:
    // Every non-empty result has two letters per counted byte, so five-byte "ADMIN" gives ten;
    // lengths 32 and 64 give nothing, 33 gives only its first byte's pair, and 257 counts as 1,
    // since 257 modulo 256 is 1.
    void transformsBytes_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("A") << QByteArray("A") << "AK";
        QTest::newRow("AB") << QByteArray("AB") << "BCAK";
        QTest::newRow("ABC") << QByteArray("ABC") << "BKBCAK";
        QTest::newRow("ADMIN") << QByteArray("ADMIN") << "HCEKGKCCAK";
        QTest::newRow("digits") << QByteArray("123") << "JJJBIJ";
        QTest::newRow("lower case is not upper-cased") << QByteArray("a") << "AL";
        QTest::newRow("code 0") << QByteArray(1, '\0') << "AA";
        QTest::newRow("code 199") << QByteArray("\xC7") << "DO";
        // The explicit length 3 is needed because a literal that starts with NUL would otherwise
        // give an empty array.
        QTest::newRow("zeros then 255") << QByteArray("\0\0\xFF", 3) << "PIAHAA";
        QTest::newRow("31 characters")
            << k31 << "KCJJJBIJIBNBMKMCLKLCKKKCJKJCIKICHKHCGKGCFKFCEKECDKDCCKCCBKBCAK";
        QTest::newRow("32 characters") << k31 + "5"
                                       << "";
        QTest::newRow("33 characters: the first alone") << k31 + "5Z"
                                                        << "AK";
        QTest::newRow("64 characters") << (k31 + "5").repeated(2) << "";
        QTest::newRow("257 characters: length counts modulo 256")
            << QByteArray("Z") + QByteArray(256, 'x') << "NC";
    }
    void transformsBytes() {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        QCOMPARE(transformed(input), expected);
    }

    // Letters A to P spell four bits each, "0000" as A and "1111" as P; the last check shows the
    // bytes 0x1A, 0x12, 0x0A spell the same letters as the "ABC" row.
    void stepsSpellBitsAndLetters() {
        QCOMPARE(QString::fromStdString(codeToBits(0)), "00000000");
        QCOMPARE(QString::fromStdString(codeToBits(65)), "01000001");
        QCOMPARE(QString::fromStdString(codeToBits(255)), "11111111");
        QCOMPARE(bitsToValue("101"), 5u);
        QCOMPARE(bitsToValue("00011010"), 26u);
        QCOMPARE(fourBitsToLetter("0000"), 'A');
        QCOMPARE(fourBitsToLetter("0010"), 'C');
        QCOMPARE(fourBitsToLetter("1111"), 'P');
        QCOMPARE(QString::fromStdString(bytesToLetters("\x1A\x12\x0A")), "BKBCAK");
    }

    void textIsTakenByItsWindows1252Bytes() {
        // Ç is the single Windows-1252 byte 0xC7, so the QString overload must agree with the byte
        // overload.
        QCOMPARE(QString::fromStdString(passwordTransform(QString("Ç"))), transformed("\xC7"));
        QCOMPARE(QString::fromStdString(passwordTransform(QString("€"))), "AE");
        QCOMPARE(QString::fromStdString(passwordTransform(QString("ADMIN"))), "HCEKGKCCAK");
    }

    void textWithoutWindows1252ByteIsRefused() {
        // U+4E2D has no Windows-1252 byte, so the call throws even though "A" alone would
        // transform.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, passwordTransform(QString("A\u4E2D")));
    }
};

QTEST_GUILESS_MAIN(TestPasswordTransform)
#include "test_password_transform.moc"
