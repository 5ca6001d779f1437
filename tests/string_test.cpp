// The byte string: its three states and the moves between them, buffer reuse,
// ownership of buffers, appending, comparing, the hash key, searching, substrings,
// formatting and the failures (heap refused, sizes beyond 32 bits).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "objects/testing.h"

using vornix::host::RecordingHost;

namespace {

constexpr zeb_u32 kKeyNone = 0xFFFFFFFFu;
const std::vector<std::string> kTrace = {"free old chars 1\n", "free old chars 2\n"};

// How a string starts a case.
enum class Start {
    NoChars,   // fresh: no characters
    Owned,     // its own heap buffer, owner flag set
    Foreign,   // a buffer someone else keeps (flag clear); freeing it would be a fault
    Visiting,  // refers to a constant text
};

const char *start_name(Start s) {
    switch (s) {
    case Start::NoChars: return "no chars";
    case Start::Owned: return "owned";
    case Start::Foreign: return "foreign";
    case Start::Visiting: return "visiting";
    }
    return "?";
}

// Where the characters are after the operation.
enum class End {
    NoChars,  // chars null
    Same,     // the buffer it had
    Fresh,    // one new heap buffer of exactly buffer_size bytes
    Visited,  // the text given to visit
};

// The bytes of a string's text including its zero, or "<none>" without characters.
std::string bytes_of(const ZEB_String &s) {
    if (s.chars == nullptr) return "<none>";
    return std::string(s.chars, s.length);
}

std::string with_zero(const char *text) { return std::string(text, std::strlen(text) + 1); }

class StringTest : public ::testing::Test {
protected:
    RecordingHost host;                  // is zeb_host while the test runs
    std::vector<std::size_t> requests;   // every buffer request the strings made
    std::vector<const char *> releases;  // every buffer the strings gave back, in order
    bool refusing = false;               // the heap refuses every request
    char foreign[16] = {};               // a buffer that belongs to the test, never to a string
    static inline StringTest *current = nullptr;

    // The strings' character buffers only; object blocks pass unwatched.
    static bool watch(vornix::objects::Block block, std::size_t bytes) {
        if (block != vornix::objects::Block::characters) return false;
        current->requests.push_back(bytes);
        return current->refusing;
    }
    static void note_release(vornix::objects::Block block, const void *chars) {
        if (block == vornix::objects::Block::characters) current->releases.push_back(static_cast<const char *>(chars));
    }

    void SetUp() override {
        current = this;
        vornix::objects::testing::hooks() = {&StringTest::watch, &StringTest::note_release};
    }
    void TearDown() override {
        vornix::objects::testing::hooks() = {};
        current = nullptr;
    }

    // The string kept the characters it had: no request, nothing given back.
    void expect_kept(const ZEB_String &s, const char *before) {
        EXPECT_EQ(s.chars, before);
        EXPECT_TRUE(requests.empty());
        EXPECT_TRUE(releases.empty());
    }
    // The string took one new buffer and gave back the one it had if it owned it. Told by the
    // requests and releases, not by addresses: a heap may hand the block just released back.
    void expect_replaced(const ZEB_String &s, const char *before, bool owned) {
        EXPECT_NE(s.chars, nullptr);
        EXPECT_EQ(requests.size(), 1u);
        EXPECT_EQ(releases, owned ? std::vector<const char *>{before} : std::vector<const char *>{});
        EXPECT_NE(s.buffer_flags & ZEB_STRING_OWNS_CHARS, 0u);
    }

    // Puts `s` (fresh) into a start state holding `text`; the buffer states get `size` bytes.
    // The record is written directly so that the start does not depend on the operations tested.
    void make(ZEB_String &s, Start start, const char *text, zeb_u32 size) {
        const zeb_u32 length = zeb_u32(std::strlen(text) + 1);
        switch (start) {
        case Start::NoChars: break;
        case Start::Owned:
            s.chars = static_cast<char *>(std::malloc(size));
            std::memset(s.chars, '#', size);
            std::memcpy(s.chars, text, length);
            s.buffer_size = size;
            s.buffer_flags = ZEB_STRING_OWNS_CHARS;
            s.length = length;
            break;
        case Start::Foreign:
            std::memset(foreign, '#', sizeof foreign);
            std::memcpy(foreign, text, length);
            s.chars = foreign;
            s.buffer_size = size;
            s.length = length;
            break;
        case Start::Visiting: s.visit(text); break;
        }
        s.key = 1234;  // a cached key that every change of the text must drop
        requests.clear();
        releases.clear();
        host.clear_records();
    }
};

// ---- The record ----

TEST_F(StringTest, FreshStringHasNoTextAndAnUncomputedKey) {
    ZEB_String s;
    EXPECT_EQ(s.class_id, ZEB_CLASS_STRING);
    EXPECT_EQ(s.validation_tag, ZEB_TAG_ALIVE);
    EXPECT_EQ(s.chars, nullptr);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.buffer_size, 0u);
    EXPECT_EQ(s.buffer_flags, 0u);
    EXPECT_EQ(s.key, kKeyNone);
    EXPECT_EQ(s.getKey(), 0u);
    EXPECT_EQ(s.key, 0u);  // cached
}

TEST_F(StringTest, DestroyedStringIsClearedAndMarked) {
    alignas(ZEB_String) unsigned char place[sizeof(ZEB_String)];
    ZEB_String *s = new (place) ZEB_String;
    ASSERT_EQ(s->copy("abc"), 1);
    s->~ZEB_String();  // frees the owned buffer: the leak check sees it otherwise
    EXPECT_EQ(s->chars, nullptr);
    EXPECT_EQ(s->length, 0u);
    EXPECT_EQ(s->buffer_size, 0u);
    EXPECT_EQ(s->buffer_flags, 0u);
    EXPECT_EQ(s->key, kKeyNone);
    EXPECT_EQ(s->validation_tag, ZEB_TAG_DESTROYED);
    // Deleting through the base record runs the string's destructor too.
    auto *string = new ZEB_String;
    ASSERT_EQ(string->copy("through the base"), 1);
    ZEB_Object *object = string;
    delete object;
}

// ---- States and the moves between them ----

struct Move {
    const char *name;
    Start start;
    zeb_u32 size;  // buffer size of the buffer states; every start holds "abc"
    std::function<zeb_s32(ZEB_String &)> op;
    zeb_s32 result;
    End end;
    zeb_u32 length;
    zeb_u32 buffer_size;
    bool owns;
    std::string bytes;  // the first `length` bytes, or "<none>"
};

TEST_F(StringTest, StatesMoveAsTheOperationsSay) {
    static const char visited[] = "xyz";
    const std::string abc = with_zero("abc");
    auto free = [](ZEB_String &s) {
        s.free();
        return -1;
    };
    auto visit = [](ZEB_String &s) {
        s.visit(visited);
        return -1;
    };
    auto visit_null = [](ZEB_String &s) {
        s.visit(nullptr);
        return -1;
    };
    auto alloc = [](zeb_u32 n) { return [n](ZEB_String &s) { return s.alloc(n); }; };
    auto realloc = [](zeb_u32 n) { return [n](ZEB_String &s) { return s.realloc(n); }; };
    auto create_empty = [](ZEB_String &s) { return s.createEmpty(); };
    auto empty = [](ZEB_String &s) { return s.empty(); };
    auto copy = [](const char *t) { return [t](ZEB_String &s) { return s.copy(t); }; };
    const std::string zeros4(4, '\0'), zeros6(6, '\0'), zeros2(2, '\0');
    const std::string z1(1, '\0');

    const std::vector<Move> moves = {
        // free and visit leave any state.
        {"free", Start::NoChars, 0, free, -1, End::NoChars, 0, 0, false, "<none>"},
        {"free", Start::Owned, 4, free, -1, End::NoChars, 0, 0, false, "<none>"},
        {"free", Start::Foreign, 8, free, -1, End::NoChars, 0, 0, false, "<none>"},
        {"free", Start::Visiting, 0, free, -1, End::NoChars, 0, 0, false, "<none>"},
        {"visit", Start::NoChars, 0, visit, -1, End::Visited, 4, 0, false, with_zero("xyz")},
        {"visit", Start::Owned, 4, visit, -1, End::Visited, 4, 0, false, with_zero("xyz")},
        {"visit", Start::Foreign, 8, visit, -1, End::Visited, 4, 0, false, with_zero("xyz")},
        {"visit", Start::Visiting, 0, visit, -1, End::Visited, 4, 0, false, with_zero("xyz")},
        {"visit null", Start::Owned, 4, visit_null, -1, End::NoChars, 1, 0, false, "<none>"},
        // alloc compares with the length: a request equal to it keeps an own buffer and its text.
        {"alloc 0", Start::Owned, 4, alloc(0), 0, End::NoChars, 0, 0, true, "<none>"},
        {"alloc 0", Start::Visiting, 0, alloc(0), 0, End::NoChars, 0, 0, false, "<none>"},
        {"alloc 4", Start::NoChars, 0, alloc(4), 1, End::Fresh, 4, 4, true, zeros4},
        {"alloc 4", Start::Owned, 4, alloc(4), 1, End::Same, 4, 4, true, abc},
        {"alloc 4", Start::Foreign, 8, alloc(4), 1, End::Same, 4, 8, false, abc},
        {"alloc 4", Start::Visiting, 0, alloc(4), 1, End::Fresh, 4, 4, true, zeros4},
        {"alloc 6", Start::Owned, 8, alloc(6), 1, End::Fresh, 6, 6, true, zeros6},
        {"alloc 6", Start::Foreign, 8, alloc(6), 1, End::Fresh, 6, 6, true, zeros6},
        // realloc writes in place when the buffer is large enough, else starts over.
        {"realloc 2", Start::NoChars, 0, realloc(2), 1, End::Fresh, 2, 2, true, zeros2},
        {"realloc 2", Start::Owned, 4, realloc(2), 1, End::Same, 2, 4, true, "ab"},
        {"realloc 2", Start::Foreign, 8, realloc(2), 1, End::Same, 2, 8, false, "ab"},
        {"realloc 2", Start::Visiting, 0, realloc(2), 1, End::Fresh, 2, 2, true, zeros2},
        {"realloc 4", Start::Owned, 4, realloc(4), 1, End::Same, 4, 4, true, abc},
        {"realloc 6", Start::Owned, 4, realloc(6), 1, End::Fresh, 6, 6, true, zeros6},
        {"realloc 6", Start::Foreign, 8, realloc(6), 1, End::Same, 6, 8, false, abc + "##"},
        {"realloc 0", Start::Owned, 4, realloc(0), 0, End::Same, 0, 4, true, ""},
        // createEmpty always asks alloc for one byte; empty reuses any buffer.
        {"createEmpty", Start::NoChars, 0, create_empty, 1, End::Fresh, 1, 1, true, z1},
        {"createEmpty", Start::Owned, 4, create_empty, 1, End::Fresh, 1, 1, true, z1},
        {"createEmpty", Start::Foreign, 8, create_empty, 1, End::Fresh, 1, 1, true, z1},
        {"createEmpty", Start::Visiting, 0, create_empty, 1, End::Fresh, 1, 1, true, z1},
        {"empty", Start::NoChars, 0, empty, 1, End::Fresh, 1, 1, true, z1},
        {"empty", Start::Owned, 4, empty, 1, End::Same, 1, 4, true, z1},
        {"empty", Start::Foreign, 8, empty, 1, End::Same, 1, 8, false, z1},
        {"empty", Start::Visiting, 0, empty, 1, End::Fresh, 1, 1, true, z1},
        // copy of a text writes in place when it fits.
        {"copy hello", Start::NoChars, 0, copy("hello"), 1, End::Fresh, 6, 6, true, with_zero("hello")},
        {"copy hello", Start::Owned, 4, copy("hello"), 1, End::Fresh, 6, 6, true, with_zero("hello")},
        {"copy hello", Start::Foreign, 8, copy("hello"), 1, End::Same, 6, 8, false, with_zero("hello")},
        {"copy hello", Start::Visiting, 0, copy("hello"), 1, End::Fresh, 6, 6, true, with_zero("hello")},
        {"copy hi", Start::Owned, 4, copy("hi"), 1, End::Same, 3, 4, true, with_zero("hi")},
        {"copy empty", Start::Owned, 4, copy(""), 1, End::Same, 1, 4, true, z1},
        {"copy empty", Start::NoChars, 0, copy(""), 1, End::Fresh, 1, 1, true, z1},
        {"copy null", Start::NoChars, 0, copy(nullptr), 1, End::Fresh, 1, 1, true, z1},
        {"copy null", Start::Owned, 4, copy(nullptr), 1, End::Fresh, 1, 1, true, z1},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(std::string(m.name) + " on " + start_name(m.start));
        ZEB_String s;
        make(s, m.start, "abc", m.size);
        char *before = s.chars;
        EXPECT_EQ(m.op(s), m.result);
        switch (m.end) {
        case End::NoChars: EXPECT_EQ(s.chars, nullptr); break;
        case End::Same: expect_kept(s, before); break;
        case End::Visited: EXPECT_EQ(s.chars, visited); break;
        case End::Fresh:
            expect_replaced(s, before, m.start == Start::Owned);
            EXPECT_EQ(requests, std::vector<std::size_t>{m.buffer_size});
            break;
        }
        if (m.end != End::Fresh) {
            EXPECT_TRUE(requests.empty());
        }
        if (m.end == End::NoChars || m.end == End::Visited) {
            // An own buffer goes back to the heap when the string lets go of it.
            EXPECT_EQ(releases,
                      m.start == Start::Owned ? std::vector<const char *>{before} : std::vector<const char *>{});
        }
        EXPECT_EQ(s.length, m.length);
        EXPECT_EQ(s.buffer_size, m.buffer_size);
        EXPECT_EQ((s.buffer_flags & ZEB_STRING_OWNS_CHARS) != 0, m.owns);
        EXPECT_EQ(bytes_of(s), m.bytes);
        const bool untouched = m.start == Start::NoChars && std::string(m.name) == "free";  // free does nothing then
        EXPECT_EQ(s.key, untouched ? 1234u : kKeyNone);
        EXPECT_TRUE(host.printed.empty());
    }
}

TEST_F(StringTest, AllocKeepsTextWrittenSinceTheLastEqualRequest) {
    ZEB_String s;
    ASSERT_EQ(s.alloc(5), 1);
    EXPECT_EQ(std::string(s.chars, 5), std::string(5, '\0'));
    std::memcpy(s.chars, "wxyz", 5);
    char *buffer = s.chars;
    s.genKey();
    EXPECT_EQ(s.alloc(5), 1);
    EXPECT_EQ(s.chars, buffer);
    EXPECT_EQ(bytes_of(s), with_zero("wxyz"));
    EXPECT_EQ(s.key, kKeyNone);
}

TEST_F(StringTest, RequestsAboveTheLengthOfAnOwnBufferStillStartOver) {
    // alloc compares with the length, not the buffer size: a 10-byte buffer holding
    // a 4-byte text is replaced by a request for 6 bytes.
    ZEB_String s;
    make(s, Start::Owned, "abc", 10);
    char *before = s.chars;
    EXPECT_EQ(s.alloc(6), 1);
    expect_replaced(s, before, true);
    EXPECT_EQ(requests, std::vector<std::size_t>{6});
    EXPECT_EQ(s.buffer_size, 6u);
}

// ---- Ownership ----

TEST_F(StringTest, RecordCopiesShareCharactersAndOnlyTheOriginalOwns) {
    ZEB_String original;
    ASSERT_EQ(original.copy("shared"), 1);
    original.buffer_flags |= ZEB_STRING_MARK;
    original.extra = 77;
    {
        ZEB_String copied(original);
        EXPECT_EQ(copied.chars, original.chars);
        EXPECT_EQ(copied.length, original.length);
        EXPECT_EQ(copied.buffer_size, original.buffer_size);
        EXPECT_EQ(copied.buffer_flags, ZEB_STRING_MARK);
        EXPECT_EQ(copied.extra, 77u);
        EXPECT_EQ(copied.class_id, ZEB_CLASS_STRING);
    }  // the copy leaves the buffer alone
    EXPECT_EQ(bytes_of(original), with_zero("shared"));
    EXPECT_EQ(original.buffer_flags, ZEB_STRING_OWNS_CHARS | ZEB_STRING_MARK);
}

TEST_F(StringTest, AssignmentReleasesTheTargetsOwnCharacters) {
    ZEB_String source;
    ASSERT_EQ(source.copy("source"), 1);
    ZEB_String target;
    ASSERT_EQ(target.copy("target text"), 1);  // freed by the assignment, else the leak check fails
    target = source;
    EXPECT_EQ(target.chars, source.chars);
    EXPECT_EQ(target.length, source.length);
    EXPECT_EQ(target.buffer_flags & ZEB_STRING_OWNS_CHARS, 0u);
    EXPECT_EQ(bytes_of(target), with_zero("source"));
}

TEST_F(StringTest, AssignmentWithinOneBufferKeepsItAlive) {
    ZEB_String s;
    ASSERT_EQ(s.copy("kept"), 1);
    char *buffer = s.chars;
    ZEB_String &self = s;
    s = self;
    EXPECT_EQ(s.chars, buffer);
    EXPECT_EQ(s.buffer_flags, ZEB_STRING_OWNS_CHARS);
    {
        // A copy assigned back onto its original must not free the buffer both refer to.
        ZEB_String view(s);
        ASSERT_EQ(view.realloc(3), 1);
        s = view;
    }
    EXPECT_EQ(s.chars, buffer);
    EXPECT_EQ(s.length, 3u);
    EXPECT_EQ(s.buffer_flags, ZEB_STRING_OWNS_CHARS);
    EXPECT_EQ(std::string(s.chars, 3), "kep");
}

TEST_F(StringTest, VisitFreesOwnedCharactersAndLeavesTheVisitedTextAlone) {
    static const char text[] = "visited";
    auto *s = new ZEB_String;
    ASSERT_EQ(s->copy("owned before"), 1);
    s->buffer_flags |= ZEB_STRING_MARK;
    s->visit(text);
    EXPECT_EQ(s->buffer_flags, 0u);
    EXPECT_EQ(s->chars, text);
    EXPECT_EQ(s->length, 8u);
    delete s;  // a free of the constant text would be reported
    EXPECT_STREQ(text, "visited");
}

// ---- Copy from another string ----

TEST_F(StringTest, CopyFromAnotherString) {
    struct Case {
        const char *name;
        Start start;
        zeb_u32 size;
        Start other_start;
        const char *other_text;
        zeb_s32 result;
        End end;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"fits in place", Start::Owned, 8, Start::Visiting, "hello", 1, End::Same, with_zero("hello")},
        {"needs a buffer", Start::Owned, 4, Start::Visiting, "hello", 1, End::Fresh, with_zero("hello")},
        {"into a visitor", Start::Visiting, 0, Start::Owned, "hi", 1, End::Fresh, with_zero("hi")},
        {"from no chars", Start::Owned, 8, Start::NoChars, "", 1, End::Fresh, std::string(1, '\0')},
        {"into no chars", Start::NoChars, 0, Start::Visiting, "hi", 1, End::Fresh, with_zero("hi")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_String other;
        make(other, c.other_start, c.other_text, 8);
        other.buffer_flags |= ZEB_STRING_MARK;
        ZEB_String s;
        make(s, c.start, "abc", c.size);
        char *before = s.chars;
        EXPECT_EQ(s.copy(&other), c.result);
        EXPECT_EQ(bytes_of(s), c.bytes);
        EXPECT_EQ(s.length, c.bytes.size());
        EXPECT_EQ(s.key, kKeyNone);
        if (c.end == End::Same) {
            expect_kept(s, before);
        } else {
            expect_replaced(s, before, c.start == Start::Owned);
            EXPECT_EQ(s.buffer_size, c.bytes.size());
        }
        // The mark travels only with text that was copied.
        EXPECT_EQ((s.buffer_flags & ZEB_STRING_MARK) != 0, c.other_start != Start::NoChars);
    }
}

TEST_F(StringTest, CopyKeepsTheMarkAndRefusesNull) {
    ZEB_String s;
    make(s, Start::Owned, "abc", 8);
    s.buffer_flags |= ZEB_STRING_MARK;
    ZEB_String plain;
    plain.visit("xy");
    EXPECT_EQ(s.copy(&plain), 1);
    EXPECT_EQ(s.buffer_flags, ZEB_STRING_OWNS_CHARS | ZEB_STRING_MARK);
    s.key = 5;
    EXPECT_EQ(s.copy(static_cast<const ZEB_String *>(nullptr)), 0);
    EXPECT_EQ(bytes_of(s), with_zero("xy"));
    EXPECT_EQ(s.key, 5u);
}

TEST_F(StringTest, CopyFromItselfKeepsTheText) {
    for (Start start : {Start::Owned, Start::Visiting}) {
        SCOPED_TRACE(start_name(start));
        ZEB_String s;
        make(s, start, "self", 8);
        EXPECT_EQ(s.copy(&s), 1);
        EXPECT_EQ(bytes_of(s), with_zero("self"));
        ZEB_String t;
        make(t, start, "whole text", 16);
        EXPECT_EQ(t.copy(t.chars + 6), 1);  // a text inside its own characters
        EXPECT_EQ(bytes_of(t), with_zero("text"));
    }
}

// ---- Append ----

TEST_F(StringTest, AppendReusesOrReplacesTheBuffer) {
    struct Case {
        const char *name;
        Start start;
        zeb_u32 size;
        const char *text;  // the string starts with this
        const char *appended;
        End end;
        zeb_u32 buffer_size;
        std::string bytes;
        bool traced;  // the old buffer was owned and freed
    };
    const std::vector<Case> cases = {
        {"full owned buffer", Start::Owned, 3, "ab", "cd", End::Fresh, 6, with_zero("abcd"), true},
        {"roomy owned buffer", Start::Owned, 10, "ab", "cd", End::Same, 10, with_zero("abcd"), false},
        {"exactly enough room", Start::Owned, 6, "ab", "cd", End::Same, 6, with_zero("abcd"), false},
        {"full foreign buffer", Start::Foreign, 3, "ab", "cd", End::Fresh, 6, with_zero("abcd"), false},
        {"roomy foreign buffer", Start::Foreign, 10, "ab", "cd", End::Same, 10, with_zero("abcd"), false},
        {"visiting", Start::Visiting, 0, "ab", "cd", End::Fresh, 6, with_zero("abcd"), false},
        {"no chars", Start::NoChars, 0, "", "cd", End::Fresh, 3, with_zero("cd"), false},
        {"empty text, full buffer", Start::Owned, 3, "ab", "", End::Fresh, 4, with_zero("ab"), true},
        {"empty text, room", Start::Owned, 4, "ab", "", End::Same, 4, with_zero("ab"), false},
    };
    for (const Case &c : cases) {
        for (bool as_string : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (as_string ? ", a string" : ", a text"));
            ZEB_String s;
            make(s, c.start, c.text, c.size);
            char *before = s.chars;
            ZEB_String other;
            other.visit(c.appended);
            EXPECT_EQ(as_string ? s.append(&other) : s.append(c.appended), 1);
            EXPECT_EQ(bytes_of(s), c.bytes);
            EXPECT_EQ(s.buffer_size, c.buffer_size);
            EXPECT_EQ(s.key, kKeyNone);
            if (c.end == End::Same) {
                expect_kept(s, before);
            } else {
                expect_replaced(s, before, c.start == Start::Owned);
                EXPECT_EQ(requests, std::vector<std::size_t>{c.buffer_size});
            }
            EXPECT_EQ(host.printed, c.traced ? kTrace : std::vector<std::string>{});
        }
    }
}

TEST_F(StringTest, AppendToItselfGivesTheTextTwice) {
    struct Case {
        Start start;
        zeb_u32 size;
        bool fresh;
    };
    for (const Case &c : {Case{Start::Owned, 4, true}, Case{Start::Owned, 16, false}, Case{Start::Visiting, 0, true},
                          Case{Start::Foreign, 4, true}}) {
        SCOPED_TRACE(std::string(start_name(c.start)) + " " + std::to_string(c.size));
        ZEB_String s;
        make(s, c.start, "abc", c.size);
        char *before = s.chars;
        EXPECT_EQ(s.append(&s), 1);
        EXPECT_EQ(bytes_of(s), with_zero("abcabc"));
        if (c.fresh) {
            expect_replaced(s, before, c.start == Start::Owned);
        } else {
            expect_kept(s, before);
        }
        // A text that lies in the string's own characters is read before they go.
        ZEB_String t;
        make(t, c.start, "abc", c.size);
        EXPECT_EQ(t.append(t.chars + 1), 1);
        EXPECT_EQ(bytes_of(t), with_zero("abcbc"));
    }
}

TEST_F(StringTest, AppendOfNothingChangesNothing) {
    ZEB_String empty_length;  // characters but length 0
    make(empty_length, Start::Foreign, "xy", 8);
    empty_length.length = 0;
    ZEB_String no_chars;
    no_chars.length = 3;  // a length without characters
    const std::vector<std::pair<const char *, std::function<zeb_s32(ZEB_String &)>>> cases = {
        {"null string", [](ZEB_String &s) { return s.append(static_cast<const ZEB_String *>(nullptr)); }},
        {"null text", [](ZEB_String &s) { return s.append(static_cast<const char *>(nullptr)); }},
        {"no characters", [&](ZEB_String &s) { return s.append(&no_chars); }},
        {"length 0", [&](ZEB_String &s) { return s.append(&empty_length); }},
    };
    for (const auto &[name, op] : cases) {
        SCOPED_TRACE(name);
        ZEB_String s;
        make(s, Start::Owned, "ab", 3);
        char *before = s.chars;
        EXPECT_EQ(op(s), 0);
        EXPECT_EQ(s.chars, before);
        EXPECT_EQ(bytes_of(s), with_zero("ab"));
        EXPECT_EQ(s.key, 1234u);
        EXPECT_TRUE(requests.empty());
    }
}

TEST_F(StringTest, AppendWithoutAHostStillFreesQuietly) {
    ZEB_String s;
    make(s, Start::Owned, "ab", 3);
    ZEB_Host *saved = zeb_host;
    zeb_host = nullptr;
    EXPECT_EQ(s.append("cd"), 1);
    zeb_host = saved;
    EXPECT_EQ(bytes_of(s), with_zero("abcd"));
    EXPECT_TRUE(host.printed.empty());
}

// ---- Comparing ----

TEST_F(StringTest, CompareTwoStrings) {
    struct Case {
        const char *name;
        Start a_start;
        const char *a;
        Start b_start;
        const char *b;
        zeb_s32 equal;
    };
    const std::vector<Case> cases = {
        {"same text", Start::Owned, "abc", Start::Visiting, "abc", 1},
        {"same text, both visiting", Start::Visiting, "abc", Start::Visiting, "abc", 1},
        {"other text", Start::Owned, "abc", Start::Visiting, "abd", 0},
        {"other length", Start::Owned, "abc", Start::Visiting, "ab", 0},
        {"both empty", Start::Owned, "", Start::Visiting, "", 1},
        {"both without characters", Start::NoChars, "", Start::NoChars, "", 0},
        {"high bytes", Start::Owned, "\xe9t\xe9", Start::Visiting, "\xe9t\xe9", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_String a, b;
        make(a, c.a_start, c.a, 8);
        make(b, c.b_start, c.b, 8);
        a.key = b.key = kKeyNone;
        EXPECT_EQ(a.compare(&b), c.equal);
        EXPECT_EQ(b.compare(&a), c.equal);
    }
    ZEB_String a;
    a.visit("abc");
    EXPECT_EQ(a.compare(static_cast<const ZEB_String *>(nullptr)), 0);
}

TEST_F(StringTest, CompareUsesAndCachesTheKeys) {
    ZEB_String a, b;
    a.visit("abc");
    b.visit("abd");
    EXPECT_EQ(a.compare(&b), 0);
    EXPECT_EQ(a.key, 967942u);  // both keys are now cached
    EXPECT_EQ(b.key, b.sum());
    // Equal keys do not make different bytes equal.
    b.key = 967942u;
    EXPECT_EQ(a.compare(&b), 0);
    // A cached key that differs rejects before the bytes are looked at.
    ZEB_String c;
    c.visit("abc");
    c.key = 1;
    EXPECT_EQ(a.compare(&c), 0);
}

TEST_F(StringTest, CompareWithATextIsExactEquality) {
    struct Case {
        const char *name;
        Start start;
        const char *held;
        const char *text;
        zeb_s32 equal;
    };
    const std::vector<Case> cases = {
        {"same", Start::Owned, "abc", "abc", 1},           {"same, visiting", Start::Visiting, "abc", "abc", 1},
        {"shorter text", Start::Owned, "abc", "ab", 0},    {"longer text", Start::Owned, "abc", "abcd", 0},
        {"other text", Start::Owned, "abc", "abd", 0},     {"empty text vs text", Start::Owned, "abc", "", 0},
        {"empty text vs empty", Start::Owned, "", "", 1},  {"no text vs empty text", Start::NoChars, "", "", 0},
        {"no text vs text", Start::NoChars, "", "abc", 0}, {"null text", Start::Owned, "abc", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_String s;
        make(s, c.start, c.held, 8);
        EXPECT_EQ(s.compare(c.text), c.equal);
    }
    ZEB_String length_only;  // a length of 1 without characters holds no text
    length_only.visit(nullptr);
    EXPECT_EQ(length_only.compare(""), 0);
}

// visit(nullptr) leaves length 1 without characters; one-byte requests still get a buffer.
TEST_F(StringTest, OneByteRequestsAfterVisitingNull) {
    const std::vector<std::pair<const char *, std::function<zeb_s32(ZEB_String &)>>> cases = {
        {"alloc 1", [](ZEB_String &s) { return s.alloc(1); }},
        {"createEmpty", [](ZEB_String &s) { return s.createEmpty(); }},
        {"empty", [](ZEB_String &s) { return s.empty(); }},
        {"copy empty text", [](ZEB_String &s) { return s.copy(""); }},
        {"copy null text", [](ZEB_String &s) { return s.copy(static_cast<const char *>(nullptr)); }},
    };
    for (const auto &[name, operation] : cases) {
        SCOPED_TRACE(name);
        ZEB_String s;
        s.visit(nullptr);
        ASSERT_EQ(s.length, 1u);
        EXPECT_EQ(operation(s), 1);
        ASSERT_NE(s.chars, nullptr);
        EXPECT_EQ(s.buffer_size, 1u);
        EXPECT_EQ(s.length, 1u);
        EXPECT_EQ(s.chars[0], 0);
        EXPECT_NE(s.buffer_flags & ZEB_STRING_OWNS_CHARS, 0u);
    }
}

// ---- Hash key ----

TEST_F(StringTest, HashKeys) {
    const std::vector<std::pair<const char *, zeb_u32>> cases = {
        {"", 0u}, {"a", 97u}, {"ab", 17783u}, {"abc", 967942u}, {"\xff", 255u}, {"a\xff", 97u * 53 + 255u * 129},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        ZEB_String s;
        s.visit(text);
        EXPECT_EQ(s.sum(), expected);
        EXPECT_EQ(s.key, kKeyNone);  // sum does not store
        s.genKey();
        EXPECT_EQ(s.key, expected);
        s.key = kKeyNone;
        EXPECT_EQ(s.getKey(), expected);
        EXPECT_EQ(s.key, expected);
    }
    // The text stops at its first zero byte, whatever the length says.
    ZEB_String s;
    make(s, Start::Foreign, "abc", 8);
    s.chars[1] = 0;
    EXPECT_EQ(s.sum(), 97u);
    // A long text wraps around in 32 bits.
    std::string longer(40, 'z');
    s.visit(longer.c_str());
    zeb_u32 k = 0, m = 1;
    for (unsigned char b : longer) k = k * 53 + b * m, m += 128;
    EXPECT_EQ(s.sum(), k);
}

// Found by fuzzing: a copy of a string cut short by realloc fills a one-byte buffer
// with no zero in it. The key reads no byte past the buffer (AddressSanitizer builds
// catch the read) and covers the bytes it holds.
TEST_F(StringTest, KeysStopAtTheEndOfABufferWithoutAZero) {
    ZEB_String cut, filled;
    ASSERT_EQ(cut.copy("hello"), 1);
    ASSERT_EQ(cut.realloc(1), 1);  // length 1, the text "h" with no zero inside it
    ASSERT_EQ(filled.createEmpty(), 1);
    ASSERT_EQ(filled.copy(&cut), 1);  // in place: one byte, 'h'
    ASSERT_EQ(filled.buffer_size, 1u);
    ASSERT_EQ(filled.chars[0], 'h');
    EXPECT_EQ(filled.sum(), 104u);
    EXPECT_EQ(filled.getKey(), 104u);
    ZEB_String hello;
    hello.visit("hello");
    EXPECT_EQ(cut.sum(), hello.sum());   // its buffer still holds "hello": the scan ends at the zero
    EXPECT_EQ(filled.compare(&cut), 0);  // the same one byte, but the keys differ
}

TEST_F(StringTest, GetKeyAnswersTheCacheUntilTheTextChanges) {
    ZEB_String s;
    ASSERT_EQ(s.copy("abc"), 1);
    EXPECT_EQ(s.getKey(), 967942u);
    s.chars[0] = 'x';  // written behind the string's back: the cache stays
    EXPECT_EQ(s.getKey(), 967942u);
    EXPECT_NE(s.sum(), 967942u);
    const std::vector<std::pair<const char *, std::function<void(ZEB_String &)>>> changes = {
        {"copy", [](ZEB_String &t) { t.copy("abd"); }},
        {"append", [](ZEB_String &t) { t.append("d"); }},
        {"realloc", [](ZEB_String &t) { t.realloc(2); }},
        {"alloc same length", [](ZEB_String &t) { t.alloc(t.length); }},
        {"empty", [](ZEB_String &t) { t.empty(); }},
        {"fixLength", [](ZEB_String &t) { t.fixLength(); }},
        {"printf", [](ZEB_String &t) { t.printf("%s", "q"); }},
        {"visit", [](ZEB_String &t) { t.visit("v"); }},
        {"free", [](ZEB_String &t) { t.free(); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        ZEB_String t;
        ASSERT_EQ(t.copy("abc"), 1);
        t.genKey();
        change(t);
        EXPECT_EQ(t.key, kKeyNone);
    }
}

// ---- Searching ----

TEST_F(StringTest, IndexOfAndLastIndexOf) {
    struct Case {
        const char *text;
        char c;
        zeb_u32 start;
        zeb_s32 first, last;
    };
    const std::vector<Case> cases = {
        {"abca", 'a', 0, 0, 3},    {"abca", 'a', 1, 3, 3},   {"abca", 'b', 2, -1, -1},  {"abca", 'z', 0, -1, -1},
        {"abca", '\0', 0, 4, 4},   {"abca", 'a', 4, -1, -1}, {"abca", 'a', 99, -1, -1}, {"x\xe9y\xe9", '\xe9', 0, 1, 3},
        {"\xff", '\xff', 0, 0, 0}, {"", '\0', 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " '" + c.c + "' from " + std::to_string(c.start));
        ZEB_String s;
        s.visit(c.text);
        EXPECT_EQ(s.indexOf(c.c, c.start), c.first);
        EXPECT_EQ(s.lastIndexOf(c.c, c.start), c.last);
    }
    ZEB_String none;
    EXPECT_EQ(none.indexOf('\0', 0), -1);
    EXPECT_EQ(none.lastIndexOf('\0', 0), -1);
}

// ---- Substring ----

TEST_F(StringTest, Substring) {
    struct Case {
        zeb_u32 start, count;
        zeb_s32 result;
        std::string bytes;  // the target afterwards
    };
    const std::string z1(1, '\0');
    const std::vector<Case> cases = {
        {1, 2, 1, with_zero("bc")},
        {0, 5, 1, with_zero("abcd")},  // the whole record, zero included
        {0, 4, 1, with_zero("abcd")},
        {3, 2, 1, with_zero("d")},
        {4, 1, 1, z1},
        {0, 0, 0, z1},
        {2, 4, 0, z1},
        {5, 1, 0, z1},
        {0xFFFFFFFFu, 2, 0, z1},  // start + count wraps to 1 in 32 bits
        {2, 0xFFFFFFFFu, 0, z1},
    };
    for (const Case &c : cases) {
        for (zeb_u32 size : {16u, 2u}) {
            SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.count) + " into " + std::to_string(size));
            ZEB_String s;
            s.visit("abcd");
            ZEB_String target;
            make(target, Start::Owned, "x", size);
            target.buffer_flags |= ZEB_STRING_MARK;
            char *before = target.chars;
            EXPECT_EQ(s.substring(&target, c.start, c.count), c.result);
            EXPECT_EQ(bytes_of(target), c.bytes);
            EXPECT_EQ(target.key, kKeyNone);
            EXPECT_EQ(target.buffer_flags, ZEB_STRING_OWNS_CHARS | ZEB_STRING_MARK);
            const bool fits = c.bytes.size() <= size;
            if (fits) {
                expect_kept(target, before);
            } else {
                expect_replaced(target, before, true);
            }
            EXPECT_EQ(target.buffer_size, fits ? size : zeb_u32(c.bytes.size()));
        }
    }
}

TEST_F(StringTest, SubstringEdges) {
    ZEB_String source;
    source.visit("abcd");
    EXPECT_EQ(source.substring(nullptr, 0, 1), 0);
    ZEB_String nothing;
    ZEB_String target;
    make(target, Start::Owned, "abc", 8);
    EXPECT_EQ(nothing.substring(&target, 0, 1), 0);
    EXPECT_EQ(bytes_of(target), std::string(1, '\0'));
    // Into itself, taking a new buffer: a text without its zero needs one byte more
    // than the owned buffer has, and is read before that buffer is freed.
    ZEB_String unterminated;
    make(unterminated, Start::Owned, "", 2);
    std::memcpy(unterminated.chars, "ab", 2);
    unterminated.length = 2;
    EXPECT_EQ(unterminated.substring(&unterminated, 0, 2), 1);
    EXPECT_EQ(bytes_of(unterminated), with_zero("ab"));
    EXPECT_EQ(requests, std::vector<std::size_t>{3});
    // Into itself: in place, or read before the visited text is left.
    for (Start start : {Start::Owned, Start::Visiting}) {
        SCOPED_TRACE(start_name(start));
        ZEB_String s;
        make(s, start, "abcd", 8);
        EXPECT_EQ(s.substring(&s, 1, 2), 1);
        EXPECT_EQ(bytes_of(s), with_zero("bc"));
    }
}

// ---- printf and fixLength ----

TEST_F(StringTest, PrintfWritesIntoTheBufferItHas) {
    struct Case {
        const char *name;
        Start start;
        zeb_u32 size;
        zeb_u32 length;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"fits", Start::Owned, 8, 6, with_zero("12-ab")}, {"exactly fits", Start::Owned, 6, 6, with_zero("12-ab")},
        {"cut", Start::Owned, 4, 4, with_zero("12-")},    {"one byte", Start::Foreign, 1, 1, std::string(1, '\0')},
        {"no buffer", Start::NoChars, 0, 0, "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_String s;
        make(s, c.start, "", c.size);
        s.printf("%d-%s", 12, "ab");
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(bytes_of(s), c.bytes);
        EXPECT_EQ(s.buffer_size, c.size);
        EXPECT_EQ(s.key, kKeyNone);
        EXPECT_TRUE(requests.empty());  // never allocates
    }
    static const char visited[] = "const";
    ZEB_String v;
    v.visit(visited);
    v.printf("%s", "overwritten?");
    EXPECT_STREQ(visited, "const");
    EXPECT_EQ(v.length, 0u);
}

TEST_F(StringTest, FixLength) {
    struct Case {
        const char *name;
        Start start;
        zeb_u32 size;
        std::string content;  // written over the buffer's first bytes
        zeb_u32 length;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"zero inside", Start::Foreign, 8, std::string("ab\0", 3), 3, with_zero("ab")},
        {"zero first", Start::Foreign, 8, std::string(1, '\0'), 1, std::string(1, '\0')},
        {"no zero in the buffer", Start::Foreign, 4, "wxyz", 4, with_zero("wxy")},
        {"zero only past the buffer", Start::Foreign, 4, std::string("wxyz\0", 5), 4, with_zero("wxy")},
        {"visiting", Start::Visiting, 0, "", 0, ""},
        {"no chars", Start::NoChars, 0, "", 0, "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_String s;
        make(s, c.start, "abc", c.size);
        if (c.start == Start::Foreign) std::memcpy(s.chars, c.content.data(), c.content.size());
        s.fixLength();
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.key, kKeyNone);
        if (c.start == Start::Visiting) {
            EXPECT_STREQ(s.chars, "abc");
        } else {
            EXPECT_EQ(bytes_of(s), c.bytes);
        }
    }
}

// ---- Failures ----

TEST_F(StringTest, RefusedHeapLeavesNoCharacters) {
    const std::vector<std::pair<const char *, std::function<zeb_s32(ZEB_String &)>>> cases = {
        {"alloc", [](ZEB_String &s) { return s.alloc(9); }},
        {"realloc", [](ZEB_String &s) { return s.realloc(9); }},
        {"createEmpty", [](ZEB_String &s) { return s.createEmpty(); }},
        {"copy text", [](ZEB_String &s) { return s.copy("longer than four"); }},
        {"copy string",
         [](ZEB_String &s) {
             ZEB_String other;
             other.visit("longer than four");
             return s.copy(&other);
         }},
    };
    for (const auto &[name, op] : cases) {
        for (Start start : {Start::Owned, Start::Foreign, Start::Visiting}) {
            SCOPED_TRACE(std::string(name) + " on " + start_name(start));
            ZEB_String s;
            make(s, start, "abc", 4);
            s.buffer_flags |= ZEB_STRING_MARK;
            refusing = true;
            EXPECT_EQ(op(s), 0);
            refusing = false;
            EXPECT_EQ(requests.size(), 1u);
            EXPECT_EQ(s.chars, nullptr);  // an owned buffer is gone, else the leak check fails
            EXPECT_EQ(s.length, 0u);
            EXPECT_EQ(s.buffer_size, 0u);
            EXPECT_EQ(s.buffer_flags, 0u);
        }
    }
    ZEB_String target;
    make(target, Start::Owned, "x", 2);
    ZEB_String source;
    source.visit("abcd");
    refusing = true;
    EXPECT_EQ(source.substring(&target, 0, 4), 0);
    EXPECT_EQ(target.chars, nullptr);
    EXPECT_EQ(target.length, 0u);
}

TEST_F(StringTest, RefusedHeapLeavesAnAppendedStringUnchanged) {
    for (Start start : {Start::Owned, Start::Foreign, Start::Visiting, Start::NoChars}) {
        SCOPED_TRACE(start_name(start));
        ZEB_String s;
        make(s, start, start == Start::NoChars ? "" : "ab", 3);
        s.buffer_flags |= ZEB_STRING_MARK;
        const ZEB_String before(s);
        refusing = true;
        EXPECT_EQ(s.append("cd"), 0);
        EXPECT_EQ(s.chars, before.chars);
        EXPECT_EQ(s.length, before.length);
        EXPECT_EQ(s.buffer_size, before.buffer_size);
        EXPECT_EQ(s.buffer_flags, start == Start::Owned ? ZEB_STRING_OWNS_CHARS | ZEB_STRING_MARK : ZEB_STRING_MARK);
        EXPECT_EQ(s.key, 1234u);
        EXPECT_TRUE(host.printed.empty());
    }
}

TEST_F(StringTest, SizesBeyondThirtyTwoBitsFailCleanly) {
    // Records with forged lengths: had a sum wrapped, the small result would pass the
    // room check and the copy would run over the buffers.
    static const char text[] = "xyz";
    struct Case {
        const char *name;
        zeb_u32 length;        // of the string appended to
        zeb_u32 other_length;  // of the string appended
        bool overflows;
    };
    const std::vector<Case> cases = {
        {"other near the limit", 4, 0xFFFFFFFEu, true},
        {"string near the limit", 0xFFFFFFFFu, 4, true},
        {"both halves", 0x80000000u, 0x80000000u, true},
        {"exactly the limit", 4, 0xFFFFFFFBu, false},  // a valid request, which the heap then refuses
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_String s;
        make(s, Start::Foreign, "abc", 8);
        s.length = c.length;
        ZEB_String other;
        other.visit(text);
        other.length = c.other_length;
        refusing = true;
        EXPECT_EQ(s.append(&other), 0);
        EXPECT_EQ(s.chars, foreign);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.buffer_size, 8u);
        EXPECT_EQ(s.key, 1234u);
        EXPECT_EQ(requests, c.overflows ? std::vector<std::size_t>{} : std::vector<std::size_t>{0xFFFFFFFFu});
    }
    // A string whose length is at the limit cannot take even the empty text.
    ZEB_String s;
    make(s, Start::Foreign, "abc", 8);
    s.length = 0xFFFFFFFFu;
    EXPECT_EQ(s.append(""), 0);
    EXPECT_EQ(s.length, 0xFFFFFFFFu);
    EXPECT_TRUE(requests.empty());
}

}  // namespace
