// The password transform, against the same rules written out a second way:
// the input's first (length modulo 32) bytes as one number, rotated left by
// three bits, its bytes written from the least significant one as two letters
// each. The text overload gives what the bytes of the text give.
#include "access/password_transform.h"
#include "fuzz_check.h"
#include "platform/codec.h"

namespace {

std::string reference(const std::string& input) {
    const std::size_t k = input.size() % 256 % 32; // one-byte counters: 8n bits modulo 256
    const auto byte = [&](std::size_t i) { return uint8_t(input[i]); };
    std::string out;
    for (std::size_t i = k; i-- > 0;) {
        const uint8_t rotated = uint8_t(byte(i) << 3 | byte((i + 1) % k) >> 5);
        out += char('A' + (rotated >> 4));
        out += char('A' + (rotated & 0x0F));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string out = operator_access::passwordTransform(bytes);
    FUZZ_CHECK(out == reference(bytes),
               QString::fromStdString(out) + " instead of " + QString::fromStdString(reference(bytes)));
    FUZZ_CHECK(operator_access::passwordTransform(platform::fromCp1252(bytes)) == out,
               "the text of the bytes transformed differently");
    return 0;
}
