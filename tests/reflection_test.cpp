// The reflection wrappers: host strings and host arrays that describe an object's
// class. A class with fixed name tables answers every reflection operation and
// notes each call with what the host had made and allocated by then, so the
// results are compared in full together with the order of the calls. Every case
// runs in the plain form, the member form and the loaded plug-in's plain form.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "host/arrays.h"
#include "host/recording_host.h"
#include "host/values.h"
#include "validate/described.h"

using namespace vornix::host;
using namespace vornix::tools::validate::described;

namespace {

// ---- The wrappers under test, by name ----

using ResultWrapper = void (*)(ZEB_Object *, ZEB_Value *);
using IndexWrapper = void (*)(ZEB_Object *, zeb_s32, ZEB_Value *);

// One row per wrapper that takes only a result. The name is the key for wrapper() and, behind the
// prefix "zeb_object_", the symbol looked up in the plug-in.
struct Wrapper {
    std::string name;
    ResultWrapper plain;
    void (ZEB_Object::*member)(ZEB_Value *);
    // Also decides the expected type of the result: ZEB_TYPE_STRING for the string class,
    // ZEB_TYPE_OBJECT for the array classes.
    zeb_u32 class_id;  // of the host object it makes
};
// Builds the text, the plain function and the member from one token, so a row cannot mix two
// wrappers: zebClassName gives "zebClassName", zeb_object_zebClassName and
// ZEB_Object::_zebClassName.
#define VORNIX_REFLECTION(name, class_id) \
    { #name, &zeb_object_##name, &ZEB_Object::_##name, class_id }
// zebMetaClassMemberGetName is not in the table because its extra index gives it another
// signature; call_index() runs it. The tests that loop over this table therefore cover it
// separately.
const Wrapper kWrappers[] = {
    VORNIX_REFLECTION(zebClassName, ZEB_CLASS_STRING),
    VORNIX_REFLECTION(zebMetaClassName, ZEB_CLASS_STRING),
    VORNIX_REFLECTION(zebConstantGetNames, ZEB_CLASS_STRING_ARRAY),
    VORNIX_REFLECTION(zebConstantGetTypes, ZEB_CLASS_INT_ARRAY),
    VORNIX_REFLECTION(zebConstantGetValues, ZEB_CLASS_VALUE_ARRAY),
    VORNIX_REFLECTION(zebMemberGetNames, ZEB_CLASS_STRING_ARRAY),
    VORNIX_REFLECTION(zebMemberGetObjectTypes, ZEB_CLASS_STRING_ARRAY),
    VORNIX_REFLECTION(zebMemberGetTypes, ZEB_CLASS_INT_ARRAY),
    VORNIX_REFLECTION(zebMemberGetOffsets, ZEB_CLASS_INT_ARRAY),
    VORNIX_REFLECTION(zebMethodGetNames, ZEB_CLASS_STRING_ARRAY),
    VORNIX_REFLECTION(zebMethodGetNumParameters, ZEB_CLASS_INT_ARRAY),
    VORNIX_REFLECTION(zebMethodGetReturnTypes, ZEB_CLASS_INT_ARRAY),
    VORNIX_REFLECTION(zebMethodGetReturnObjectTypes, ZEB_CLASS_STRING_ARRAY),
    VORNIX_REFLECTION(zebMethodGetAdr, ZEB_CLASS_INT_ARRAY),
    VORNIX_REFLECTION(zebMethodGetParameterTypes, ZEB_CLASS_VALUE_ARRAY),
    VORNIX_REFLECTION(zebMethodGetParameterObjectTypes, ZEB_CLASS_VALUE_ARRAY),
};
#undef VORNIX_REFLECTION

const Wrapper &wrapper(const std::string &name) {
    for (const Wrapper &w : kWrappers)
        if (w.name == name) return w;
    // ADD_FAILURE marks the test as failed but does not stop it, so a valid reference still has to
    // be returned.
    ADD_FAILURE() << "no wrapper " << name;
    return kWrappers[0];
}
bool is_array(const Wrapper &w) { return w.class_id != ZEB_CLASS_STRING; }

// The count operation that an array wrapper asks first.
int count_op(const Wrapper &w) {
    // Works by the name's prefix, so it has a meaning only for array wrappers: zebClassName would
    // fall through to the method count.
    if (w.name.starts_with("zebConstant")) return ZEB_POSITION_zebConstantGetNum;
    if (w.name.starts_with("zebMember")) return ZEB_POSITION_zebMemberGetNum;
    return ZEB_POSITION_zebMethodGetNum;
}

// ---- Checks of results ----

// A string that borrows the text: the very characters, nothing owned, no key.
void expect_borrows(const ZEB_String &s, const char *text) {
    // Compares addresses, not characters: a copy with the same text fails here.
    EXPECT_EQ(s.chars, text);
    // The length counts the terminating zero, so "null" gives 5. A null text gives 1, the same as
    // an empty string.
    EXPECT_EQ(s.length, text != nullptr ? std::strlen(text) + 1 : 1u);
    EXPECT_EQ(s.buffer_size, 0u);
    EXPECT_EQ(s.key, 0xFFFFFFFFu);
    EXPECT_EQ(s.buffer_flags, 0u);
}

// The host object that a result owns, or null (with a failure) when it owns none of that class.
template <typename T>
T *owned(const ZEB_Value &r, zeb_u32 type, zeb_u32 class_id) {
    // Checks with EXPECT and reports trouble by returning null, because a function with a result
    // cannot use ASSERT. Callers have to test the pointer before they use it.
    EXPECT_EQ(r.type, type);
    EXPECT_EQ(r.owner_flag, 1);
    ZEB_Object *o = r.value.object_val;
    // The checks below read the object itself, so a null pointer or a value without ownership has
    // to leave here.
    if (o == nullptr || r.owner_flag != 1) {
        ADD_FAILURE() << "the result owns no object";
        return nullptr;
    }
    EXPECT_EQ(o->class_id, class_id);
    EXPECT_EQ(o->validation_tag, ZEB_TAG_ALIVE);
    return static_cast<T *>(o);
}

// A result that holds nothing: the type of the wrapper's result, no object, no owner.
void expect_none(const ZEB_Value &r, zeb_u32 type) {
    EXPECT_EQ(r.type, type);
    // call() hands in a result that holds an object, so a null here also shows that the wrapper
    // overwrote it and did not merely return early.
    EXPECT_EQ(r.value.any, nullptr);
    EXPECT_EQ(r.owner_flag, 0);
}

template <typename Array>
void expect_empty(const Array *a) {
    EXPECT_EQ(a->allocated, 0u);
    EXPECT_EQ(a->used, 0u);
    EXPECT_EQ(a->elements, nullptr);
}

// An empty array of one of the three classes, seen through its own record.
void expect_empty_array(ZEB_Object *o, zeb_u32 class_id) {
    // The array fields belong to the separate records and not to ZEB_Object, so the class id has
    // to choose the cast.
    switch (class_id) {
    case ZEB_CLASS_INT_ARRAY: expect_empty(static_cast<ZEB_HostIntArray *>(o)); break;
    case ZEB_CLASS_STRING_ARRAY: expect_empty(static_cast<ZEB_HostStringArray *>(o)); break;
    case ZEB_CLASS_VALUE_ARRAY: expect_empty(static_cast<ZEB_HostValueArray *>(o)); break;
    default: ADD_FAILURE() << "class " << class_id << " is no array";
    }
}

template <typename Array>
void expect_in_use(const Array *a, zeb_u32 n) {
    EXPECT_EQ(a->allocated, n);
    EXPECT_EQ(a->used, n);  // the host leaves it 0: the wrapper sets it
    EXPECT_NE(a->elements, nullptr);
}

// Copies as many elements as the array says are in use, so that a whole array can be compared at
// once. A count left at 0 gives an empty vector.
std::vector<zeb_u32> words_of(const ZEB_HostIntArray *a) { return {a->elements, a->elements + a->used}; }

// The wrappers and the forms in which they are reached.
enum class Form { Plain, Member, Loaded };

// GoogleTest builds a new fixture for each test and form, so classes added to the host and
// refusals set on it do not reach the next test. Within one test they stay, and loops over several
// cases clear the records themselves.
class Reflection : public ::testing::TestWithParam<Form> {
protected:
    RecordingHost host;
    // Null except in the loaded form. Declared after host and so destroyed before it: the plug-in
    // goes while the host it was initialised with still exists.
    std::unique_ptr<Plugin> plugin;

    void SetUp() override {
        if (GetParam() != Form::Loaded) return;
        plugin = std::make_unique<Plugin>(VORNIX_PLUGIN_PATH);
        ASSERT_TRUE(plugin->loaded()) << plugin->error();
        ASSERT_TRUE(plugin->init(host));
        // Whatever the host noted during init must not count, since the tests compare totals such
        // as created exactly.
        host.clear_records();
    }

    // Runs a wrapper on a result that already owns an object: the wrapper must
    // overwrite the result without releasing what it held.
    ZEB_Value call(const std::string &name, ZEB_Object *o) {
        // All three forms get the same object and the same kind of occupied result, so one set of
        // expectations serves them all.
        const Wrapper &w = wrapper(name);
        return keeping_previous([&](ZEB_Value *r) {
            switch (GetParam()) {
            case Form::Plain: w.plain(o, r); break;
            case Form::Member: (o->*w.member)(r); break;
            case Form::Loaded: loaded<ResultWrapper>(name)(o, r); break;
            }
        });
    }
    // The counterpart of call() for the one wrapper with an index. It goes through the same check
    // of the previous object.
    ZEB_Value call_index(ZEB_Object *o, zeb_s32 index) {
        return keeping_previous([&](ZEB_Value *r) {
            switch (GetParam()) {
            case Form::Plain: zeb_object_zebMetaClassMemberGetName(o, index, r); break;
            case Form::Member: o->_zebMetaClassMemberGetName(index, r); break;
            case Form::Loaded: loaded<IndexWrapper>("zebMetaClassMemberGetName")(o, index, r); break;
            }
        });
    }

    // Releases a result as its holder would, and checks that exactly these objects went back.
    void release(ZEB_Value &r, const std::vector<ZEB_Object *> &expected_deleted) {
        // Cleared first so that the list shows this release alone. The vectors are compared in
        // order, so a holder has to be named before the objects it releases.
        host.deleted.clear();
        r.release();
        EXPECT_EQ(host.deleted, expected_deleted);
    }

private:
    // The cast is not checked by anything, so F has to be the exported function's real signature:
    // ResultWrapper for the names in the table, IndexWrapper for zebMetaClassMemberGetName.
    template <typename F>
    F loaded(const std::string &name) {
        void *entry = plugin->symbol(("zeb_object_" + name).c_str());
        EXPECT_NE(entry, nullptr) << "the plug-in does not export zeb_object_" << name;
        return reinterpret_cast<F>(entry);
    }
    // Starts with a result that owns a fresh integer object, runs the wrapper on it, then looks
    // for that object among those the host has deleted. Finding it means that the wrapper released
    // the old contents instead of overwriting them.
    template <typename Run>
    ZEB_Value keeping_previous(Run run) {
        auto *previous = new HostInteger;
        ZEB_Value r;
        r.initObject(previous, 1);
        run(&r);
        const bool released = std::find(host.deleted.begin(), host.deleted.end(), previous) != host.deleted.end();
        EXPECT_FALSE(released) << "the result's previous object was released";
        // After the overwrite nothing else points to the object, so it is deleted here; if it was
        // already released, a second delete would be an error.
        if (!released) delete previous;
        return r;
    }
};

std::string form_name(const ::testing::TestParamInfo<Form> &info) {
    switch (info.param) {
    case Form::Plain: return "Plain";
    case Form::Member: return "Member";
    case Form::Loaded: return "Loaded";
    }
    return "Unknown";
}
// Runs each TEST_P of the fixture three times, with the form's name at the end of the test's name,
// as in Forms/Reflection.HostMakesNoObject/Loaded.
INSTANTIATE_TEST_SUITE_P(Forms, Reflection, ::testing::Values(Form::Plain, Form::Member, Form::Loaded), form_name);

// ---- The described class, every result in full ----

TEST_P(Reflection, SingleStringsBorrowTheText) {
    struct Case {
        std::string wrapper;  // "" for zebMetaClassMemberGetName with the index
        zeb_s32 index;
        // The address the string must hold, or null where the operation has no name to give.
        const char *text;
        int op;
    };
    const Case cases[] = {
        {"zebClassName", 0, kClassNameText, ZEB_POSITION_zebClassName},
        {"zebMetaClassName", 0, kMetaName, ZEB_POSITION_zebMetaClassName},
        {"", 1, kMetaSecond, ZEB_POSITION_zebMetaClassMemberGetName},
        {"", -1, nullptr, ZEB_POSITION_zebMetaClassMemberGetName},  // the index's bits reach the operation
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wrapper.empty() ? "zebMetaClassMemberGetName(" + std::to_string(c.index) + ")" : c.wrapper);
        host.clear_records();
        // The object gets the host so that it can note, at each call, how many objects and
        // allocations there were. It is new for each case, so seen starts empty.
        Described d(host, Tables{});
        ZEB_Value r = c.wrapper.empty() ? call_index(&d, c.index) : call(c.wrapper, &d);
        // An entry is the operation, the objects made so far and the allocations so far: 1 and 0
        // mean that the string object existed and no array had been allocated.
        EXPECT_EQ(d.seen, (std::vector<Seen>{{c.op, 1, 0}}));  // asked once the string exists
        if (c.wrapper.empty()) {
            // The signed index is compared by its bits, so -1 has to arrive as 0xFFFFFFFF.
            EXPECT_EQ(d.keys, std::vector<zeb_u32>{static_cast<zeb_u32>(c.index)});
        }
        auto *s = owned<ZEB_String>(r, ZEB_TYPE_STRING, ZEB_CLASS_STRING);
        ASSERT_NE(s, nullptr);
        expect_borrows(*s, c.text);
        EXPECT_EQ(host.created, 1u);
        EXPECT_TRUE(host.printed.empty());
        release(r, {s});
    }
}

// Covers the wrappers that fill an array from a single table of entries. A case fills either words
// or names and leaves the other empty, which is why the expected count further down can be the sum
// of both sizes.
TEST_P(Reflection, FlatArraysHoldEveryEntry) {
    struct Case {
        std::string wrapper;
        std::vector<int> entries;         // the entries operations after the count
        std::vector<zeb_u32> words;       // integer arrays
        std::vector<const char *> names;  // string arrays: the table's own texts
    };
    // The tables describe four constants, three members and three methods. The names are given as
    // pointers into those tables, so the check can tell a borrowed text from a copy.
    const Case cases[] = {
        {"zebConstantGetNames", {ZEB_POSITION_zebConstantGetNames}, {}, {kConstantNamesTable, kConstantNamesTable + 4}},
        {"zebConstantGetTypes", {ZEB_POSITION_zebConstantGetTypes}, {1, 2, 4, 1}, {}},
        {"zebMemberGetNames", {ZEB_POSITION_zebMemberGetNames}, {}, {kMemberNamesTable, kMemberNamesTable + 3}},
        {"zebMemberGetObjectTypes",
         {ZEB_POSITION_zebMemberGetObjectTypes},
         {},
         {kMemberObjectTypesTable, kMemberObjectTypesTable + 3}},
        {"zebMemberGetTypes", {ZEB_POSITION_zebMemberGetTypes}, {1, 2, 3}, {}},
        // The low 28 bits of each address: 2^28 + 16 gives 16.
        {"zebMemberGetOffsets", {ZEB_POSITION_zebMemberGetOffsets}, {24, 0x0FFFFFF8, 16}, {}},
        {"zebMethodGetNames", {ZEB_POSITION_zebMethodGetNames}, {}, {kMethodNamesTable, kMethodNamesTable + 3}},
        {"zebMethodGetNumParameters", {ZEB_POSITION_zebMethodGetNumParameters}, {2, 0, 1}, {}},
        {"zebMethodGetReturnTypes", {ZEB_POSITION_zebMethodGetReturnTypes}, {3, 0, 1}, {}},
        {"zebMethodGetReturnObjectTypes",
         {ZEB_POSITION_zebMethodGetReturnObjectTypes},
         {},
         {kReturnClasses, kReturnClasses + 3}},
        // The low 32 bits of each address: 2^32 + 16 gives 16.
        {"zebMethodGetAdr", {ZEB_POSITION_zebMethodGetAdr}, {16, 0x12345678, 0x80000000u}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wrapper);
        host.clear_records();
        Described d(host, Tables{});
        const Wrapper &w = wrapper(c.wrapper);
        ZEB_Value r = call(c.wrapper, &d);

        // The count once the array exists, the entries once it is allocated.
        std::vector<Seen> expected_calls{{count_op(w), 1, 0}};
        // By now the allocation has been made, so the second number is 1 where the count's entry
        // has 0. Asking for the entries before allocating would fail here.
        for (int op : c.entries) expected_calls.push_back({op, 1, 1});
        EXPECT_EQ(d.seen, expected_calls);

        const zeb_u32 n = static_cast<zeb_u32>(c.words.size() + c.names.size());
        ZEB_Object *array = r.value.object_val;
        // Has to be an ASSERT, since the next lines read the first record.
        ASSERT_EQ(host.allocations.size(), 1u);
        EXPECT_EQ(host.allocations[0].array, array);
        // The wrapper passes the count and three zeros: for the four constant names the request is
        // {4, 0, 0, 0}.
        EXPECT_EQ(std::vector<zeb_u32>(
                      {host.allocations[0].count, host.allocations[0].a, host.allocations[0].b, host.allocations[0].c}),
                  std::vector<zeb_u32>({n, 0, 0, 0}));
        if (w.class_id == ZEB_CLASS_INT_ARRAY) {
            auto *ints = owned<ZEB_HostIntArray>(r, ZEB_TYPE_OBJECT, ZEB_CLASS_INT_ARRAY);
            ASSERT_NE(ints, nullptr);
            expect_in_use(ints, n);
            EXPECT_EQ(words_of(ints), c.words);
        } else {
            auto *strings = owned<ZEB_HostStringArray>(r, ZEB_TYPE_OBJECT, ZEB_CLASS_STRING_ARRAY);
            ASSERT_NE(strings, nullptr);
            expect_in_use(strings, n);
            for (zeb_u32 i = 0; i < n; ++i) {
                SCOPED_TRACE("element " + std::to_string(i));
                // The elements are string objects stored inside the array, each with its own tag.
                // Filling them in must leave that tag intact.
                EXPECT_EQ(strings->elements[i].validation_tag, ZEB_TAG_ALIVE);
                expect_borrows(strings->elements[i], c.names[i]);
            }
        }
        EXPECT_EQ(host.created, 1u);
        EXPECT_TRUE(host.printed.empty());
        // Only the array goes back: the strings lie inside it and own no characters, and the
        // tables they point to are not the host's.
        release(r, {array});
    }
}

// A value array whose new elements hold a pattern, to show which bytes a wrapper writes.
class PatternedValues : public RecordingHost::RecordedArray<ValueArray> {
public:
    using RecordedArray::RecordedArray;
    // Fills all eight bytes of the payload, so a write of four bytes leaves 0x5A5A5A5A in the
    // other half, while a write of eight replaces everything.
    static constexpr zeb_u64 kBits = 0x5A5A5A5A5A5A5A5Au;
    zeb_s32 zebArrayAlloc(zeb_u32 n, zeb_u32 a, zeb_u32 b, zeb_u32 c) override {
        // The base class allocates first, because there are no elements before that. The loop runs
        // to the allocated count and not to n, so it touches nothing when the request is refused.
        const zeb_s32 granted = RecordedArray::zebArrayAlloc(n, a, b, c);
        for (zeb_u32 i = 0; i < allocated; ++i) {
            elements[i].type = ZEB_TYPE_VOID;  // owns nothing, so deletion releases nothing
            elements[i].aux = 0xA0A0A0A0u;
            std::memcpy(&elements[i].value, &kBits, 8);
            elements[i].owner_flag = 0;
            elements[i].reserved = 0xC3C3C3C3u;
        }
        return granted;
    }
};

// Copies the raw bytes, so the whole payload can be compared whichever member of the union was
// written last.
zeb_u64 payload_bits(const ZEB_Value &v) {
    zeb_u64 bits;
    std::memcpy(&bits, &v.value, 8);
    return bits;
}

TEST_P(Reflection, ConstantValuesByTypeWithOneMessage) {
    // Replaces the host's maker of value arrays, so it has to come before the call. The wrapper
    // still asks the host for the class as usual and gets the patterned array.
    host.add_class(ZEB_CLASS_VALUE_ARRAY, [this] { return static_cast<ZEB_Object *>(new PatternedValues(host)); });
    Described d(host, Tables{});
    ZEB_Value r = call("zebConstantGetValues", &d);

    // The count comes before the allocation; the types and then the values come after it.
    EXPECT_EQ(d.seen, (std::vector<Seen>{{ZEB_POSITION_zebConstantGetNum, 1, 0},
                                         {ZEB_POSITION_zebConstantGetTypes, 1, 1},
                                         {ZEB_POSITION_zebConstantGetValues, 1, 1}}));
    auto *values = owned<ZEB_HostValueArray>(r, ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY);
    ASSERT_NE(values, nullptr);
    expect_in_use(values, 4);
    ASSERT_EQ(host.allocations.size(), 1u);
    EXPECT_EQ(host.allocations[0].count, 4u);

    // Integer 7, float 1.5 (only the first four bytes written), a null object, integer -3.
    const ZEB_Value *e = values->elements;
    // The pattern's upper half, which survives a four-byte write on a little-endian machine.
    // Integer 7 then reads 0x5A5A5A5A00000007, float 1.5 has 0x3FC00000 in the low half and -3 has
    // 0xFFFFFFFD.
    constexpr zeb_u64 kHigh = PatternedValues::kBits & 0xFFFFFFFF00000000u;
    EXPECT_EQ(e[0].type, ZEB_TYPE_INT);
    EXPECT_EQ(payload_bits(e[0]), kHigh | 7u);
    EXPECT_EQ(e[1].type, ZEB_TYPE_FLOAT);
    EXPECT_EQ(payload_bits(e[1]), kHigh | std::bit_cast<zeb_u32>(1.5f));
    EXPECT_EQ(e[2].type, ZEB_TYPE_OBJECT);
    // No trace of the pattern is left: for the unsupported type the wrapper clears all eight
    // bytes, so no stray pointer remains in an element marked as an object.
    EXPECT_EQ(payload_bits(e[2]), 0u);
    EXPECT_EQ(e[3].type, ZEB_TYPE_INT);
    EXPECT_EQ(payload_bits(e[3]), kHigh | static_cast<zeb_u32>(-3));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        EXPECT_EQ(e[i].owner_flag, 0);
        EXPECT_EQ(e[i].aux, 0xA0A0A0A0u);  // never written
        EXPECT_EQ(e[i].reserved, 0xC3C3C3C3u);
    }
    // One message for the one object constant, at index 2. It does not end the loop, as the
    // integer at index 3 was still stored.
    EXPECT_EQ(host.printed, std::vector<std::string>{"[---] zeb_object_zebConstantGetValues(): constant 2 has "
                                                     "ZEB_TYPE_OBJECT(4) (not supported).\n"});
    release(r, {values});
}

// Covers the two wrappers whose result is an array of arrays. The three methods take 2, 0 and 1
// parameters, so one run shows a longer list, an empty one and a single entry.
TEST_P(Reflection, NestedArraysOwnOneInnerArrayPerMethod) {
    struct Case {
        std::string wrapper;
        int list_op;
        zeb_u32 inner_class;
    };
    const Case cases[] = {
        {"zebMethodGetParameterTypes", ZEB_POSITION_zebMethodGetParameterTypes, ZEB_CLASS_INT_ARRAY},
        {"zebMethodGetParameterObjectTypes", ZEB_POSITION_zebMethodGetParameterObjectTypes, ZEB_CLASS_STRING_ARRAY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wrapper);
        host.clear_records();
        Described d(host, Tables{});
        ZEB_Value r = call(c.wrapper, &d);

        // The counts and lists once the value array is allocated, before any inner array exists.
        EXPECT_EQ(d.seen, (std::vector<Seen>{{ZEB_POSITION_zebMethodGetNum, 1, 0},
                                             {ZEB_POSITION_zebMethodGetNumParameters, 1, 1},
                                             {c.list_op, 1, 1}}));
        auto *outer = owned<ZEB_HostValueArray>(r, ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY);
        ASSERT_NE(outer, nullptr);
        expect_in_use(outer, 3);
        std::vector<ZEB_Object *> inner(3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("method " + std::to_string(i));
            // An element is checked like a result of its own: it must have the object type, own
            // its inner array and hold the right class.
            inner[i] = owned<ZEB_Object>(outer->elements[i], ZEB_TYPE_OBJECT, c.inner_class);
            ASSERT_NE(inner[i], nullptr);
        }
        // "clear" has no parameters: its inner array is owned but never allocated.
        ASSERT_EQ(host.allocations.size(), 3u);
        EXPECT_EQ(host.allocations[0].array, outer);
        EXPECT_EQ(host.allocations[1].array, inner[0]);
        EXPECT_EQ(host.allocations[1].count, 2u);
        // The third request belongs to the third method, not the second: the one without
        // parameters asks for nothing, so the records skip inner[1].
        EXPECT_EQ(host.allocations[2].array, inner[2]);
        EXPECT_EQ(host.allocations[2].count, 1u);
        // The OR of the three extra arguments is 0 only if each of them is 0.
        for (const auto &a : host.allocations) EXPECT_EQ(a.a | a.b | a.c, 0u);
        if (c.inner_class == ZEB_CLASS_INT_ARRAY) {
            // The cast relies on owned() having compared the class id of each inner array above.
            auto as_ints = [&](int i) { return static_cast<ZEB_HostIntArray *>(inner[i]); };
            expect_in_use(as_ints(0), 2);
            EXPECT_EQ(words_of(as_ints(0)), (std::vector<zeb_u32>{1, 2}));
            expect_empty(as_ints(1));
            expect_in_use(as_ints(2), 1);
            EXPECT_EQ(words_of(as_ints(2)), (std::vector<zeb_u32>{3}));
        } else {
            auto as_strings = [&](int i) { return static_cast<ZEB_HostStringArray *>(inner[i]); };
            expect_in_use(as_strings(0), 2);
            expect_borrows(as_strings(0)->elements[0], kResizeClasses[0]);
            expect_borrows(as_strings(0)->elements[1], kResizeClasses[1]);
            expect_empty(as_strings(1));
            expect_in_use(as_strings(2), 1);
            expect_borrows(as_strings(2)->elements[0], kAttachClasses[0]);
        }
        EXPECT_EQ(host.created, 4u);  // one value array, one inner array per method
        EXPECT_TRUE(host.printed.empty());
        // The value array goes back first, then its elements release the inner arrays.
        release(r, {outer, inner[0], inner[1], inner[2]});
    }
}

// ---- A plain object: counts of 0, "null" and no meta class ----

TEST_P(Reflection, PlainObjectGivesEmptyOwnedArrays) {
    ZEB_Object plain;
    plain.class_id = 1;
    // Two rounds per array wrapper: first the plain object, whose own operations report no
    // entries, then a described one with its counts set to 0. Only the second keeps a list of
    // calls, so only it can show that nothing is asked after the count.
    for (const Wrapper &w : kWrappers) {
        if (!is_array(w)) continue;
        SCOPED_TRACE(w.name);
        host.clear_records();
        ZEB_Value r = call(w.name, &plain);
        ZEB_Object *array = owned<ZEB_Object>(r, ZEB_TYPE_OBJECT, w.class_id);
        ASSERT_NE(array, nullptr);
        expect_empty_array(array, w.class_id);
        // A count of 0 must not lead to a request for zero elements; the array stays as the host
        // made it, but the result still owns it.
        EXPECT_TRUE(host.allocations.empty());
        EXPECT_EQ(host.created, 1u);
        EXPECT_TRUE(host.printed.empty());
        release(r, {array});

        // The same counts from the described class: nothing but the count is asked.
        host.clear_records();
        Described d(host, with_counts(0));
        ZEB_Value again = call(w.name, &d);
        EXPECT_EQ(d.seen, (std::vector<Seen>{{count_op(w), 1, 0}}));
        release(again, {again.value.object_val});
    }
}

TEST_P(Reflection, PlainObjectNamesAreBorrowed) {
    ZEB_Object plain;
    plain.class_id = 1;
    ZEB_Value name = call("zebClassName", &plain);
    auto *s = owned<ZEB_String>(name, ZEB_TYPE_STRING, ZEB_CLASS_STRING);
    ASSERT_NE(s, nullptr);
    // Asks the object again and compares addresses, so the operation's own text has to be in the
    // string and not a copy of "null".
    expect_borrows(*s, plain.zebClassName());  // the object's own "null": length 5
    EXPECT_STREQ(s->chars, "null");
    EXPECT_EQ(s->length, 5u);
    release(name, {s});

    // Without a meta class both wrappers get a null name. The host string is still made and owned;
    // it just has no characters.
    for (bool member_name : {false, true}) {
        SCOPED_TRACE(member_name ? "zebMetaClassMemberGetName" : "zebMetaClassName");
        ZEB_Value meta = member_name ? call_index(&plain, 0) : call("zebMetaClassName", &plain);
        auto *m = owned<ZEB_String>(meta, ZEB_TYPE_STRING, ZEB_CLASS_STRING);
        ASSERT_NE(m, nullptr);
        expect_borrows(*m, nullptr);  // no characters, length 1
        release(meta, {m});
    }
}

// ---- Failures ----

TEST_P(Reflection, HostMakesNoObject) {
    // The wrapper asks the host for its result object before it turns to the described one. When
    // that fails it must leave an empty result and ask, print and allocate nothing.
    for (const Wrapper &w : kWrappers) {
        SCOPED_TRACE(w.name);
        host.clear_records();
        host.refuse_class(w.class_id);
        Described d(host, Tables{});
        ZEB_Value r = call(w.name, &d);
        // Lifted straight after the call, so that a refusal covers one wrapper at a time.
        host.refuse_class(w.class_id, false);
        expect_none(r, is_array(w) ? ZEB_TYPE_OBJECT : ZEB_TYPE_STRING);
        EXPECT_TRUE(d.seen.empty()) << "the object was asked";
        EXPECT_TRUE(host.printed.empty());
        EXPECT_TRUE(host.allocations.empty());
        EXPECT_EQ(host.created, 0u);
    }
    // Tested apart from the loop, as this wrapper is not in the table. The refusal can stay in
    // place because the host ends with the test.
    SCOPED_TRACE("zebMetaClassMemberGetName");
    host.refuse_class(ZEB_CLASS_STRING);
    Described d(host, Tables{});
    expect_none(call_index(&d, 0), ZEB_TYPE_STRING);
    EXPECT_TRUE(d.seen.empty());
}

// A refused allocation, and a negative count (which asks for 2^32 - 1 elements, more
// than the host grants): the array comes back empty and owned, no entries are asked.
TEST_P(Reflection, RefusedAllocationGivesEmptyOwnedArray) {
    for (const Wrapper &w : kWrappers) {
        if (!is_array(w)) continue;
        for (bool negative : {false, true}) {
            SCOPED_TRACE(w.name + (negative ? " with a count of -1" : " with the allocation refused"));
            host.clear_records();
            if (!negative) host.refuse_allocation(1);
            // The count is set as the 32-bit pattern of -1, which the allocation then takes as an
            // unsigned number of elements.
            Described d(host, negative ? with_counts(0xFFFFFFFFu) : Tables{});
            ZEB_Value r = call(w.name, &d);
            ZEB_Object *array = owned<ZEB_Object>(r, ZEB_TYPE_OBJECT, w.class_id);
            ASSERT_NE(array, nullptr);
            expect_empty_array(array, w.class_id);
            ASSERT_EQ(host.allocations.size(), 1u);
            // The default tables hold three members and three methods but four constants, so the
            // comparison adds 1 for the constant wrappers.
            EXPECT_EQ(host.allocations[0].count,
                      negative ? 0xFFFFFFFFu : 3u + (count_op(w) == ZEB_POSITION_zebConstantGetNum));
            // False where the recording host was told to refuse. The request for 2^32 - 1 elements
            // was let through and still gave no storage, so the two cases fail at different points
            // and must look the same to the caller.
            EXPECT_EQ(host.allocations[0].admitted, negative);
            // The entries would have nowhere to go, so the wrapper has to stop after the count.
            EXPECT_EQ(d.seen, (std::vector<Seen>{{count_op(w), 1, 0}}));
            EXPECT_TRUE(host.printed.empty());
            release(r, {array});
        }
    }
}

TEST_P(Reflection, MissingInnerArrayDeletesTheValueArray) {
    struct Case {
        std::string wrapper;
        zeb_u32 inner_class;
    };
    const Case cases[] = {{"zebMethodGetParameterTypes", ZEB_CLASS_INT_ARRAY},
                          {"zebMethodGetParameterObjectTypes", ZEB_CLASS_STRING_ARRAY}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wrapper);
        host.clear_records();
        host.refuse_creation(4);  // the value array, two inner arrays, then none for the third method
        // Five methods put the failure in the middle: inner arrays 0 and 1 exist, number 2 fails,
        // and 3 and 4 must not be tried.
        Described d(host, five_methods());
        ZEB_Value r = call(c.wrapper, &d);
        host.refuse_creation(0);

        // The half-built value array must not reach the caller, so the result ends up as if the
        // first object had never been made.
        expect_none(r, ZEB_TYPE_OBJECT);
        EXPECT_EQ(host.printed,
                  std::vector<std::string>{"[---] zeb_object_" + c.wrapper + ": cannot allocate inner array 2/5.\n"});
        // Only the value array is handed back; its two elements release the inner arrays.
        ASSERT_EQ(host.deleted.size(), 3u);
        // The order shows who releases what: the value array is deleted first and its elements
        // then let go of the two inner arrays. Deleting those separately as well would release
        // them twice.
        EXPECT_EQ(host.deleted_classes, (std::vector<zeb_u32>{ZEB_CLASS_VALUE_ARRAY, c.inner_class, c.inner_class}));
        // The refused fourth creation is not counted, so this is the value array and two inner
        // arrays.
        EXPECT_EQ(host.created, 3u);
        ASSERT_EQ(host.allocations.size(), 3u);
        EXPECT_EQ(host.allocations[0].array, host.deleted[0]);
        EXPECT_EQ(host.allocations[0].count, 5u);
        // Both finished inner arrays had been allocated, in method order, before the third
        // creation failed.
        EXPECT_EQ(host.allocations[1].array, host.deleted[1]);
        EXPECT_EQ(host.allocations[2].array, host.deleted[2]);
        // The counts and the lists are asked once, ahead of the loop that makes the inner arrays,
        // so the failure changes nothing in the calls.
        EXPECT_EQ(d.seen, (std::vector<Seen>{
                              {ZEB_POSITION_zebMethodGetNum, 1, 0},
                              {ZEB_POSITION_zebMethodGetNumParameters, 1, 1},
                              {c.inner_class == ZEB_CLASS_INT_ARRAY ? ZEB_POSITION_zebMethodGetParameterTypes
                                                                    : ZEB_POSITION_zebMethodGetParameterObjectTypes,
                               1, 1}}));
    }
}

// Unlike a missing inner array, an inner array without storage does not undo the result: the value
// array is returned whole and nothing is printed.
TEST_P(Reflection, RefusedInnerAllocationLeavesThatArrayEmpty) {
    host.refuse_allocation(2);  // the value array's allocation passes, the first inner one does not
    Described d(host, Tables{});
    ZEB_Value r = call("zebMethodGetParameterTypes", &d);
    auto *outer = owned<ZEB_HostValueArray>(r, ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY);
    ASSERT_NE(outer, nullptr);
    expect_in_use(outer, 3);
    std::vector<ZEB_Object *> inner;
    for (int i = 0; i < 3; ++i) inner.push_back(owned<ZEB_Object>(outer->elements[i], ZEB_TYPE_OBJECT, 19));
    // owned() only records a failure and returns null, so the casts below have to be guarded here.
    ASSERT_EQ(std::count(inner.begin(), inner.end(), nullptr), 0);
    // Three outcomes side by side: method 0 is empty because its request was refused, method 1
    // because it has no parameters, and method 2 is still filled with its single type 3.
    expect_empty(static_cast<ZEB_HostIntArray *>(inner[0]));
    expect_empty(static_cast<ZEB_HostIntArray *>(inner[1]));
    EXPECT_EQ(words_of(static_cast<ZEB_HostIntArray *>(inner[2])), std::vector<zeb_u32>{3});
    EXPECT_TRUE(host.printed.empty());
    // The empty inner arrays are owned like the filled one, so all four objects have to go back.
    release(r, {outer, inner[0], inner[1], inner[2]});
}

// A string array whose new elements own characters, as a host may hand them out.
class PrefilledStrings : public RecordingHost::RecordedArray<StringArray> {
public:
    using RecordedArray::RecordedArray;
    std::vector<char *> held;  // the characters the elements owned before the wrapper ran
    zeb_s32 zebArrayAlloc(zeb_u32 n, zeb_u32 a, zeb_u32 b, zeb_u32 c) override {
        // The base class makes the elements, and only then can they be given characters. A refused
        // request leaves the loop with nothing to do.
        const zeb_s32 granted = RecordedArray::zebArrayAlloc(n, a, b, c);
        for (zeb_u32 i = 0; i < allocated; ++i) {
            elements[i].copy("characters of its own");
            // Noted after the copy, when the element points to its own characters; the wrapper
            // replaces that pointer later, and the test needs the old one.
            held.push_back(elements[i].chars);
        }
        return granted;
    }
};

TEST_P(Reflection, StringElementReleasesOwnCharactersBeforeBorrowing) {
    // Collects each string array that the host makes, because the nested wrapper makes one per
    // method and not just one.
    std::vector<PrefilledStrings *> arrays;
    // The maker refers to the local list, so it may run only while this test's body is active.
    host.add_class(ZEB_CLASS_STRING_ARRAY, [this, &arrays] {
        arrays.push_back(new PrefilledStrings(host));
        return static_cast<ZEB_Object *>(arrays.back());
    });
    Described d(host, Tables{});
    // One wrapper that fills a flat array and one that fills inner arrays, so both ways of storing
    // strings are covered.
    for (const std::string name : {"zebMemberGetNames", "zebMethodGetParameterObjectTypes"}) {
        SCOPED_TRACE(name);
        arrays.clear();
        ZEB_Value r = call(name, &d);
        // Without an array the loop below would check nothing and pass.
        ASSERT_FALSE(arrays.empty());
        for (PrefilledStrings *a : arrays) {
            // Holds only if each array was allocated at most once: a second allocation would add
            // its characters to the list again. The method without parameters gives 0 on both
            // sides.
            ASSERT_EQ(a->held.size(), a->allocated);
            for (zeb_u32 i = 0; i < a->allocated; ++i) {
                EXPECT_NE(a->elements[i].chars, a->held[i]);
                EXPECT_EQ(a->elements[i].buffer_flags, 0u);
#if defined(__SANITIZE_ADDRESS__)
                // A changed pointer alone would also be seen if the old characters had leaked.
                // AddressSanitizer marks freed memory as poisoned, so only this check shows that
                // they were released.
                EXPECT_TRUE(__asan_address_is_poisoned(a->held[i])) << "the element's own characters were not freed";
#endif
            }
        }
        auto *first = arrays.front();
        // Ties the new pointer to the table for the flat wrapper; for the other one the exact
        // texts are compared in the test of nested arrays.
        if (name == "zebMemberGetNames") {
            expect_borrows(first->elements[0], kMemberNamesTable[0]);
        }
        // Deletes the arrays and leaves the pointers in the list dangling, so the checks have to
        // come before it, and the next round clears the list before its call.
        r.release();
    }
}

}  // namespace
