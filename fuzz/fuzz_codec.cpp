// The Windows-1252 codec. Bytes to text to bytes is exact for every byte; a
// text (the input read as UTF-16) that the codec accepts comes back exactly,
// and it accepts a text exactly when it accepts each of its characters.
#include "fuzz_check.h"
#include "platform/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const QString decoded = platform::fromCp1252(bytes);
    FUZZ_CHECK(decoded.size() == qsizetype(size), "one character per byte");
    const auto again = platform::toCp1252(decoded);
    FUZZ_CHECK(again && *again == bytes, "bytes to text to bytes changed: " + decoded);

    QString text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += QChar(char16_t(data[i] | data[i + 1] << 8));
    bool each = true;
    for (QChar c : text)
        each = each && platform::isCp1252(c);
    const auto encoded = platform::toCp1252(text);
    FUZZ_CHECK(encoded.has_value() == each, "the text and its characters judged differently: " + text);
    if (encoded) {
        FUZZ_CHECK(encoded->size() == std::size_t(text.size()), "one byte per character: " + text);
        FUZZ_CHECK(platform::fromCp1252(*encoded) == text, "text to bytes to text changed: " + text);
    }
    return 0;
}
