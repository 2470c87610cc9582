// What every fuzz target shares: a property that does not hold stops the run
// with a message, which libFuzzer and the corpus replay both report as a crash.
#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition)) fuzzcheck::fail(#condition, what, __FILE__, __LINE__);                             \
    } while (false)

namespace fuzzcheck {

[[noreturn]] inline void fail(const char* condition, const QString& what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n  %s\n", file, line, condition,
                 what.toUtf8().constData());
    std::abort();
}

// Reads the input front to back; past its end every read gives zeros.
class Input {
  public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
    uint64_t u64() { return uint64_t(u32()) << 32 | u32(); }
    // At most `n` bytes.
    std::string bytes(std::size_t n) {
        const std::size_t take = std::min(n, size_ - std::min(pos_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + pos_), take);
        pos_ += take;
        return out;
    }
    std::string rest() { return bytes(size_); }

  private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace fuzzcheck
