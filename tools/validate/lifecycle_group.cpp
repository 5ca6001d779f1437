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
#include "observed.h"
#include "host/recording_object.h"

namespace vornix::tools::validate {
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

// The plug-in's exported special and memory members; null entries while expecting.
struct Members {
    Exported<void(void *)> construct;
    Exported<void(void *, const void *)> copy;
    Exported<void *(void *, const void *)> assign;
    Exported<void(void *)> destroy;
    Exported<void *(std::size_t)> allocate;
    Exported<void(void *)> release;
    Exported<ZEB_Object *(ZEB_Object *, void *)> make_new;
    Exported<ZEB_Object *(ZEB_Object *, void *, zeb_u32)> make_pooled;
    Exported<zeb_u32> counter;
    Exported<void *> vtable;  // the exported table; its first slot is two words in
};

// What the sections share: the plug-in's members, the session (null while expecting)
// and two object records of the validator's.
struct Lifecycle {
    Checks &checks;
    Session *session;
    Members m;
    alignas(ZEB_Object) unsigned char a[sizeof(ZEB_Object)];
    alignas(ZEB_Object) unsigned char b[sizeof(ZEB_Object)];
    bool live() const { return session != nullptr; }
    zeb_u32 &counter() const { return *m.counter.entry; }
};

// A change of object_counter, as a signed step.
std::string step_text(zeb_u32 before, zeb_u32 after) {
    const auto step = static_cast<zeb_s32>(after - before);
    return step > 0 ? "+" + std::to_string(step) : std::to_string(step);
}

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
bool kept_by_host(const host::RecordingHost &host, const void *block) {
    if (block == host.printed.data()) return true;
    for (const std::string &text : host.printed)
        if (block == text.data()) return true;
    return false;
}

// Each call that replaces, grows or lets go of the string's buffer must give back the
// buffer it replaces and leave no block behind but the string's own (and what the
// host keeps of a text it was given to print). The calls run once uncounted first,
// so that nothing the process makes once (an output buffer, say) counts as theirs.
// Observed per call: whether the string owns a buffer after it, and what the call
// left on the heap (a correct plug-in leaves nothing).
void check_string_buffers(const StringMembers &m, const host::RecordingHost *host, Checks &checks) {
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
    const bool live = host != nullptr;
    if (live) {
        m.construct(record);
        for (std::size_t i = 0; i < std::size(calls); ++i) run(i);
        m.construct(record);
    }
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        const bool last = i + 1 == std::size(calls);
        const char *before = nullptr, *after = nullptr;
        heap_account::Totals t;
        if (live) {
            before = own_buffer(record);
            if (!heap_account::start()) {
                m.destroy(record);
                checks.expect(false, "the validator counts the heap's blocks");
                return;
            }
            run(i);
            t = heap_account::stop();
            after = last ? nullptr : own_buffer(record);  // a destroyed record holds nothing
        }
        std::size_t left = 0;
        for (std::size_t k = 0; k < t.held_count; ++k)
            if (t.held[k] != after && !kept_by_host(*host, t.held[k])) ++left;
        const bool kept_old = before != nullptr && before != after && !t.released_before_taken(before);
        const std::string what = std::string("the string's ") + calls[i].what;
        auto owning = [](bool owns) { return std::string(owns ? "a buffer" : "none"); };
        checks.compare(what + " leaves it owning " + owning(calls[i].owns_after == 1), owning(calls[i].owns_after == 1),
                       [&] { return owning(after != nullptr); });
        auto left_text = [&] {
            return std::string(kept_old ? "the replaced buffer kept, " : "") + std::to_string(left) +
                   " other blocks left" + (t.overflowed ? ", too many blocks to follow" : "");
        };
        checks.compare(what + " gives back the buffer it replaces and leaves no other block behind",
                       "0 other blocks left", left_text, [&] {
                           return left_text() + "; blocks taken " + std::to_string(t.taken) + ", given back " +
                                  std::to_string(t.released);
                       });
    }
}

// ---- The sections, in the order they run ----

// The fields a call left, compared with those a correct plug-in leaves; where says
// what the call was.
void compare_fields(Checks &checks, std::string_view check, const Fields &expected, const Fields &actual,
                    const char *where) {
    checks.compare(
        check, fields_text(expected), [&] { return fields_text(actual); },
        [&] { return std::string(where) + ": " + fields_text(actual) + ", expected " + fields_text(expected); });
}

// The fields of a record after the plug-in's call; nothing while expecting.
Fields fields_after(const Lifecycle &l, const unsigned char *record) { return l.live() ? fields_of(record) : Fields{}; }

void default_construction(Lifecycle &l) {
    l.checks.step("default construction");
    std::memset(l.a, kFillByte, sizeof l.a);
    zeb_u32 before = 0;
    if (l.live()) {
        before = l.counter();
        l.m.construct.entry(l.a);
    }
    const Fields f = fields_after(l, l.a);
    l.checks.compare("the constructor raises object_counter by one", "+1",
                     [&] { return step_text(before, l.counter()); });
    compare_fields(l.checks, "the constructor sets the tag 0x900DF00D and the first handle half 0, nothing else",
                   {kFillWord, ZEB_TAG_ALIVE, 0, kFillWord}, f, "on a record filled with 0xA5");
    if (l.m.vtable)
        l.checks.compare("the constructor installs the exported table", "the exported table", [&] {
            return *reinterpret_cast<void ***>(l.a) == l.m.vtable.entry + 2 ? "the exported table" : "another table";
        });
}

// After a step that made b from a: both records live again, of class cls and without a handle
// (a is the next step's; b's destructor then releases no handle), and b destroyed.
void release_both(Lifecycle &l, zeb_u32 cls) {
    set_fields(l.a, {cls, ZEB_TAG_ALIVE, 0, 0});
    set_fields(l.b, {cls, ZEB_TAG_ALIVE, 0, 0});
    l.m.destroy.entry(l.b);
}

void copy_construction(Lifecycle &l) {
    l.checks.step("copy construction");
    zeb_u32 before = 0;
    Fields live_copy{}, destroyed_copy{};
    if (l.live()) {
        set_fields(l.a, {15, ZEB_TAG_ALIVE, 5, 7});
        std::memset(l.b, kFillByte, sizeof l.b);
        before = l.counter();
        l.m.copy.entry(l.b, l.a);
        live_copy = fields_of(l.b);
        set_fields(l.a, {15, ZEB_TAG_DESTROYED, 0, 7});
        l.m.copy.entry(l.b, l.a);
        destroyed_copy = fields_of(l.b);
    }
    l.checks.compare("the copy constructor leaves object_counter", "0", [&] { return step_text(before, l.counter()); });
    compare_fields(l.checks, "the copy constructor copies the class, the tag and both handle halves",
                   {15, ZEB_TAG_ALIVE, 5, 7}, live_copy, "copy of class 15, live, handle 5:7");
    compare_fields(l.checks, "a copy of a destroyed record carries 0xD34DBEEF", {15, ZEB_TAG_DESTROYED, 0, 7},
                   destroyed_copy, "copy of class 15, destroyed, handle 0:7");
    if (l.live()) release_both(l, 15);
}

void assignment(Lifecycle &l) {
    l.checks.step("assignment");
    zeb_u32 before = 0;
    bool returns_target = false, keeps_table = false;
    if (l.live()) {
        l.m.construct.entry(l.b);
        void *table_b = *reinterpret_cast<void **>(l.b);
        set_fields(l.a, {16, ZEB_TAG_DESTROYED, 0x12, 0x34});
        before = l.counter();
        returns_target = l.m.assign.entry(l.b, l.a) == l.b;
        keeps_table = *reinterpret_cast<void **>(l.b) == table_b;
    }
    const Fields f = fields_after(l, l.b);
    l.checks.compare("assignment returns the target", "the target",
                     [&] { return returns_target ? "the target" : "another pointer"; });
    compare_fields(l.checks, "assignment copies the class, the tag and both handle halves",
                   {16, ZEB_TAG_DESTROYED, 0x12, 0x34}, f, "after assigning class 16, destroyed, handle 12:34");
    l.checks.compare("assignment keeps the target's table", "its table",
                     [&] { return keeps_table ? "its table" : "another table"; });
    l.checks.compare("assignment leaves object_counter", "0", [&] { return step_text(before, l.counter()); });
    if (l.live()) release_both(l, 0);
}

void destruction(Lifecycle &l) {
    l.checks.step("destruction");
    zeb_u32 before = 0;
    if (l.live()) {
        set_fields(l.a, {15, ZEB_TAG_ALIVE, 5, 7});
        before = l.counter();
        l.m.destroy.entry(l.a);
    }
    const Fields f = fields_after(l, l.a);
    l.checks.compare("the destructor lowers object_counter by one", "-1",
                     [&] { return step_text(before, l.counter()); });
    compare_fields(l.checks, "the destructor sets 0xD34DBEEF and clears the first handle half only",
                   {15, ZEB_TAG_DESTROYED, 0, 7}, f, "after destroying class 15, live, handle 5:7");

    l.checks.step("the counter wraps");
    zeb_u32 wrapped = 0;
    if (l.live()) {
        const zeb_u32 saved = l.counter();
        l.m.construct.entry(l.a);
        l.counter() = 0;
        l.m.destroy.entry(l.a);
        wrapped = l.counter();
        l.counter() = saved;
    }
    l.checks.compare("object_counter at 0 and one destruction gives 4294967295", "4294967295",
                     [&] { return std::to_string(wrapped); });
}

constexpr const char *kPooledMessage = "[---] delete: object is pooled (handle=00000012:00000034)!!\n";

void pooled_block_guard(Lifecycle &l) {
    l.checks.step("operator delete of a pooled block");
    void *block = l.live() ? l.m.allocate.entry(sizeof(ZEB_Object)) : nullptr;
    l.checks.compare("operator new gives a block", "a block", [&] { return block != nullptr ? "a block" : "null"; });
    if (l.live() && block == nullptr) return;
    std::string pooled, unpooled, null;
    if (l.live()) {
        set_fields(block, {0, ZEB_TAG_ALIVE, 0x12, 0x34});
        pooled = captured_stdout([&] { l.m.release.entry(block); });
        // The block is kept, so it is the validator's to leave alone now.
        set_fields(block, {0, ZEB_TAG_ALIVE, 0, 0});
        unpooled = captured_stdout([&] { l.m.release.entry(block); });
        null = captured_stdout([&] { l.m.release.entry(nullptr); });
    }
    auto printed = [](const std::string &text) { return "printed \"" + text + "\""; };
    l.checks.compare("releasing a block whose first handle half is set prints the pooled-block message",
                     printed(kPooledMessage), [&] { return printed(pooled); });
    l.checks.compare("releasing a block whose first handle half is 0 prints nothing", printed(""),
                     [&] { return printed(unpooled); });
    l.checks.compare("releasing null does nothing", printed(""), [&] { return printed(null); });
}

void zeb_new(Lifecycle &l) {
    l.checks.step("zebNew on a plain object");
    ZEB_Object *made = nullptr;
    if (l.live()) {
        l.m.construct.entry(l.a);
        made = l.m.make_new.entry(reinterpret_cast<ZEB_Object *>(l.a), nullptr);
        l.m.destroy.entry(l.a);
    }
    l.checks.compare("zebNew on an object whose zebNewObject gives null gives null", "null",
                     [&] { return made == nullptr ? "null" : "an object"; });
}

// zebNewPooled, first with a host that makes no pooled object of the class, then with
// one that does.
void zeb_new_pooled(Lifecycle &l) {
    l.checks.step("zebNewPooled when the host makes none");
    Log log;
    Recorder self(log, kUnknownClass);
    Recorder made(log, kUnknownClass);
    made.pool_handle[0] = 9;
    self.replies[ZEB_POSITION_zebNewObject] = reinterpret_cast<zeb_u64>(static_cast<ZEB_Object *>(&made));
    int context = 0;
    ZEB_Object *result = nullptr;
    if (l.live()) {
        l.session->host.clear_records();
        result = l.m.make_pooled.entry(&self, &context, 2);
    }
    bool init = false;
    for (const auto &call : log)
        init = init || (call.object == &made && call.position == ZEB_POSITION_zebOperatorInit &&
                        call.args.size() == 2 && call.args[0].bits == reinterpret_cast<zeb_u64>(&context) &&
                        call.args[1].bits == reinterpret_cast<zeb_u64>(static_cast<ZEB_Object *>(&self)));
    l.checks.compare(
        "zebNewPooled falls back on zebNewObject when the host makes none", "the object zebNewObject gave", [&] {
            return result == &made ? "the object zebNewObject gave" : result == nullptr ? "null" : "another object";
        });
    l.checks.compare("zebNewPooled clears the first handle half of that object", "0",
                     [&] { return std::to_string(made.pool_handle[0]); });
    l.checks.compare("zebNewPooled calls zebOperatorInit on the new object with the context and itself", "called",
                     [&] { return init ? "called" : "not called"; });

    l.checks.step("zebNewPooled when the host makes one");
    Recorder string_class(log, ZEB_CLASS_STRING);
    ZEB_Object *pooled = l.live() ? l.m.make_pooled.entry(&string_class, nullptr, 3) : nullptr;
    l.checks.compare("zebNewPooled gives the host's pooled object of the same class",
                     "an object of class " + std::to_string(ZEB_CLASS_STRING), [&] {
                         return pooled == nullptr ? std::string("null")
                                                  : "an object of class " + std::to_string(pooled->class_id);
                     });
    l.checks.compare("the host's pooled object keeps the handle the host gave it (priority 3)",
                     "first half set, second 3", [&] {
                         if (pooled == nullptr) return std::string("no object");
                         return std::string(pooled->pool_handle[0] != 0 ? "first half set" : "first half 0") +
                                ", second " + std::to_string(pooled->pool_handle[1]);
                     });
    if (pooled != nullptr && pooled->class_id == ZEB_CLASS_STRING) l.session->host.zebDeleteObject(pooled);
}

}  // namespace

void check_lifecycle(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session && !checks.expecting()) return;
    Session *s = session.get();
    Lifecycle l{
        checks,
        s,
        {find_exported<void(void *)>(context, s, "_ZN10ZEB_ObjectC1Ev"),
         find_exported<void(void *, const void *)>(context, s, "_ZN10ZEB_ObjectC1ERKS_"),
         find_exported<void *(void *, const void *)>(context, s, "_ZN10ZEB_ObjectaSERKS_"),
         find_exported<void(void *)>(context, s, "_ZN10ZEB_ObjectD1Ev"),
         find_exported<void *(std::size_t)>(context, s, "_ZN10ZEB_ObjectnwEm"),
         find_exported<void(void *)>(context, s, "_ZN10ZEB_ObjectdlEPv"),
         find_exported<ZEB_Object *(ZEB_Object *, void *)>(context, s, "_ZN10ZEB_Object6zebNewEPv"),
         find_exported<ZEB_Object *(ZEB_Object *, void *, zeb_u32)>(context, s, "_ZN10ZEB_Object12zebNewPooledEPvj"),
         find_exported<zeb_u32>(context, s, "_ZN10ZEB_Object14object_counterE"),
         find_exported<void *>(context, s, "_ZTV10ZEB_Object")},
        {},
        {}};
    const Members &m = l.m;
    if (!m.construct || !m.destroy || !m.counter) {
        checks.absent("no exported ZEB_Object constructor, destructor and object_counter");
        return;
    }
    default_construction(l);
    if (m.copy) copy_construction(l);
    if (m.assign) assignment(l);
    destruction(l);
    if (m.allocate && m.release) pooled_block_guard(l);
    if (m.make_new) zeb_new(l);
    if (m.make_pooled) zeb_new_pooled(l);

    const char *string_names[] = {"_ZN10ZEB_StringC1Ev",       "_ZN10ZEB_StringD1Ev",      "_ZN10ZEB_String5allocEj",
                                  "_ZN10ZEB_String7reallocEj", "_ZN10ZEB_String4copyEPKc", "_ZN10ZEB_String6appendEPKc",
                                  "_ZN10ZEB_String4freeEv"};
    for (const char *name : string_names)
        if (!exported(context, s, name)) return;
    if (s == nullptr) {
        check_string_buffers({}, nullptr, checks);
        return;
    }
    const StringMembers strings{s->symbol<void(void *)>(string_names[0]),
                                s->symbol<void(void *)>(string_names[1]),
                                s->symbol<zeb_s32(void *, zeb_u32)>(string_names[2]),
                                s->symbol<zeb_s32(void *, zeb_u32)>(string_names[3]),
                                s->symbol<zeb_s32(void *, const char *)>(string_names[4]),
                                s->symbol<zeb_s32(void *, const char *)>(string_names[5]),
                                s->symbol<void(void *)>(string_names[6])};
    check_string_buffers(strings, &s->host, checks);
}

}  // namespace vornix::tools::validate
