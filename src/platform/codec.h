// Windows-1252, the single-byte text of every file and column the suite shares.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace platform {

// Every byte decodes to one character; the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) come back as the C1 code points of
// the same value, so no stored byte is ever lost.
QString fromCp1252(std::string_view bytes);

// Whether `text` is what fromCp1252(bytes) gives, without making it.
bool equalsCp1252(std::string_view bytes, QStringView text);

// Empty optional when a character has no Windows-1252 byte.
std::optional<std::string> toCp1252(const QString& text);

// Whether one character can be stored.
bool isCp1252(QChar c);

} // namespace platform
