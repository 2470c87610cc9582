// The mapped platform services: Windows-1252 text, the suite folder and the user name.
#include "platform/codec.h"
#include "platform/system.h"

#include <QtTest>

#include <iconv.h>

class TestPlatform : public QObject {
    Q_OBJECT

  private slots:
    // Each of the 256 byte values must decode to exactly one UTF-16 unit and encode back to the
    // same single byte. The undefined bytes are included, so toCp1252 has to accept the C1 code
    // points that fromCp1252 gives them.
    void everyByteSurvivesTheRoundTrip() {
        for (int b = 0; b < 256; ++b) {
            // char(b) turns 128–255 into negative values where char is signed, so the codec is
            // exercised on the bit pattern and not on a signed number.
            const std::string byte(1, char(b));
            const QString decoded = platform::fromCp1252(byte);
            QCOMPARE(decoded.size(), 1);
            const auto encoded = platform::toCp1252(decoded);
            // The byte value is the failure message, so a refused byte is named, for example
            // "129".
            QVERIFY2(encoded.has_value(), qPrintable(QString::number(b)));
            QCOMPARE(*encoded, byte);
        }
    }

    // Every byte decodes as the system's own converter reads Windows-1252; the
    // five bytes it leaves undefined keep their C1 code points.
    void everyByteAsTheSystemConverterReadsIt() {
        // Asking for UTF-32LE makes one converted character exactly four bytes, the size of out,
        // so a single call turns one input byte into one code point.
        iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1252");
        QVERIFY(cd != reinterpret_cast<iconv_t>(-1));
        for (int b = 0; b < 256; ++b) {
            char in = char(b);
            char32_t out = 0;
            char* inp = &in;
            auto* outp = reinterpret_cast<char*>(&out);
            std::size_t inLeft = 1, outLeft = sizeof out;
            // iconv returns std::size_t(-1) when the byte has no mapping and leaves out at 0. In
            // that case defined is false and the expectation falls back to the byte itself.
            const bool defined = iconv(cd, &inp, &inLeft, &outp, &outLeft) != std::size_t(-1);
            // Returns the descriptor to its initial state after every byte, so each byte is
            // converted on its own whatever the previous call ended with.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const QString ours = platform::fromCp1252(std::string_view(&in, 1));
            QCOMPARE(ours.size(), 1);
            // Example: 0x80 converts to U+20AC and that is expected. 0x81 fails in iconv, so
            // U+0081 is expected.
            const char32_t expected = defined ? out : char32_t(b);
            // Comparing a 16-bit unit with char32_t is enough here because every Windows-1252 code
            // point lies in the Basic Multilingual Plane. The message pads with zeros, as in "byte
            // 0x81: U+0081, expected U+0081".
            QVERIFY2(ours[0].unicode() == expected,
                     qPrintable(QString("byte 0x%1: U+%2, expected U+%3")
                                    .arg(b, 2, 16, QChar('0'))
                                    .arg(ours[0].unicode(), 4, 16, QChar('0'))
                                    .arg(uint(expected), 4, 16, QChar('0'))));
        }
        iconv_close(cd);
    }

    // 0xE3 and 0xE7 map to the same numbers as in Latin-1. 0x80, 0x93 and 0x9F sit in the range
    // where Windows-1252 replaces the C1 controls. 0x81 is one of the undefined bytes.
    void knownCharacters_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("unicode");
        QTest::newRow("euro") << 0x80 << 0x20AC;
        QTest::newRow("a tilde") << 0xE3 << 0xE3;
        QTest::newRow("c cedilla") << 0xE7 << 0xE7;
        QTest::newRow("left quote") << 0x93 << 0x201C;
        QTest::newRow("undefined 0x81 kept") << 0x81 << 0x81;
        QTest::newRow("y diaeresis") << 0x9F << 0x178;
    }
    void knownCharacters() {
        QFETCH(int, byte);
        QFETCH(int, unicode);
        // Casting the expected value to char16_t gives both sides of QCOMPARE the type that
        // unicode() returns.
        QCOMPARE(platform::fromCp1252(std::string(1, char(byte))).at(0).unicode(), char16_t(unicode));
    }

    void charactersWithoutAByteAreRefused() {
        // ã has a byte (0xE3) but 日 has none. One character without a byte empties the whole
        // result instead of leaving a partial string.
        QVERIFY(!platform::toCp1252(QString::fromUtf8("Cartão 日")).has_value());
        // U+0100 is just past Latin-1 and has no byte, while U+20AC does (0x80). isCp1252
        // therefore goes by the code page's table, not by a below-256 range.
        QVERIFY(!platform::isCp1252(QChar(0x0100)));
        QVERIFY(platform::isCp1252(QChar(0x20AC)));
    }

    // The suite's buffer holds 50 bytes including the terminator. 49 bytes fit, 50 leave no room
    // for the zero and the whole name is dropped, and an empty name stays empty.
    void userNameFitsTheSuitesBuffer_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("kept");
        QTest::newRow("49 bytes") << 49 << true;
        QTest::newRow("50 bytes") << 50 << false;
        QTest::newRow("empty") << 0 << true;
    }
    void userNameFitsTheSuitesBuffer() {
        QFETCH(int, length);
        QFETCH(bool, kept);
        const QByteArray raw(length, 'j');
        // The raw bytes are all 'j', so converting them to QString raises no encoding question. A
        // refused name must come back as an empty QString.
        QCOMPARE(platform::userNameFromSystem(raw), kept ? QString(raw) : QString());
    }

    void suiteFolderFollowsTheEnvironment() {
        // qgetenv gives a null array when the variable is unset, which differs from set but empty.
        // The restore below keeps that difference so later tests see the environment as it was.
        const QByteArray saved = qgetenv("TRIVANEL_DIR");
        qputenv("TRIVANEL_DIR", "/srv/suite");
        // The folder gains a trailing slash, and suitePath appends the file name directly after
        // it.
        QCOMPARE(platform::suiteFolder(), QString("/srv/suite/"));
        QCOMPARE(platform::suitePath("LOGON.DWX"), QString("/srv/suite/LOGON.DWX"));
        if (saved.isNull())
            qunsetenv("TRIVANEL_DIR");
        else
            qputenv("TRIVANEL_DIR", saved);
    }

    // The Windows forms: backslashes throughout, c:\\trivanel\\ without the variable.
    void windowsFolders_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("expected");
        // An empty string stands for the variable being unset, which yields the fixed default
        // folder.
        QTest::newRow("unset") << ""
                               << "c:\\trivanel\\";
        QTest::newRow("backslashes") << "D:\\Suíte\\Trivanel"
                                     << "D:\\Suíte\\Trivanel\\";
        QTest::newRow("trailing backslash kept single") << "D:\\Suite\\"
                                                        << "D:\\Suite\\";
        // Forward slashes are turned into backslashes, and the existing trailing separator is not
        // doubled.
        QTest::newRow("slashes, as Qt writes a folder") << "C:/Programas/Tabelas Finanças/"
                                                        << "C:\\Programas\\Tabelas Finanças\\";
    }
    void windowsFolders() {
        QFETCH(QString, variable);
        QFETCH(QString, expected);
        QCOMPARE(platform::windowsSuiteFolderOf(variable), expected);
        // The unset row is skipped for windowsFolder, since only windowsSuiteFolderOf is expected
        // to supply the default.
        if (!variable.isEmpty()) QCOMPARE(platform::windowsFolder(variable), expected);
    }

    // GetUserNameA gives Windows-1252 bytes up to a zero byte in the suite's 50-byte buffer.
    void windowsUserName_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QString>("expected");
        // The size 17 is given because of the embedded zero. The two 'A' bytes after it must be
        // ignored, so the name ends at the first zero and not at the buffer size.
        QTest::newRow("accents") << true << QByteArray("Jo\xe3o Concei\xe7\xe3o\0\x41\x41", 17)
                                 << QString::fromUtf8("João Conceição");
        // 0x80, 0x93 and 0x94 are the euro sign and the two curly quotes, decoded from
        // Windows-1252 rather than Latin-1.
        QTest::newRow("euro and quote marks")
            << true << QByteArray("\x80\x93x\x94\0", 5) << QString::fromUtf8("€“x”");
        // 49 characters plus the terminator fill the 50-byte buffer exactly.
        QTest::newRow("49 bytes and the terminator")
            << true << QByteArray(49, 'j') + '\0' << QString(49, 'j');
        // When the call reports failure, the name is empty even though the buffer holds text.
        QTest::newRow("call failed") << false << QByteArray("joao\0", 5) << QString();
    }
    void windowsUserName() {
        QFETCH(bool, ok);
        QFETCH(QByteArray, buffer);
        QFETCH(QString, expected);
        QCOMPARE(platform::windowsUserName(ok, buffer.constData(), std::size_t(buffer.size())), expected);
    }

    void suiteFolderWithoutTheVariable_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("machine"); // what lies at the machine-wide path: "folder", "file" or ""
        QTest::addColumn<QString>("expected");
        // A set variable wins even over an existing machine-wide folder.
        QTest::newRow("variable set, machine folder present") << "/srv/suite"
                                                              << "folder"
                                                              << "/srv/suite/";
        QTest::newRow("machine folder present") << ""
                                                << "folder"
                                                << "machine/";
        QTest::newRow("machine folder missing") << ""
                                                << ""
                                                << "home/trivanel/";
        // Something that exists at the machine path but is not a folder is passed over, and the
        // per-user folder "trivanel/" under the home argument is used.
        QTest::newRow("a plain file at the machine path") << ""
                                                          << "file"
                                                          << "home/trivanel/";
    }
    void suiteFolderWithoutTheVariable() {
        QFETCH(QString, variable);
        QFETCH(QString, machine);
        QFETCH(QString, expected);
        // A fresh temporary folder for each row, removed when the function returns, so no row sees
        // another row's machine folder or file.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString base = dir.path() + "/";
        if (machine == "folder") QVERIFY(QDir().mkpath(base + "machine"));
        if (machine == "file") QVERIFY(QFile(base + "machine").open(QIODevice::WriteOnly));
        // Expected values naming "machine" or "home" are relative to the temporary folder and get
        // its path prefixed. The "/srv/suite/" row stays absolute.
        if (expected.startsWith("machine") || expected.startsWith("home")) expected.prepend(base);
        QCOMPARE(platform::suiteFolderOf(variable, base + "machine", base + "home"), expected);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
