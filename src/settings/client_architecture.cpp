/*
 * Tells which processor a Windows program or library is built for and words the operator's message
 * when that differs from this program's. windowsMachineOf follows the DOS header's pointer to the
 * PE header and maps its machine field. otherMachineMessage compares that result with
 * programMachine, builds at compile time, and names both through bitsOf.
 */
#include "client_architecture.h"

#include <QFile>

#include <cstdint>

namespace settings {

namespace {

constexpr qint64 kPeOffsetAt = 0x3c; // where the DOS header keeps the PE header's offset
// A PE header offset above 1 MiB is refused before any seek.
constexpr qint64 kLargestPeOffset = 1 << 20;

// Little-endian: the bytes 0x4c, 0x01 at `at` with size 2 give 0x014c.
std::uint32_t little(const QByteArray& bytes, int at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

QString bitsOf(Machine m) {
    switch (m) {
    case Machine::X86:
        return "de 32 bits";
    case Machine::X64:
        return "de 64 bits";
    case Machine::Arm64:
        return "de 64 bits para processadores ARM";
    default:
        return "feita para outro tipo de processador";
    }
}

} // namespace

Machine windowsMachineOf(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return Machine::Unknown;
    // Reads the DOS header up to the end of the 4-byte offset field that starts at 0x3c.
    const QByteArray dos = f.read(kPeOffsetAt + 4);
    if (dos.size() < kPeOffsetAt + 4 || !dos.startsWith("MZ")) return Machine::Unknown;
    const qint64 pe = little(dos, kPeOffsetAt, 4);
    if (pe > kLargestPeOffset || !f.seek(pe)) return Machine::Unknown;
    // A seek past the end leaves fewer than 6 bytes here, which gives Unknown.
    const QByteArray header = f.read(6);
    if (header.size() < 6 || !header.startsWith(QByteArray("PE\0\0", 4))) return Machine::Unknown;
    // The machine field is the 2 bytes right after "PE\0\0".
    switch (little(header, 4, 2)) {
    case 0x014c:
        return Machine::X86;
    case 0x8664:
        return Machine::X64;
    case 0xaa64:
        return Machine::Arm64;
    default:
        return Machine::Other;
    }
}

Machine programMachine() {
#if defined(__x86_64__) || defined(_M_X64)
    return Machine::X64;
#elif defined(__i386__) || defined(_M_IX86)
    return Machine::X86;
#elif defined(__aarch64__) || defined(_M_ARM64)
    return Machine::Arm64;
#else
    return Machine::Other;
#endif
}

QString otherMachineMessage(const QString& libraryFile, const QString& namedIn, const QString& ownClient) {
    const Machine library = windowsMachineOf(libraryFile);
    const Machine program = programMachine();
    // A file that cannot be read or told apart raises no message, like a matching one.
    if (library == Machine::Unknown || library == program) return {};
    QString text = QString("A biblioteca cliente do banco de dados \"%1\", indicada no arquivo %2, é %3. "
                           "Este programa é %4 e só pode usar uma biblioteca cliente do Firebird %4.")
                       .arg(libraryFile, namedIn, bitsOf(library), bitsOf(program));
    if (!ownClient.isEmpty()) {
        // '\r' breaks the lines of the text, as in the other messages of this code.
        text += QString("\r\rPor isso o programa usa a biblioteca cliente que veio com ele, \"%1\". O arquivo "
                        "%2 fica como está, para os outros programas da suíte.")
                    .arg(ownClient, namedIn);
    } else {
        text += "\r\rA biblioteca cliente que acompanha este programa, na sua pasta firebird, também não foi "
                "encontrada: reinstale o programa.";
    }
    return text;
}

} // namespace settings
