// Operation sequences over a few strings: the library's own, the host's (which free
// their buffers) and the host's number strings (with a fixed buffer), with the heap
// refusing character buffers where the input says. After every operation each string
// must be in a sound state, and the operation's result and text must be what the
// string rules give, computed here from the state before the operation.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/recording_host.h"
#include "contract/interface.h"
#include "objects/testing.h"

using vornix::fuzz::Input;
using namespace vornix::host;

namespace {

constexpr int kSlots = 4;
constexpr zeb_u32 kMaxLength = 4096;  // self-appends double; keep each run small

// The hash key: every byte up to the first zero, which may lie past `length` (after a
// shrinking realloc, say), and no further than the end of an own buffer (size non-zero);
// no characters give 0.
zeb_u32 hash(const char *p, zeb_u32 buffer_size) {
    zeb_u32 k = 0, m = 1;
    for (std::size_t i = 0; p != nullptr && (buffer_size == 0 || i < buffer_size) && p[i] != 0; ++i) {
        k = k * 53u + static_cast<unsigned char>(p[i]) * m;
        m += 128u;
    }
    return k;
}

// Countdown of the character buffer requests to refuse; counts the refusals made.
long refuse_in = 0;
zeb_u32 record_copies = 0;
long refusals = 0;
bool refuse(vornix::objects::Block block, std::size_t) {
    if (block != vornix::objects::Block::characters) return false;
    if (refuse_in > 0 && --refuse_in == 0) {
        ++refusals;
        return true;
    }
    return false;
}

// What a string looked like before an operation.
struct Snapshot {
    const char *chars;
    zeb_u32 buffer_size, flags, length, key;
    std::string bytes;  // the `length` bytes at chars (empty without characters)
};

// A sound string: its fields agree with each other and with its characters.
Snapshot inspect(const ZEB_String *s) {
    Snapshot snap{s->chars, s->buffer_size, s->buffer_flags, s->length, s->key, {}};
    if (s->chars == nullptr) {
        VORNIX_CHECK(s->buffer_size == 0, s->buffer_size);
        VORNIX_CHECK(s->length <= 1, s->length);
    } else if (s->buffer_size == 0) {  // visiting
        VORNIX_CHECK((s->buffer_flags & ZEB_STRING_OWNS_CHARS) == 0, s->buffer_flags);
        // fixLength and realloc(0) leave a visiting string with length 0.
        VORNIX_CHECK(s->length == std::strlen(s->chars) + 1 || s->length == 0, s->length);
    } else {
        VORNIX_CHECK(s->length <= s->buffer_size, s->length, s->buffer_size);
        // The whole buffer must be there: reading it lets the sanitizer check its size.
        volatile char sink = 0;
        for (zeb_u32 i = 0; i < s->buffer_size; ++i) sink = sink + s->chars[i];
    }
    if (s->chars != nullptr) snap.bytes.assign(s->chars, s->length);
    VORNIX_CHECK(s->key == ZEB_STRING_KEY_NONE || s->key == hash(s->chars, s->buffer_size), s->key);
    return snap;
}

void expect_bytes(const ZEB_String *s, const std::string &want) {
    VORNIX_CHECK(s->chars != nullptr);
    VORNIX_CHECK(s->length == want.size(), s->length, long(want.size()));
    VORNIX_CHECK(std::memcmp(s->chars, want.data(), want.size()) == 0);
}

void expect_unchanged(const ZEB_String *s, const Snapshot &b) {
    VORNIX_CHECK(s->chars == b.chars && s->length == b.length && s->buffer_size == b.buffer_size &&
                 s->buffer_flags == b.flags);
    if (s->chars != nullptr) VORNIX_CHECK(std::memcmp(s->chars, b.bytes.data(), b.length) == 0);
}

// The state alloc leaves when the heap refused: no characters, length 0, flags 0.
void expect_refused(const ZEB_String *s) {
    VORNIX_CHECK(s->chars == nullptr && s->length == 0 && s->buffer_flags == 0 && s->buffer_size == 0);
}

// createEmpty / empty on the string as it was: the empty text, or no characters when refused.
void expect_emptied(const ZEB_String *s, const Snapshot &b, long refused, zeb_s32 result) {
    const bool in_place = b.chars != nullptr && b.buffer_size >= 1;
    if (in_place || refused == 0) {
        VORNIX_CHECK(result == 1, result);
        expect_bytes(s, std::string(1, '\0'));
    } else {
        VORNIX_CHECK(result == 0, result);
        expect_refused(s);
    }
}

// alloc's same-length rule: a string whose own characters already have the size asked
// for keeps them. A string without characters always takes a buffer.
bool alloc_keeps(const Snapshot &b, std::size_t n) { return b.chars != nullptr && b.length == n && b.buffer_size >= n; }

struct Run {
    StrictRecordingHost &host;
    Input in;
    Run(StrictRecordingHost &h, Input input) : host(h), in(input) {}
    ZEB_String *slot[kSlots] = {};
    bool host_made[kSlots] = {};
    std::deque<std::string> texts;      // input texts, alive for the whole run (strings visit them)
    std::deque<std::string> originals;  // their contents, to prove nothing wrote into a visited text

    const char *text() {
        static const char *const fixed[] = {"",
                                            "a",
                                            "ab",
                                            "abc",
                                            "hello, world",
                                            "\xff\x80z",
                                            "a longer text that needs a buffer of its own, longer than most"};
        const zeb_u32 pick = in.below(10);
        if (pick == 0) return nullptr;
        if (pick <= 7) return fixed[pick - 1];
        std::string t;
        for (zeb_u32 n = in.below(80); n > 0; --n) {
            char c = static_cast<char>(in.u8());
            if (c == 0) c = 'x';
            t.push_back(c);
        }
        texts.push_back(t);
        originals.push_back(t);
        return texts.back().c_str();
    }

    void make(int i) {
        const zeb_u32 kind = in.below(3);
        host_made[i] = kind != 0;
        if (kind == 0) {
            slot[i] = new ZEB_String;
        } else {
            slot[i] = static_cast<ZEB_String *>(
                host.zebNewObjectByID(kind == 1 ? ZEB_CLASS_STRING : ZEB_CLASS_STRING_FROM_INT));
        }
        if (slot[i] == nullptr) {  // the heap refused the object itself
            host_made[i] = false;
            slot[i] = nullptr;
        }
    }

    void destroy(int i) {
        if (slot[i] == nullptr) return;
        if (host_made[i])
            host.zebDeleteObject(slot[i]);
        else
            delete slot[i];
        slot[i] = nullptr;
    }

    // Another slot's string, the same one, or null.
    ZEB_String *other(int i) {
        const zeb_u32 j = in.below(kSlots + 1);
        if (j == kSlots) return nullptr;
        return slot[(i + j) % kSlots];
    }

    void step();
    void check_all() {
        for (ZEB_String *s : slot)
            if (s != nullptr) inspect(s);
    }
};

void Run::step() {
    const int i = in.below(kSlots);
    if (slot[i] == nullptr) {
        make(i);
        return;
    }
    ZEB_String *s = slot[i];
    const Snapshot b = inspect(s);
    refusals = 0;
    const zeb_u32 op = in.below(22);
    switch (op) {
    case 0: {  // alloc
        const zeb_u32 n = in.below(5) == 0 ? in.u32() % 200 : in.below(24);
        const zeb_s32 r = s->alloc(n);
        if (alloc_keeps(b, n)) {
            VORNIX_CHECK(r == 1);
            expect_unchanged(s, b);
        } else if (n == 0 || refusals != 0) {
            VORNIX_CHECK(r == 0 && s->chars == nullptr);
            if (refusals != 0) expect_refused(s);
        } else {
            VORNIX_CHECK(r == 1 && s->buffer_size == n);
            expect_bytes(s, std::string(n, '\0'));
        }
        break;
    }
    case 1: {  // realloc
        const zeb_u32 n = in.below(24);
        const zeb_s32 r = s->realloc(n);
        if (b.chars != nullptr && b.buffer_size >= n) {
            VORNIX_CHECK(r == (n != 0) && s->chars == b.chars && s->length == n);
            VORNIX_CHECK(std::memcmp(s->chars, b.bytes.data(), std::min<std::size_t>(n, b.length)) == 0);
        } else if (refusals != 0) {
            VORNIX_CHECK(r == 0);
            expect_refused(s);
        }
        break;
    }
    case 2: {
        const zeb_s32 r = s->createEmpty();
        const Snapshot before = b;
        // createEmpty always goes through alloc(1): in place only when the length is already 1.
        if (alloc_keeps(before, 1)) {
            VORNIX_CHECK(r == 1 && s->chars == before.chars && s->length == 1 && s->chars[0] == 0);
        } else if (refusals != 0) {
            VORNIX_CHECK(r == 0);
            expect_refused(s);
        } else {
            VORNIX_CHECK(r == 1);
            expect_bytes(s, std::string(1, '\0'));
        }
    } break;
    case 3: {
        const zeb_s32 r = s->empty();
        expect_emptied(s, b, refusals, r);
        break;
    }
    case 4:
        s->free();
        if (b.chars != nullptr)
            VORNIX_CHECK(s->chars == nullptr && s->length == 0 && s->buffer_size == 0 && s->buffer_flags == 0);
        else
            expect_unchanged(s, b);
        break;
    case 5: {
        const char *t = text();
        s->visit(t);
        VORNIX_CHECK(s->chars == t && s->buffer_size == 0 && s->buffer_flags == 0);
        VORNIX_CHECK(s->length == (t != nullptr ? std::strlen(t) + 1 : 1));
        break;
    }
    case 6: {  // copy(string)
        ZEB_String *o = other(i);
        const Snapshot ob = o != nullptr ? inspect(o) : Snapshot{};
        const zeb_s32 r = s->copy(o);
        if (o == nullptr) {
            VORNIX_CHECK(r == 0);
            expect_unchanged(s, b);
        } else if (ob.length == 0 || ob.chars == nullptr) {
            // createEmpty: alloc(1), which keeps a string of length 1 as it is.
            if (refusals == 0) {
                VORNIX_CHECK(r == 1);
                expect_bytes(s, std::string(1, '\0'));
            }
        } else if (refusals != 0) {
            VORNIX_CHECK(r == 0);
            expect_refused(s);
        } else {
            VORNIX_CHECK(r == 1);
            expect_bytes(s, ob.bytes);
            if (ob.flags & ZEB_STRING_MARK) VORNIX_CHECK(s->buffer_flags & ZEB_STRING_MARK);
        }
        break;
    }
    case 7: {  // copy(text)
        const char *t = text();
        const zeb_s32 r = s->copy(t);
        if (t == nullptr) break;  // createEmpty, checked on its own
        if (refusals != 0) {
            VORNIX_CHECK(r == 0);
            expect_refused(s);
        } else {
            VORNIX_CHECK(r == 1);
            expect_bytes(s, std::string(t, std::strlen(t) + 1));
        }
        break;
    }
    case 8:
    case 9: {  // append(string), append(text)
        const char *t = nullptr;
        ZEB_String *o = nullptr;
        std::string add;
        bool refusable = false;
        if (op == 8) {
            o = in.flag() ? s : other(i);
            if (o != nullptr) {
                const Snapshot ob = inspect(o);
                refusable = ob.chars != nullptr && ob.length != 0;
                add = ob.bytes;
            }
        } else {
            t = text();
            if (t != nullptr) {
                refusable = true;
                add.assign(t, std::strlen(t) + 1);
            }
        }
        if (b.length + add.size() > kMaxLength) break;
        const std::size_t printed = host.printed.size();
        const zeb_s32 r = op == 8 ? s->append(o) : s->append(t);
        if (!refusable) {
            VORNIX_CHECK(r == 0);
            expect_unchanged(s, b);
            break;
        }
        const zeb_u32 text_bytes = (b.chars != nullptr && b.length >= 1) ? b.length - 1 : 0;
        const std::size_t need = std::size_t{b.length} + add.size();
        const bool grows = !(b.chars != nullptr && b.buffer_size >= need);
        if (refusals != 0) {
            VORNIX_CHECK(r == 0 && grows);
            expect_unchanged(s, b);
            break;
        }
        VORNIX_CHECK(r == 1);
        expect_bytes(s, b.bytes.substr(0, text_bytes) + add);
        const bool traced = grows && b.chars != nullptr && (b.flags & ZEB_STRING_OWNS_CHARS) != 0;
        VORNIX_CHECK(host.printed.size() == printed + (traced ? 2 : 0), long(host.printed.size() - printed));
        break;
    }
    case 10: {  // compare(string)
        ZEB_String *o = other(i);
        const Snapshot ob = o != nullptr ? inspect(o) : Snapshot{};
        const zeb_s32 r = s->compare(o);
        // The keys decide before the bytes: they read to the first zero, which may lie past
        // `length`, so equal bytes can still have different keys.
        const bool equal = o != nullptr && b.chars != nullptr && ob.chars != nullptr && b.length == ob.length &&
                           hash(b.chars, b.buffer_size) == hash(ob.chars, ob.buffer_size) && b.bytes == ob.bytes;
        VORNIX_CHECK(r == (equal ? 1 : 0), r);
        break;
    }
    case 11: {  // compare(text)
        const char *t = text();
        const zeb_s32 r = s->compare(t);
        const bool equal = t != nullptr && b.chars != nullptr && b.length == std::strlen(t) + 1 &&
                           std::memcmp(b.bytes.data(), t, b.length) == 0;
        VORNIX_CHECK(r == (equal ? 1 : 0), r);
        expect_unchanged(s, b);
        break;
    }
    case 12: {  // keys
        const zeb_u32 want = hash(b.chars, b.buffer_size);
        VORNIX_CHECK(s->sum() == want);
        if (in.flag()) s->genKey();
        VORNIX_CHECK(s->getKey() == want && s->key == want);
        break;
    }
    case 13: {  // indexOf, lastIndexOf
        const char c = static_cast<char>(in.below(4) == 0 ? 0 : in.u8());
        const zeb_u32 start = in.below(6) == 0 ? in.u32() : in.below(20);
        long first = -1, last = -1;
        if (b.chars != nullptr)
            for (zeb_u64 p = start; p < b.length; ++p)
                if (b.bytes[p] == c) {
                    if (first < 0) first = long(p);
                    last = long(p);
                }
        VORNIX_CHECK(s->indexOf(c, start) == first, s->indexOf(c, start), first);
        VORNIX_CHECK(s->lastIndexOf(c, start) == last, s->lastIndexOf(c, start), last);
        break;
    }
    case 14: {  // substring
        ZEB_String *target = in.flag() ? s : other(i);
        const zeb_u32 start = in.below(5) == 0 ? in.u32() : in.below(16);
        const zeb_u32 count = in.below(5) == 0 ? in.u32() : in.below(16);
        const Snapshot tb = target != nullptr ? inspect(target) : Snapshot{};
        const zeb_s32 r = s->substring(target, start, count);
        if (target == nullptr) {
            VORNIX_CHECK(r == 0);
            expect_unchanged(s, b);
            break;
        }
        const bool fits = count != 0 && b.chars != nullptr && zeb_u64{start} + count <= b.length;
        if (!fits) {
            VORNIX_CHECK(r == 0);
            expect_emptied(target, tb, refusals, target->chars != nullptr);
            break;
        }
        std::string want = b.bytes.substr(start, count);
        if (want.back() != 0) want.push_back(0);
        if (refusals != 0) {
            VORNIX_CHECK(r == 0);
            expect_refused(target);
        } else {
            VORNIX_CHECK(r == 1);
            expect_bytes(target, want);
        }
        break;
    }
    case 15: {  // printf
        const zeb_u32 form = in.below(4);
        const zeb_s32 n = static_cast<zeb_s32>(in.u32());
        const char *t = text();
        if (t == nullptr) t = "(none)";
        char want[512];
        switch (form) {
        case 0:
            s->printf("%i", n);
            std::snprintf(want, sizeof want, "%i", n);
            break;
        case 1:
            s->printf("%s", t);
            std::snprintf(want, sizeof want, "%s", t);
            break;
        case 2:
            s->printf("[%s|%08x]", t, n);
            std::snprintf(want, sizeof want, "[%s|%08x]", t, n);
            break;
        default:
            s->printf("%g", double(n) / 7);
            std::snprintf(want, sizeof want, "%g", double(n) / 7);
            break;
        }
        if (b.chars != nullptr && b.buffer_size != 0) {
            const std::size_t fits = std::min<std::size_t>(std::strlen(want), b.buffer_size - 1);
            expect_bytes(s, std::string(want, fits) + '\0');
        } else {
            VORNIX_CHECK(s->length == 0 && s->chars == b.chars);
        }
        break;
    }
    case 16:  // fixLength
        s->fixLength();
        if (b.chars == nullptr || b.buffer_size == 0) VORNIX_CHECK(s->length == 0);
        break;
    case 17:  // the heap refuses the k-th character buffer request from now on
        refuse_in = in.below(4);
        break;
    case 18:  // the owner of the buffer writes into it by other means (no zero byte, perhaps)
        if (b.buffer_size != 0 && b.chars != nullptr) {
            for (zeb_u32 k = 0; k < b.buffer_size; ++k) s->chars[k] = static_cast<char>(in.u8() | (in.flag() ? 0 : 1));
            s->key = ZEB_STRING_KEY_NONE;
        }
        break;
    case 19:  // bit 24, which copy carries over
        s->buffer_flags ^= ZEB_STRING_MARK;
        break;
    case 20: {            // record copies: they share the characters, and destroying them frees nothing
        ++record_copies;  // a copy is not counted as constructed, but its destruction is
        Snapshot after = b;
        {
            ZEB_String copy(*s);
            switch (in.below(4)) {
            case 0: {  // into a string without characters
                ZEB_String assigned;
                assigned = *s;
                VORNIX_CHECK(assigned.chars == s->chars && (assigned.buffer_flags & ZEB_STRING_OWNS_CHARS) == 0);
                break;
            }
            case 1: {  // into a string with its own buffer, which goes first
                ZEB_String assigned;
                assigned.copy("own buffer");
                assigned = *s;
                VORNIX_CHECK(assigned.chars == s->chars && (assigned.buffer_flags & ZEB_STRING_OWNS_CHARS) == 0);
                break;
            }
            case 2:  // back from its own copy: an owner keeps its buffer, an owner of nothing loses the flag
                *s = copy;
                if (b.chars == nullptr) after.flags &= ~ZEB_STRING_OWNS_CHARS;
                break;
            default: {
                ZEB_String &same = *s;
                *s = same;  // onto itself
                break;
            }
            }
            VORNIX_CHECK(copy.chars == s->chars);
        }
        expect_unchanged(s, after);
        break;
    }
    default: destroy(i); break;
    }
    check_all();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static StrictRecordingHost *host = new StrictRecordingHost;  // zeb_host for the object code
    vornix::objects::testing::hooks().refuse = refuse;
    refuse_in = 0;
    record_copies = 0;
    host->clear_records();
    host->reset_account();
    const zeb_u32 counter = ZEB_Object::object_counter;
    {
        Run run(*host, Input(data, size));
        for (int steps = 0; run.in.more() && steps < 400; ++steps) run.step();
        for (int i = 0; i < kSlots; ++i) run.destroy(i);
        for (std::size_t k = 0; k < run.texts.size(); ++k) VORNIX_CHECK(run.texts[k] == run.originals[k]);
    }
    refuse_in = 0;
    VORNIX_CHECK(ZEB_Object::object_counter == counter - record_copies, long(ZEB_Object::object_counter),
                 long(counter));
    VORNIX_CHECK(host->outstanding() == 0 && host->bad_releases() == 0);
    return 0;
}
