// The object record's lifecycle: live-object counter, tags and pool handle halves
// across construction, copying, assignment and destruction; object memory and the
// pooled-block guard; making new objects with zebNew and zebNewPooled.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/recording_host.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

using vornix::host::Plugin;
using vornix::host::RecordingHost;

// The heap-exhaustion case asks for more than any heap has; a sanitizer's allocator
// must then answer null as the C library's does instead of stopping the program.
constexpr const char *kSanitizerOptions = "allocator_may_return_null=1";
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return kSanitizerOptions;
}
extern "C" __attribute__((visibility("default"), used)) const char *__tsan_default_options() {
    return kSanitizerOptions;
}

namespace {

constexpr unsigned char kFill = 0xA5;
constexpr zeb_u32 kFillWord = 0xA5A5A5A5u;

// A record's fields read as bytes, so that a destroyed record can be looked at.
struct Fields {
    zeb_u32 class_id, tag, first, second;
};
Fields fields_of(const void *record) {
    Fields f;
    std::memcpy(&f, static_cast<const unsigned char *>(record) + 8, sizeof f);
    return f;
}

zeb_u32 &counter() { return ZEB_Object::object_counter; }

// Keeps the counter's value across a test that moves it on purpose.
struct CounterGuard {
    zeb_u32 saved = counter();
    ~CounterGuard() { counter() = saved; }
};

// ---- Construction, copying, assignment, destruction ----

TEST(ObjectLifecycle, DefaultConstructionMarksLiveAndCounts) {
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    std::memset(place, kFill, sizeof place);
    const zeb_u32 before = counter();
    auto *object = new (place) ZEB_Object;
    EXPECT_EQ(counter(), before + 1);
    Fields f = fields_of(place);
    EXPECT_EQ(f.tag, ZEB_TAG_ALIVE);
    EXPECT_EQ(f.first, 0u);
    EXPECT_EQ(f.class_id, kFillWord) << "class_id is left to the derived class or the host";
    EXPECT_EQ(f.second, kFillWord) << "the second handle half is only ever copied";
    object->~ZEB_Object();
    EXPECT_EQ(counter(), before);
}

TEST(ObjectLifecycle, CopyCarriesEveryFieldAndDoesNotCount) {
    struct Case {
        const char *what;
        zeb_u32 tag, first, second;
    };
    const Case cases[] = {
        {"live, pooled handle 5:7", ZEB_TAG_ALIVE, 5, 7},
        {"destroyed record", ZEB_TAG_DESTROYED, 0, 3},
        {"pooled record", ZEB_TAG_ALIVE, 0x12, 0x34},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZEB_Object source;
        source.class_id = 42;
        source.validation_tag = c.tag;
        source.pool_handle[0] = c.first;
        source.pool_handle[1] = c.second;
        const zeb_u32 before = counter();
        {
            ZEB_Object copy(source);
            EXPECT_EQ(counter(), before);
            EXPECT_EQ(copy.class_id, 42u);
            EXPECT_EQ(copy.validation_tag, c.tag);
            EXPECT_EQ(copy.pool_handle[0], c.first);
            EXPECT_EQ(copy.pool_handle[1], c.second);
            EXPECT_EQ(*reinterpret_cast<void **>(&copy), *reinterpret_cast<void **>(&source));
        }
        EXPECT_EQ(counter(), before - 1) << "destroying the copy counts like any destruction";
        source.validation_tag = ZEB_TAG_ALIVE;
    }
}

TEST(ObjectLifecycle, CopyAndOriginalDestroyedLowerTheCounterByTwo) {
    const zeb_u32 start = counter();
    auto *original = new ZEB_Object;
    original->pool_handle[0] = 5;
    original->pool_handle[1] = 7;
    auto *copy = new ZEB_Object(*original);
    EXPECT_EQ(counter(), start + 1);
    EXPECT_EQ(copy->pool_handle[0], 5u);
    EXPECT_EQ(copy->pool_handle[1], 7u);
    delete copy;
    delete original;
    EXPECT_EQ(counter(), start - 1);
    counter() = start;
}

// A class with a table of its own, to see that assignment keeps the target's table.
struct Derived : ZEB_Object {
    const char *zebClassName() override { return "derived"; }
};

TEST(ObjectLifecycle, AssignmentCopiesTheRecordButKeepsTheTable) {
    Derived target;
    target.class_id = 1;
    target.pool_handle[1] = 2;
    ZEB_Object source;
    source.class_id = 9;
    source.validation_tag = ZEB_TAG_DESTROYED;
    source.pool_handle[0] = 0x12;
    source.pool_handle[1] = 0x34;
    void *table = *reinterpret_cast<void **>(&target);
    const zeb_u32 before = counter();
    ZEB_Object &result = static_cast<ZEB_Object &>(target) = source;
    EXPECT_EQ(&result, &target);
    EXPECT_EQ(counter(), before);
    EXPECT_EQ(*reinterpret_cast<void **>(&target), table);
    EXPECT_STREQ(target.zebClassName(), "derived");
    EXPECT_EQ(target.class_id, 9u);
    EXPECT_EQ(target.validation_tag, ZEB_TAG_DESTROYED);
    EXPECT_EQ(target.pool_handle[0], 0x12u);
    EXPECT_EQ(target.pool_handle[1], 0x34u);
    target.pool_handle[0] = 0;
    source.pool_handle[0] = 0;
}

// One copy of the object code, reached through its exported special members.
struct Lifecycle {
    std::string name;
    void (*construct)(void *place);
    void (*destroy)(void *object);  // the complete destructor, as a derived class calls it
    zeb_u32 *counter;
};

void host_kit_construct(void *place) { new (place) ZEB_Object; }
void host_kit_destroy(void *object) { static_cast<ZEB_Object *>(object)->ZEB_Object::~ZEB_Object(); }

// Hosts read the tag and the cleared handle half of a destroyed record. These stores
// end the record's lifetime, which optimisers like to drop; the optimised build must
// keep them, in the host kit's copy and in the plug-in's.
TEST(ObjectLifecycle, DestroyedRecordKeepsTagAndClearedHandle) {
    RecordingHost host;
    Plugin plugin(VORNIX_PLUGIN_PATH);
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    std::vector<Lifecycle> copies = {{"host kit", host_kit_construct, host_kit_destroy, &ZEB_Object::object_counter}};
    copies.push_back({"plug-in", reinterpret_cast<void (*)(void *)>(plugin.symbol("_ZN10ZEB_ObjectC1Ev")),
                      reinterpret_cast<void (*)(void *)>(plugin.symbol("_ZN10ZEB_ObjectD1Ev")),
                      static_cast<zeb_u32 *>(plugin.symbol("_ZN10ZEB_Object14object_counterE"))});
    for (const Lifecycle &c : copies) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.construct, nullptr);
        ASSERT_NE(c.destroy, nullptr);
        ASSERT_NE(c.counter, nullptr);
        alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
        std::memset(place, kFill, sizeof place);
        c.construct(place);
        auto *object = reinterpret_cast<ZEB_Object *>(place);
        object->class_id = 15;
        object->pool_handle[0] = 0x12;
        object->pool_handle[1] = 0x34;
        const zeb_u32 before = *c.counter;
        c.destroy(place);
        EXPECT_EQ(*c.counter, before - 1);
        Fields f = fields_of(place);
        EXPECT_EQ(f.tag, ZEB_TAG_DESTROYED);
        EXPECT_EQ(f.first, 0u);
        EXPECT_EQ(f.second, 0x34u);
        EXPECT_EQ(f.class_id, 15u);
    }
}

TEST(ObjectLifecycle, DerivedDestructionEndsWithTheBase) {
    alignas(Derived) unsigned char place[sizeof(Derived)];
    auto *object = new (place) Derived;
    object->pool_handle[0] = 3;
    const zeb_u32 before = counter();
    static_cast<ZEB_Object *>(object)->~ZEB_Object();  // virtual: runs ~Derived, then the base
    EXPECT_EQ(counter(), before - 1);
    EXPECT_EQ(fields_of(place).tag, ZEB_TAG_DESTROYED);
    EXPECT_EQ(fields_of(place).first, 0u);
}

TEST(ObjectLifecycle, CounterWrapsBothWays) {
    CounterGuard guard;
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    auto *object = new (place) ZEB_Object;
    counter() = 0;
    object->~ZEB_Object();
    EXPECT_EQ(counter(), 4294967295u);
    new (place) ZEB_Object;
    EXPECT_EQ(counter(), 0u);
}

// Hosts construct and destroy objects on several threads at once; no update is lost.
TEST(ObjectLifecycle, CounterUpdatesFromManyThreadsAreNotLost) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200000;
    const zeb_u32 start = counter();
    std::vector<std::unique_ptr<ZEB_Object>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &kept] {
            for (int i = 0; i < kRounds; ++i) ZEB_Object object;
            kept[t].reset(new ZEB_Object);
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(counter(), start + kThreads);
    kept.clear();
    EXPECT_EQ(counter(), start);
}

// ---- Object memory ----

// Whether the heap block at `address` is still allocated. The address sanitizer
// poisons a released block; the plain heap hands a just-released small block straight
// back to the next request of its size. Only the address is looked at, never the block.
bool still_allocated(std::uintptr_t address) {
#ifdef __SANITIZE_ADDRESS__
    return __asan_address_is_poisoned(reinterpret_cast<const void *>(address)) == 0;
#else
    void *probe = std::malloc(sizeof(ZEB_Object));
    std::free(probe);
    return reinterpret_cast<std::uintptr_t>(probe) != address;
#endif
}

struct Release {
    std::string output;  // what the release printed to standard output
    bool kept;           // the block is still allocated afterwards
};

// Asking about a block after releasing it is the point here, not a use after release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
Release release(void *block) {
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    testing::internal::CaptureStdout();
    ZEB_Object::operator delete(block);
    std::fflush(stdout);
    const bool kept = address != 0 && still_allocated(address);
    return {testing::internal::GetCapturedStdout(), kept};
}
#pragma GCC diagnostic pop

std::string released_output(void *block) { return release(block).output; }

TEST(ObjectMemory, PooledBlockReleasedWithoutDestructionIsReportedAndKept) {
    void *block = ZEB_Object::operator new(sizeof(ZEB_Object));
    ASSERT_NE(block, nullptr);
    auto *object = new (block) ZEB_Object;
    object->pool_handle[0] = 0x12;
    object->pool_handle[1] = 0x34;
    const Release kept = release(block);
    EXPECT_EQ(kept.output, "[---] delete: object is pooled (handle=00000012:00000034)!!\n");
    EXPECT_TRUE(kept.kept) << "the pooled block stays allocated";
    // Still allocated: the record reads back (the address sanitizer would stop a read
    // of a released block) and the live tag is untouched.
    EXPECT_EQ(object->validation_tag, ZEB_TAG_ALIVE);
    EXPECT_EQ(object->pool_handle[0], 0x12u);
    EXPECT_EQ(object->pool_handle[1], 0x34u);
    // Released through destruction, the cleared handle lets the block go silently.
    testing::internal::CaptureStdout();
    delete object;
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ObjectMemory, HandlePrintedAsTwoEightDigitHexHalves) {
    struct Case {
        zeb_u32 first, second;
        const char *shown;
    };
    const Case cases[] = {
        {0x1, 0x0, "00000001:00000000"},
        {0xDEADBEEF, 0xFFFFFFFF, "deadbeef:ffffffff"},
    };
    for (const Case &c : cases) {
        void *block = ZEB_Object::operator new(sizeof(ZEB_Object));
        ASSERT_NE(block, nullptr);
        auto *object = new (block) ZEB_Object;
        object->pool_handle[0] = c.first;
        object->pool_handle[1] = c.second;
        EXPECT_EQ(released_output(block), std::string("[---] delete: object is pooled (handle=") + c.shown + ")!!\n");
        object->pool_handle[0] = 0;
        delete object;
    }
}

TEST(ObjectMemory, UnpooledAndNullBlocksAreReleasedSilently) {
    void *block = ZEB_Object::operator new(sizeof(ZEB_Object));
    ASSERT_NE(block, nullptr);
    auto *object = new (block) ZEB_Object;
    object->pool_handle[1] = 0x34;  // the second half alone does not mark a pooled block
    // Released without destruction and not pooled: back to the heap (a leak otherwise).
    const Release released = release(block);
    EXPECT_EQ(released.output, "");
    EXPECT_FALSE(released.kept);
    EXPECT_EQ(released_output(nullptr), "");
    --counter();  // that object was never destroyed
}

TEST(ObjectMemory, DestroyedPooledObjectGoesBackToTheHeap) {
    auto *object = new ZEB_Object;
    object->pool_handle[0] = 0x12;
    testing::internal::CaptureStdout();
    delete object;  // the destructor clears the first half before the release
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Far more than any heap holds: sizeof is 2^61 bytes.
struct Enormous : ZEB_Object {
    unsigned char bytes[std::size_t(1) << 61];
};

TEST(ObjectMemory, ExhaustedHeapYieldsNullWithoutThrowing) {
    EXPECT_EQ(ZEB_Object::operator new(std::size_t(1) << 62), nullptr);
    const zeb_u32 before = counter();
    Enormous *object = new Enormous;  // no constructor runs on a null block
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(counter(), before);
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    EXPECT_EQ(ZEB_Object::operator new(sizeof(ZEB_Object), place), place);
}

// ---- zebNew and zebNewPooled ----

struct InitCall {
    ZEB_Object *object;
    void *context;
    ZEB_Object *tmpl;
};

// Yields `made` from zebNewObject (when set) and records zebOperatorInit.
struct Maker : ZEB_Object {
    static inline std::vector<InitCall> inits;
    static inline int makes = 0;
    ZEB_Object *made = nullptr;
    bool replaces_new = true;
    ZEB_Object *zebNewObject() override {
        ++makes;
        return replaces_new ? made : ZEB_Object::zebNewObject();
    }
    void zebOperatorInit(void *context, ZEB_Object *tmpl) override { inits.push_back({this, context, tmpl}); }
};

class ObjectMaking : public testing::Test {
protected:
    void SetUp() override {
        Maker::inits.clear();
        Maker::makes = 0;
        maker.class_id = kClass;
        host.add_class(kClass, [] { return new Maker; });
        host.clear_records();
    }
    static constexpr zeb_u32 kClass = 200;
    RecordingHost host;
    Maker maker;
    int context = 0;
};

TEST_F(ObjectMaking, ZebNewWithTheDefaultNewObjectYieldsNullAndInitsNothing) {
    maker.replaces_new = false;
    EXPECT_EQ(maker.zebNew(&context), nullptr);
    EXPECT_EQ(Maker::makes, 1);
    EXPECT_TRUE(Maker::inits.empty());
}

TEST_F(ObjectMaking, ZebNewClearsTheHandleAndInitsFromThis) {
    auto *made = new Maker;
    made->pool_handle[0] = 9;
    made->pool_handle[1] = 4;
    maker.made = made;
    EXPECT_EQ(maker.zebNew(&context), made);
    EXPECT_EQ(made->pool_handle[0], 0u);
    EXPECT_EQ(made->pool_handle[1], 4u);
    ASSERT_EQ(Maker::inits.size(), 1u);
    EXPECT_EQ(Maker::inits[0].object, made);
    EXPECT_EQ(Maker::inits[0].context, &context);
    EXPECT_EQ(Maker::inits[0].tmpl, &maker);
    EXPECT_EQ(host.created, 0u) << "zebNew does not ask the host";
    delete made;
}

TEST_F(ObjectMaking, ZebNewPooledKeepsTheHostsHandle) {
    maker.made = reinterpret_cast<ZEB_Object *>(&context);  // must not be used
    ZEB_Object *made = maker.zebNewPooled(&context, 17);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(host.created, 1u);
    EXPECT_EQ(Maker::makes, 0);
    EXPECT_NE(made->pool_handle[0], 0u) << "served from the host's pool";
    EXPECT_EQ(made->pool_handle[1], 17u) << "the kit's host keeps the priority there";
    EXPECT_EQ(made->class_id, kClass);
    ASSERT_EQ(Maker::inits.size(), 1u);
    EXPECT_EQ(Maker::inits[0].object, made);
    EXPECT_EQ(Maker::inits[0].context, &context);
    EXPECT_EQ(Maker::inits[0].tmpl, &maker);
    host.zebDeleteObject(made);
}

TEST_F(ObjectMaking, ZebNewPooledFallsBackWhenTheHostYieldsNull) {
    host.refuse_class(kClass);
    auto *made = new Maker;
    made->pool_handle[0] = 9;
    maker.made = made;
    EXPECT_EQ(maker.zebNewPooled(&context, 3), made);
    EXPECT_EQ(Maker::makes, 1);
    EXPECT_EQ(made->pool_handle[0], 0u);
    ASSERT_EQ(Maker::inits.size(), 1u);
    EXPECT_EQ(Maker::inits[0].object, made);
    EXPECT_EQ(Maker::inits[0].context, &context);
    EXPECT_EQ(Maker::inits[0].tmpl, &maker);
    delete made;
}

// Before the host has called the entry there is no host to ask: make the object as if
// the host had yielded null.
TEST_F(ObjectMaking, ZebNewPooledWithoutAHostFallsBack) {
    auto *made = new Maker;
    maker.made = made;
    ZEB_Host *saved = zeb_host;
    zeb_host = nullptr;
    ZEB_Object *result = maker.zebNewPooled(&context, 3);
    zeb_host = saved;
    EXPECT_EQ(result, made);
    EXPECT_EQ(host.created, 0u);
    EXPECT_EQ(made->pool_handle[0], 0u);
    ASSERT_EQ(Maker::inits.size(), 1u);
    EXPECT_EQ(Maker::inits[0].tmpl, &maker);
    delete made;
}

TEST_F(ObjectMaking, ZebNewPooledYieldsNullWhenNothingCanBeMade) {
    host.refuse_class(kClass);
    EXPECT_EQ(maker.zebNewPooled(&context, 3), nullptr);
    EXPECT_EQ(Maker::makes, 1);
    EXPECT_TRUE(Maker::inits.empty());
}

}  // namespace
