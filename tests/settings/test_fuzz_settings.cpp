// The settings reader on random files: real labels mixed with random bytes, NUL,
// CR, other line ends and very long lines. It must never fail, and what it
// keeps must be exactly what the file's rules give, written out here on their own.
#include "data/error_text.h"
#include "platform/codec.h"
#include "settings/shared_settings.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using settings::SharedSettings;

namespace {

constexpr quint32 kSeed = 20240611;
constexpr int kIterations = 3000;
constexpr int kColour = 5;        // "COR DE FUNDO DAS TELAS", a number
constexpr int kPreservative = 94; // the one value of 60 characters

QByteArray label(int i) {
    const std::string_view l = SharedSettings::labels()[std::size_t(i)];
    return QByteArray(l.data(), qsizetype(l.size()));
}

// Values of all labels, the colour and the error, one entry each, for a
// comparison that names the first difference.
QStringList outcome(const QStringList& values, int colour, const QString& error) {
    QStringList out = values;
    out[kColour] = QString("colour %1").arg(colour);
    out << "error " + error;
    return out;
}

// The file's rules: a line ends at LF, a CR right before the LF or the end of
// the file belongs to the line end; a line shorter than the label, or whose
// first 48 bytes are not a label, does not count; the value is positions 50 to
// 109 without the blanks around it, cut to 30 characters (60 for one label);
// the colour is a signed 32-bit number in decimal, and anything else there ends
// the reading with an error.
QStringList expectedFrom(const QByteArray& file) {
    static const QHash<QByteArray, int> labels = [] {
        QHash<QByteArray, int> h;
        for (int i = 0; i < SharedSettings::kLabelCount; ++i)
            h.insert(label(i), i);
        return h;
    }();
    QStringList values(SharedSettings::kLabelCount);
    int colour = 0;
    QList<QByteArray> lines = file.split('\n');
    if (lines.last().isEmpty()) lines.removeLast(); // the text after the last LF is a line when not empty
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() < 48) continue;
        const int index = labels.value(line.left(48), -1);
        if (index < 0) continue;
        QByteArray value = line.mid(49, 60);
        while (value.startsWith(' '))
            value.remove(0, 1);
        while (value.endsWith(' '))
            value.chop(1);
        if (index == kColour) {
            static const QRegularExpression number("^[+-]?[0-9]+$");
            bool ok = false;
            const qlonglong n =
                number.match(QString::fromLatin1(value)).hasMatch() ? value.toLongLong(&ok) : 0;
            if (!ok || n < INT32_MIN || n > INT32_MAX)
                return outcome(values, colour, data::notAnInteger(platform::fromCp1252(value.toStdString())));
            colour = int(n);
        } else {
            values[index] = platform::fromCp1252(value.toStdString()).left(index == kPreservative ? 60 : 30);
        }
    }
    return outcome(values, colour, {});
}

QByteArray randomBytes(QRandomGenerator& rng, int size) {
    QByteArray out;
    out.reserve(size);
    for (int i = 0; i < size; ++i) {
        const int pick = rng.bounded(100);
        if (pick < 40)
            out += char(rng.bounded(0x21, 0x7F));
        else if (pick < 55)
            out += ' ';
        else if (pick < 65)
            out += char(rng.bounded(0x80, 0x100));
        else if (pick < 75)
            out += char(rng.bounded('0', '9' + 1));
        else if (pick < 80)
            out += '\0';
        else if (pick < 85)
            out += '\r';
        else if (pick < 88)
            out += '\t';
        else if (pick < 89)
            out += '\n';
        else
            out += char(rng.bounded(256));
    }
    return out;
}

QByteArray colourValue(QRandomGenerator& rng) {
    const QByteArray blanks(rng.bounded(4), ' ');
    switch (rng.bounded(8)) {
    case 0:
        return blanks + randomBytes(rng, rng.bounded(12));
    case 1:
        return QByteArray::number(rng.bounded(2) ? INT32_MAX : INT32_MIN) + blanks;
    case 2:
        return QByteArray::number(qint64(INT32_MAX) + 1 + rng.bounded(1000));
    case 3:
        return "+" + QByteArray::number(rng.bounded(1000)) + blanks;
    case 4:
        return QByteArray(rng.bounded(30), '0') + QByteArray::number(rng.bounded(1000));
    default:
        return blanks + QByteArray::number(int(rng.generate())) + blanks;
    }
}

QByteArray randomLine(QRandomGenerator& rng) {
    const int pick = rng.bounded(100);
    const QByteArray real = label(rng.bounded(SharedSettings::kLabelCount));
    if (pick < 45) return real + char(rng.bounded(256)) + randomBytes(rng, rng.bounded(80));
    if (pick < 55) return label(kColour) + char(rng.bounded(256)) + colourValue(rng);
    if (pick < 65) {
        QByteArray near = real;
        switch (rng.bounded(3)) {
        case 0:
            near[rng.bounded(48)] = char(rng.bounded(256));
            break;
        case 1:
            near = near.toLower();
            break;
        default:
            near.remove(rng.bounded(48), 1);
        }
        return near + " " + randomBytes(rng, rng.bounded(70));
    }
    if (pick < 80) return randomBytes(rng, rng.bounded(120));
    if (pick < 85) {
        // Around the reader's 4096-byte chunks, and far beyond.
        const int size = rng.bounded(2) ? rng.bounded(4090, 4100) : rng.bounded(8000, 20000);
        const QByteArray start = rng.bounded(2) ? real + " " : QByteArray();
        const QByteArray body = randomBytes(rng, 64).repeated(size / 64);
        return start + body + randomBytes(rng, size - int(body.size()));
    }
    if (pick < 92) return rng.bounded(2) ? real : real + char(rng.bounded(256));
    return {};
}

QByteArray randomFile(QRandomGenerator& rng) {
    QByteArray file;
    const int lines = rng.bounded(25);
    for (int i = 0; i < lines; ++i) {
        file += randomLine(rng);
        const int end = rng.bounded(100);
        if (end < 50)
            file += "\r\n";
        else if (end < 80)
            file += "\n";
        else if (end < 90)
            file += "\r";
        else if (end < 95)
            file += "\r\r\n";
    }
    return file;
}

} // namespace

class TestFuzzSettings : public QObject {
    Q_OBJECT

  private slots:
    void randomFilesKeepOnlyRecognisedLines() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + "/";
        qInfo("seed %u, %d files", kSeed, kIterations);
        QRandomGenerator rng(kSeed);
        int stopped = 0, values = 0;
        for (int i = 0; i < kIterations; ++i) {
            const QByteArray bytes = randomFile(rng);
            QFile file(folder + "TRIVANEL.INI");
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
            file.close();

            SharedSettings s;
            const settings::SettingsLoad r = s.load(folder);
            QVERIFY(r.fileFound);
            QStringList read;
            for (int l = 0; l < SharedSettings::kLabelCount; ++l)
                read << s.value(QString::fromLatin1(label(l)));
            const QStringList actual = outcome(read, s.backgroundColour(), r.error.value_or(QString()));
            const QStringList expected = expectedFrom(bytes);
            if (actual != expected) qWarning("file %d of seed %u: %s", i, kSeed, bytes.toHex().constData());
            QCOMPARE(actual, expected);
            stopped += r.error.has_value();
            values += int(read.size() - read.count(QString()));
        }
        qInfo("%d files stopped at a colour that is not a number; %d values read", stopped, values);
    }
};

QTEST_GUILESS_MAIN(TestFuzzSettings)
#include "test_fuzz_settings.moc"
