/*
 * Turns bytes into the suite's stored form: each byte is spelled as eight binary digits, the digit
 * string is rotated and regrouped into bytes, and each resulting byte is written as two letters A
 * to P. The QString overload only encodes to Windows-1252 and hands the bytes to the byte
 * overload.
 */
#include "password_transform.h"

#include "platform/codec.h"

#include <stdexcept>

namespace operator_access {

std::string codeToBits(uint8_t code) {
    std::string bits(8, '0');
    for (int i = 0; i < 8; ++i) {
        if (code & (0x80 >> i)) bits[static_cast<std::size_t>(i)] = '1';
    }
    return bits;
}

uint32_t bitsToValue(std::string_view bits) {
    uint32_t value = 0;
    for (char digit : bits)
        value = (value << 1) | (digit == '1' ? 1u : 0u);
    return value;
}

char fourBitsToLetter(std::string_view bits) {
    return static_cast<char>('A' + bitsToValue(bits));
}

std::string bytesToLetters(std::string_view bytes) {
    std::string letters;
    letters.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        const std::string bits = codeToBits(static_cast<uint8_t>(byte));
        letters += fourBitsToLetter(std::string_view(bits).substr(0, 4));
        letters += fourBitsToLetter(std::string_view(bits).substr(4, 4));
    }
    return letters;
}

std::string passwordTransform(std::string_view bytes) {
    // Both counters are one byte wide.
    const std::size_t n = bytes.size() % 256;
    std::string bits;
    bits.reserve(n * 8);
    for (std::size_t i = 0; i < n; ++i)
        bits += codeToBits(static_cast<uint8_t>(bytes[i]));
    // With 33 bytes there are 264 bits, so m is 8 and only the first byte's bits go on; m is
    // always a multiple of 8.
    const std::size_t m = bits.size() % 256;
    if (m == 0) return {};
    bits.resize(m);

    // The whole bit string rotated left by three positions.
    const std::string rotated = bits.substr(3) + bits.substr(0, 3);

    // Regrouped into bytes from the last digit backwards.
    std::string regrouped;
    regrouped.reserve(m / 8);
    // Since m is a multiple of 8, every rotated bit lands in a byte. One byte 65 gives bits
    // 01000001, rotated 00001010, value 10, letters "AK".
    for (std::size_t end = m; end >= 8; end -= 8) {
        regrouped += static_cast<char>(bitsToValue(std::string_view(rotated).substr(end - 8, 8)));
    }
    return bytesToLetters(regrouped);
}

std::string passwordTransform(const QString& text) {
    const auto bytes = platform::toCp1252(text);
    if (!bytes) {
        throw std::invalid_argument(
            "O texto contém um caractere que não pode ser gravado (fora do Windows-1252)");
    }
    return passwordTransform(*bytes);
}

} // namespace operator_access
