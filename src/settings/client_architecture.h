// Whether a Windows client library named by "CaminhoGDS.txt" can be loaded by
// this program at all: a 64-bit program cannot load a 32-bit library (the
// suite's own client often is one), and the system's words for that say
// nothing of bits.
#pragma once

#include <QString>

namespace settings {

// The processor a file is built for, from its Windows (PE) header. Unknown
// when the file cannot be read or is not a Windows program or library.
enum class Machine { Unknown, X86, X64, Arm64, Other };
Machine windowsMachineOf(const QString& file);

// The processor this program is built for.
Machine programMachine();

// The operator's text when `libraryFile`, named in the file `namedIn`, is a
// Windows library built for another processor than this program's: which
// file, its bits, what this program needs, and what happens now. With
// `ownClient` (the client shipped with the program, empty when there is none)
// the program uses that client instead; without it, nothing can be used.
// Empty when the library is not of another processor (or cannot be told).
QString otherMachineMessage(const QString& libraryFile, const QString& namedIn, const QString& ownClient);

} // namespace settings
