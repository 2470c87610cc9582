/*
 * Converts between Windows-1252 bytes and Qt text. Bytes below 0x80 and from 0xA0 up map to the
 * code point of the same value, and only 0x80..0x9F go through kHigh, in both directions. Decoding
 * never fails; encoding gives up on the first character with no byte.
 */
#include "codec.h"

#include <array>

namespace platform {

namespace {

// 0x80..0x9F; the undefined positions hold their own C1 value.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Searches the 32 table entries one by one; a character found at index 2, for instance, gives byte
// 0x82.
std::optional<char> byteOf(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == u) return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

} // namespace

QString fromCp1252(std::string_view bytes) {
    // One allocation, every character written once: this decodes every text value read from the database.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    // Writes straight into the uninitialized buffer: each byte yields exactly one UTF-16 unit, so
    // the buffer is filled exactly.
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *d++ = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b);
    }
    return out;
}

bool equalsCp1252(std::string_view bytes, QStringView text) {
    // Each byte decodes to one unit, so different lengths already mean different text, and the
    // loop never reads past the end of `text`.
    if (qsizetype(bytes.size()) != text.size()) return false;
    const char16_t* t = text.utf16();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (*t++ != (b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b))) return false;
    }
    return true;
}

std::optional<std::string> toCp1252(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        auto b = byteOf(c.unicode());
        // The bytes made so far are dropped.
        if (!b) return std::nullopt;
        out.push_back(*b);
    }
    return out;
}

bool isCp1252(QChar c) {
    return byteOf(c.unicode()).has_value();
}

} // namespace platform
