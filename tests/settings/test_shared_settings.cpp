// Reading the suite's shared settings file: one small file per case.
#include "files.h"
#include "platform/messages.h"
#include "settings/shared_settings.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace settings;

namespace {

using tftest::fill;

// Each label is 48 bytes, as everyLabelHasAValueOfItsOwn checks. The value follows a 49th byte
// that is skipped.
const QByteArray kServer = "IP DO SERVIDOR CENTRAL.........................:";
// The only label read as a number: a value that is not one stops the reading with an error.
const QByteArray kColour = "COR DE FUNDO DAS TELAS.........................:";
const QByteArray kStation = "IP DA ESTACAO DO USUARIO.......................:";
// The one label whose value keeps 60 characters instead of 30.
const QByteArray kPreservative = "CONSERVANTE ADICION. NAS EMBALAGENS DE CAPSULAS:";

// A line as the suite writes it: label, a blank, value, CR LF.
// A value that is not a whole number: a sentence for the operator over the conversion's quoted words.
QString integerError(const QString& value) {
    // The Portuguese sentence quotes the value with double quotes; after a single CR comes the
    // conversion's own words with single quotes. backgroundColour compares this with the error
    // after plainMessage.
    return "\"" + value + "\" não é um número inteiro válido.\r'" + value + "' is not a valid integer value";
}

// The blank fills byte 49, so the value begins at byte 50, the first byte the reader takes.
QByteArray line(const QByteArray& label, const QByteArray& value) {
    return label + " " + value + "\r\n";
}

} // namespace

class TestSharedSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Ends in "/", the form load takes and programFolder gives back.
    QString folder() const { return dir->path() + "/"; }

    // Writes TRIVANEL.INI into the temporary folder, replacing any earlier contents, then reads
    // that folder.
    SettingsLoad loadFile(SharedSettings& s, const QByteArray& bytes) {
        fill(folder() + "TRIVANEL.INI", bytes);
        return s.load(folder());
    }

  private slots:
    // Qt Test runs init before every test function, so each one gets a new empty folder and the
    // previous one is deleted.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void textValues_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QString>("expected");
        // 45 letters lie between the two cut lengths, so the same value shows both the
        // 30-character and the 60-character cut.
        const QByteArray letters45 = QByteArray("ABCDEFGHIJKLMNO").repeated(3);
        QTest::newRow("plain") << line(kServer, "10.0.0.1") << kServer << "10.0.0.1";
        QTest::newRow("blanks around") << line(kServer, "   abc   ") << kServer << "abc";
        // Only spaces are trimmed; tabs stay in the value.
        QTest::newRow("tabs kept") << line(kServer, " \tabc\t ") << kServer << "\tabc\t";
        // Labels are matched byte for byte on their 48 bytes, so case matters.
        QTest::newRow("lower-case label") << line(kServer.toLower(), "10.0.0.1") << kServer << "";
        // 49 bytes: the first 48 end in a dot where the colon should be, so no label matches.
        QTest::newRow("one dot more") << line(kServer.left(47) + ".:", "10.0.0.1") << kServer << "";
        // 47 bytes: shorter than a label, so the line does not count.
        QTest::newRow("one dot less") << line(kServer.left(46) + ":", "10.0.0.1") << kServer << "";
        QTest::newRow("45 characters, 30 kept")
            << line(kStation, letters45) << kStation << QString(letters45.left(30));
        QTest::newRow("45 characters, 60 kept")
            << line(kPreservative, letters45) << kPreservative << QString(letters45);
        // Trimming comes before the cut: "A"×29 + " B" is 31 characters and cut to 30, so the kept
        // value ends in a blank.
        QTest::newRow("cut after the blanks go, so it can end in one")
            << line(kStation, "  " + QByteArray(29, 'A') + " B") << kStation << QString(29, 'A') + " ";
        QTest::newRow("value from position 49 loses its first character") << kServer + "10.0.0.1\r\n"
                                                                          << kServer << "0.0.0.1";
        QTest::newRow("position 49 is skipped whatever it holds") << kServer + ":10.0.0.1\r\n"
                                                                  << kServer << "10.0.0.1";
        // The value field holds 60 bytes: 55 A, two blanks and BCD fill it, so EFGH are dropped.
        QTest::newRow("positions after 109 ignored") << line(kPreservative, QByteArray(55, 'A') + "  BCDEFGH")
                                                     << kPreservative << QString(55, 'A') + "  BCD";
        // 59 A fill the field up to the CR; the CR belongs to the line end and is not kept.
        QTest::newRow("CR right after position 109 is the line end")
            << line(kPreservative, QByteArray(59, 'A')) << kPreservative << QString(59, 'A');
        QTest::newRow("nothing after the label") << kServer + "\r\n" << kServer << "";
        // A later line for the same label overwrites the earlier value.
        QTest::newRow("second of two lines wins")
            << line(kServer, "10.0.0.1") + line(kServer, "10.0.0.2") << kServer << "10.0.0.2";
        QTest::newRow("LF line ends") << kStation + " a\n" + kServer + " 10.0.0.1\n" << kServer << "10.0.0.1";
        QTest::newRow("last line without line end")
            << kStation + " a\r\n" + kServer + " 10.0.0.1" << kServer << "10.0.0.1";
        // Bytes are decoded as Windows-1252: 0xE3 becomes ã and 0x80 becomes €.
        QTest::newRow("Windows-1252 bytes") << line(kStation, "Cart\xE3o \x80") << kStation << "Cartão €";
        // A NUL does not end the value.
        QTest::newRow("NUL bytes kept") << line(kStation, QByteArray("a\0b", 3)) << kStation
                                        << QString(QChar('a')) + QChar(0) + QChar('b');
        // One NUL in place of a label byte is enough for the line not to count.
        QTest::newRow("NUL in the label")
            << line(kServer.left(10) + '\0' + kServer.mid(11), "10.0.0.1") << kServer << "";
    }
    void textValues() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, label);
        QFETCH(QString, expected);
        SharedSettings s;
        const SettingsLoad r = loadFile(s, file);
        QVERIFY(r.fileFound);
        QCOMPARE(r.error, std::nullopt);
        QCOMPARE(s.value(QString(label)), expected);
    }

    void backgroundColour_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("colour");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("server");
        const QByteArray server = line(kServer, "10.0.0.1");
        // Blanks around the number are trimmed before conversion.
        QTest::newRow("number") << line(kColour, " 16777215 ") + server << 16777215 << ""
                                << "10.0.0.1";
        // A sign is accepted on either side; the later line wins and INT32_MIN is in range.
        QTest::newRow("signs") << line(kColour, "+12") + line(kColour, "-2147483648") + server
                               << int(INT32_MIN) << ""
                               << "10.0.0.1";
        QTest::newRow("absent") << server << 0 << ""
                                << "10.0.0.1";
        // A bad colour stops the reading, so the server line after it is never read and both stay
        // empty.
        QTest::newRow("letters before the server: reading stops")
            << line(kColour, " azul ") + server << 0 << integerError("azul") << "";
        // Lines read before the bad colour keep their values.
        QTest::newRow("letters after the server: the server stays")
            << server + line(kColour, "azul") << 0 << integerError("azul") << "10.0.0.1";
        QTest::newRow("empty") << kColour + "\r\n" + server << 0 << integerError("") << "";
        // One more than INT32_MAX, so it is out of range.
        QTest::newRow("out of range")
            << line(kColour, "2147483648") + server << 0 << integerError("2147483648") << "";
        QTest::newRow("digits then letters")
            << line(kColour, "12abc") + server << 0 << integerError("12abc") << "";
        // A tab is not trimmed, so "\t12" is not a number.
        QTest::newRow("tab is not a blank")
            << line(kColour, "\t12") + server << 0 << integerError("\t12") << "";
        // The failed line does not reset the colour already read.
        QTest::newRow("error keeps an earlier colour")
            << line(kColour, "7") + line(kColour, "x") << 7 << integerError("x") << "";
    }
    void backgroundColour() {
        QFETCH(QByteArray, file);
        QFETCH(int, colour);
        QFETCH(QString, error);
        QFETCH(QString, server);
        SharedSettings s;
        const SettingsLoad r = loadFile(s, file);
        QVERIFY(r.fileFound);
        QCOMPARE(platform::plainMessage(r.error.value_or(QString())), error);
        QCOMPARE(s.backgroundColour(), colour);
        QCOMPARE(s.centralServer(), server);
    }

    void noRecognisedLinesLeaveEverythingEmpty_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty file") << QByteArray();
        // A section header, an empty line, a line shorter than a label, and a label with a blank
        // where its first dot should be.
        QTest::newRow("unrecognised lines")
            << QByteArray("[TRIVANEL]\r\n\r\nshort\r\n") +
                   line("IP DO SERVIDOR CENTRAL .......................:", "x");
    }
    void noRecognisedLinesLeaveEverythingEmpty() {
        QFETCH(QByteArray, file);
        SharedSettings s;
        const SettingsLoad r = loadFile(s, file);
        QVERIFY(r.fileFound);
        QCOMPARE(r.error, std::nullopt);
        for (std::string_view label : SharedSettings::labels()) {
            QCOMPARE(s.value(QString::fromLatin1(label.data(), qsizetype(label.size()))), QString());
        }
        QCOMPARE(s.backgroundColour(), 0);
    }

    // Each label gets "n-" plus 60 v. That is longer than both cuts, and n makes every value
    // different.
    void everyLabelHasAValueOfItsOwn() {
        QByteArray file;
        const auto& labels = SharedSettings::labels();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const QByteArray label(labels[i].data(), qsizetype(labels[i].size()));
            QCOMPARE(label.size(), 48);
            file += line(label, QByteArray::number(qulonglong(i + 1)) + "-" + QByteArray(60, 'v'));
        }
        // The colour line must hold a number, or the reading would stop at the sixth label.
        file.replace(line(kColour, "6-" + QByteArray(60, 'v')), line(kColour, "255"));
        SharedSettings s;
        const SettingsLoad r = loadFile(s, file);
        QCOMPARE(r.error, std::nullopt);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const QString label = QString::fromLatin1(labels[i].data(), qsizetype(labels[i].size()));
            const QString expected =
                (QString::number(i + 1) + "-" + QString(60, 'v')).left(i == 94 ? 60 : 30);
            // The colour label is kept only as a number, so value() gives it no text.
            QCOMPARE(s.value(label), i == 5 ? QString() : expected);
        }
        QCOMPARE(s.centralServer(), s.value(kServer));
        QCOMPARE(s.backgroundColour(), 255);
    }

    // Without TRIVANEL.INI, fileFound is false but the program folder is still recorded.
    void missingFile() {
        SharedSettings s;
        const SettingsLoad r = s.load(folder());
        QVERIFY(!r.fileFound);
        QCOMPARE(s.programFolder(), folder());
        QCOMPARE(
            kMissingSettingsMessage,
            QString("Arquivo TRIVANEL.INI não encontrado. Execute o programa Volmira.exe para criá-lo."));
    }

    // The file sits in the current directory but not in the program folder given to load, so it
    // must not be found.
    void fileInTheCurrentDirectoryIsNotRead() {
        QVERIFY(QDir(dir->path()).mkdir("programa"));
        fill(folder() + "TRIVANEL.INI", line(kServer, "10.0.0.1"));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir->path()));
        SharedSettings s;
        const SettingsLoad r = s.load(folder() + "programa/");
        // Restored before the checks, since a failing QVERIFY returns at once and would leave the
        // current directory changed.
        QDir::setCurrent(previous);
        QVERIFY(!r.fileFound);
        QCOMPARE(s.centralServer(), QString());
    }

    // A path longer than 100 characters is cut to 100, so the file is looked for in the cut path
    // and not found.
    void programFolderOver100CharactersIsCut() {
        const QString deep = folder() + QString(100, 'p') + "/";
        QVERIFY(QDir().mkpath(deep));
        fill(deep + "TRIVANEL.INI", line(kServer, "10.0.0.1"));
        SharedSettings s;
        const SettingsLoad r = s.load(deep);
        QVERIFY(!r.fileFound);
        QCOMPARE(s.programFolder(), deep.left(100));
        QCOMPARE(s.centralServer(), QString());
    }

    void unreadableFileStopsWithAnError() {
        // A directory in its place cannot be read, whoever runs the test.
        QVERIFY(QDir(dir->path()).mkdir("TRIVANEL.INI"));
        SharedSettings s;
        const SettingsLoad r = s.load(folder());
        // A directory counts as found; the failure comes from reading it, and the error names the
        // full path.
        QVERIFY(r.fileFound);
        QVERIFY(r.error.has_value());
        QVERIFY2(r.error->contains(folder() + "TRIVANEL.INI"), qPrintable(*r.error));
    }

    void garbageIsReadWithoutHarm_data() {
        QTest::addColumn<QByteArray>("before");
        // A fixed seed makes the random row the same on every run.
        QRandomGenerator random(20090305);
        QByteArray noise(1 << 20, '\0');
        for (char& c : noise)
            c = char(random.bounded(256));
        QTest::newRow("random bytes") << noise + "\r\n";
        QTest::newRow("NUL bytes") << QByteArray(100000, '\0') + "\n";
        QTest::newRow("10 MB line") << QByteArray(10 << 20, 'x') + "\r\n";
        QTest::newRow("10 MB line starting with a label") << line(kServer, QByteArray(10 << 20, 'y'));
        // 5 MiB of CR and then 5 MiB of LF: a very long run of line ends with no content.
        QTest::newRow("10 MB of line ends") << QByteArray(5 << 20, '\r') + QByteArray(5 << 20, '\n');
    }
    void garbageIsReadWithoutHarm() {
        QFETCH(QByteArray, before);
        SharedSettings s;
        // A known line after the garbage must still be read, with no error from what came before.
        const SettingsLoad r = loadFile(s, before + line(kStation, "ok"));
        QCOMPARE(r.error, std::nullopt);
        QCOMPARE(s.value(kStation), "ok");
    }
};

QTEST_GUILESS_MAIN(TestSharedSettings)
#include "test_shared_settings.moc"
