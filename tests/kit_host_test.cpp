// The kit's hosts and their one account: what a host does with each object it is
// handed back, the arrays that go back to the host that made them, and the
// registrations a host hands over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/arrays.h"
#include "host/kit_host.h"
#include "host/recording_host.h"

using namespace vornix::host;

namespace {

zeb_u32 live_objects() { return ZEB_Object::object_counter; }

// Every host keeps the account; they differ only in what they do with a stray
// (an object handed back that the account does not hold).
enum class Kind { Plain, Recording, StrictRecording };
std::unique_ptr<Host> make_host(Kind kind) {
    switch (kind) {
    case Kind::Plain: return std::make_unique<Host>();
    case Kind::Recording: return std::make_unique<RecordingHost>();
    case Kind::StrictRecording: return std::make_unique<StrictRecordingHost>();
    }
    return nullptr;
}

TEST(HostAccount, EachReleaseIsJudgedByTheAccount) {
    struct Case {
        const char *name;
        Kind kind;
        bool strays_destroyed;
    };
    const Case cases[] = {
        {"plain", Kind::Plain, false},
        {"recording", Kind::Recording, true},
        {"strict recording", Kind::StrictRecording, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Host> host = make_host(c.kind);

        // Made and handed back once: destroyed, and the account is square.
        ZEB_Object *made = host->zebNewObjectByID(ZEB_CLASS_INTEGER);
        ZEB_Object *pooled = host->zebNewPooledObjectByID(ZEB_CLASS_STRING, 3);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(pooled, nullptr);
        EXPECT_EQ(host->outstanding(), 2u);
        EXPECT_TRUE(host->is_outstanding(made));
        const zeb_u32 before = live_objects();
        host->zebDeleteObject(made);
        host->zebDeleteObject(pooled);
        EXPECT_EQ(live_objects(), before - 2);
        EXPECT_EQ(host->outstanding(), 0u);
        EXPECT_FALSE(host->is_outstanding(made));
        EXPECT_EQ(host->bad_releases(), 0u);

        // Null: counted, nothing else.
        host->zebDeleteObject(nullptr);
        EXPECT_EQ(host->bad_releases(), 1u);

        // Handed back again: counted, and the freed block is never touched (the
        // address sanitizer would stop a read or a second delete). A host that
        // takes strays cannot tell this from an object a test made itself.
        std::size_t bad = 1;
        if (!c.strays_destroyed) {
            host->zebDeleteObject(made);
            EXPECT_EQ(host->bad_releases(), ++bad);
        }

        // An object the host never made: counted, and destroyed only by a host that takes strays.
        auto *stray = new ZEB_Object;
        const zeb_u32 with_stray = live_objects();
        host->zebDeleteObject(stray);
        EXPECT_EQ(host->bad_releases(), bad + 1);
        EXPECT_EQ(live_objects(), with_stray - (c.strays_destroyed ? 1 : 0));
        if (!c.strays_destroyed) {
            EXPECT_EQ(stray->validation_tag, ZEB_TAG_ALIVE);
            delete stray;
        }
        EXPECT_EQ(host->outstanding(), 0u);
    }
}

TEST(HostAccount, ArraysMadeForTheCallerGoBackToTheirHost) {
    Host host;
    {
        auto pixels = new_pixel_array(host, 4, 2, 0xFF);
        auto floats = new_float_array(host, {0.0f, 1.0f});
        ASSERT_TRUE(pixels);
        ASSERT_TRUE(floats);
        EXPECT_EQ(host.outstanding(), 2u);
        EXPECT_TRUE(host.is_outstanding(pixels.get()));
    }
    EXPECT_EQ(host.outstanding(), 0u);
    EXPECT_EQ(host.bad_releases(), 0u);

    // Made with storage the host will not grant: the array still goes back.
    auto huge = new_pixel_array(host, 0xFFFFFFFFu, 2);
    EXPECT_FALSE(huge);
    EXPECT_EQ(host.outstanding(), 0u);
    EXPECT_EQ(host.bad_releases(), 0u);
}

// A host that refuses storage (here the recording host, on request) gives the kit's arrays
// subclasses that ask it first; a refusal leaves the array empty.
TEST(HostAccount, AHostDecidesWhatStorageItsArraysTake) {
    RecordingHost host;
    for (zeb_u32 class_id : {ZEB_CLASS_INT_ARRAY, ZEB_CLASS_STRING_ARRAY, ZEB_CLASS_VALUE_ARRAY}) {
        SCOPED_TRACE(class_id);
        ZEB_Object *array = host.zebNewObjectByID(class_id);
        ASSERT_NE(array, nullptr);
        host.refuse_allocation(2);  // the next is granted, the one after refused
        EXPECT_NE(array->zebArrayAlloc(4, 0, 0, 0), 0);
        EXPECT_EQ(array->zebArrayGetMaxElements(), 4u);
        EXPECT_EQ(array->zebArrayAlloc(5, 0, 0, 0), 0);
        EXPECT_EQ(array->zebArrayGetMaxElements(), 0u);
        host.zebDeleteObject(array);
    }
    EXPECT_EQ(host.outstanding(), 0u);
}

void some_function(_zebargcell *) {}

TEST(HostRegistrations, AreKeptAsGivenAndHandedOverOnce) {
    const zeb_u32 types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_INT};
    const char *classes[] = {"FloatArray", nullptr};
    struct Case {
        const char *what;
        ZEB_ScriptFunction function;
        const char *name;
        zeb_u32 count;
        const zeb_u32 *types;
        const char **classes;
        bool named;
        std::string malformed;
        std::size_t types_kept;
    };
    const Case cases[] = {
        {"whole", some_function, "f", 2, types, classes, true, "", 2},
        {"no arguments, no arrays", some_function, "g", 0, nullptr, nullptr, true, "", 0},
        {"null name", some_function, nullptr, 0, nullptr, nullptr, false, "", 0},
        {"null function", nullptr, "h", 0, nullptr, nullptr, true, "", 0},
        {"null types", some_function, "i", 2, nullptr, classes, true, "null argument types", 0},
        {"null classes", some_function, "j", 2, types, nullptr, true, "null argument classes", 2},
        {"both null", some_function, "k", 2, nullptr, nullptr, true, "null argument types, null argument classes", 0},
    };
    Host host;
    for (const Case &c : cases)
        host.zebRegisterFunction(c.function, c.name, ZEB_TYPE_VOID, nullptr, c.count, c.types, c.classes, 0);
    const std::vector<Registration> taken = host.take_registrations();
    EXPECT_TRUE(host.registrations.empty());
    EXPECT_TRUE(host.take_registrations().empty());
    ASSERT_EQ(taken.size(), std::size(cases));
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const Case &c = cases[i];
        const Registration &r = taken[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.function, c.function);
        EXPECT_EQ(r.name, c.name != nullptr ? c.name : "");
        EXPECT_EQ(r.named, c.named);
        EXPECT_EQ(r.declared_arguments, c.count);
        EXPECT_EQ(r.malformed, c.malformed);
        EXPECT_EQ(r.argument_types.size(), c.types_kept);
        EXPECT_EQ(r.argument_classes.size(), c.types_kept);
    }
    EXPECT_EQ(taken[0].argument_classes, (std::vector<std::string>{"FloatArray", ""}));
}

}  // namespace
