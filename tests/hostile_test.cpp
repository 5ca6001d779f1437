// Hostile objects handed to every exported entry that takes an object: null, a
// destroyed record, a live record whose class id is 256 or more, and a live record of
// a class the host does not let stand in for the one required. Each entry meets the
// kinds its rules test for and must give its refusal: nothing written, a result of 0,
// nothing changed, nothing released.
//
// The renderer entries and the plain-function wrappers are called in the loaded
// plug-in, by their exported names; the object interface entries in the copy compiled
// into this program (the same sources). Adding an entry: one row in kRows with the
// kinds it meets and its check (or, for a wrapper, its call and its refusal).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "contract/interface.h"
#include "render_support.h"
#include "validate/hostile_objects.h"

using namespace render_test;
using vornix::host::StrictRecordingHost;
using vornix::tools::validate::hostile::Hostile;
using vornix::tools::validate::hostile::kCompatibilityProbe;
using vornix::tools::validate::hostile::Kind;
using vornix::tools::validate::hostile::kPixelDestination;
using vornix::tools::validate::hostile::Self;
using vornix::tools::validate::hostile::SoundArguments;

namespace {

// Test names of the kinds.
const char *test_name(Kind k) {
    switch (k) {
    case Kind::Null: return "Null";
    case Kind::Destroyed: return "Destroyed";
    case Kind::HighClass: return "ClassId300";
    case Kind::Incompatible: return "Incompatible";
    case Kind::Sound: return "Sound";
    }
    return "?";
}

class HostileTest;
struct Row {
    const char *entry;  // the exported entry and the argument that is hostile
    zeb_u32 wanted;     // the class the argument should be usable as
    std::vector<Kind> kinds;
    void (*check)(HostileTest &, ZEB_Object *hostile, Kind kind);
    // A plain-function wrapper instead: called on a self that notes every operation
    // it runs, it must give `refused`, run nothing and touch no argument.
    zeb_s32 (*call)(HostileTest &, ZEB_Object *self, ZEB_Object *hostile) = nullptr;
    zeb_s32 refused = 0;
};

struct Case {
    const Row *row;
    Kind kind;
};

class HostileTest : public PluginTest, public ::testing::WithParamInterface<Case> {
public:
    using Render = void (*)(ZEB_Object *, ZEB_Object *);
    using RenderRows = void (*)(ZEB_Object *, ZEB_Object *, zeb_u32, zeb_u32);
    using CallWrapper = void (*)(_zebargcell *);

    template <class F>
    F entry(const char *name) {
        auto f = reinterpret_cast<F>(plugin.symbol(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    // Runs one row with one kind of object, and checks what every case must keep.
    void run(const Row &row, Kind kind);

    // A sound pair of arguments; a row puts the hostile object in place of one of them.
    // The classes that the wrappers test for are usable as themselves.
    void SetUp() override {
        PluginTest::SetUp();
        for (zeb_u32 c : std::initializer_list<zeb_u32>{ZEB_CLASS_INTEGER, ZEB_CLASS_FLOAT, ZEB_CLASS_STRING,
                                                        ZEB_CLASS_VALUE_OBJECT, ZEB_CLASS_BUFFER, kCompatibilityProbe})
            host.set_compatible(c, c);
        destination = image(8, 4);
        points = floats({0.25f, 0.5f, 0.75f, 0.125f});
    }

    // The renderer must not write: the sound destination keeps every pixel.
    void expect_nothing_written(const Hostile *hostile = nullptr) {
        EXPECT_EQ(destination->contents(), std::vector<zeb_u32>(32, kUnwritten));
        if (hostile != nullptr) {
            EXPECT_EQ(hostile->pixels(), std::vector<zeb_u32>(32, kUnwritten));
        }
    }

    vornix::host::Owned<vornix::host::PixelArray> destination;
    vornix::host::Owned<vornix::host::FloatArray> points;
    Hostile *current = nullptr;
};

// ---- Checks, one per entry and argument ----

void render_destination(HostileTest &t, ZEB_Object *h, Kind) {
    t.entry<HostileTest::Render>("vornix_render")(h, t.points.get());
    t.expect_nothing_written(t.current);
}
void render_points(HostileTest &t, ZEB_Object *h, Kind) {
    t.entry<HostileTest::Render>("vornix_render")(t.destination.get(), h);
    t.expect_nothing_written();
}
void band_destination(HostileTest &t, ZEB_Object *h, Kind) {
    t.entry<HostileTest::RenderRows>("vornix_render_threaded")(h, t.points.get(), 0, 4);
    t.expect_nothing_written(t.current);
}
void band_points(HostileTest &t, ZEB_Object *h, Kind) {
    t.entry<HostileTest::RenderRows>("vornix_render_threaded")(t.destination.get(), h, 1, 2);
    t.expect_nothing_written();
}
void call_render(HostileTest &t, ZEB_Object *destination, ZEB_Object *points) {
    _zebargcell cells[2] = {object_cell(destination), object_cell(points)};
    t.entry<HostileTest::CallWrapper>("__APIC__vornix_render")(cells);
}
void call_band(HostileTest &t, ZEB_Object *destination, ZEB_Object *points) {
    _zebargcell cells[4] = {object_cell(destination), object_cell(points), integer_cell(0), integer_cell(4)};
    t.entry<HostileTest::CallWrapper>("__APIC__vornix_render_threaded")(cells);
}
void wrapper_destination(HostileTest &t, ZEB_Object *h, Kind) {
    call_render(t, h, t.points.get());
    call_band(t, h, t.points.get());
    t.expect_nothing_written(t.current);
}
void wrapper_points(HostileTest &t, ZEB_Object *h, Kind) {
    call_render(t, t.destination.get(), h);
    call_band(t, t.destination.get(), h);
    t.expect_nothing_written();
}

// A string with text, to show that a refused operation leaves it as it was.
struct Text {
    ZEB_String s;
    Text() { EXPECT_EQ(s.copy("kept"), 1); }
    void expect_kept() {
        ASSERT_NE(s.chars, nullptr);
        EXPECT_EQ(std::string(s.chars, s.length), std::string("kept", 5));
    }
};
void string_copy(HostileTest &, ZEB_Object *h, Kind) {
    Text t;
    EXPECT_EQ(t.s.copy(static_cast<ZEB_String *>(h)), 0);
    t.expect_kept();
}
void string_append(HostileTest &, ZEB_Object *h, Kind) {
    Text t;
    EXPECT_EQ(t.s.append(static_cast<ZEB_String *>(h)), 0);
    t.expect_kept();
}
void string_compare(HostileTest &, ZEB_Object *h, Kind) {
    Text t;
    EXPECT_EQ(t.s.compare(static_cast<ZEB_String *>(h)), 0);
    t.expect_kept();
}
void string_substring(HostileTest &, ZEB_Object *h, Kind) {
    Text t;
    EXPECT_EQ(t.s.substring(static_cast<ZEB_String *>(h), 0, 2), 0);
    t.expect_kept();
}

// A value naming the object (owned, when it is there) converted to a string: a null
// or destroyed object gives a new empty string and is not handed back.
void value_to_string(HostileTest &, ZEB_Object *h, Kind) {
    StrictRecordingHost host;  // zeb_host for the compiled-in code while it lives
    ZEB_Value v;
    v.initObject(h, 1);
    v.typecast(ZEB_TYPE_STRING);
    EXPECT_EQ(v.type, ZEB_TYPE_STRING);
    ASSERT_NE(v.value.string_val, nullptr);
    EXPECT_EQ(v.owner_flag, 1);
    EXPECT_TRUE(host.is_outstanding(v.value.string_val));
    EXPECT_EQ(v.value.string_val->length, 0u);
    v.release();
    EXPECT_EQ(host.bad_releases(), 0u) << "the hostile object was handed back";
    EXPECT_EQ(host.outstanding(), 0u);
}
// Conversions to numbers of a value naming no object give 0 and release nothing.
void value_to_numbers(HostileTest &, ZEB_Object *, Kind) {
    StrictRecordingHost host;
    ZEB_Value v;
    v.initObject(nullptr, 1);
    v.typecast(ZEB_TYPE_INT);
    EXPECT_EQ(v.type, ZEB_TYPE_INT);
    EXPECT_EQ(v.value.int_val, 0);
    v.initObject(nullptr, 1);
    v.typecast(ZEB_TYPE_FLOAT);
    EXPECT_EQ(v.type, ZEB_TYPE_FLOAT);
    EXPECT_EQ(v.value.float_val, 0.0f);
    EXPECT_EQ(host.bad_releases(), 0u);
}

// Keyed access: a key that is null or not usable as a string names index 0.
struct Keyed : ZEB_Object {
    std::vector<zeb_u32> gets, sets;
    void zebArrayGet(void *, zeb_u32 index, ZEB_Value *) override { gets.push_back(index); }
    void zebArraySet(void *, zeb_u32 index, ZEB_Value *) override { sets.push_back(index); }
};
void keyed_access(HostileTest &, ZEB_Object *h, Kind) {
    Keyed keyed;
    ZEB_Value v;
    v.initInt(1);
    auto *key = static_cast<ZEB_String *>(h);
    keyed.zebHashGet(nullptr, key, &v);
    keyed.zebHashGetDeref(nullptr, key, &v);
    keyed.zebHashSet(nullptr, key, &v);
    EXPECT_EQ(keyed.gets, (std::vector<zeb_u32>{0, 0}));
    EXPECT_EQ(keyed.sets, (std::vector<zeb_u32>{0}));
}

// The operator call with no operand: equality by class id 0, reading nothing.
void operator_call(HostileTest &, ZEB_Object *, Kind) {
    for (zeb_u32 class_id : {0u, 12u}) {
        ZEB_Object self;
        self.class_id = class_id;
        _zebargcell cells[2] = {integer_cell(8), object_cell(nullptr)};
        ZEB_Value result;
        result.initVoid();
        Object__operator(&self, cells, &result);
        EXPECT_EQ(result.type, ZEB_TYPE_INT);
        EXPECT_EQ(result.value.int_val, class_id == 0 ? 1 : 0);
        cells[0] = integer_cell(6);  // read from a stream: no stream, nothing done
        result.initVoid();
        Object__operator(&self, cells, &result);
        EXPECT_EQ(result.type, ZEB_TYPE_VOID);
    }
}

// Reading a class name from no stream: 0, and no string asked of the host.
void deserialize_class(HostileTest &t, ZEB_Object *h, Kind) {
    ZEB_Object self;
    t.host.clear_records();
    EXPECT_EQ(self.zebCanDeserializeClass(h), 0);
    EXPECT_EQ(t.host.created, 0u);
}

// ---- The plain-function wrappers that test an argument ----

// The wrapper's exported plain form in the loaded plug-in.
#define VORNIX_EXPORTED(name) t.entry<decltype(&zeb_object_##name)>("zeb_object_" #name)
// A row for a wrapper: its exported name, the class it wants, the kinds it meets,
// the call (on self `s` with the hostile `h`) and what it gives when refused.
#define VORNIX_WRAPPER_ROW(name, wanted, kinds, refused, ...)                                     \
    Row {                                                                                         \
        "zeb_object_" #name, wanted, kinds, nullptr,                                              \
            [](HostileTest &t, ZEB_Object *s, ZEB_Object *h) -> zeb_s32 { __VA_ARGS__; }, refused \
    }

void check_wrapper(HostileTest &t, const Row &row, Hostile &hostile, Kind kind) {
    Self self;
    const zeb_s32 got = row.call(t, &self, hostile.get());
    if (kind == Kind::Sound) {
        EXPECT_GT(self.calls, 0) << "the sound argument was refused";
        return;
    }
    EXPECT_EQ(got, row.refused);
    EXPECT_EQ(self.calls, 0) << "an operation ran";
    EXPECT_EQ(hostile.touched(), 0) << "the hostile argument was used";
}

// ---- Controls: the sound objects of the same make are used ----

using SoundObjects = HostileTest;

TEST_F(SoundObjects, RenderersDrawWithThem) {
    const std::vector<zeb_u32> unwritten(32, kUnwritten);
    Hostile destination_array(Kind::Sound, kPixelDestination);
    entry<Render>("vornix_render")(destination_array.get(), points.get());
    EXPECT_NE(destination_array.pixels(), unwritten);
    Hostile points_array(Kind::Sound, ZEB_CLASS_FLOAT_ARRAY);
    entry<RenderRows>("vornix_render_threaded")(destination.get(), points_array.get(), 1, 2);
    EXPECT_NE(destination->contents(), unwritten);
}

TEST_F(SoundObjects, KeysThatAreStringsNameTheirIndex) {
    Hostile key(Kind::Sound, ZEB_CLASS_STRING);
    Keyed keyed;
    ZEB_Value v;
    v.initInt(1);
    keyed.zebHashGet(nullptr, static_cast<ZEB_String *>(key.get()), &v);
    EXPECT_EQ(keyed.gets, std::vector<zeb_u32>{7});
}

const std::vector<Kind> kRendererDestination{Kind::Null, Kind::Destroyed};
const std::vector<Kind> kRendererPoints{Kind::Null, Kind::HighClass, Kind::Incompatible};
const std::vector<Kind> kUsableAsString{Kind::Null, Kind::HighClass, Kind::Incompatible};

const std::vector<Kind> kUsable{Kind::Null, Kind::HighClass, Kind::Incompatible};
const std::vector<Kind> kLive{Kind::Null, Kind::Destroyed};

const Row kRows[] = {
    {"vornix_render_destination", kPixelDestination, kRendererDestination, render_destination},
    {"vornix_render_points", ZEB_CLASS_FLOAT_ARRAY, kRendererPoints, render_points},
    {"vornix_render_threaded_destination", kPixelDestination, kRendererDestination, band_destination},
    {"vornix_render_threaded_points", ZEB_CLASS_FLOAT_ARRAY, kRendererPoints, band_points},
    {"APIC_wrappers_destination", kPixelDestination, kRendererDestination, wrapper_destination},
    {"APIC_wrappers_points", ZEB_CLASS_FLOAT_ARRAY, kRendererPoints, wrapper_points},
    {"ZEB_String_copy", ZEB_CLASS_STRING, {Kind::Null}, string_copy},
    {"ZEB_String_append", ZEB_CLASS_STRING, {Kind::Null}, string_append},
    {"ZEB_String_compare", ZEB_CLASS_STRING, {Kind::Null}, string_compare},
    {"ZEB_String_substring_target", ZEB_CLASS_STRING, {Kind::Null}, string_substring},
    {"ZEB_Value_typecast_to_string", ZEB_CLASS_STRING, {Kind::Null, Kind::Destroyed}, value_to_string},
    {"ZEB_Value_typecast_to_numbers", ZEB_CLASS_STRING, {Kind::Null}, value_to_numbers},
    {"ZEB_Object_zebHash_key", ZEB_CLASS_STRING, kUsableAsString, keyed_access},
    {"Object__operator_operand", 0, {Kind::Null}, operator_call},
    {"ZEB_Object_zebCanDeserializeClass_stream", 0, {Kind::Null}, deserialize_class},
    // Arguments tested as usable as a class (the tag is not looked at).
    VORNIX_WRAPPER_ROW(zebScanI32, ZEB_CLASS_INTEGER, kUsable, 0, return VORNIX_EXPORTED(zebScanI32)(s, h)),
    VORNIX_WRAPPER_ROW(zebScanF32, ZEB_CLASS_FLOAT, kUsable, 0, return VORNIX_EXPORTED(zebScanF32)(s, h)),
    VORNIX_WRAPPER_ROW(zebToString, ZEB_CLASS_STRING, kUsable, 0, return VORNIX_EXPORTED(zebToString)(s, h)),
    VORNIX_WRAPPER_ROW(zebToParsableString, ZEB_CLASS_STRING, kUsable, 0,
                       return VORNIX_EXPORTED(zebToParsableString)(s, h)),
    VORNIX_WRAPPER_ROW(zebStreamOpenLocal, ZEB_CLASS_STRING, kUsable, 0,
                       return VORNIX_EXPORTED(zebStreamOpenLocal)(s, h, 1)),
    VORNIX_WRAPPER_ROW(zebStreamOpenLogic, ZEB_CLASS_STRING, kUsable, 0,
                       return VORNIX_EXPORTED(zebStreamOpenLogic)(s, h)),
    VORNIX_WRAPPER_ROW(zebStreamReadString, ZEB_CLASS_STRING, kUsable, 0,
                       return VORNIX_EXPORTED(zebStreamReadString)(s, h, 9)),
    VORNIX_WRAPPER_ROW(zebStreamReadLine, ZEB_CLASS_STRING, kUsable, 0,
                       return VORNIX_EXPORTED(zebStreamReadLine)(s, h, 9)),
    VORNIX_WRAPPER_ROW(zebStreamWriteString, ZEB_CLASS_STRING, kUsable, 0,
                       return VORNIX_EXPORTED(zebStreamWriteString)(s, h, 1, 2)),
    VORNIX_WRAPPER_ROW(zebMetaClassMemberGetAccessKeyByName, ZEB_CLASS_STRING, kUsable, -1,
                       return VORNIX_EXPORTED(zebMetaClassMemberGetAccessKeyByName)(s, h)),
    VORNIX_WRAPPER_ROW(
        zebGetSignalStringList, ZEB_CLASS_STRING, kUsable, 0, VORNIX_EXPORTED(zebGetSignalStringList)(s, h); return 0),
    VORNIX_WRAPPER_ROW(zebHashGet, ZEB_CLASS_STRING, kUsable, 0, ZEB_Value v; v.initInt(3);
                       VORNIX_EXPORTED(zebHashGet)(s, h, &v); return v.value.int_val == 3 ? 0 : 1),
    VORNIX_WRAPPER_ROW(zebHashGetDeref, ZEB_CLASS_STRING, kUsable, 0, ZEB_Value v; v.initInt(3);
                       VORNIX_EXPORTED(zebHashGetDeref)(s, h, &v); return v.value.int_val == 3 ? 0 : 1),
    VORNIX_WRAPPER_ROW(zebHashSet_key, ZEB_CLASS_STRING, kUsable, 0, SoundArguments a;
                       VORNIX_EXPORTED(zebHashSet)(s, h, &a.value); return 0),
    VORNIX_WRAPPER_ROW(zebHashSet_value, ZEB_CLASS_VALUE_OBJECT, kUsable, 0, SoundArguments a;
                       VORNIX_EXPORTED(zebHashSet)(s, &a.key, h); return 0),
    VORNIX_WRAPPER_ROW(zebArraySet, ZEB_CLASS_VALUE_OBJECT, kUsable, 0, VORNIX_EXPORTED(zebArraySet)(s, 3, h);
                       return 0),
    VORNIX_WRAPPER_ROW(zebMetaClassMemberSet, ZEB_CLASS_VALUE_OBJECT, kUsable, 0,
                       VORNIX_EXPORTED(zebMetaClassMemberSet)(s, 3, h);
                       return 0),
    VORNIX_WRAPPER_ROW(zebStreamReadBuffer, ZEB_CLASS_BUFFER, kUsable, 0,
                       return VORNIX_EXPORTED(zebStreamReadBuffer)(s, h, 1, 2, 3)),
    VORNIX_WRAPPER_ROW(zebStreamWriteBuffer, ZEB_CLASS_BUFFER, kUsable, 0,
                       return VORNIX_EXPORTED(zebStreamWriteBuffer)(s, h, 1, 2)),
    VORNIX_WRAPPER_ROW(zebStreamRead, ZEB_CLASS_BUFFER, kUsable, 0, return VORNIX_EXPORTED(zebStreamRead)(s, h, 5)),
    VORNIX_WRAPPER_ROW(zebStreamWrite, ZEB_CLASS_BUFFER, kUsable, 0, return VORNIX_EXPORTED(zebStreamWrite)(s, h, 5)),
    // Number objects tested as live (the class is not looked at).
    VORNIX_WRAPPER_ROW(zebOperatorF64, ZEB_CLASS_DOUBLE, kLive, 0, VORNIX_EXPORTED(zebOperatorF64)(s, 1, h, nullptr);
                       return 0),
    VORNIX_WRAPPER_ROW(zebOperatorI64, ZEB_CLASS_LONG, kLive, 0, VORNIX_EXPORTED(zebOperatorI64)(s, 1, h, nullptr);
                       return 0),
    VORNIX_WRAPPER_ROW(zebValueOfF64, ZEB_CLASS_DOUBLE, kLive, 0, VORNIX_EXPORTED(zebValueOfF64)(s, h); return 0),
    VORNIX_WRAPPER_ROW(zebValueOfI64, ZEB_CLASS_LONG, kLive, 0, VORNIX_EXPORTED(zebValueOfI64)(s, h); return 0),
    VORNIX_WRAPPER_ROW(zebStreamWriteF64, ZEB_CLASS_DOUBLE, kLive, 0, VORNIX_EXPORTED(zebStreamWriteF64)(s, h);
                       return 0),
    VORNIX_WRAPPER_ROW(zebStreamWriteI64, ZEB_CLASS_LONG, kLive, 0, VORNIX_EXPORTED(zebStreamWriteI64)(s, h); return 0),
    // Scan targets tested as live: neither the scan nor the target runs.
    VORNIX_WRAPPER_ROW(zebScanF64, ZEB_CLASS_DOUBLE, kLive, 0, return VORNIX_EXPORTED(zebScanF64)(s, h)),
    VORNIX_WRAPPER_ROW(zebScanI64, ZEB_CLASS_LONG, kLive, 0, return VORNIX_EXPORTED(zebScanI64)(s, h)),
};

// The class-compatibility read: a null other and a class id of 256 or more give 0,
// and so does a class that the map does not let stand in; no operation runs.
void instance_of(HostileTest &t, ZEB_Object *h, Kind kind) {
    Self self;
    self.class_id = kCompatibilityProbe;
    EXPECT_EQ(VORNIX_EXPORTED(zebInstanceOf)(&self, h), kind == Kind::Sound ? 1 : 0);
    EXPECT_EQ(self.zebInstanceOf(h), kind == Kind::Sound ? 1 : 0);
    EXPECT_EQ(self.calls, 0);
}
const Row kInstanceOf{"zeb_object_zebInstanceOf", kCompatibilityProbe, kUsable, instance_of};

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const Row &row : kRows)
        for (Kind kind : row.kinds) cases.push_back({&row, kind});
    for (Kind kind : kInstanceOf.kinds) cases.push_back({&kInstanceOf, kind});
    return cases;
}

void HostileTest::run(const Row &row, Kind kind) {
    Hostile hostile(kind, row.wanted);
    current = &hostile;
    const zeb_u32 counter = ZEB_Object::object_counter;
    if (row.call != nullptr) {
        check_wrapper(*this, row, hostile, kind);
    } else {
        row.check(*this, hostile.get(), kind);
    }
    EXPECT_EQ(ZEB_Object::object_counter, counter);
    EXPECT_TRUE(host.printed.empty()) << host.printed.front();
}

TEST_P(HostileTest, EntryRefusesTheObject) { run(*GetParam().row, GetParam().kind); }

// The same wrappers with a sound argument of the same make run their operation.
TEST_F(SoundObjects, WrappersUseThem) {
    for (const Row &row : kRows)
        if (row.call != nullptr) {
            SCOPED_TRACE(row.entry);
            run(row, Kind::Sound);
        }
    SCOPED_TRACE(kInstanceOf.entry);
    run(kInstanceOf, Kind::Sound);
}

INSTANTIATE_TEST_SUITE_P(Entries, HostileTest, ::testing::ValuesIn(all_cases()), [](const auto &info) {
    return std::string(info.param.row->entry) + "_" + test_name(info.param.kind);
});

}  // namespace
