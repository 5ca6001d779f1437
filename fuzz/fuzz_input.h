// Reads a fuzz input as a stream of small decisions. Past the end every read
// gives 0, so any input, however short, describes a whole run.
#ifndef VORNIX_FUZZ_INPUT_H
#define VORNIX_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace vornix::fuzz {

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool more() const { return at_ < size_; }
    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
    float f32() {
        const std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A value in [0, n), n > 0.
    std::uint32_t below(std::uint32_t n) { return n <= 256 ? u8() % n : u32() % n; }
    // A value in [0, max], for any max.
    std::uint32_t upto(std::uint32_t max) { return max == UINT32_MAX ? u32() : below(max + 1); }
    bool flag() { return (u8() & 1) != 0; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A finding: print what was wrong and stop, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(int line, const char *what, long a = 0, long b = 0) {
    std::fprintf(stderr, "vornix fuzz check failed at line %d: %s (%ld, %ld)\n", line, what, a, b);
    std::abort();
}

#define VORNIX_CHECK(condition, ...)                                                 \
    do {                                                                             \
        if (!(condition)) ::vornix::fuzz::fail(__LINE__, #condition, ##__VA_ARGS__); \
    } while (0)

}  // namespace vornix::fuzz

#endif
