// The lifecycle group: the object record's counter, tags and pool handle halves
// across the plug-in's own exported constructors, assignment and destructor; object
// memory and the pooled-block guard of its operator delete; zebNew and zebNewPooled;
// the string calls that take or replace a buffer, with the heap counted around each.
// Everything is reached by the exported names, on records the validator lays out.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "groups.h"
#include "heap_account.h"
#include "host/recording_object.h"

namespace vornix::validate {
namespace {

using vornix::host::recording::Log;
using vornix::host::recording::Recorder;

constexpr unsigned char kFillByte = 0xA5;
constexpr zeb_u32 kFillWord = 0xA5A5A5A5u;
constexpr std::size_t kFieldsOffset = 8;  // class_id, validation_tag, pool_handle[0], pool_handle[1]
constexpr zeb_u32 kUnknownClass = 300;    // the host makes nothing of it

struct Fields {
    zeb_u32 class_id, tag, first, second;
};
Fields fields_of(const void *record) {
    Fields f;
    std::memcpy(&f, static_cast<const unsigned char *>(record) + kFieldsOffset, sizeof f);
    return f;
}
void set_fields(void *record, const Fields &f) {
    std::memcpy(static_cast<unsigned char *>(record) + kFieldsOffset, &f, sizeof f);
}

std::string fields_text(const Fields &f) {
    char text[96];
    std::snprintf(text, sizeof text, "class %u, tag 0x%08X, handle %08x:%08x", f.class_id, f.tag, f.first, f.second);
    return text;
}

// The plug-in's exported special and memory members.
struct Members {
    void (*construct)(void *);
    void (*copy)(void *, const void *);
    void *(*assign)(void *, const void *);
    void (*destroy)(void *);
    void *(*allocate)(std::size_t);
    void (*release)(void *);
    ZEB_Object *(*make_new)(ZEB_Object *, void *);
    ZEB_Object *(*make_pooled)(ZEB_Object *, void *, zeb_u32);
    zeb_u32 *counter;
    void **table;  // the exported table's first slot, or null
};

// What a call writes to standard output, by way of a memory file put in its place.
template <typename F>
std::string captured_stdout(F call) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int memory = memfd_create("stdout", 0);
    if (saved < 0 || memory < 0) {
        call();
        return "(standard output could not be captured)";
    }
    dup2(memory, STDOUT_FILENO);
    call();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    char buffer[4096];
    ssize_t n;
    lseek(memory, 0, SEEK_SET);
    while ((n = read(memory, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(memory);
    return text;
}

// The plug-in's exported string members that take or replace a buffer.
struct StringMembers {
    void (*construct)(void *);
    void (*destroy)(void *);
    zeb_s32 (*alloc)(void *, zeb_u32);
    zeb_s32 (*realloc)(void *, zeb_u32);
    zeb_s32 (*copy)(void *, const char *);
    zeb_s32 (*append)(void *, const char *);
    void (*free)(void *);
};

// One call on the string, with the buffer it must own afterwards (1) or not (0).
struct BufferCall {
    const char *what;
    int owns_after;
};

const char *own_buffer(const void *record) {
    const auto *s = static_cast<const ZEB_String *>(record);
    return (s->buffer_flags & ZEB_STRING_OWNS_CHARS) != 0 ? s->chars : nullptr;
}

// Blocks the host keeps of what it was given to print.
bool kept_by_host(const host::StandInHost &host, const void *block) {
    if (block == host.printed.data()) return true;
    for (const std::string &text : host.printed)
        if (block == text.data()) return true;
    return false;
}

// Each call that replaces, grows or lets go of the string's buffer must give back the
// buffer it replaces and leave no block behind but the string's own (and what the
// host keeps of a text it was given to print). The calls run once uncounted first,
// so that nothing the process makes once (an output buffer, say) counts as theirs.
void check_string_buffers(const StringMembers &m, const host::StandInHost &host, Checks &checks) {
    checks.step("string buffers given back");
    const BufferCall calls[] = {
        {"alloc(16)", 1},
        {"alloc(40)", 1},
        {"realloc(100)", 1},
        {"copy of a longer text", 1},
        {"append past the buffer", 1},
        {"free()", 0},
        {"copy after free()", 1},
        {"destruction", 0},
    };
    const std::string longer(150, 'x');
    const std::string tail(300, 'y');
    alignas(ZEB_String) unsigned char record[sizeof(ZEB_String)];
    auto run = [&](std::size_t i) {
        switch (i) {
        case 0: m.alloc(record, 16); break;
        case 1: m.alloc(record, 40); break;
        case 2: m.realloc(record, 100); break;
        case 3: m.copy(record, longer.c_str()); break;
        case 4: m.append(record, tail.c_str()); break;
        case 5: m.free(record); break;
        case 6: m.copy(record, "again"); break;
        default: m.destroy(record); break;
        }
    };
    for (int counted = 0; counted < 2; ++counted) {
        m.construct(record);
        for (std::size_t i = 0; i < std::size(calls); ++i) {
            const bool last = i + 1 == std::size(calls);
            if (counted == 0) {
                run(i);
                continue;
            }
            const char *before = own_buffer(record);
            if (!heap_account::start()) {
                m.destroy(record);
                checks.expect(false, "the validator counts the heap's blocks");
                return;
            }
            run(i);
            const heap_account::Totals t = heap_account::stop();
            const char *after = last ? nullptr : own_buffer(record);  // a destroyed record holds nothing
            std::size_t left = 0;
            for (std::size_t k = 0; k < t.held_count; ++k)
                if (t.held[k] != after && !kept_by_host(host, t.held[k])) ++left;
            const bool kept_old = before != nullptr && before != after && !t.released_before_taken(before);
            const std::string what = std::string("the string's ") + calls[i].what;
            checks.expect((after != nullptr) == (calls[i].owns_after == 1),
                          what + " leaves it owning " + (calls[i].owns_after == 1 ? "a buffer" : "none"));
            checks.expect(!kept_old && left == 0 && !t.overflowed,
                          what + " gives back the buffer it replaces and leaves no other block behind", [&] {
                              return "blocks taken " + std::to_string(t.taken) + ", given back " +
                                     std::to_string(t.released) + "; the replaced buffer " +
                                     (before == nullptr || before == after ? std::string("(none)")
                                      : kept_old                           ? std::string("kept")
                                                                           : std::string("given back")) +
                                     ", other blocks left " + std::to_string(left) +
                                     (t.overflowed ? ", too many blocks to follow" : "");
                          });
        }
    }
}

}  // namespace

void check_lifecycle(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Session &s = *session;
    Members m{s.symbol<void(void *)>("_ZN10ZEB_ObjectC1Ev"),
              s.symbol<void(void *, const void *)>("_ZN10ZEB_ObjectC1ERKS_"),
              s.symbol<void *(void *, const void *)>("_ZN10ZEB_ObjectaSERKS_"),
              s.symbol<void(void *)>("_ZN10ZEB_ObjectD1Ev"),
              s.symbol<void *(std::size_t)>("_ZN10ZEB_ObjectnwEm"),
              s.symbol<void(void *)>("_ZN10ZEB_ObjectdlEPv"),
              s.symbol<ZEB_Object *(ZEB_Object *, void *)>("_ZN10ZEB_Object6zebNewEPv"),
              s.symbol<ZEB_Object *(ZEB_Object *, void *, zeb_u32)>("_ZN10ZEB_Object12zebNewPooledEPvj"),
              s.symbol<zeb_u32>("_ZN10ZEB_Object14object_counterE"),
              nullptr};
    if (m.construct == nullptr || m.destroy == nullptr || m.counter == nullptr) {
        checks.absent("no exported ZEB_Object constructor, destructor and object_counter");
        return;
    }
    if (auto **table = s.symbol<void *>("_ZTV10ZEB_Object")) m.table = table + 2;
    zeb_u32 &counter = *m.counter;

    checks.step("default construction");
    alignas(ZEB_Object) unsigned char a[sizeof(ZEB_Object)], b[sizeof(ZEB_Object)];
    std::memset(a, kFillByte, sizeof a);
    zeb_u32 before = counter;
    m.construct(a);
    Fields f = fields_of(a);
    checks.expect(counter == before + 1, "the constructor raises object_counter by one");
    checks.expect(f.tag == ZEB_TAG_ALIVE && f.first == 0 && f.class_id == kFillWord && f.second == kFillWord,
                  "the constructor sets the tag 0x900DF00D and the first handle half 0, nothing else",
                  [&] { return "on a record filled with 0xA5: " + fields_text(f); });
    if (m.table != nullptr)
        checks.expect(*reinterpret_cast<void ***>(a) == m.table, "the constructor installs the exported table");

    if (m.copy != nullptr) {
        checks.step("copy construction");
        set_fields(a, {15, ZEB_TAG_ALIVE, 5, 7});
        std::memset(b, kFillByte, sizeof b);
        before = counter;
        m.copy(b, a);
        f = fields_of(b);
        checks.expect(counter == before, "the copy constructor leaves object_counter");
        checks.expect(f.class_id == 15 && f.tag == ZEB_TAG_ALIVE && f.first == 5 && f.second == 7,
                      "the copy constructor copies the class, the tag and both handle halves",
                      [&] { return "copy of class 15, live, handle 5:7: " + fields_text(f); });
        set_fields(a, {15, ZEB_TAG_DESTROYED, 0, 7});
        m.copy(b, a);
        checks.expect(fields_of(b).tag == ZEB_TAG_DESTROYED, "a copy of a destroyed record carries 0xD34DBEEF");
        set_fields(a, {15, ZEB_TAG_ALIVE, 0, 0});
        set_fields(b, {15, ZEB_TAG_ALIVE, 0, 0});
        m.destroy(b);
    }

    if (m.assign != nullptr) {
        checks.step("assignment");
        m.construct(b);
        void *table_b = *reinterpret_cast<void **>(b);
        set_fields(a, {16, ZEB_TAG_DESTROYED, 0x12, 0x34});
        before = counter;
        void *returned = m.assign(b, a);
        f = fields_of(b);
        checks.expect(returned == b, "assignment returns the target");
        checks.expect(f.class_id == 16 && f.tag == ZEB_TAG_DESTROYED && f.first == 0x12 && f.second == 0x34,
                      "assignment copies the class, the tag and both handle halves",
                      [&] { return "after assigning class 16, destroyed, handle 12:34: " + fields_text(f); });
        checks.expect(*reinterpret_cast<void **>(b) == table_b, "assignment keeps the target's table");
        checks.expect(counter == before, "assignment leaves object_counter");
        set_fields(a, {0, ZEB_TAG_ALIVE, 0, 0});
        set_fields(b, {0, ZEB_TAG_ALIVE, 0, 0});
        m.destroy(b);
    }

    checks.step("destruction");
    set_fields(a, {15, ZEB_TAG_ALIVE, 5, 7});
    before = counter;
    m.destroy(a);
    f = fields_of(a);
    checks.expect(counter == before - 1, "the destructor lowers object_counter by one");
    checks.expect(f.tag == ZEB_TAG_DESTROYED && f.first == 0 && f.second == 7 && f.class_id == 15,
                  "the destructor sets 0xD34DBEEF and clears the first handle half only",
                  [&] { return "after destroying class 15, live, handle 5:7: " + fields_text(f); });

    checks.step("the counter wraps");
    const zeb_u32 saved = counter;
    m.construct(a);
    counter = 0;
    m.destroy(a);
    checks.expect(counter == 4294967295u, "object_counter at 0 and one destruction gives 4294967295",
                  [&] { return "actual " + std::to_string(counter); });
    counter = saved;

    if (m.allocate != nullptr && m.release != nullptr) {
        checks.step("operator delete of a pooled block");
        void *block = m.allocate(sizeof(ZEB_Object));
        if (checks.expect(block != nullptr, "operator new gives a block")) {
            set_fields(block, {0, ZEB_TAG_ALIVE, 0x12, 0x34});
            const std::string out = captured_stdout([&] { m.release(block); });
            checks.expect(out == "[---] delete: object is pooled (handle=00000012:00000034)!!\n",
                          "releasing a block whose first handle half is set prints the pooled-block message",
                          [&] { return "printed \"" + out + "\""; });
            // The block is kept, so it is the validator's to leave alone now.
            set_fields(block, {0, ZEB_TAG_ALIVE, 0, 0});
            checks.expect(captured_stdout([&] { m.release(block); }).empty(),
                          "releasing a block whose first handle half is 0 prints nothing");
            checks.expect(captured_stdout([&] { m.release(nullptr); }).empty(), "releasing null does nothing");
        }
    }

    if (m.make_new != nullptr) {
        checks.step("zebNew on a plain object");
        m.construct(a);
        auto *plain = reinterpret_cast<ZEB_Object *>(a);
        checks.expect(m.make_new(plain, nullptr) == nullptr,
                      "zebNew on an object whose zebNewObject gives null gives null");
        m.destroy(a);
    }
    if (m.make_pooled != nullptr) {
        checks.step("zebNewPooled when the host makes none");
        Log log;
        Recorder self(log, kUnknownClass);
        Recorder made(log, kUnknownClass);
        made.pool_handle[0] = 9;
        self.replies[3] = reinterpret_cast<zeb_u64>(static_cast<ZEB_Object *>(&made));  // zebNewObject
        int context = 0;
        s.host.clearRecords();
        ZEB_Object *result = m.make_pooled(&self, &context, 2);
        checks.expect(result == &made, "zebNewPooled falls back on zebNewObject when the host makes none");
        checks.expect(made.pool_handle[0] == 0, "zebNewPooled clears the first handle half of that object");
        bool init = false;
        for (const auto &call : log)
            init = init || (call.object == &made && call.position == 37 && call.args.size() == 2 &&
                            call.args[0].bits == reinterpret_cast<zeb_u64>(&context) &&
                            call.args[1].bits == reinterpret_cast<zeb_u64>(static_cast<ZEB_Object *>(&self)));
        checks.expect(init, "zebNewPooled calls zebOperatorInit on the new object with the context and itself");

        checks.step("zebNewPooled when the host makes one");
        Recorder string_class(log, ZEB_CLASS_STRING);
        ZEB_Object *pooled = m.make_pooled(&string_class, nullptr, 3);
        if (checks.expect(pooled != nullptr && pooled->class_id == ZEB_CLASS_STRING,
                          "zebNewPooled gives the host's pooled object of the same class")) {
            checks.expect(pooled->pool_handle[0] != 0 && pooled->pool_handle[1] == 3,
                          "the host's pooled object keeps the handle the host gave it (priority 3)",
                          [&] { return fields_text(fields_of(pooled)); });
            s.host.zebDeleteObject(pooled);
        }
    }
    const StringMembers strings{s.symbol<void(void *)>("_ZN10ZEB_StringC1Ev"),
                                s.symbol<void(void *)>("_ZN10ZEB_StringD1Ev"),
                                s.symbol<zeb_s32(void *, zeb_u32)>("_ZN10ZEB_String5allocEj"),
                                s.symbol<zeb_s32(void *, zeb_u32)>("_ZN10ZEB_String7reallocEj"),
                                s.symbol<zeb_s32(void *, const char *)>("_ZN10ZEB_String4copyEPKc"),
                                s.symbol<zeb_s32(void *, const char *)>("_ZN10ZEB_String6appendEPKc"),
                                s.symbol<void(void *)>("_ZN10ZEB_String4freeEv")};
    if (strings.construct != nullptr && strings.destroy != nullptr && strings.alloc != nullptr &&
        strings.realloc != nullptr && strings.copy != nullptr && strings.append != nullptr && strings.free != nullptr)
        check_string_buffers(strings, s.host, checks);
}

}  // namespace vornix::validate
