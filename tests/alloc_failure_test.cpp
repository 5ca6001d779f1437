// Allocation failures at every point a scenario has. Each scenario of the table runs
// once as a baseline, then once for every k with the k-th library heap request
// refused (the library's heap seam), once for every k with the host refusing its
// k-th object creation, and once for every k with the host refusing the k-th
// allocation of one of its arrays, until a k no longer falls inside the scenario. After
// every run: no object left outstanding, none handed back twice or unknown to the
// host, the live-object counter where it started, and (under AddressSanitizer) no
// leaked block. Within a run each step checks its own result: what it gives with
// room, or the failure its rules give (a result of 0, a null, or nothing changed)
// when a refusal fell inside that step.
//
// Adding a scenario: write a function over Faults and add a row to kScenarios.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "host/values.h"
#include "objects/testing.h"
#include "contract/interface.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VORNIX_LEAK_CHECK() __lsan_do_recoverable_leak_check()
#else
#define VORNIX_LEAK_CHECK() 0
#endif

using vornix::host::StrictRecordingHost;

namespace {

// Host code marks itself, so that the heap seam counts only the library's own
// requests (the kit's host shares the compiled-in object code with the library).
thread_local int in_host = 0;
struct HostCode {
    HostCode() { ++in_host; }
    ~HostCode() { --in_host; }
};

class FailingHost : public StrictRecordingHost {
public:
    zeb_u64 refused = 0;  // creations that yielded null

    ZEB_Object *zebNewObjectByID(zeb_u32 class_id) override {
        HostCode mark;
        return counted(StrictRecordingHost::zebNewObjectByID(class_id));
    }
    ZEB_Object *zebNewPooledObjectByID(zeb_u32 class_id, zeb_u32 pool_priority) override {
        HostCode mark;
        return counted(StrictRecordingHost::zebNewPooledObjectByID(class_id, pool_priority));
    }
    void zebDeleteObject(ZEB_Object *object) override {
        HostCode mark;
        StrictRecordingHost::zebDeleteObject(object);
    }
    void zebPrint(const char *text) override {
        HostCode mark;
        StrictRecordingHost::zebPrint(text);
    }

private:
    ZEB_Object *counted(ZEB_Object *object) {
        if (object == nullptr) ++refused;
        return object;
    }
};

// The heap seam's account: requests seen and the countdown to the one refused.
struct HeapAccount {
    long requests = 0;
    long refuse_at = 0;  // 0: refuse none
    long refused = 0;
} heap;

bool refuse_heap(vornix::objects::Block, std::size_t) {
    if (in_host != 0) return false;
    ++heap.requests;
    if (heap.refuse_at != 0 && heap.requests == heap.refuse_at) {
        ++heap.refused;
        return true;
    }
    return false;
}

// What a scenario gets: the host, and whether a refusal fell inside a step.
struct Faults {
    FailingHost &host;

    struct Mark {
        long heap;
        zeb_u64 host;
        std::size_t arrays;
    };
    Mark mark() const { return {heap.refused, host.refused, refused_allocations()}; }
    bool refused_since(const Mark &m) const {
        return heap.refused != m.heap || host.refused != m.host || refused_allocations() != m.arrays;
    }
    // Array allocations that the host refused on request.
    std::size_t refused_allocations() const {
        return static_cast<std::size_t>(
            std::count_if(host.allocations.begin(), host.allocations.end(), [](const auto &a) { return !a.admitted; }));
    }
};

// ---- Checks shared by the string steps ----

std::string text_of(const ZEB_String *s) { return s->chars != nullptr ? std::string(s->chars, s->length) : ""; }

// The state a refused alloc leaves: no characters, length 0, flags 0.
void expect_no_text(const ZEB_String *s) {
    EXPECT_EQ(s->chars, nullptr);
    EXPECT_EQ(s->length, 0u);
    EXPECT_EQ(s->buffer_flags, 0u);
    EXPECT_EQ(s->buffer_size, 0u);
}

// One alloc-based step: with room it gives 1 and `want` (zero included); refused,
// 0 and no text.
template <class Step>
void alloc_step(Faults &f, ZEB_String *s, const std::string &want, Step step) {
    const auto m = f.mark();
    const zeb_s32 r = step();
    if (f.refused_since(m)) {
        EXPECT_EQ(r, 0);
        expect_no_text(s);
    } else {
        EXPECT_EQ(r, 1);
        EXPECT_EQ(text_of(s), want);
    }
}

// An append: with room 1 and `before + add`; refused, 0 and the string unchanged.
template <class Step>
void append_step(Faults &f, ZEB_String *s, const std::string &add, Step step) {
    const std::string before = text_of(s);
    const char *chars = s->chars;
    const zeb_u32 size = s->buffer_size;
    const auto m = f.mark();
    const zeb_s32 r = step();
    if (f.refused_since(m)) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(s->chars, chars);
        EXPECT_EQ(s->buffer_size, size);
        EXPECT_EQ(text_of(s), before);
    } else if (!before.empty()) {
        EXPECT_EQ(r, 1);
        EXPECT_EQ(text_of(s), before.substr(0, before.size() - 1) + add);
    }
}

std::string z(const char *text) { return std::string(text, std::strlen(text) + 1); }

// ---- Scenarios ----

// A string of the library's own: made, emptied, filled, grown (also from itself),
// cut into a second string, formatted into, compared and destroyed.
void own_string_scenario(Faults &f) {
    auto m = f.mark();
    ZEB_String *s = new ZEB_String;
    if (s == nullptr) {  // the object block itself was refused
        EXPECT_TRUE(f.refused_since(m));
        return;
    }
    alloc_step(f, s, z(""), [&] { return s->createEmpty(); });
    alloc_step(f, s, z("hello"), [&] { return s->copy("hello"); });
    if (s->chars == nullptr) alloc_step(f, s, z("hello"), [&] { return s->copy("hello"); });
    append_step(f, s, z(", world"), [&] { return s->append(", world"); });
    const std::string doubled = text_of(s);
    append_step(f, s, doubled, [&] { return s->append(s); });  // the string onto itself

    m = f.mark();
    ZEB_String *part = new ZEB_String;
    if (part == nullptr) {
        EXPECT_TRUE(f.refused_since(m));
    } else {
        if (s->chars != nullptr && s->length > 8) {
            const std::string want = text_of(s).substr(2, 5) + std::string(1, '\0');
            alloc_step(f, part, want, [&] { return s->substring(part, 2, 5); });
        }
        alloc_step(f, part, z("a longer text than the part had room for"),
                   [&] { return part->copy("a longer text than the part had room for"); });
        EXPECT_EQ(s->compare(part), 0);  // different texts, whatever the heap did
        delete part;
    }

    alloc_step(f, s, std::string(40, '\0'), [&] {
        s->free();
        return s->alloc(40);
    });
    if (s->chars != nullptr) {
        s->printf("%d:%s", 42, "x");
        EXPECT_EQ(text_of(s), z("42:x"));
    }
    alloc_step(f, s, z(""), [&] { return s->empty(); });
    delete s;
}

// A string the host made (it frees its buffers), held by a value that owns it,
// filled and grown by the library, then released through the value.
void host_string_scenario(Faults &f) {
    ZEB_Value v;
    auto m = f.mark();
    v.initEmptyString();  // a pooled string of the host
    EXPECT_EQ(v.type, ZEB_TYPE_STRING);
    if (v.value.string_val == nullptr) {
        EXPECT_TRUE(f.refused_since(m));
        EXPECT_EQ(v.owner_flag, 0);
        return;
    }
    ZEB_String *s = v.value.string_val;
    alloc_step(f, s, z("text of the host"), [&] { return s->copy("text of the host"); });
    append_step(f, s, z(" and more"), [&] { return s->append(" and more"); });
    alloc_step(f, s, std::string(7, '\0'), [&] { return s->realloc(700) != 0 && s->alloc(7); });
    v.release();
}

// Every conversion of a value, from each payload kind, with the objects the host
// makes for them (number strings, boxes, copies) refused where k says.
void value_scenario(Faults &f) {
    ZEB_Value v;
    v.initInt(-42);

    auto m = f.mark();
    v.typecast(ZEB_TYPE_STRING);  // a number string (class 36)
    ASSERT_EQ(v.type, ZEB_TYPE_STRING);
    if (f.refused_since(m)) {
        EXPECT_EQ(v.value.string_val, nullptr);
        EXPECT_EQ(v.owner_flag, 0);
    } else {
        ASSERT_NE(v.value.string_val, nullptr);
        EXPECT_EQ(text_of(v.value.string_val), z("-42"));
    }
    v.typecast(ZEB_TYPE_FLOAT);  // releases the string
    EXPECT_EQ(v.type, ZEB_TYPE_FLOAT);
    EXPECT_EQ(v.value.float_val, f.refused_since(m) ? 0.0f : -42.0f);
    v.initFloat(2.5f);

    m = f.mark();
    v.typecast(ZEB_TYPE_OBJECT);  // a boxed float (class 10)
    ASSERT_EQ(v.type, ZEB_TYPE_OBJECT);
    const bool boxed = !f.refused_since(m);
    EXPECT_EQ(v.value.object_val != nullptr, boxed);
    EXPECT_EQ(v.owner_flag, boxed ? 1 : 0);

    m = f.mark();
    v.typecast(ZEB_TYPE_STRING);  // the box's text; a null object gives the empty string
    ASSERT_EQ(v.type, ZEB_TYPE_STRING);
    if (v.value.string_val == nullptr) {  // the host made no string
        EXPECT_TRUE(f.refused_since(m));
        EXPECT_EQ(v.owner_flag, 0);
    } else {
        EXPECT_EQ(v.owner_flag, 1);
        if (!f.refused_since(m)) {
            if (boxed) {
                EXPECT_EQ(text_of(v.value.string_val), z("2.5"));
            } else {  // a fresh host string: no text at all
                EXPECT_EQ(v.value.string_val->length, 0u);
            }
        }
    }
    v.typecast(ZEB_TYPE_INT);
    EXPECT_EQ(v.type, ZEB_TYPE_INT);

    // A copy of a string in a new host string, then a copy made by a record copy.
    vornix::host::HostString source;
    {
        HostCode fixture;  // the source is the test's, not part of the scenario
        ASSERT_EQ(source.copy("copied"), 1);
    }
    ZEB_Value copy;
    m = f.mark();
    copy.initNewString(&source);
    ASSERT_EQ(copy.type, ZEB_TYPE_STRING);
    if (copy.value.string_val == nullptr) {
        EXPECT_TRUE(f.refused_since(m));
        EXPECT_EQ(copy.owner_flag, 0);
    } else if (!f.refused_since(m)) {
        EXPECT_EQ(text_of(copy.value.string_val), z("copied"));
    }
    ZEB_Value moved;
    moved.initVoid();
    moved = &copy;  // ownership moves; releasing both hands the string back once
    copy.release();
    moved.release();

    // Void to string: an empty host string, owned.
    ZEB_Value empty;
    empty.initVoid();
    m = f.mark();
    empty.typecast(ZEB_TYPE_STRING);
    EXPECT_EQ(empty.value.string_val == nullptr, f.refused_since(m));
    empty.release();
    v.release();
}

// ---- Reflection: every wrapper over a described class ----

const char *kNames[] = {"LIMIT", "NAME"};
zeb_u32 kTypes[] = {ZEB_TYPE_INT, ZEB_TYPE_STRING};  // the string constant is printed as not supported
zeb_u32 kItems[] = {7, 0};
zeb_u8 *kOffsets[] = {reinterpret_cast<zeb_u8 *>(std::uintptr_t{24}), reinterpret_cast<zeb_u8 *>(std::uintptr_t{28})};
const void *kAdr[] = {nullptr, nullptr};
zeb_u32 kParameters[] = {2, 1};
zeb_u32 kFirstTypes[] = {ZEB_TYPE_INT, ZEB_TYPE_FLOAT};
zeb_u32 kSecondTypes[] = {ZEB_TYPE_OBJECT};
zeb_u32 *kParameterTypes[] = {kFirstTypes, kSecondTypes};
const char *kFirstClasses[] = {"null", "null"};
const char *kSecondClasses[] = {"Buffer"};
const char **kParameterClasses[] = {kFirstClasses, kSecondClasses};
char kMeta[] = "Meta";

// Two constants, two members and two methods (of two and one parameters).
struct Described : ZEB_Object {
    const char *zebClassName() override { return "Described"; }
    zeb_u32 zebMemberGetNum() override { return 2; }
    const char **zebMemberGetNames() override { return kNames; }
    zeb_u32 *zebMemberGetTypes() override { return kTypes; }
    const char **zebMemberGetObjectTypes() override { return kNames; }
    zeb_u8 **zebMemberGetOffsets() override { return kOffsets; }
    zeb_u32 zebMethodGetNum() override { return 2; }
    const char **zebMethodGetNames() override { return kNames; }
    zeb_u32 *zebMethodGetNumParameters() override { return kParameters; }
    zeb_u32 **zebMethodGetParameterTypes() override { return kParameterTypes; }
    const char ***zebMethodGetParameterObjectTypes() override { return kParameterClasses; }
    zeb_u32 *zebMethodGetReturnTypes() override { return kTypes; }
    const char **zebMethodGetReturnObjectTypes() override { return kNames; }
    const void **zebMethodGetAdr() override { return kAdr; }
    zeb_u32 zebConstantGetNum() override { return 2; }
    const char **zebConstantGetNames() override { return kNames; }
    zeb_u32 *zebConstantGetTypes() override { return kTypes; }
    _zebmemptr zebConstantGetValues() override { return kItems; }
    char *zebMetaClassName() override { return kMeta; }
    char *zebMetaClassMemberGetName(zeb_u32) override { return kMeta; }
};

// The used counts of a host array (integer, string or value array).
zeb_u32 used_of(ZEB_Object *array) {
    if (array->class_id == ZEB_CLASS_INT_ARRAY) return static_cast<ZEB_HostIntArray *>(array)->used;
    if (array->class_id == ZEB_CLASS_STRING_ARRAY) return static_cast<ZEB_HostStringArray *>(array)->used;
    return static_cast<ZEB_HostValueArray *>(array)->used;
}

// Each wrapper, with room: an owned string, or an owned array of two elements (each
// inner array of the nested ones holding its method's parameters). With a refusal:
// no object and owner flag 0 when the host made none (or, nested, no inner array),
// else the object owned, an array left empty where its allocation was refused.
void reflection_scenario(Faults &f) {
    Described d;
    using Wrapper = void (*)(ZEB_Object *, ZEB_Value *);
    const Wrapper flat[] = {
        zeb_object_zebConstantGetNames,           zeb_object_zebConstantGetTypes,
        zeb_object_zebConstantGetValues,          zeb_object_zebMemberGetNames,
        zeb_object_zebMemberGetObjectTypes,       zeb_object_zebMemberGetTypes,
        zeb_object_zebMemberGetOffsets,           zeb_object_zebMethodGetNames,
        zeb_object_zebMethodGetNumParameters,     zeb_object_zebMethodGetAdr,
        zeb_object_zebMethodGetReturnObjectTypes, zeb_object_zebMethodGetReturnTypes,
    };
    const Wrapper nested[] = {zeb_object_zebMethodGetParameterTypes, zeb_object_zebMethodGetParameterObjectTypes};
    const Wrapper single[] = {zeb_object_zebClassName, zeb_object_zebMetaClassName,
                              [](ZEB_Object *o, ZEB_Value *r) { zeb_object_zebMetaClassMemberGetName(o, 0, r); }};
    auto call = [&](Wrapper w, auto check) {
        ZEB_Value r;
        r.initVoid();
        const auto m = f.mark();
        w(&d, &r);
        EXPECT_EQ(r.owner_flag, r.value.any != nullptr ? 1 : 0);
        if (r.value.any == nullptr) {
            EXPECT_TRUE(f.refused_since(m)) << "no object without a refusal";
        } else {
            EXPECT_TRUE(f.host.is_outstanding(r.value.object_val));
            check(r.value.object_val, f.refused_since(m));
        }
        r.release();
    };
    for (Wrapper w : single)
        call(w, [](ZEB_Object *o, bool) {
            EXPECT_NE(static_cast<ZEB_String *>(o)->chars, nullptr);
            EXPECT_EQ(static_cast<ZEB_String *>(o)->buffer_size, 0u);
        });
    for (Wrapper w : flat)
        call(w, [](ZEB_Object *o, bool refused) {
            const zeb_u32 used = used_of(o);
            EXPECT_TRUE(used == 2 || (refused && used == 0)) << used;
        });
    for (Wrapper w : nested)
        call(w, [](ZEB_Object *o, bool refused) {
            auto *outer = static_cast<ZEB_HostValueArray *>(o);
            if (outer->used == 0) {
                EXPECT_TRUE(refused);
                return;
            }
            ASSERT_EQ(outer->used, 2u);
            for (zeb_u32 i = 0; i < 2; ++i) {
                const ZEB_Value &e = outer->elements[i];
                ASSERT_EQ(e.type, ZEB_TYPE_OBJECT);
                ASSERT_NE(e.value.object_val, nullptr);
                EXPECT_EQ(e.owner_flag, 1);
                const zeb_u32 used = used_of(e.value.object_val);
                EXPECT_TRUE(used == kParameters[i] || (refused && used == 0)) << used;
            }
        });
}

// ---- Forwarding: new objects, 64-bit numbers read into boxes, byte transfers ----

// A stream of eight bytes and numbers that makes host strings as its new objects.
struct Stream : ZEB_Object {
    zeb_u32 read = 0;
    std::vector<zeb_u8> written;
    ZEB_Object *zebNewObject() override { return zeb_host->zebNewObjectByID(ZEB_CLASS_STRING); }
    ZEB_Object *zebArrayNew() override { return zeb_host->zebNewObjectByID(ZEB_CLASS_INT_ARRAY); }
    zeb_f64 zebStreamReadF64() override { return 2.5; }
    zeb_u64 zebStreamReadI64() override { return 1ull << 40; }
    zeb_s32 zebStreamEOF() override { return read >= 8 ? 1 : 0; }
    zeb_u8 zebStreamReadI8() override { return static_cast<zeb_u8>(read++); }
    zeb_s32 zebStreamGetErrorCode() override { return 0; }
    void zebStreamWriteI8(zeb_u8 v) override { written.push_back(v); }
};

void forwarding_scenario(Faults &f) {
    Stream s;
    using Wrapper = void (*)(ZEB_Object *, ZEB_Value *);
    for (Wrapper w : {zeb_object_zebStreamReadF64, zeb_object_zebStreamReadI64, zeb_object_zebNewObject,
                      zeb_object_zebArrayNew, zeb_object_zebNew}) {
        ZEB_Value r;
        r.initVoid();
        const auto m = f.mark();
        w(&s, &r);
        EXPECT_EQ(r.type, ZEB_TYPE_OBJECT);
        EXPECT_EQ(r.value.any == nullptr, f.refused_since(m));
        EXPECT_EQ(r.owner_flag, r.value.any != nullptr ? 1 : 0);
        if (w == zeb_object_zebStreamReadF64 && r.value.any != nullptr) {
            EXPECT_EQ(static_cast<ZEB_Double *>(r.value.object_val)->value, 2.5);
        }
        r.release();
    }
    // Eight bytes into a host buffer and back out to the stream.
    auto m = f.mark();
    ZEB_Object *buffer = f.host.zebNewObjectByID(ZEB_CLASS_BUFFER);
    if (buffer == nullptr) {
        EXPECT_TRUE(f.refused_since(m));
        return;
    }
    EXPECT_EQ(zeb_object_zebStreamRead(&s, buffer, 100), 8);
    EXPECT_EQ(zeb_object_zebStreamWrite(&s, buffer, 100), 8);
    EXPECT_EQ(s.written, (std::vector<zeb_u8>{0, 1, 2, 3, 4, 5, 6, 7}));
    f.host.zebDeleteObject(buffer);
}

// ---- Containers: a chain of list nodes and a tree whose values own host strings ----

// Each node is the host's; a value owns a string with text the library copies in.
// Destroying the first node of the chain, and the root of the tree, hands back
// everything else; a node or string the host did not make is simply missing.
void container_scenario(Faults &f) {
    ZEB_ListNode *first = nullptr, *last = nullptr;
    for (int i = 0; i < 3; ++i) {
        auto m = f.mark();
        auto *node = static_cast<ZEB_ListNode *>(f.host.zebNewObjectByID(ZEB_CLASS_LIST_NODE));
        if (node == nullptr) {
            EXPECT_TRUE(f.refused_since(m));
            continue;
        }
        m = f.mark();
        node->value.initEmptyString();
        if (ZEB_String *text = node->value.value.string_val) {
            alloc_step(f, text, z("node"), [&] { return text->copy("node"); });
        } else {
            EXPECT_TRUE(f.refused_since(m));
        }
        (last != nullptr ? last->next : first) = node;
        node->prev = last;
        last = node;
    }
    if (first != nullptr) f.host.zebDeleteObject(first);  // the whole chain goes with it

    auto m = f.mark();
    auto *root = static_cast<ZEB_TreeNode *>(f.host.zebNewObjectByID(ZEB_CLASS_TREE_NODE));
    if (root == nullptr) {
        EXPECT_TRUE(f.refused_since(m));
        return;
    }
    root->first_link = static_cast<ZEB_TreeNode *>(f.host.zebNewObjectByID(ZEB_CLASS_TREE_NODE));
    root->second_link = static_cast<ZEB_TreeNode *>(f.host.zebNewObjectByID(ZEB_CLASS_TREE_NODE));
    alloc_step(f, &root->first_text, z("first"), [&] { return root->first_text.copy("first"); });
    alloc_step(f, &root->second_text, z("second"), [&] { return root->second_text.copy("second"); });
    if (root->first_link != nullptr) {
        ZEB_TreeNode *child = root->first_link;
        alloc_step(f, &child->second_text, z("child"), [&] { return child->second_text.copy("child"); });
    }
    m = f.mark();
    root->value.initNewString(&root->first_text);  // a host string holding a copy
    if (root->value.value.string_val == nullptr) {
        EXPECT_TRUE(f.refused_since(m));
    }
    f.host.zebDeleteObject(root);
}

struct Scenario {
    const char *name;
    void (*run)(Faults &);
};

const Scenario kScenarios[] = {
    {"OwnString", own_string_scenario},  {"HostString", host_string_scenario}, {"Value", value_scenario},
    {"Reflection", reflection_scenario}, {"Forwarding", forwarding_scenario},  {"Containers", container_scenario},
};

// Points tried over the whole program, for the closing figures.
long heap_points = 0, host_points = 0, array_points = 0;

class AllocationFailure : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        vornix::objects::testing::hooks().refuse = refuse_heap;
        heap = {};
    }
    void TearDown() override {
        vornix::objects::testing::hooks() = {};
        host.refuse_creation(0);
        host.refuse_allocation(0);
    }

    // One run of the scenario with the given faults; checks what every run must keep.
    void run_once(long heap_refuse_at, zeb_u64 host_refuse_at, zeb_u64 array_refuse_at = 0) {
        host.clear_records();
        host.reset_account();
        host.refused = 0;
        heap = {};
        heap.refuse_at = heap_refuse_at;
        host.refuse_creation(host_refuse_at);
        host.refuse_allocation(array_refuse_at);
        const zeb_u32 counter = ZEB_Object::object_counter;
        Faults f{host};
        GetParam().run(f);
        host.refuse_creation(0);
        host.refuse_allocation(0);
        heap.refuse_at = 0;
        EXPECT_EQ(host.outstanding(), 0u) << "objects not handed back";
        EXPECT_EQ(host.bad_releases(), 0u) << "objects handed back twice or never made";
        EXPECT_EQ(ZEB_Object::object_counter, counter);
        EXPECT_EQ(VORNIX_LEAK_CHECK(), 0) << "leaked blocks";
    }

    FailingHost host;
};

TEST_P(AllocationFailure, EveryHeapRequestAndEveryCreationMayFail) {
    run_once(0, 0);
    const long requests = heap.requests;
    const zeb_u64 creations = host.created;
    const std::size_t array_allocations = host.allocations.size();
    ASSERT_EQ(heap.refused + static_cast<long>(host.refused), 0) << "the baseline run refused something";
    ASSERT_GT(requests + static_cast<long>(creations), 0) << "the scenario allocates nothing";

    long heap_tried = 0;
    for (long k = 1;; ++k) {
        SCOPED_TRACE(testing::Message() << "heap request " << k << " refused");
        run_once(k, 0);
        if (heap.refused == 0) break;  // past the scenario's last request
        ++heap_tried;
        if (HasFailure()) return;
    }
    zeb_u64 host_tried = 0;
    for (zeb_u64 k = 1;; ++k) {
        SCOPED_TRACE(testing::Message() << "creation " << k << " refused");
        run_once(0, k);
        if (host.refused == 0) break;
        ++host_tried;
        if (HasFailure()) return;
    }
    std::size_t array_tried = 0;
    for (zeb_u64 k = 1;; ++k) {
        SCOPED_TRACE(testing::Message() << "array allocation " << k << " refused");
        run_once(0, 0, k);
        if (Faults{host}.refused_allocations() == 0) break;
        ++array_tried;
        if (HasFailure()) return;
    }
    // The baseline's counts are the points there are; each was tried once.
    EXPECT_EQ(heap_tried, requests);
    EXPECT_EQ(host_tried, creations);
    EXPECT_EQ(array_tried, array_allocations);
    heap_points += heap_tried;
    host_points += host_tried;
    array_points += static_cast<long>(array_tried);
    std::printf("%s: %ld heap requests, %llu creations and %zu array allocations refused one at a time\n",
                GetParam().name, heap_tried, static_cast<unsigned long long>(host_tried), array_tried);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, AllocationFailure, ::testing::ValuesIn(kScenarios),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
