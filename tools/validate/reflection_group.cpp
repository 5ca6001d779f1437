// The reflection and host-refusals groups. Reflection: the wrappers that describe an object's class as host strings
// and host arrays, run in the plug-in on an object with fixed name tables that notes
// each reflection call with what the host had made and allocated by then. Each
// result is checked in full: owned, of its class, in use as far as allocated, every
// element, the order of the calls, and what goes back to the host when it is released.
// Host refusals: the same wrappers, and those that read boxed numbers from a stream,
// with a host that refuses the n-th object or array the plug-in asks for, for every n
// the call reaches: nothing crashes, every object made goes back exactly once, and
// the result holds what the rules say.
#include <bit>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "described.h"
#include "groups.h"
#include "contract/interface.h"

namespace vornix::validate {
namespace {

using namespace described;

constexpr zeb_u32 kNoKey = 0xFFFFFFFFu;

std::string seen_text(const std::vector<Seen> &seen) {
    std::string text;
    for (const Seen &s : seen)
        text += "{position " + std::to_string(s.op) + ", host objects made " + std::to_string(s.created) +
                ", allocations " + std::to_string(s.allocations) + "} ";
    return text.empty() ? "no call" : text;
}

using ResultWrapper = void (*)(ZEB_Object *, ZEB_Value *);

// A string that borrows the text: the very characters, nothing owned, no key.
bool borrows(const ZEB_String &s, const char *text) {
    return s.chars == text && s.length == (text != nullptr ? std::strlen(text) + 1 : 1u) && s.buffer_size == 0 &&
           s.key == kNoKey && s.buffer_flags == 0;
}

std::string string_text(const ZEB_String &s) {
    return "chars " + std::string(s.chars != nullptr ? "\"" + std::string(s.chars) + "\"" : "null") + ", length " +
           std::to_string(s.length) + ", buffer_size " + std::to_string(s.buffer_size) + ", key " +
           std::to_string(s.key) + ", flags " + std::to_string(s.buffer_flags);
}

// The object a result owns when it owns one of that class, else null.
ZEB_Object *owned(const ZEB_Value &r, zeb_u32 type, zeb_u32 class_id) {
    ZEB_Object *o = r.value.object_val;
    if (r.type != type || r.owner_flag != 1 || o == nullptr) return nullptr;
    return o->class_id == class_id && o->validation_tag == ZEB_TAG_ALIVE ? o : nullptr;
}

std::string value_text(const ZEB_Value &r) {
    return "type " + std::to_string(r.type) + ", owner_flag " + std::to_string(r.owner_flag) + ", object " +
           (r.value.object_val != nullptr ? "class " + std::to_string(r.value.object_val->class_id) : "null");
}

// A flat array wrapper and what its array must hold.
struct FlatCase {
    const char *wrapper;
    zeb_u32 class_id;
    int count_op, entries_op;
    std::vector<zeb_u32> words;       // integer arrays
    std::vector<const char *> names;  // string arrays: the table's own texts
};

const std::vector<FlatCase> &flat_cases() {
    static const std::vector<FlatCase> cases = {
        {"zebConstantGetNames",
         ZEB_CLASS_STRING_ARRAY,
         kConstantNum,
         kConstantNames,
         {},
         {kConstantNamesTable, kConstantNamesTable + 4}},
        {"zebConstantGetTypes", ZEB_CLASS_INT_ARRAY, kConstantNum, kConstantTypes, {1, 2, 4, 1}, {}},
        {"zebMemberGetNames",
         ZEB_CLASS_STRING_ARRAY,
         kMemberNum,
         kMemberNames,
         {},
         {kMemberNamesTable, kMemberNamesTable + 3}},
        {"zebMemberGetObjectTypes",
         ZEB_CLASS_STRING_ARRAY,
         kMemberNum,
         kMemberObjectTypes,
         {},
         {kMemberObjectTypesTable, kMemberObjectTypesTable + 3}},
        {"zebMemberGetTypes", ZEB_CLASS_INT_ARRAY, kMemberNum, kMemberTypes, {1, 2, 3}, {}},
        {"zebMemberGetOffsets", ZEB_CLASS_INT_ARRAY, kMemberNum, kMemberOffsets, {24, 0x0FFFFFF8, 16}, {}},
        {"zebMethodGetNames",
         ZEB_CLASS_STRING_ARRAY,
         kMethodNum,
         kMethodNames,
         {},
         {kMethodNamesTable, kMethodNamesTable + 3}},
        {"zebMethodGetNumParameters", ZEB_CLASS_INT_ARRAY, kMethodNum, kMethodNumParameters, {2, 0, 1}, {}},
        {"zebMethodGetReturnTypes", ZEB_CLASS_INT_ARRAY, kMethodNum, kMethodReturnTypes, {3, 0, 1}, {}},
        {"zebMethodGetReturnObjectTypes",
         ZEB_CLASS_STRING_ARRAY,
         kMethodNum,
         kMethodReturnObjectTypes,
         {},
         {kReturnClasses, kReturnClasses + 3}},
        {"zebMethodGetAdr", ZEB_CLASS_INT_ARRAY, kMethodNum, kMethodAdr, {16, 0x12345678, 0x80000000u}, {}},
    };
    return cases;
}

// The allocated and used counts and the element pointer of a host array of any class.
struct ArrayView {
    zeb_u32 allocated, used;
    const void *elements;
};
ArrayView view(ZEB_Object *o) {
    switch (o->class_id) {
    case ZEB_CLASS_INT_ARRAY: {
        auto *a = static_cast<ZEB_HostIntArray *>(o);
        return {a->allocated, a->used, a->elements};
    }
    case ZEB_CLASS_STRING_ARRAY: {
        auto *a = static_cast<ZEB_HostStringArray *>(o);
        return {a->allocated, a->used, a->elements};
    }
    default: {
        auto *a = static_cast<ZEB_HostValueArray *>(o);
        return {a->allocated, a->used, a->elements};
    }
    }
}

void expect_in_use(Checks &checks, const std::string &what, ZEB_Object *array, zeb_u32 n) {
    const ArrayView v = view(array);
    checks.expect(v.allocated == n && v.elements != nullptr, what + ": the array is allocated for " + std::to_string(n),
                  [&] { return "allocated " + std::to_string(v.allocated); });
    checks.expect(v.used == v.allocated, what + ": the used count is set to the allocated count",
                  [&] { return "allocated " + std::to_string(v.allocated) + ", used " + std::to_string(v.used); });
}

}  // namespace

void check_reflection(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Session &s = *session;
    auto wrapper = [&](const std::string &name) {
        return reinterpret_cast<ResultWrapper>(s.plugin.symbol(("zeb_object_" + name).c_str()));
    };
    if (wrapper("zebClassName") == nullptr && wrapper("zebConstantGetNames") == nullptr) {
        checks.absent("no reflection wrapper is exported (zeb_object_zebClassName, ...)");
        return;
    }
    auto &host = s.host;

    // Releases a result as its holder would; exactly `expected` must go back to the host.
    auto release = [&](const std::string &what, ZEB_Value &r, const std::vector<ZEB_Object *> &expected) {
        host.deleted.clear();
        r.release();
        checks.expect(host.deleted == expected, what + ": releasing the result hands back what it owns", [&] {
            return std::to_string(host.deleted.size()) + " objects handed back, expected " +
                   std::to_string(expected.size());
        });
    };

    using Single = std::tuple<const char *, int, const char *>;
    for (const auto &[name, op, text] :
         {Single{"zebClassName", kClassName, kClassNameText}, Single{"zebMetaClassName", kMetaClassName, kMetaName}}) {
        auto f = wrapper(name);
        if (f == nullptr) continue;
        const std::string what = std::string("zeb_object_") + name;
        checks.step(what);
        host.clearRecords();
        Described d(host, Tables{});
        ZEB_Value r;
        r.initVoid();
        f(&d, &r);
        checks.expect(d.seen == std::vector<Seen>{{op, 1, 0}}, what + " asks the object once, after the string exists",
                      [&] { return seen_text(d.seen); });
        auto *string = static_cast<ZEB_String *>(owned(r, ZEB_TYPE_STRING, ZEB_CLASS_STRING));
        if (!checks.expect(string != nullptr, what + " hands back an owned host string", [&] { return value_text(r); }))
            continue;
        checks.expect(borrows(*string, text), what + ": the string borrows the object's text",
                      [&] { return string_text(*string); });
        release(what, r, {string});
    }

    for (const FlatCase &c : flat_cases()) {
        auto f = wrapper(c.wrapper);
        if (f == nullptr) continue;
        const std::string what = std::string("zeb_object_") + c.wrapper;
        checks.step(what);
        host.clearRecords();
        Described d(host, Tables{});
        ZEB_Value r;
        r.initVoid();
        f(&d, &r);
        const std::vector<Seen> order{{c.count_op, 1, 0}, {c.entries_op, 1, 1}};
        checks.expect(d.seen == order, what + " asks the count once the array exists, the entries once it is allocated",
                      [&] { return seen_text(d.seen); });
        ZEB_Object *array = owned(r, ZEB_TYPE_OBJECT, c.class_id);
        if (!checks.expect(array != nullptr, what + " hands back an owned array of class " + std::to_string(c.class_id),
                           [&] { return value_text(r); }))
            continue;
        const zeb_u32 n = static_cast<zeb_u32>(c.words.size() + c.names.size());
        checks.expect(host.allocations.size() == 1 && host.allocations[0].count == n &&
                          (host.allocations[0].a | host.allocations[0].b | host.allocations[0].c) == 0,
                      what + " allocates (" + std::to_string(n) + ", 0, 0, 0) once");
        expect_in_use(checks, what, array, n);
        const ArrayView v = view(array);
        if (v.elements != nullptr && v.allocated == n) {
            if (c.class_id == ZEB_CLASS_INT_ARRAY) {
                const auto *words = static_cast<const zeb_u32 *>(v.elements);
                checks.expect(std::vector<zeb_u32>(words, words + n) == c.words, what + ": every word");
            } else {
                const auto *strings = static_cast<const ZEB_String *>(v.elements);
                for (zeb_u32 i = 0; i < n; ++i)
                    checks.expect(borrows(strings[i], c.names[i]),
                                  what + ": element " + std::to_string(i) + " borrows its name",
                                  [&] { return string_text(strings[i]); });
            }
        }
        checks.expect(host.printed.empty(), what + " prints nothing");
        release(what, r, {array});
    }

    if (auto f = wrapper("zebConstantGetValues")) {
        const std::string what = "zeb_object_zebConstantGetValues";
        checks.step(what);
        host.clearRecords();
        Described d(host, Tables{});
        ZEB_Value r;
        r.initVoid();
        f(&d, &r);
        checks.expect(
            d.seen == std::vector<Seen>{{kConstantNum, 1, 0}, {kConstantTypes, 1, 1}, {kConstantValues, 1, 1}},
            what + " asks the count, then the types and the values", [&] { return seen_text(d.seen); });
        ZEB_Object *array = owned(r, ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY);
        if (checks.expect(array != nullptr, what + " hands back an owned value array", [&] { return value_text(r); })) {
            expect_in_use(checks, what, array, 4);
            const ArrayView v = view(array);
            if (v.allocated == 4 && v.elements != nullptr) {
                const auto *e = static_cast<const ZEB_Value *>(v.elements);
                checks.expect(e[0].type == ZEB_TYPE_INT && e[0].value.int_val == 7 && e[0].owner_flag == 0,
                              what + ": constant 0 is the integer 7", [&] { return value_text(e[0]); });
                checks.expect(e[1].type == ZEB_TYPE_FLOAT && e[1].value.float_val == 1.5f && e[1].owner_flag == 0,
                              what + ": constant 1 is the float 1.5", [&] { return value_text(e[1]); });
                checks.expect(e[2].type == ZEB_TYPE_OBJECT && e[2].value.any == nullptr && e[2].owner_flag == 0,
                              what + ": constant 2, of type 4, is a null object", [&] { return value_text(e[2]); });
                checks.expect(e[3].type == ZEB_TYPE_INT && e[3].value.int_val == -3, what + ": constant 3 is -3");
            }
            checks.expect(host.printed == std::vector<std::string>{"[---] zeb_object_zebConstantGetValues(): constant "
                                                                   "2 has ZEB_TYPE_OBJECT(4) (not supported).\n"},
                          what + " prints the unsupported-constant message once", [&] {
                              return std::to_string(host.printed.size()) +
                                     " texts: " + (host.printed.empty() ? "" : host.printed.front());
                          });
            release(what, r, {array});
        }
    }

    using Nested = std::tuple<const char *, int, zeb_u32>;
    for (const auto &[name, list_op, inner_class] :
         {Nested{"zebMethodGetParameterTypes", kMethodParameterTypes, ZEB_CLASS_INT_ARRAY},
          Nested{"zebMethodGetParameterObjectTypes", kMethodParameterObjectTypes, ZEB_CLASS_STRING_ARRAY}}) {
        auto f = wrapper(name);
        if (f == nullptr) continue;
        const std::string what = std::string("zeb_object_") + name;
        checks.step(what);
        host.clearRecords();
        Described d(host, Tables{});
        ZEB_Value r;
        r.initVoid();
        f(&d, &r);
        checks.expect(d.seen == std::vector<Seen>{{kMethodNum, 1, 0}, {kMethodNumParameters, 1, 1}, {list_op, 1, 1}},
                      what + " asks the counts and lists once the value array is allocated",
                      [&] { return seen_text(d.seen); });
        ZEB_Object *outer = owned(r, ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY);
        if (!checks.expect(outer != nullptr, what + " hands back an owned value array", [&] { return value_text(r); }))
            continue;
        expect_in_use(checks, what, outer, 3);
        const ArrayView v = view(outer);
        if (v.allocated != 3 || v.elements == nullptr) continue;
        const auto *e = static_cast<const ZEB_Value *>(v.elements);
        std::vector<ZEB_Object *> inner;
        for (int i = 0; i < 3; ++i) {
            inner.push_back(owned(e[i], ZEB_TYPE_OBJECT, inner_class));
            checks.expect(inner.back() != nullptr, what + ": method " + std::to_string(i) + " has an owned inner array",
                          [&] { return value_text(e[i]); });
        }
        if (inner[0] == nullptr || inner[1] == nullptr || inner[2] == nullptr) continue;
        expect_in_use(checks, what + ", method 0", inner[0], 2);
        expect_in_use(checks, what + ", method 2", inner[2], 1);
        const ArrayView none = view(inner[1]);
        checks.expect(none.allocated == 0 && none.used == 0 && none.elements == nullptr,
                      what + ": a method without parameters has an inner array never allocated");
        if (inner_class == ZEB_CLASS_INT_ARRAY) {
            const auto *w0 = static_cast<const ZEB_HostIntArray *>(inner[0])->elements;
            const auto *w2 = static_cast<const ZEB_HostIntArray *>(inner[2])->elements;
            checks.expect(w0 != nullptr && w2 != nullptr && w0[0] == 1 && w0[1] == 2 && w2[0] == 3,
                          what + ": the parameter type codes");
        } else {
            const auto *s0 = static_cast<const ZEB_HostStringArray *>(inner[0])->elements;
            const auto *s2 = static_cast<const ZEB_HostStringArray *>(inner[2])->elements;
            checks.expect(s0 != nullptr && s2 != nullptr && borrows(s0[0], kResizeClasses[0]) &&
                              borrows(s0[1], kResizeClasses[1]) && borrows(s2[0], kAttachClasses[0]),
                          what + ": the parameter class names are borrowed");
        }
        release(what, r, {outer, inner[0], inner[1], inner[2]});  // the host lets go of what the elements own
    }

    // On an object of the plug-in's own constructor every count is 0: empty owned arrays.
    if (auto construct = s.symbol<void(void *)>("_ZN10ZEB_ObjectC1Ev")) {
        alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
        construct(place);
        auto *plain = reinterpret_cast<ZEB_Object *>(place);
        for (const FlatCase &c : flat_cases()) {
            auto f = wrapper(c.wrapper);
            if (f == nullptr) continue;
            const std::string what = std::string("zeb_object_") + c.wrapper + " on a plain object";
            checks.step(what);
            host.clearRecords();
            ZEB_Value r;
            r.initVoid();
            f(plain, &r);
            ZEB_Object *array = owned(r, ZEB_TYPE_OBJECT, c.class_id);
            if (!checks.expect(array != nullptr, what + " hands back an owned array", [&] { return value_text(r); }))
                continue;
            const ArrayView v = view(array);
            checks.expect(v.allocated == 0 && v.used == 0 && host.allocations.empty(),
                          what + ": the array is empty and never allocated");
            release(what, r, {array});
        }
        if (auto f = wrapper("zebClassName")) {
            checks.step("zeb_object_zebClassName on a plain object");
            ZEB_Value r;
            r.initVoid();
            f(plain, &r);
            auto *string = static_cast<ZEB_String *>(owned(r, ZEB_TYPE_STRING, ZEB_CLASS_STRING));
            checks.expect(string != nullptr && string->chars != nullptr && std::strcmp(string->chars, "null") == 0 &&
                              string->length == 5 && string->buffer_size == 0 && string->key == kNoKey,
                          "zeb_object_zebClassName on a plain object borrows \"null\"",
                          [&] { return string != nullptr ? string_text(*string) : value_text(r); });
            r.release();
        }
        plain->~ZEB_Object();
    }
}

namespace {

// A wrapper that asks the host for objects, and the type of its result.
struct Asking {
    const char *wrapper;
    zeb_u32 result_type;
    bool index;  // takes an s32 index before the result
};
const Asking kAsking[] = {
    {"zebClassName", ZEB_TYPE_STRING, false},
    {"zebMetaClassName", ZEB_TYPE_STRING, false},
    {"zebMetaClassMemberGetName", ZEB_TYPE_STRING, true},
    {"zebConstantGetNames", ZEB_TYPE_OBJECT, false},
    {"zebConstantGetTypes", ZEB_TYPE_OBJECT, false},
    {"zebConstantGetValues", ZEB_TYPE_OBJECT, false},
    {"zebMemberGetNames", ZEB_TYPE_OBJECT, false},
    {"zebMemberGetObjectTypes", ZEB_TYPE_OBJECT, false},
    {"zebMemberGetTypes", ZEB_TYPE_OBJECT, false},
    {"zebMemberGetOffsets", ZEB_TYPE_OBJECT, false},
    {"zebMethodGetNames", ZEB_TYPE_OBJECT, false},
    {"zebMethodGetNumParameters", ZEB_TYPE_OBJECT, false},
    {"zebMethodGetReturnTypes", ZEB_TYPE_OBJECT, false},
    {"zebMethodGetReturnObjectTypes", ZEB_TYPE_OBJECT, false},
    {"zebMethodGetAdr", ZEB_TYPE_OBJECT, false},
    {"zebMethodGetParameterTypes", ZEB_TYPE_OBJECT, false},
    {"zebMethodGetParameterObjectTypes", ZEB_TYPE_OBJECT, false},
    {"zebStreamReadF64", ZEB_TYPE_OBJECT, false},
    {"zebStreamReadI64", ZEB_TYPE_OBJECT, false},
};

// What one call did with the host: objects made, arrays allocated.
struct Asked {
    zeb_u64 created;
    std::size_t allocations;
};

}  // namespace

void check_host_refusals(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Session &s = *session;
    auto &host = s.host;
    bool any = false;
    for (const Asking &a : kAsking) {
        void *entry = s.plugin.symbol((std::string("zeb_object_") + a.wrapper).c_str());
        if (entry == nullptr) continue;
        any = true;
        const std::string name = std::string("zeb_object_") + a.wrapper;
        // Runs the wrapper once on a described object; the result is released after.
        auto run = [&](const std::string &what, zeb_u64 refuse_object, zeb_u64 refuse_array) -> Asked {
            checks.step(what);
            host.clearRecords();
            host.resetAccount();
            host.refuseCreation(refuse_object);
            host.refuseAllocation(refuse_array);
            Described d(host, Tables{});
            ZEB_Value r;
            r.initVoid();
            if (a.index)
                reinterpret_cast<void (*)(ZEB_Object *, zeb_s32, ZEB_Value *)>(entry)(&d, 0, &r);
            else
                reinterpret_cast<ResultWrapper>(entry)(&d, &r);
            host.refuseCreation(0);
            host.refuseAllocation(0);
            const Asked asked{host.created, host.allocations.size()};
            checks.expect(r.type == a.result_type, what + ": the result has type " + std::to_string(a.result_type),
                          [&] { return value_text(r); });
            const bool holds = r.value.object_val != nullptr;
            checks.expect(holds == (r.owner_flag == 1), what + ": the result owns its object exactly when it has one",
                          [&] { return value_text(r); });
            if (refuse_object == 1)
                checks.expect(!holds || r.owner_flag == 0,
                              what + ": when the first object is refused none is handed back",
                              [&] { return value_text(r); });
            if (refuse_object == 1 && std::string(a.wrapper).rfind("zebStream", 0) != 0)
                checks.expect(d.seen.empty(), what + ": when the host makes no result the object is not asked",
                              [&] { return seen_text(d.seen); });
            if (holds && r.owner_flag == 1) r.release();
            checks.expect(host.outstanding() == 0, what + ": every object the host made goes back",
                          [&] { return std::to_string(host.outstanding()) + " not handed back"; });
            checks.expect(host.badReleases() == 0, what + ": nothing goes back twice or unmade",
                          [&] { return std::to_string(host.badReleases()) + " bad releases"; });
            return asked;
        };
        const Asked full = run(name + " with a host that refuses nothing", 0, 0);
        for (zeb_u64 n = 1; n <= full.created; ++n)
            run(name + " with a host that makes no object the " + std::to_string(n) + ". time", n, 0);
        for (zeb_u64 n = 1; n <= full.allocations; ++n)
            run(name + " with a host that allocates no array the " + std::to_string(n) + ". time", 0, n);
    }

    // A missing inner array, in the middle: one message, the value array handed back.
    for (const char *name : {"zebMethodGetParameterTypes", "zebMethodGetParameterObjectTypes"}) {
        auto f = reinterpret_cast<ResultWrapper>(s.plugin.symbol((std::string("zeb_object_") + name).c_str()));
        if (f == nullptr) continue;
        const std::string what = std::string("zeb_object_") + name + " without the second inner array";
        checks.step(what);
        host.clearRecords();
        host.resetAccount();
        host.refuseCreation(3);  // the value array, the first inner array, then none
        Described d(host, Tables{});
        ZEB_Value r;
        r.initVoid();
        f(&d, &r);
        host.refuseCreation(0);
        const std::string message = std::string("[---] zeb_object_") + name + ": cannot allocate inner array 1/3.\n";
        checks.expect(host.printed == std::vector<std::string>{message}, what + " prints the inner-array message once",
                      [&] {
                          return std::to_string(host.printed.size()) + " texts" +
                                 (host.printed.empty() ? "" : ": " + host.printed.front());
                      });
        checks.expect(r.type == ZEB_TYPE_OBJECT && r.value.object_val == nullptr && r.owner_flag == 0,
                      what + ": the result holds nothing", [&] { return value_text(r); });
        checks.expect(host.deleted.size() >= 1 && host.deleted.front() != nullptr &&
                          host.deleted_classes.front() == ZEB_CLASS_VALUE_ARRAY,
                      what + ": the value array goes back to the host");
        checks.expect(host.outstanding() == 0 && host.badReleases() == 0,
                      what + ": every object made goes back exactly once");
    }
    if (!any) checks.absent("no wrapper that asks the host for objects is exported");
}

}  // namespace vornix::validate
