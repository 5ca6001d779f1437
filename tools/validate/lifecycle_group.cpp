// The lifecycle group: the object record's counter, tags and pool handle halves
// across the plug-in's own exported constructors, assignment and destructor; object
// memory and the pooled-block guard of its operator delete; zebNew and zebNewPooled.
// Everything is reached by the exported names, on records the validator lays out.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "groups.h"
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
}

}  // namespace vornix::validate
