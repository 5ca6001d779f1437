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
#include <vector>

#include "groups.h"
#include "export_names.h"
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

// The exported names of the object members the group reaches.
constexpr const char *kCopyName = "_ZN10ZEB_ObjectC1ERKS_";
constexpr const char *kAssignName = "_ZN10ZEB_ObjectaSERKS_";
constexpr const char *kDestroyName = "_ZN10ZEB_ObjectD1Ev";
constexpr const char *kAllocateName = "_ZN10ZEB_ObjectnwEm";
constexpr const char *kReleaseName = "_ZN10ZEB_ObjectdlEPv";
constexpr const char *kMakeNewName = "_ZN10ZEB_Object6zebNewEPv";
constexpr const char *kMakePooledName = "_ZN10ZEB_Object12zebNewPooledEPvj";
constexpr const char *kVtableName = "_ZTV10ZEB_Object";
// The string members, in the order of StringMembers.
constexpr const char *kStringNames[] = {
    "_ZN10ZEB_StringC1Ev",      "_ZN10ZEB_StringD1Ev",        "_ZN10ZEB_String5allocEj", "_ZN10ZEB_String7reallocEj",
    "_ZN10ZEB_String4copyEPKc", "_ZN10ZEB_String6appendEPKc", "_ZN10ZEB_String4freeEv"};
constexpr const char *kNoMembers = "no exported ZEB_Object constructor, destructor and object_counter";

// The plug-in's exported special and memory members. The parent reads only which the
// plug-in's file names; the child has their entries too.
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
    bool strings = false;     // every string member that takes or replaces a buffer
};

Members members_of(const Context &context, const Session *s) {
    Members m{find_exported<void(void *)>(context, s, kObjectConstructorName),
              find_exported<void(void *, const void *)>(context, s, kCopyName),
              find_exported<void *(void *, const void *)>(context, s, kAssignName),
              find_exported<void(void *)>(context, s, kDestroyName),
              find_exported<void *(std::size_t)>(context, s, kAllocateName),
              find_exported<void(void *)>(context, s, kReleaseName),
              find_exported<ZEB_Object *(ZEB_Object *, void *)>(context, s, kMakeNewName),
              find_exported<ZEB_Object *(ZEB_Object *, void *, zeb_u32)>(context, s, kMakePooledName),
              find_exported<zeb_u32>(context, s, kObjectCounterName),
              find_exported<void *>(context, s, kVtableName)};
    m.strings = true;
    for (const char *name : kStringNames) m.strings = m.strings && exported(context, s, name);
    return m;
}

// The fields a call left, observed; where says what the call was.
void see_fields(RowObserver &seen, const Fields &f, const char *where) {
    const std::string text = fields_text(f);
    seen.value(text, std::string(where) + ": " + text + ", expected " + seen.expected());
}

// What the sections share: the plug-in's members, the session and two object
// records of the validator's.
struct Lifecycle {
    Checks &checks;
    Session &session;
    Members m;
    alignas(ZEB_Object) unsigned char a[sizeof(ZEB_Object)];
    alignas(ZEB_Object) unsigned char b[sizeof(ZEB_Object)];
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

const BufferCall kBufferCalls[] = {
    {"alloc(16)", 1},
    {"alloc(40)", 1},
    {"realloc(100)", 1},
    {"copy of a longer text", 1},
    {"append past the buffer", 1},
    {"free()", 0},
    {"copy after free()", 1},
    {"destruction", 0},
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

// ---- The sections, in the order they run: each its rows, from which members it needs
// alone, and its observation on the plug-in ----

std::string owning(bool owns) { return owns ? "a buffer" : "none"; }
std::string buffer_owned_check(const BufferCall &call) {
    return std::string("the string's ") + call.what + " leaves it owning " + owning(call.owns_after == 1);
}
std::string buffer_left_check(const BufferCall &call) {
    return std::string("the string's ") + call.what +
           " gives back the buffer it replaces and leaves no other block behind";
}
constexpr const char *kNoBlockLeft = "0 other blocks left";

// Each call that replaces, grows or lets go of the string's buffer must give back the
// buffer it replaces and leave no block behind but the string's own (and what the
// host keeps of a text it was given to print). Per call: whether the string owns a
// buffer after it, and what the call left on the heap (a correct plug-in leaves
// nothing).
ValueRows string_buffer_rows() {
    ValueRows rows;
    for (const BufferCall &call : kBufferCalls) {
        rows.push_back({buffer_owned_check(call), owning(call.owns_after == 1)});
        rows.push_back({buffer_left_check(call), kNoBlockLeft});
    }
    return rows;
}

// The calls run once uncounted first, so that nothing the process makes once (an
// output buffer, say) counts as theirs.
void string_buffers(Lifecycle &l, RowObserver &seen) {
    l.checks.step("string buffers given back");
    const Session &s = l.session;
    const StringMembers m{s.symbol<void(void *)>(kStringNames[0]),
                          s.symbol<void(void *)>(kStringNames[1]),
                          s.symbol<zeb_s32(void *, zeb_u32)>(kStringNames[2]),
                          s.symbol<zeb_s32(void *, zeb_u32)>(kStringNames[3]),
                          s.symbol<zeb_s32(void *, const char *)>(kStringNames[4]),
                          s.symbol<zeb_s32(void *, const char *)>(kStringNames[5]),
                          s.symbol<void(void *)>(kStringNames[6])};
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
    m.construct(record);
    for (std::size_t i = 0; i < std::size(kBufferCalls); ++i) run(i);
    m.construct(record);
    for (std::size_t i = 0; i < std::size(kBufferCalls); ++i) {
        const bool last = i + 1 == std::size(kBufferCalls);
        const char *before = own_buffer(record);
        if (!heap_account::start()) {
            m.destroy(record);
            l.checks.expect(false, "the validator counts the heap's blocks");
            return;
        }
        run(i);
        const heap_account::Totals t = heap_account::stop();
        const char *after = last ? nullptr : own_buffer(record);  // a destroyed record holds nothing
        std::size_t left = 0;
        for (std::size_t k = 0; k < t.held_count; ++k)
            if (t.held[k] != after && !kept_by_host(l.session.host, t.held[k])) ++left;
        const bool kept_old = before != nullptr && before != after && !t.released_before_taken(before);
        seen.value(owning(after != nullptr));
        const std::string left_text = std::string(kept_old ? "the replaced buffer kept, " : "") + std::to_string(left) +
                                      " other blocks left" + (t.overflowed ? ", too many blocks to follow" : "");
        seen.value(left_text, left_text + "; blocks taken " + std::to_string(t.taken) + ", given back " +
                                  std::to_string(t.released));
    }
}

ValueRows default_construction_rows(const Members &m) {
    ValueRows rows{{"the constructor raises object_counter by one", "+1"},
                   {"the constructor sets the tag 0x900DF00D and the first handle half 0, nothing else",
                    fields_text({kFillWord, ZEB_TAG_ALIVE, 0, kFillWord})}};
    if (m.vtable) rows.push_back({"the constructor installs the exported table", "the exported table"});
    return rows;
}

void default_construction(Lifecycle &l, RowObserver &seen) {
    l.checks.step("default construction");
    std::memset(l.a, kFillByte, sizeof l.a);
    const zeb_u32 before = l.counter();
    l.m.construct.entry(l.a);
    seen.value(step_text(before, l.counter()));
    see_fields(seen, fields_of(l.a), "on a record filled with 0xA5");
    if (l.m.vtable)
        seen.value(*reinterpret_cast<void ***>(l.a) == l.m.vtable.entry + 2 ? "the exported table" : "another table");
}

// After a step that made b from a: both records live again, of class cls and without a handle
// (a is the next step's; b's destructor then releases no handle), and b destroyed.
void release_both(Lifecycle &l, zeb_u32 cls) {
    set_fields(l.a, {cls, ZEB_TAG_ALIVE, 0, 0});
    set_fields(l.b, {cls, ZEB_TAG_ALIVE, 0, 0});
    l.m.destroy.entry(l.b);
}

ValueRows copy_construction_rows(const Members &) {
    return {{"the copy constructor leaves object_counter", "0"},
            {"the copy constructor copies the class, the tag and both handle halves",
             fields_text({15, ZEB_TAG_ALIVE, 5, 7})},
            {"a copy of a destroyed record carries 0xD34DBEEF", fields_text({15, ZEB_TAG_DESTROYED, 0, 7})}};
}

void copy_construction(Lifecycle &l, RowObserver &seen) {
    l.checks.step("copy construction");
    set_fields(l.a, {15, ZEB_TAG_ALIVE, 5, 7});
    std::memset(l.b, kFillByte, sizeof l.b);
    const zeb_u32 before = l.counter();
    l.m.copy.entry(l.b, l.a);
    const Fields live_copy = fields_of(l.b);
    set_fields(l.a, {15, ZEB_TAG_DESTROYED, 0, 7});
    l.m.copy.entry(l.b, l.a);
    const Fields destroyed_copy = fields_of(l.b);
    seen.value(step_text(before, l.counter()));
    see_fields(seen, live_copy, "copy of class 15, live, handle 5:7");
    see_fields(seen, destroyed_copy, "copy of class 15, destroyed, handle 0:7");
    release_both(l, 15);
}

ValueRows assignment_rows(const Members &) {
    return {{"assignment returns the target", "the target"},
            {"assignment copies the class, the tag and both handle halves",
             fields_text({16, ZEB_TAG_DESTROYED, 0x12, 0x34})},
            {"assignment keeps the target's table", "its table"},
            {"assignment leaves object_counter", "0"}};
}

void assignment(Lifecycle &l, RowObserver &seen) {
    l.checks.step("assignment");
    l.m.construct.entry(l.b);
    void *table_b = *reinterpret_cast<void **>(l.b);
    set_fields(l.a, {16, ZEB_TAG_DESTROYED, 0x12, 0x34});
    const zeb_u32 before = l.counter();
    const bool returns_target = l.m.assign.entry(l.b, l.a) == l.b;
    const bool keeps_table = *reinterpret_cast<void **>(l.b) == table_b;
    seen.value(returns_target ? "the target" : "another pointer");
    see_fields(seen, fields_of(l.b), "after assigning class 16, destroyed, handle 12:34");
    seen.value(keeps_table ? "its table" : "another table");
    seen.value(step_text(before, l.counter()));
    release_both(l, 0);
}

ValueRows destruction_rows(const Members &) {
    return {{"the destructor lowers object_counter by one", "-1"},
            {"the destructor sets 0xD34DBEEF and clears the first handle half only",
             fields_text({15, ZEB_TAG_DESTROYED, 0, 7})},
            {"object_counter at 0 and one destruction gives 4294967295", "4294967295"}};
}

void destruction(Lifecycle &l, RowObserver &seen) {
    l.checks.step("destruction");
    set_fields(l.a, {15, ZEB_TAG_ALIVE, 5, 7});
    const zeb_u32 before = l.counter();
    l.m.destroy.entry(l.a);
    seen.value(step_text(before, l.counter()));
    see_fields(seen, fields_of(l.a), "after destroying class 15, live, handle 5:7");

    l.checks.step("the counter wraps");
    const zeb_u32 saved = l.counter();
    l.m.construct.entry(l.a);
    l.counter() = 0;
    l.m.destroy.entry(l.a);
    const zeb_u32 wrapped = l.counter();
    l.counter() = saved;
    seen.value(std::to_string(wrapped));
}

constexpr const char *kPooledMessage = "[---] delete: object is pooled (handle=00000012:00000034)!!\n";
std::string printed(const std::string &text) { return "printed \"" + text + "\""; }

ValueRows pooled_block_guard_rows(const Members &) {
    return {
        {"operator new gives a block", "a block"},
        {"releasing a block whose first handle half is set prints the pooled-block message", printed(kPooledMessage)},
        {"releasing a block whose first handle half is 0 prints nothing", printed("")},
        {"releasing null does nothing", printed("")}};
}

void pooled_block_guard(Lifecycle &l, RowObserver &seen) {
    l.checks.step("operator delete of a pooled block");
    void *block = l.m.allocate.entry(sizeof(ZEB_Object));
    seen.value(block != nullptr ? "a block" : "null");
    if (block == nullptr) return;
    set_fields(block, {0, ZEB_TAG_ALIVE, 0x12, 0x34});
    const std::string pooled = captured_stdout([&] { l.m.release.entry(block); });
    // The block is kept, so it is the validator's to leave alone now.
    set_fields(block, {0, ZEB_TAG_ALIVE, 0, 0});
    const std::string unpooled = captured_stdout([&] { l.m.release.entry(block); });
    const std::string null = captured_stdout([&] { l.m.release.entry(nullptr); });
    seen.value(printed(pooled));
    seen.value(printed(unpooled));
    seen.value(printed(null));
}

ValueRows zeb_new_rows(const Members &) {
    return {{"zebNew on an object whose zebNewObject gives null gives null", "null"}};
}

void zeb_new(Lifecycle &l, RowObserver &seen) {
    l.checks.step("zebNew on a plain object");
    l.m.construct.entry(l.a);
    ZEB_Object *made = l.m.make_new.entry(reinterpret_cast<ZEB_Object *>(l.a), nullptr);
    l.m.destroy.entry(l.a);
    seen.value(made == nullptr ? "null" : "an object");
}

ValueRows zeb_new_pooled_rows(const Members &) {
    return {{"zebNewPooled falls back on zebNewObject when the host makes none", "the object zebNewObject gave"},
            {"zebNewPooled clears the first handle half of that object", "0"},
            {"zebNewPooled calls zebOperatorInit on the new object with the context and itself", "called"},
            {"zebNewPooled gives the host's pooled object of the same class",
             "an object of class " + std::to_string(ZEB_CLASS_STRING)},
            {"the host's pooled object keeps the handle the host gave it (priority 3)", "first half set, second 3"}};
}

// zebNewPooled, first with a host that makes no pooled object of the class, then with
// one that does.
void zeb_new_pooled(Lifecycle &l, RowObserver &seen) {
    l.checks.step("zebNewPooled when the host makes none");
    Log log;
    Recorder self(log, kUnknownClass);
    Recorder made(log, kUnknownClass);
    made.pool_handle[0] = 9;
    self.replies[ZEB_POSITION_zebNewObject] = reinterpret_cast<zeb_u64>(static_cast<ZEB_Object *>(&made));
    int context = 0;
    l.session.host.clear_records();
    ZEB_Object *result = l.m.make_pooled.entry(&self, &context, 2);
    bool init = false;
    for (const auto &call : log)
        init = init || (call.object == &made && call.position == ZEB_POSITION_zebOperatorInit &&
                        call.args.size() == 2 && call.args[0].bits == reinterpret_cast<zeb_u64>(&context) &&
                        call.args[1].bits == reinterpret_cast<zeb_u64>(static_cast<ZEB_Object *>(&self)));
    seen.value(result == &made ? "the object zebNewObject gave" : result == nullptr ? "null" : "another object");
    seen.value(std::to_string(made.pool_handle[0]));
    seen.value(init ? "called" : "not called");

    l.checks.step("zebNewPooled when the host makes one");
    Recorder string_class(log, ZEB_CLASS_STRING);
    ZEB_Object *pooled = l.m.make_pooled.entry(&string_class, nullptr, 3);
    seen.value(pooled == nullptr ? std::string("null") : "an object of class " + std::to_string(pooled->class_id));
    seen.value(pooled == nullptr ? std::string("no object")
                                 : std::string(pooled->pool_handle[0] != 0 ? "first half set" : "first half 0") +
                                       ", second " + std::to_string(pooled->pool_handle[1]));
    if (pooled != nullptr && pooled->class_id == ZEB_CLASS_STRING) l.session.host.zebDeleteObject(pooled);
}

struct Section {
    bool (*runs)(const Members &m);  // from which members the plug-in's file names
    ValueRows (*rows)(const Members &m);
    void (*observe)(Lifecycle &l, RowObserver &seen);
};

const Section kSections[] = {
    {[](const Members &) { return true; }, default_construction_rows, default_construction},
    {[](const Members &m) { return bool(m.copy); }, copy_construction_rows, copy_construction},
    {[](const Members &m) { return bool(m.assign); }, assignment_rows, assignment},
    {[](const Members &) { return true; }, destruction_rows, destruction},
    {[](const Members &m) { return m.allocate && m.release; }, pooled_block_guard_rows, pooled_block_guard},
    {[](const Members &m) { return bool(m.make_new); }, zeb_new_rows, zeb_new},
    {[](const Members &m) { return bool(m.make_pooled); }, zeb_new_pooled_rows, zeb_new_pooled},
    {[](const Members &m) { return m.strings; }, [](const Members &) { return string_buffer_rows(); }, string_buffers},
};

bool has_core(const Members &m) { return m.construct && m.destroy && m.counter; }

}  // namespace

std::vector<Observation> expected_lifecycle(const Context &context) {
    const Members m = members_of(context, nullptr);
    if (!has_core(m)) return {{kAbsentCheck, kNoMembers}};
    std::vector<Observation> values;
    for (const Section &section : kSections)
        if (section.runs(m)) add_rows(values, section.rows(m));
    return values;
}

void check_lifecycle(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Lifecycle l{checks, *session, members_of(context, session.get()), {}, {}};
    if (!has_core(l.m)) {
        checks.absent(kNoMembers);
        return;
    }
    for (const Section &section : kSections) {
        if (!section.runs(l.m)) continue;
        const ValueRows rows = section.rows(l.m);
        RowObserver seen(checks, rows);
        section.observe(l, seen);
    }
}

}  // namespace vornix::tools::validate
