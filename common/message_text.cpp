/*
 * Rewrites text from front to back, each round of escaped taking one byte or one whole multi-byte
 * character off the front. printable_sequence decides which multi-byte characters pass unchanged;
 * the bytes of those it turns down come out as hex. No state outlives a call.
 */
#include "message_text.h"

namespace vornix::common {
namespace {

constexpr char32_t kFirstC1 = 0x80;  // the C1 controls end below U+00A0
constexpr char32_t kEndC1 = 0xA0;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kEndSurrogate = 0xE000;
constexpr char32_t kEndUnicode = 0x110000;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kEscape = 0x1B;

// The length of the valid UTF-8 sequence of one printable character that text
// starts with, or 0 when it starts with none.
std::size_t printable_sequence(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length;
    char32_t code;
    char32_t lowest;  // below it, the sequence is overlong
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of text is refused here, before the loop could read past it.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach, so this second spelling of
    // a slash is refused.
    if (code < lowest || code >= kEndUnicode || (code >= kFirstSurrogate && code < kEndSurrogate)) return 0;
    if (code >= kFirstC1 && code < kEndC1) return 0;
    return length;
}

}  // namespace

std::string escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        // A refused sequence gives up only its first byte, and the next is looked at afresh: E2 41
        // becomes \xe2 and then A.
        std::size_t taken = 1;
        // Doubled, so that a backslash in text cannot pass for the start of an escape.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == kEscape) {
            out += "\\033";
        } else if (c >= 0x20 && c < kDelete) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = c >= 0x80 ? printable_sequence(text) : 0; length != 0) {
            out.append(text.substr(0, length));
            taken = length;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        text.remove_prefix(taken);
    }
    return out;
}

}  // namespace vornix::common
