// The password transform on random bytes and random texts, against the rules
// written out here a second way: the input as one number of 8n bits, rotated
// left by three, its bytes written from the least significant one.
#include "access/password_transform.h"
#include "platform/codec.h"

#include <QRandomGenerator>
#include <QtTest>

#include <stdexcept>

using operator_access::passwordTransform;

namespace {

constexpr quint32 kSeed = 20240612;
constexpr int kIterations = 5000;

std::string reference(const QByteArray& input) {
    // Both counters are one byte wide: n characters make 8n bits, of which 8n modulo 256 take part.
    const int n = int(input.size() % 256);
    const int k = (8 * n % 256) / 8;
    const auto byte = [&](int i) { return quint8(input[i]); };
    std::string out;
    for (int i = k - 1; i >= 0; --i) {
        // Byte i of the rotated number takes the low five bits of byte i and the high three of the next,
        // the last byte's next being the first.
        const quint8 rotated = quint8(byte(i) << 3 | byte((i + 1) % k) >> 5);
        out += char('A' + (rotated >> 4));
        out += char('A' + (rotated & 0x0F));
    }
    return out;
}

QByteArray randomBytes(QRandomGenerator& rng) {
    // Mostly the lengths a name or password has; now and then past the counters' wrap.
    const int pick = rng.bounded(10);
    const int size = pick < 7 ? rng.bounded(40) : pick < 9 ? rng.bounded(40, 260) : rng.bounded(250, 600);
    QByteArray out(size, '\0');
    for (char& c : out)
        c = char(rng.bounded(256));
    return out;
}

} // namespace

class TestFuzzTransform : public QObject {
    Q_OBJECT

  private slots:
    void referenceFollowsTheWorkedExample() { QCOMPARE(reference("ABC"), std::string("BKBCAK")); }

    void randomBytesMatchTheRules() {
        qInfo("seed %u, %d inputs", kSeed, kIterations);
        QRandomGenerator rng(kSeed);
        for (int i = 0; i < kIterations; ++i) {
            const QByteArray input = randomBytes(rng);
            const std::string actual =
                passwordTransform(std::string_view(input.constData(), std::size_t(input.size())));
            if (actual != reference(input)) qWarning("input %d: %s", i, input.toHex().constData());
            QCOMPARE(actual, reference(input));
        }
    }

    // A text is transformed as its Windows-1252 bytes, or refused when a character has none.
    void randomTextsMatchTheirBytesOrAreRefused() {
        qInfo("seed %u, %d texts", kSeed + 1, kIterations);
        QRandomGenerator rng(kSeed + 1);
        int refused = 0;
        for (int i = 0; i < kIterations; ++i) {
            QString text;
            const int size = rng.bounded(40);
            for (int c = 0; c < size; ++c) {
                // Mostly characters that have a byte, now and then one from anywhere in the first plane.
                const char byte = char(rng.bounded(0x100));
                text += rng.bounded(40) ? platform::fromCp1252(std::string_view(&byte, 1))
                                        : QString(QChar(char16_t(rng.bounded(0x10000))));
            }
            const auto bytes = platform::toCp1252(text);
            if (!bytes) {
                QVERIFY_THROWS_EXCEPTION(std::invalid_argument, passwordTransform(text));
                ++refused;
                continue;
            }
            QCOMPARE(passwordTransform(text), reference(QByteArray::fromStdString(*bytes)));
        }
        qInfo("%d texts refused", refused);
    }
};

QTEST_GUILESS_MAIN(TestFuzzTransform)
#include "test_fuzz_transform.moc"
