// A client library named by CaminhoGDS.txt that this program cannot load
// because it is built for another processor, and the system's text for a
// failed load: what the operator reads about either.
#include "data/firebird/fb.h"
#include "settings/client_architecture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace settings;

namespace {

// The first bytes of a Windows library: the DOS header, its pointer to the PE
// header at `peAt`, and the PE header's machine field.
QByteArray peFile(quint16 machine, int peAt = 0x80) {
    // peAt + 24 bytes cover the 4-byte "PE\0\0" signature and the 20-byte file header that begins
    // with the machine field.
    QByteArray bytes(peAt + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // Writes the PE header offset at 0x3c as four little-endian bytes, for example 0x4000 becomes
    // 00 40 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[0x3c + i] = char((peAt >> (8 * i)) & 0xff);
    bytes.replace(peAt, 4, QByteArray("PE\0\0", 4));
    // The machine field is little-endian too: 0x014c is written as 4c 01.
    bytes[peAt + 4] = char(machine & 0xff);
    bytes[peAt + 5] = char(machine >> 8);
    return bytes;
}

} // namespace

class TestClientArchitecture : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    // Returns an empty path when the file cannot be opened or is written short.
    // machineFromTheHeader checks for this, while other tests pass the result on directly.
    QString plant(const QByteArray& bytes) {
        const QString path = dir->path() + "/GDS32.DLL";
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return {};
        return path;
    }

  private slots:
    // init runs before every test function and every data row. Replacing the pointer destroys the
    // previous QTemporaryDir with its files, so each run starts with an empty folder.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void machineFromTheHeader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("machine");
        QTest::newRow("32 bits") << peFile(0x014c) << int(Machine::X86);
        QTest::newRow("64 bits") << peFile(0x8664) << int(Machine::X64);
        QTest::newRow("ARM 64 bits") << peFile(0xaa64) << int(Machine::Arm64);
        QTest::newRow("Itanium") << peFile(0x0200) << int(Machine::Other);
        // With the header 16 KB into the file, the reader has to follow the stored offset rather
        // than look inside a fixed-size prefix.
        QTest::newRow("PE header far in the file") << peFile(0x014c, 0x4000) << int(Machine::X86);
        QTest::newRow("empty file") << QByteArray() << int(Machine::Unknown);
        QTest::newRow("a Linux library") << QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(120, '\0')
                                         << int(Machine::Unknown);
        // Overwriting the signature's first two bytes with "NE" leaves a valid DOS header pointing
        // at no PE header.
        QTest::newRow("MZ without a PE header") << peFile(0x014c).replace(0x80, 2, "NE")
                                                << int(Machine::Unknown);
        // Cutting at 0x3e keeps only two of the four offset bytes at 0x3c–0x3f.
        QTest::newRow("cut inside the DOS header") << peFile(0x014c).left(0x3e) << int(Machine::Unknown);
        // left(0x85) keeps bytes up to 0x84, so only the low byte of the machine field is present.
        QTest::newRow("cut before the machine field") << peFile(0x014c).left(0x85) << int(Machine::Unknown);
        // The offset 0x7fffffff points far past the end of the file and must give Unknown.
        QTest::newRow("PE offset past the end") << peFile(0x014c).replace(0x3c, 4, "\xff\xff\xff\x7f")
                                                << int(Machine::Unknown);
    }
    void machineFromTheHeader() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, machine);
        const QString path = plant(bytes);
        QVERIFY(!path.isEmpty());
        QCOMPARE(int(windowsMachineOf(path)), machine);
    }

    void missingFileIsUnknown() {
        QCOMPARE(int(windowsMachineOf(dir->path() + "/none.dll")), int(Machine::Unknown));
        // An unknown machine, here a missing file, produces no message at all.
        QVERIFY(otherMachineMessage(dir->path() + "/none.dll", "CaminhoGDS.txt", "own.dll").isEmpty());
    }

    // The suite's 32-bit client: the file, its bits, what the program needs,
    // and the client the program uses instead, each named.
    void thirtyTwoBitClientIsToldInPlainWords() {
        // The expected text below assumes this program is a 64-bit x86 build. On another build the
        // test stops here.
        QCOMPARE(programMachine(), Machine::X64);
        const QString path = plant(peFile(0x014c));
        const QString text = otherMachineMessage(path, "c:\\trivanel\\CaminhoGDS.txt",
                                                 "C:\\Program Files\\Tabelas Financeiras\\firebird\\gds32.dll");
        // The path is inserted with arg() after the literal is complete, so backslashes in the
        // expected text are matched exactly. The two paragraphs are separated by "\r\r".
        QCOMPARE(text, QString("A biblioteca cliente do banco de dados \"%1\", indicada no arquivo "
                               "c:\\trivanel\\CaminhoGDS.txt, é de 32 bits. Este programa é de 64 bits e só "
                               "pode usar uma biblioteca cliente do Firebird de 64 bits.\r\r"
                               "Por isso o programa usa a biblioteca cliente que veio com ele, "
                               "\"C:\\Program Files\\Tabelas Financeiras\\firebird\\gds32.dll\". O arquivo "
                               "c:\\trivanel\\CaminhoGDS.txt fica como está, para os outros programas da suíte.")
                           .arg(path));
        // No '%' may remain, which would show an unfilled placeholder.
        QVERIFY(!text.contains('%'));
    }

    void withoutItsOwnClientTheProgramSaysSo() {
        // With no own client to fall back on, the second paragraph changes to asking for
        // reinstallation instead of naming a client.
        const QString text = otherMachineMessage(plant(peFile(0x014c)), "CaminhoGDS.txt", {});
        QVERIFY(text.contains("é de 32 bits"));
        QVERIFY(text.endsWith("também não foi encontrada: reinstale o programa."));
    }

    void aClientOfThisProgramsKindIsNotMentioned() {
        // A 64-bit client, the same kind as the program, and a file that is not a PE library both
        // give an empty text. Only a known other machine is reported.
        QVERIFY(otherMachineMessage(plant(peFile(0x8664)), "CaminhoGDS.txt", "own.dll").isEmpty());
        QVERIFY(otherMachineMessage(plant("not a library"), "CaminhoGDS.txt", "own.dll").isEmpty());
    }

    // The loader's texts name the file in "%1": read without their inserts,
    // they showed the placeholder itself.
    void systemTextNamesTheFile_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString file = "C:\\Firebird32\\GDS32.DLL";
        QTest::newRow("bad format, Portuguese") << "Formato EXE impróprio para %1."
                                                << "Formato EXE impróprio para " + file + ".";
        QTest::newRow("twice") << "%1: %1" << file + ": " + file;
        // "%1!s!" carries a format after the insert number. Both are replaced together by the file
        // name.
        QTest::newRow("with a format") << "%1!s! não é válido" << file + " não é válido";
        // "%12" is insert number twelve, not "%1" followed by '2', so it is dropped like "%2".
        QTest::newRow("other inserts dropped") << "A %2 falta em %1; %12 x" << "A  falta em " + file + ";  x";
        // "%%" stands for one literal percent sign, and a lone '%' at the end is kept as it is.
        QTest::newRow("percent sign") << "100%% de %1" << "100% de " + file;
        QTest::newRow("percent at the end") << "fim %" << "fim %";
        QTest::newRow("no inserts") << "Acesso negado." << "Acesso negado.";
    }
    void systemTextNamesTheFile() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // The std::string round trip is UTF-8 both ways, so the accented letters in the texts
        // survive it.
        QCOMPARE(QString::fromStdString(fb::withFileInsert(text.toStdString(), "C:\\Firebird32\\GDS32.DLL")), shown);
    }
};

QTEST_GUILESS_MAIN(TestClientArchitecture)
#include "test_client_architecture.moc"
