// The byte string of the object interface. Every operation works on the record
// fields alone, so strings that the host made are served as well as our own.
//
// Ownership: a buffer that these operations take from the process heap belongs to
// the string, which then carries ZEB_STRING_OWNS_CHARS and frees the buffer when
// it lets go of it. Characters of a string whose flag is clear (visited texts,
// buffers shared by record copies, host buffers the host keeps) are never freed.
#include "../contract/zeb_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "heap.h"
#include "../contract/zeb_host.h"
#include "../contract/host.h"

namespace {

constexpr zeb_u64 kSizeLimit = 0xFFFFFFFFu;

// A buffer of exactly `bytes` bytes from the process heap, all zero when asked; null when refused.
char *take_buffer(zeb_u32 bytes, bool zeroed) {
    return static_cast<char *>(vornix::objects::take<vornix::objects::Block::characters>(bytes, zeroed));
}

// Gives a buffer of characters back to the heap.
void give_back_buffer(char *chars) { vornix::objects::give_back<vornix::objects::Block::characters>(chars); }

// Gives back characters that the string owns; anything else is left alone.
void release_chars(char *chars, zeb_u32 flags) {
    if (chars != nullptr && (flags & ZEB_STRING_OWNS_CHARS) != 0) give_back_buffer(chars);
}

void trace(const char *line) {
    if (zeb_host != nullptr) zeb_host->printf("%s", line);
}

// The hash key: the bytes up to the first zero. An own buffer also ends the scan, since
// its text may fill it with no zero at all (a copy of a string cut by realloc, say);
// a visited text always ends in a zero.
zeb_u32 hash_of(const ZEB_String *s) {
    if (s->chars == nullptr) return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s->chars);
    const unsigned char *end = s->buffer_size != 0 ? p + s->buffer_size : nullptr;
    zeb_u32 k = 0;
    zeb_u32 m = 1;
    for (; p != end && *p != 0; ++p) {
        k = k * 53u + *p * m;
        m += 128u;
    }
    return k;
}

// Gives `s` a new buffer of `n` bytes holding the `bytes` bytes at `from` (the rest zero),
// as alloc(n) would followed by the copy, except that the source is read before the old
// characters are released, so it may lie in them. Used when the existing buffer is too
// small. Result 1 when the string has characters afterwards.
zeb_s32 fill_new_buffer(ZEB_String *s, zeb_u32 n, const char *from, zeb_u32 bytes) {
    char *fresh = take_buffer(n, false);
    if (fresh == nullptr) {
        s->free();
        s->buffer_flags = 0;
        s->length = 0;
        s->key = ZEB_STRING_KEY_NONE;
        return 0;
    }
    if (bytes != 0) std::memcpy(fresh, from, bytes);
    if (bytes < n) std::memset(fresh + bytes, 0, n - bytes);
    release_chars(s->chars, s->buffer_flags);
    s->chars = fresh;
    s->buffer_size = n;
    s->length = n;
    s->buffer_flags |= ZEB_STRING_OWNS_CHARS;
    s->key = ZEB_STRING_KEY_NONE;
    return 1;
}

// Appends `bytes` bytes (a text and its zero) at the end of the string's text.
// The source may be the string's own characters.
zeb_s32 append_bytes(ZEB_String *s, const char *from, zeb_u32 bytes) {
    const zeb_u32 text = (s->chars != nullptr && s->length >= 1) ? s->length - 1 : 0;
    const zeb_u64 need = zeb_u64(s->length) + bytes;
    if (need > kSizeLimit) return 0;
    if (s->chars != nullptr && s->buffer_size >= need) {
        std::memmove(s->chars + text, from, bytes);
        s->length = text + bytes;
        s->key = ZEB_STRING_KEY_NONE;
        return 1;
    }
    char *fresh = take_buffer(zeb_u32(need), false);
    if (fresh == nullptr) return 0;
    if (text != 0) std::memcpy(fresh, s->chars, text);
    std::memcpy(fresh + text, from, bytes);
    if (s->chars != nullptr && (s->buffer_flags & ZEB_STRING_OWNS_CHARS) != 0) {
        trace("free old chars 1\n");
        give_back_buffer(s->chars);
        trace("free old chars 2\n");
    }
    s->chars = fresh;
    s->buffer_size = zeb_u32(need);
    s->length = text + bytes;
    s->buffer_flags |= ZEB_STRING_OWNS_CHARS;
    s->key = ZEB_STRING_KEY_NONE;
    return 1;
}

}  // namespace

// ---- Lifecycle ----

// `extra` stays as the memory held it: the string operations never touch it.
ZEB_String::ZEB_String() : buffer_size(0), buffer_flags(0), length(0), key(ZEB_STRING_KEY_NONE), chars(nullptr) {
    class_id = ZEB_CLASS_STRING;
}

// The copy refers to the same characters but does not own them, so the buffer is
// freed once, by the original.
ZEB_String::ZEB_String(const ZEB_String &other)
    : ZEB_Object(other),
      buffer_size(other.buffer_size),
      buffer_flags(other.buffer_flags & ~ZEB_STRING_OWNS_CHARS),
      length(other.length),
      key(other.key),
      chars(other.chars),
      extra(other.extra) {}

// Lets go of the target's own characters first, then copies the record as the copy
// constructor does. A target that owns the very buffer the source refers to keeps it.
ZEB_String &ZEB_String::operator=(const ZEB_String &other) {
    if (&other == this) return *this;
    zeb_u32 kept_owner = 0;
    if (chars != nullptr && chars == other.chars)
        kept_owner = buffer_flags & ZEB_STRING_OWNS_CHARS;
    else
        free();
    ZEB_Object::operator=(other);
    buffer_size = other.buffer_size;
    buffer_flags = (other.buffer_flags & ~ZEB_STRING_OWNS_CHARS) | kept_owner;
    length = other.length;
    key = other.key;
    chars = other.chars;
    extra = other.extra;
    return *this;
}

ZEB_String::~ZEB_String() { free(); }

void ZEB_String::free() {
    if (chars == nullptr) return;
    release_chars(chars, buffer_flags);
    key = ZEB_STRING_KEY_NONE;
    chars = nullptr;
    buffer_flags = 0;
    length = 0;
    buffer_size = 0;
}

void ZEB_String::visit(const char *text) {
    release_chars(chars, buffer_flags);
    buffer_flags = 0;
    chars = const_cast<char *>(text);  // visited, never written or freed
    key = ZEB_STRING_KEY_NONE;
    buffer_size = 0;
    length = text != nullptr ? zeb_u32(std::strlen(text) + 1) : 1;
}

// ---- Buffers ----

zeb_s32 ZEB_String::alloc(zeb_u32 size) {
    // Same length and an own buffer that holds it: the content stays. A string
    // without characters takes a buffer, also after visit(nullptr) left length 1,
    // which would otherwise make every one-byte request fail without a heap refusal.
    if (size == length && chars != nullptr && buffer_size >= size) {
        key = ZEB_STRING_KEY_NONE;
        return 1;
    }
    release_chars(chars, buffer_flags);
    buffer_size = size;
    length = size;
    chars = nullptr;
    if (size != 0) {
        chars = take_buffer(size, true);
        if (chars == nullptr) {
            buffer_size = 0;
            buffer_flags = 0;
            length = 0;
        } else {
            buffer_flags |= ZEB_STRING_OWNS_CHARS;
        }
    }
    key = ZEB_STRING_KEY_NONE;
    return chars != nullptr;
}

zeb_s32 ZEB_String::realloc(zeb_u32 size) {
    if (chars != nullptr && buffer_size >= size) {
        length = size;
        key = ZEB_STRING_KEY_NONE;
        return size != 0;
    }
    return alloc(size);  // the old text is not carried over
}

zeb_s32 ZEB_String::createEmpty() {
    alloc(1);
    key = ZEB_STRING_KEY_NONE;
    if (chars == nullptr) return 0;
    chars[0] = 0;
    return 1;
}

zeb_s32 ZEB_String::empty() {
    if (chars != nullptr && buffer_size >= 1) {
        length = 1;
        key = ZEB_STRING_KEY_NONE;
        chars[0] = 0;
        return 1;
    }
    return createEmpty();
}

// ---- Setting the text ----

zeb_s32 ZEB_String::copy(const ZEB_String *other) {
    if (other == nullptr) return 0;
    if (other->length == 0 || other->chars == nullptr) return createEmpty();
    const zeb_u32 n = other->length;
    if (chars != nullptr && buffer_size >= n) {
        std::memmove(chars, other->chars, n);
        length = n;
        key = ZEB_STRING_KEY_NONE;
    } else if (!fill_new_buffer(this, n, other->chars, n)) {
        return 0;
    }
    buffer_flags |= other->buffer_flags & ZEB_STRING_MARK;
    return 1;
}

zeb_s32 ZEB_String::copy(const char *text) {
    if (text == nullptr) return createEmpty();
    const std::size_t n = std::strlen(text);
    if (n >= kSizeLimit) return 0;  // the text and its zero would not fit a 32-bit length
    if (chars != nullptr && buffer_size >= n + 1) {
        std::memmove(chars, text, n);
        chars[n] = 0;
        length = zeb_u32(n + 1);
        key = ZEB_STRING_KEY_NONE;
        return 1;
    }
    return fill_new_buffer(this, zeb_u32(n + 1), text, zeb_u32(n));  // the zero comes from the fill
}

zeb_s32 ZEB_String::append(const ZEB_String *other) {
    if (other == nullptr || other->chars == nullptr || other->length == 0) return 0;
    return append_bytes(this, other->chars, other->length);
}

zeb_s32 ZEB_String::append(const char *text) {
    if (text == nullptr) return 0;
    const std::size_t n = std::strlen(text);
    if (n >= kSizeLimit) return 0;
    return append_bytes(this, text, zeb_u32(n + 1));
}

zeb_s32 ZEB_String::substring(ZEB_String *target, zeb_u32 start, zeb_u32 count) const {
    if (target == nullptr) return 0;
    if (count == 0 || chars == nullptr || zeb_u64(start) + count > length) {
        target->empty();
        return 0;
    }
    const char *from = chars + start;  // read before the target changes: it may be this string
    const bool ends_text = from[count - 1] == 0;
    const zeb_u64 need = ends_text ? zeb_u64(count) : zeb_u64(count) + 1;
    if (need > kSizeLimit) return 0;
    if (target->chars != nullptr && target->buffer_size >= need) {
        std::memmove(target->chars, from, count);
        if (!ends_text) target->chars[count] = 0;
        target->length = zeb_u32(need);
        target->key = ZEB_STRING_KEY_NONE;
        return 1;
    }
    return fill_new_buffer(target, zeb_u32(need), from, count);
}

void ZEB_String::printf(const char *format, ...) {
    if (format == nullptr) return;
    if (chars != nullptr && buffer_size != 0) {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(chars, buffer_size, format, arguments);  // cut to the buffer, always terminated
        va_end(arguments);
    }
    fixLength();
}

void ZEB_String::fixLength() {
    if (chars != nullptr && buffer_size != 0) {
        const std::size_t count = strnlen(chars, buffer_size);
        if (count == buffer_size) {
            chars[buffer_size - 1] = 0;  // no zero in the buffer: end the text at its last byte
            length = buffer_size;
        } else {
            length = zeb_u32(count + 1);
        }
    } else {
        length = 0;
    }
    key = ZEB_STRING_KEY_NONE;
}

// ---- Comparing ----

zeb_s32 ZEB_String::compare(const ZEB_String *other) {
    if (other == nullptr || other->length != length) return 0;
    // The other string's key first, then this one's; caching a key changes no text.
    const zeb_u32 other_key = const_cast<ZEB_String *>(other)->getKey();
    if (other_key != getKey()) return 0;
    if (chars == nullptr || other->chars == nullptr) return 0;
    return std::memcmp(chars, other->chars, length) == 0;
}

zeb_s32 ZEB_String::compare(const char *text) {
    // Exact equality: a string without text equals no text, and the empty text
    // equals only a string holding the empty text.
    if (text == nullptr || length == 0 || chars == nullptr) return 0;
    if (zeb_u64(std::strlen(text)) + 1 != length) return 0;
    return std::memcmp(chars, text, length) == 0;
}

// ---- Hash key ----

void ZEB_String::genKey() { key = hash_of(this); }

zeb_u32 ZEB_String::getKey() {
    if (key == ZEB_STRING_KEY_NONE) key = hash_of(this);
    return key;
}

zeb_u32 ZEB_String::sum() const { return hash_of(this); }

// ---- Searching ----

// Both sides compare as bytes 0..255, so characters 128 to 255 are found too.
zeb_s32 ZEB_String::indexOf(char c, zeb_u32 start) const {
    if (chars == nullptr) return -1;
    const unsigned char wanted = static_cast<unsigned char>(c);
    for (zeb_u32 p = start; p < length; ++p)
        if (static_cast<unsigned char>(chars[p]) == wanted) return zeb_s32(p);
    return -1;
}

zeb_s32 ZEB_String::lastIndexOf(char c, zeb_u32 start) const {
    if (chars == nullptr) return -1;
    const unsigned char wanted = static_cast<unsigned char>(c);
    zeb_s32 found = -1;
    for (zeb_u32 p = start; p < length; ++p)
        if (static_cast<unsigned char>(chars[p]) == wanted) found = zeb_s32(p);
    return found;
}
