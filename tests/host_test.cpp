// The kit host's own behaviour that the plug-in tests rely on: its array
// classes, pooled objects, and the bounded per-thread printf of the interface.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/arrays.h"
#include "host/recording_host.h"

using namespace vornix::host;

namespace {

// Checks the recording host on its own, without the plug-in. Each test builds a fresh
// RecordingHost, so refusals and records never carry over from one test to the next. The array
// tests create an object through a helper or the host's create-by-ID calls, drive it through the
// ZEB_Object interface and compare the answers with the concrete fields. The later tests read what
// the host noted in deleted, allocations and printed; where a test works in rounds, clear_records
// must run first so that a round sees only its own entries.
TEST(HostArrays, PixelArrayAnswersItsShape) {
    RecordingHost host;
    auto pixels = new_pixel_array(host, 7, 3, 0xAB);
    ASSERT_TRUE(pixels);
    ZEB_Object *object = pixels.get();  // through the table, as the plug-in calls it
    EXPECT_EQ(object->class_id, kPixelArrayClass);
    EXPECT_EQ(object->validation_tag, ZEB_TAG_ALIVE);
    EXPECT_EQ(object->zebArrayGetWidth(), 7u);
    EXPECT_EQ(object->zebArrayGetHeight(), 3u);
    EXPECT_EQ(object->zebArrayGetNumElements(), 21u);
    EXPECT_EQ(object->zebArrayGetMaxElements(), 21u);
    EXPECT_EQ(object->zebArrayGetElementByteSize(), 4u);
    // The stride is in bytes, not pixels: 7 pixels of 4 bytes make 28.
    EXPECT_EQ(object->zebArrayGetStride(), 28u);
    EXPECT_EQ(object->zebArrayGetPointer(), pixels->pixels);
    EXPECT_EQ(pixels->contents(), std::vector<zeb_u32>(21, 0xAB));

    // Reallocation: count pixels in rows of the given width, or one row; a count
    // that is no whole number of rows fails and leaves the array empty.
    EXPECT_NE(object->zebArrayAlloc(12, 4, 0, 0), 0);
    // 12 pixels in rows of 4 give 3 rows.
    EXPECT_EQ(object->zebArrayGetWidth(), 4u);
    EXPECT_EQ(object->zebArrayGetHeight(), 3u);
    // A width of 0 asks for a single row, so 5 pixels become 5 by 1.
    EXPECT_NE(object->zebArrayAlloc(5, 0, 0, 0), 0);
    EXPECT_EQ(object->zebArrayGetWidth(), 5u);
    EXPECT_EQ(object->zebArrayGetHeight(), 1u);
    // The 0xAB fill is gone: a new allocation starts at zero and keeps nothing of the old
    // contents.
    EXPECT_EQ(pixels->contents(), std::vector<zeb_u32>(5, 0));
    // 10 pixels in rows of 3 leave one over, so the call gives 0. The count and the pointer must
    // both be reset, or a caller could still reach the five pixels from before.
    EXPECT_EQ(object->zebArrayAlloc(10, 3, 0, 0), 0);
    EXPECT_EQ(object->zebArrayGetNumElements(), 0u);
    EXPECT_EQ(object->zebArrayGetPointer(), nullptr);
}

TEST(HostArrays, FloatArrayHoldsItsValues) {
    RecordingHost host;
    auto floats = new_float_array(host, {0.5f, -1.0f, 3.25f});
    ASSERT_TRUE(floats);
    ZEB_Object *object = floats.get();
    EXPECT_EQ(object->class_id, ZEB_CLASS_FLOAT_ARRAY);
    EXPECT_EQ(object->zebArrayGetNumElements(), 3u);
    EXPECT_EQ(object->zebArrayGetMaxElements(), 3u);
    EXPECT_EQ(object->zebArrayGetElementByteSize(), 4u);
    EXPECT_EQ(object->zebArrayGetElementType(), ZEB_TYPE_FLOAT);
    const auto *values = static_cast<const float *>(object->zebArrayGetPointer());
    // Fatal, because the next line reads three floats through this pointer.
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(std::vector<float>(values, values + 3), (std::vector<float>{0.5f, -1.0f, 3.25f}));
    // Asking for no elements succeeds, yet leaves the same state as a failed allocation: count 0
    // and a null pointer. Only the result tells the two apart.
    EXPECT_NE(object->zebArrayAlloc(0, 0, 0, 0), 0);
    EXPECT_EQ(object->zebArrayGetNumElements(), 0u);
    EXPECT_EQ(object->zebArrayGetPointer(), nullptr);
}

TEST(HostArrays, ClassesAreUsableOnlyAsThemselves) {
    RecordingHost host;
    EXPECT_TRUE(host.isCompatible(ZEB_CLASS_FLOAT_ARRAY, ZEB_CLASS_FLOAT_ARRAY));
    EXPECT_TRUE(host.isCompatible(kPixelArrayClass, kPixelArrayClass));
    // Compatibility has a direction, so both orders of the pair are asked.
    EXPECT_FALSE(host.isCompatible(kPixelArrayClass, ZEB_CLASS_FLOAT_ARRAY));
    EXPECT_FALSE(host.isCompatible(ZEB_CLASS_FLOAT_ARRAY, kPixelArrayClass));
    // An id 256 too high would equal the float array's id if it were cut to eight bits; it must
    // not pass as that class.
    EXPECT_FALSE(host.isCompatible(ZEB_CLASS_FLOAT_ARRAY + 256, ZEB_CLASS_FLOAT_ARRAY));
}

TEST(HostArrays, PooledObjectsCarryAHandleAndRefusalsGiveNull) {
    RecordingHost host;
    Owned<ZEB_Object> plain(host.zebNewObjectByID(ZEB_CLASS_FLOAT_ARRAY));
    Owned<ZEB_Object> pooled(host.zebNewPooledObjectByID(ZEB_CLASS_FLOAT_ARRAY, 7));
    ASSERT_TRUE(plain && pooled);
    // A zero first handle marks an object that came from no pool; the pooled one has a nonzero
    // handle there and keeps the 7 passed at creation in the second.
    EXPECT_EQ(plain->pool_handle[0], 0u);
    EXPECT_NE(pooled->pool_handle[0], 0u);
    EXPECT_EQ(pooled->pool_handle[1], 7u);
    host.refuse_class(kPixelArrayClass);
    // The helper must hand the host's refusal on as an empty pointer, not fill in an array it
    // never got.
    EXPECT_FALSE(new_pixel_array(host, 2, 2));
    // No refusal is set for this id; a class the host does not know gives null as well.
    EXPECT_EQ(host.zebNewObjectByID(999), nullptr);
}

// Deleting a value array, or allocating it again, releases what its elements own
// and nothing else; string elements free characters of their own (leak-checked).
TEST(HostArrays, ValueAndStringArraysReleaseWhatTheirElementsOwn) {
    RecordingHost host;
    Owned<ZEB_Object> borrowed(host.zebNewObjectByID(ZEB_CLASS_INTEGER));
    // Held as a raw pointer because the second round deletes it through the host; an owning
    // pointer would release it again.
    auto *values = static_cast<ValueArray *>(host.zebNewObjectByID(ZEB_CLASS_VALUE_ARRAY));
    ASSERT_TRUE(borrowed && values);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "allocated again" : "deleted");
        host.clear_records();
        // In the second round this replaces the single void element left by the first, which owns
        // nothing, so no deletion is recorded here.
        ASSERT_NE(values->zebArrayAlloc(4, 0, 0, 0), 0);
        EXPECT_EQ(values->allocated, 4u);
        EXPECT_EQ(values->used, 0u);  // the caller decides how many are in use
        for (zeb_u32 i = 0; i < 4; ++i) EXPECT_EQ(values->elements[i].type, ZEB_TYPE_VOID);
        ZEB_Object *object = host.zebNewObjectByID(ZEB_CLASS_INTEGER);
        auto *string = static_cast<ZEB_String *>(host.zebNewObjectByID(ZEB_CLASS_STRING));
        // The last argument is the owner flag: 1 makes the element release the object, 0 only
        // borrows it.
        values->elements[0].initObject(object, 1);
        values->elements[1].initString(string, 1);
        values->elements[2].initObject(borrowed.get(), 0);
        values->elements[3].initInt(5);
        std::vector<ZEB_Object *> expected{object, string};  // the borrowed object stays
        if (round == 0) {
            EXPECT_NE(values->zebArrayAlloc(1, 0, 0, 0), 0);
        } else {
            host.zebDeleteObject(values);
            // The array is recorded ahead of what its elements own, so the expected order is
            // array, object, string.
            expected.insert(expected.begin(), values);
        }
        EXPECT_EQ(host.deleted, expected);
    }
    EXPECT_EQ(borrowed->validation_tag, ZEB_TAG_ALIVE);

    StringArray strings;
    ASSERT_NE(strings.zebArrayAlloc(2, 0, 0, 0), 0);
    EXPECT_EQ(strings.elements[1].class_id, ZEB_CLASS_STRING);
    EXPECT_EQ(strings.elements[1].validation_tag, ZEB_TAG_ALIVE);
    EXPECT_EQ(strings.elements[1].chars, nullptr);
    strings.elements[0].copy("held by the element");
    strings.elements[1].copy("and another");
}

TEST(HostArrays, AllocationsAreRecordedAndCanBeRefused) {
    RecordingHost host;
    RecordingHost::RecordedArray<IntArray> ints(host);
    // Allocations are counted from 1, and only the second is refused: the third call below
    // succeeds again.
    host.refuse_allocation(2);
    EXPECT_NE(ints.zebArrayAlloc(3, 0, 0, 0), 0);
    EXPECT_EQ(ints.zebArrayAlloc(3, 1, 2, 3), 0);  // the second is refused and leaves the array empty
    EXPECT_EQ(ints.allocated, 0u);
    EXPECT_EQ(ints.elements, nullptr);
    EXPECT_NE(ints.zebArrayAlloc(2, 0, 0, 0), 0);
    EXPECT_EQ(std::vector<zeb_u32>(ints.elements, ints.elements + 2), (std::vector<zeb_u32>{0, 0}));
    EXPECT_EQ(ints.zebArrayAlloc(kMaxArrayElements + 1, 0, 0, 0), 0);
    // Every call leaves a record, including the refused one and the one that is too large.
    ASSERT_EQ(host.allocations.size(), 4u);
    EXPECT_EQ(host.allocations[1].array, &ints);
    // The three arguments after the count are recorded too: 1 + 2 + 3 = 6.
    EXPECT_EQ(host.allocations[1].a + host.allocations[1].b + host.allocations[1].c, 6u);
    EXPECT_FALSE(host.allocations[1].admitted);
    EXPECT_TRUE(host.allocations[3].admitted);  // admitted, then too large
}

// ---- ZEB_Host::printf ----

TEST(HostPrintf, CutsLongTextsToTheBufferAndIgnoresANullFormat) {
    constexpr std::size_t kBuffer = 131072;
    RecordingHost host;
    struct Case {
        std::size_t length;
        std::size_t printed;
    };
    // The terminating zero takes one byte of the buffer, so 131071 characters fit whole, while
    // 131072 lose their last one.
    for (Case c :
         {Case{10, 10}, Case{kBuffer - 1, kBuffer - 1}, Case{kBuffer, kBuffer - 1}, Case{3 * kBuffer, kBuffer - 1}}) {
        SCOPED_TRACE(c.length);
        host.clear_records();
        const std::string text(c.length, 'q');
        host.printf("%s", text.c_str());
        ASSERT_EQ(host.printed.size(), 1u);
        EXPECT_EQ(host.printed[0], text.substr(0, c.printed));
    }
    host.clear_records();
    host.printf("[---] %d %s", 42, "x");
    EXPECT_EQ(host.printed, std::vector<std::string>{"[---] 42 x"});
    host.clear_records();
    const char *no_format = nullptr;
    host.printf(no_format);
    // A null format leaves no record at all, not an empty text.
    EXPECT_TRUE(host.printed.empty());
}

TEST(HostPrintf, ThreadsPrintingAtOnceKeepTheirTextsApart) {
    RecordingHost host;
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::string> texts;
    // Letter and length both differ by thread, from 4000 times 'a' to 4259 times 'h', so a text
    // that is mixed with another or cut short cannot equal the one expected.
    for (int t = 0; t < kThreads; ++t) texts.emplace_back(4000 + 37 * t, static_cast<char>('a' + t));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) host.printf("%s", texts[t].c_str());
        });
    // All threads must have ended before printed is read below without a lock.
    for (auto &thread : threads) thread.join();
    ASSERT_EQ(host.printed.size(), std::size_t{kThreads} * kLines);
    std::vector<int> seen(kThreads, 0);
    for (const std::string &line : host.printed) {
        ASSERT_FALSE(line.empty());
        int t = line[0] - 'a';
        // The first letter names the thread; the range is checked before it is used as an index.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 20);
        EXPECT_EQ(line, texts[t]);
        ++seen[t];
    }
    // The order of lines between threads is left open, but each thread must appear exactly 200
    // times.
    EXPECT_EQ(seen, std::vector<int>(kThreads, kLines));
}

}  // namespace
