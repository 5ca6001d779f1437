// The hostile group: null, destroyed, class id 300 and incompatible objects handed to
// every exported entry that tests an argument, each of the kinds its rule tests. A
// refused call gives its refusal (nothing written, 0 or -1), runs no operation of the
// object it works on and uses nothing of the hostile argument. The same entries given
// a sound object of the same make must use it, or the refusals prove nothing.
//
// The compatibility map is made one-sided here, so that an entry that reads it with
// its indices swapped is caught: an argument of kOneWayClass is usable as every class
// the entries want, but no wanted class is usable as it; every wanted class is usable
// as kReversedClass, but an argument of that class is usable as none of them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/call_cells.h"
#include "export_names.h"
#include "groups.h"
#include "hostile_objects.h"
#include "observed.h"
#include "host/arrays.h"
#include "contract/interface.h"
#include "contract/wrappers.h"

namespace vornix::tools::validate {
namespace {

using namespace hostile;

// Finds the plug-in's exported plain forms in the child.
struct Exports {
    const Session *session;
    template <typename F>
    F get(const char *name) const {
        return reinterpret_cast<F>(session->plugin.symbol(name));
    }
};

const std::vector<Kind> kUsable{Kind::Null, Kind::HighClass, Kind::Incompatible};
const std::vector<Kind> kLive{Kind::Null, Kind::Destroyed};

constexpr zeb_u32 kOneWayClass = 220;
constexpr zeb_u32 kReversedClass = 221;

// An argument handed to an entry: a hostile kind, or a sound object of a one-sided
// class (class_id not 0), which the entry must use (kOneWayClass) or refuse.
struct Argument {
    Kind kind;
    zeb_u32 class_id = 0;
    bool used() const { return class_id == 0 ? kind == Kind::Sound : class_id == kOneWayClass; }
    std::string name() const {
        if (class_id == kOneWayClass) return "one-way (class 220: usable as the wanted class, not the reverse)";
        if (class_id == kReversedClass)
            return "reversed (class 221: the wanted class is usable as it, not the reverse)";
        return kind_name(kind);
    }
};

// The kinds of a rule, with the one-sided classes where the rule reads the map, then
// the sound control.
std::vector<Argument> arguments_for(const std::vector<Kind> &kinds) {
    std::vector<Argument> arguments;
    for (Kind kind : kinds) arguments.push_back({kind});
    if (std::find(kinds.begin(), kinds.end(), Kind::Incompatible) != kinds.end()) {
        arguments.push_back({Kind::Sound, kReversedClass});
        arguments.push_back({Kind::Sound, kOneWayClass});
    }
    arguments.push_back({Kind::Sound});
    return arguments;
}

// A hostile argument as an Argument makes it.
struct Made {
    Hostile hostile;
    Made(const Argument &a, zeb_u32 wanted) : hostile(a.kind, wanted) {
        if (a.class_id != 0) hostile.get()->class_id = a.class_id;
    }
};

// A wrapper row: its name in the report, the exported name it calls (a missing one
// leaves the row out), the class its argument must be usable as, the kinds its rule
// refuses, the call (on self `s` with the argument `h`) and the refusal's result.
struct WrapperRow {
    const char *entry;
    const char *symbol;
    zeb_u32 wanted;
    std::vector<Kind> kinds;
    zeb_s32 (*call)(const Exports &, ZEB_Object *self, ZEB_Object *hostile);
    zeb_s32 refused;
};

#define VORNIX_EXPORTED(name) x.get<decltype(&zeb_object_##name)>("zeb_object_" #name)
#define VORNIX_ROW(label, name, wanted, kinds, refused, ...)                                        \
    WrapperRow {                                                                                    \
        "zeb_object_" label, "zeb_object_" #name, wanted, kinds,                                    \
            [](const Exports &x, ZEB_Object *s, ZEB_Object *h) -> zeb_s32 { __VA_ARGS__; }, refused \
    }

const std::vector<WrapperRow> &wrapper_rows() {
    static const std::vector<WrapperRow> rows = {
        // Arguments tested as usable as a class (the tag is not looked at).
        VORNIX_ROW("zebScanI32", zebScanI32, ZEB_CLASS_INTEGER, kUsable, 0, return VORNIX_EXPORTED(zebScanI32)(s, h)),
        VORNIX_ROW("zebScanF32", zebScanF32, ZEB_CLASS_FLOAT, kUsable, 0, return VORNIX_EXPORTED(zebScanF32)(s, h)),
        VORNIX_ROW("zebToString", zebToString, ZEB_CLASS_STRING, kUsable, 0, return VORNIX_EXPORTED(zebToString)(s, h)),
        VORNIX_ROW("zebToParsableString", zebToParsableString, ZEB_CLASS_STRING, kUsable, 0,
                   return VORNIX_EXPORTED(zebToParsableString)(s, h)),
        VORNIX_ROW("zebStreamOpenLocal", zebStreamOpenLocal, ZEB_CLASS_STRING, kUsable, 0,
                   return VORNIX_EXPORTED(zebStreamOpenLocal)(s, h, 1)),
        VORNIX_ROW("zebStreamOpenLogic", zebStreamOpenLogic, ZEB_CLASS_STRING, kUsable, 0,
                   return VORNIX_EXPORTED(zebStreamOpenLogic)(s, h)),
        VORNIX_ROW("zebStreamReadString", zebStreamReadString, ZEB_CLASS_STRING, kUsable, 0,
                   return VORNIX_EXPORTED(zebStreamReadString)(s, h, 9)),
        VORNIX_ROW("zebStreamReadLine", zebStreamReadLine, ZEB_CLASS_STRING, kUsable, 0,
                   return VORNIX_EXPORTED(zebStreamReadLine)(s, h, 9)),
        VORNIX_ROW("zebStreamWriteString", zebStreamWriteString, ZEB_CLASS_STRING, kUsable, 0,
                   return VORNIX_EXPORTED(zebStreamWriteString)(s, h, 1, 2)),
        VORNIX_ROW("zebMetaClassMemberGetAccessKeyByName", zebMetaClassMemberGetAccessKeyByName, ZEB_CLASS_STRING,
                   kUsable, -1, return VORNIX_EXPORTED(zebMetaClassMemberGetAccessKeyByName)(s, h)),
        VORNIX_ROW("zebGetSignalStringList", zebGetSignalStringList, ZEB_CLASS_STRING, kUsable, 0,
                   VORNIX_EXPORTED(zebGetSignalStringList)(s, h);
                   return 0),
        VORNIX_ROW("zebHashGet", zebHashGet, ZEB_CLASS_STRING, kUsable, 0, ZEB_Value v; v.initInt(3);
                   VORNIX_EXPORTED(zebHashGet)(s, h, &v); return v.value.int_val == 3 ? 0 : 1),
        VORNIX_ROW("zebHashGetDeref", zebHashGetDeref, ZEB_CLASS_STRING, kUsable, 0, ZEB_Value v; v.initInt(3);
                   VORNIX_EXPORTED(zebHashGetDeref)(s, h, &v); return v.value.int_val == 3 ? 0 : 1),
        VORNIX_ROW("zebHashSet (key)", zebHashSet, ZEB_CLASS_STRING, kUsable, 0, SoundArguments a;
                   VORNIX_EXPORTED(zebHashSet)(s, h, &a.value); return 0),
        VORNIX_ROW("zebHashSet (value object)", zebHashSet, ZEB_CLASS_VALUE_OBJECT, kUsable, 0, SoundArguments a;
                   VORNIX_EXPORTED(zebHashSet)(s, &a.key, h); return 0),
        VORNIX_ROW("zebArraySet", zebArraySet, ZEB_CLASS_VALUE_OBJECT, kUsable, 0,
                   VORNIX_EXPORTED(zebArraySet)(s, 3, h);
                   return 0),
        VORNIX_ROW("zebMetaClassMemberSet", zebMetaClassMemberSet, ZEB_CLASS_VALUE_OBJECT, kUsable, 0,
                   VORNIX_EXPORTED(zebMetaClassMemberSet)(s, 3, h);
                   return 0),
        VORNIX_ROW("zebStreamReadBuffer", zebStreamReadBuffer, ZEB_CLASS_BUFFER, kUsable, 0,
                   return VORNIX_EXPORTED(zebStreamReadBuffer)(s, h, 1, 2, 3)),
        VORNIX_ROW("zebStreamWriteBuffer", zebStreamWriteBuffer, ZEB_CLASS_BUFFER, kUsable, 0,
                   return VORNIX_EXPORTED(zebStreamWriteBuffer)(s, h, 1, 2)),
        VORNIX_ROW("zebStreamRead", zebStreamRead, ZEB_CLASS_BUFFER, kUsable, 0,
                   return VORNIX_EXPORTED(zebStreamRead)(s, h, 5)),
        VORNIX_ROW("zebStreamWrite", zebStreamWrite, ZEB_CLASS_BUFFER, kUsable, 0,
                   return VORNIX_EXPORTED(zebStreamWrite)(s, h, 5)),
        // Number objects tested as live (the class is not looked at).
        VORNIX_ROW("zebOperatorF64", zebOperatorF64, ZEB_CLASS_DOUBLE, kLive, 0,
                   VORNIX_EXPORTED(zebOperatorF64)(s, 1, h, nullptr);
                   return 0),
        VORNIX_ROW("zebOperatorI64", zebOperatorI64, ZEB_CLASS_LONG, kLive, 0,
                   VORNIX_EXPORTED(zebOperatorI64)(s, 1, h, nullptr);
                   return 0),
        VORNIX_ROW("zebValueOfF64", zebValueOfF64, ZEB_CLASS_DOUBLE, kLive, 0, VORNIX_EXPORTED(zebValueOfF64)(s, h);
                   return 0),
        VORNIX_ROW("zebValueOfI64", zebValueOfI64, ZEB_CLASS_LONG, kLive, 0, VORNIX_EXPORTED(zebValueOfI64)(s, h);
                   return 0),
        VORNIX_ROW("zebStreamWriteF64", zebStreamWriteF64, ZEB_CLASS_DOUBLE, kLive, 0,
                   VORNIX_EXPORTED(zebStreamWriteF64)(s, h);
                   return 0),
        VORNIX_ROW("zebStreamWriteI64", zebStreamWriteI64, ZEB_CLASS_LONG, kLive, 0,
                   VORNIX_EXPORTED(zebStreamWriteI64)(s, h);
                   return 0),
        // Scan targets tested as live: neither the scan nor the target runs.
        VORNIX_ROW("zebScanF64", zebScanF64, ZEB_CLASS_DOUBLE, kLive, 0, return VORNIX_EXPORTED(zebScanF64)(s, h)),
        VORNIX_ROW("zebScanI64", zebScanI64, ZEB_CLASS_LONG, kLive, 0, return VORNIX_EXPORTED(zebScanI64)(s, h)),
    };
    return rows;
}

#undef VORNIX_ROW

// The renderer entries: a hostile destination or points, and a sound other argument.
struct RendererRow {
    const char *entry;
    bool hostile_destination;
    std::vector<Kind> kinds;
};
const RendererRow kRendererRows[] = {
    {ZEB_FUNCTION_RENDER, true, {Kind::Null, Kind::Destroyed}},
    {ZEB_FUNCTION_RENDER, false, {Kind::Null, Kind::HighClass, Kind::Incompatible}},
    {ZEB_FUNCTION_RENDER_THREADED, true, {Kind::Null, Kind::Destroyed}},
    {ZEB_FUNCTION_RENDER_THREADED, false, {Kind::Null, Kind::HighClass, Kind::Incompatible}},
};

// The array operations a renderer runs on its arguments when every test passes, in
// the order of its tests; a refused call runs none of them, as every test that can
// refuse it comes before the first.
const std::vector<std::string> kDrawingCalls{
    "points.zebArrayGetNumElements", "destination.zebArrayGetElementByteSize", "destination.zebArrayGetPointer",
    "points.zebArrayGetPointer",     "destination.zebArrayGetWidth",           "destination.zebArrayGetHeight",
};

std::string joined(const std::vector<std::string> &calls) {
    if (calls.empty()) return "no call";
    std::string text;
    for (const std::string &c : calls) text += (text.empty() ? "" : ", ") + c;
    return text;
}

// Calls a renderer by its exported name: both functions take (destination, points, ...).
void call_renderer(const Session &s, const char *entry, ZEB_Object *destination, ZEB_Object *points) {
    if (std::strcmp(entry, ZEB_FUNCTION_RENDER) == 0) {
        reinterpret_cast<void (*)(ZEB_Object *, ZEB_Object *)>(s.plugin.symbol(entry))(destination, points);
    } else {
        auto f = reinterpret_cast<void (*)(ZEB_Object *, ZEB_Object *, zeb_u32, zeb_u32)>(s.plugin.symbol(entry));
        f(destination, points, 0, 4);
    }
}

// The defaults of the plug-in's own object that take an object: keyed access with a
// key that is null or no string reads index 0; the operator call with no operand
// decides equality by class id 0 alone; a class-name check of no stream gives 0 and
// asks the host for nothing.
constexpr int kArrayGetPosition = 151;
constexpr int kHashGetPosition = 177;
constexpr int kHashSetPosition = 176;
constexpr int kArraySetPosition = 150;
constexpr zeb_s32 kOperatorEquals = 8;
constexpr zeb_s32 kOperatorDeserialize = 6;
constexpr std::size_t kTableSlots = 202;  // position 200 is the last, in slot 201
constexpr std::size_t kTableHeader = 2;   // offset-to-top and type information before slot 0

constexpr const char *kObjectOperator = "Object__operator";
constexpr const char *kCanDeserializeClass = "_ZN10ZEB_Object22zebCanDeserializeClassEPS_";

std::vector<zeb_u32> keyed_indices;  // what the replaced zebArrayGet / zebArraySet received
void note_get(ZEB_Object *, void *, zeb_u32 index, ZEB_Value *) { keyed_indices.push_back(index); }
void note_set(ZEB_Object *, void *, zeb_u32 index, ZEB_Value *) { keyed_indices.push_back(index); }

std::string indices_text(const std::vector<zeb_u32> &indices) {
    std::string text = "indices";
    for (zeb_u32 i : indices) text += " " + std::to_string(i);
    return text;
}

std::string times(int n, const char *what) { return std::to_string(n) + " " + what; }

// What the sections share: the session and where checks go.
struct Hostility {
    const Context &context;
    Session &session;
    Checks &checks;
    bool has(const char *name) const { return exported(context, &session, name); }
};

std::string drawn(bool written) { return written ? "drawn" : "nothing written"; }

std::string renderer_case(const RendererRow &r, const Argument &a) {
    return std::string(r.entry) + " with a " + a.name() + (r.hostile_destination ? " destination" : " points object");
}

ValueRows renderer_rows(const RendererRow &r, const Argument &a) {
    const std::string what = renderer_case(r, a);
    const std::vector<std::string> &wanted = a.used() ? kDrawingCalls : std::vector<std::string>{};
    return {
        {what + (a.used() ? " draws (the control of the refusals)" : " is refused: nothing written"), drawn(a.used())},
        {what + (a.used() ? " queries its arguments in the order of its tests"
                          : " is refused before it queries an argument"),
         joined(wanted)}};
}

void check_renderer_rows(const Hostility &h) {
    for (const RendererRow &r : kRendererRows) {
        if (!h.has(r.entry)) continue;
        for (const Argument &a : arguments_for(r.kinds)) {
            h.checks.step(renderer_case(r, a));
            const ValueRows rows = renderer_rows(r, a);
            RowObserver seen(h.checks, rows);
            const Argument sound{Kind::Sound};
            Made destination(r.hostile_destination ? a : sound, kPixelDestination);
            Made points(r.hostile_destination ? sound : a, ZEB_CLASS_FLOAT_ARRAY);
            std::vector<std::string> calls;
            destination.hostile.note_array_calls(calls, "destination");
            points.hostile.note_array_calls(calls, "points");
            call_renderer(h.session, r.entry, destination.hostile.get(), points.hostile.get());
            seen.value(drawn(!destination.hostile.pixels_unwritten()));
            seen.value(joined(calls));
        }
    }
}

std::string wrapper_case(const WrapperRow &row, const Argument &a) {
    return std::string(row.entry) + " with a " + a.name() + " argument";
}

ValueRows wrapper_rows_for(const WrapperRow &row, const Argument &a) {
    const std::string what = wrapper_case(row, a);
    if (a.used()) return {{what + " runs its operation (the control of the refusals)", "it ran"}};
    return {{what + " gives " + std::to_string(row.refused), std::to_string(row.refused)},
            {what + " runs no operation of its object", times(0, "operations ran")},
            {what + " uses nothing of the argument", times(0, "of its operations ran")},
            {what + " prints nothing", "0 texts printed"}};
}

void check_wrapper_rows(const Hostility &h) {
    const Exports x{&h.session};
    for (const WrapperRow &row : wrapper_rows()) {
        if (!h.has(row.symbol)) continue;
        for (const Argument &a : arguments_for(row.kinds)) {
            h.checks.step(wrapper_case(row, a));
            const ValueRows rows = wrapper_rows_for(row, a);
            RowObserver seen(h.checks, rows);
            Made made(a, row.wanted);
            Hostile &hostile = made.hostile;
            Self self;
            const std::size_t printed = h.session.host.printed.size();
            const zeb_s32 got = row.call(x, &self, hostile.get());
            if (a.used()) {
                seen.value(self.calls > 0 ? "it ran" : "it did not run");
                continue;
            }
            seen.value(std::to_string(got));
            seen.value(times(self.calls, "operations ran"));
            seen.value(times(hostile.touched(), "of its operations ran"));
            seen.value(std::to_string(h.session.host.printed.size() - printed) + " texts printed");
        }
    }
}

std::string instance_of_case(const Argument &a) { return "zeb_object_zebInstanceOf with a " + a.name() + " other"; }

ValueRows instance_of_rows(const Argument &a) {
    const std::string what = instance_of_case(a);
    // The byte for this object's class as the other's: this class is usable as
    // itself and as the reversed class, not as the one-way class.
    const zeb_s32 expected = a.kind == Kind::Sound && a.class_id != kOneWayClass ? 1 : 0;
    return {{what + " gives " + std::to_string(expected), std::to_string(expected)},
            {what + " runs no operation", times(0, "operations ran")}};
}

void check_instance_of(const Hostility &h) {
    const Exports x{&h.session};
    for (const Argument &a : arguments_for(kUsable)) {
        h.checks.step(instance_of_case(a));
        const ValueRows rows = instance_of_rows(a);
        RowObserver seen(h.checks, rows);
        Made made(a, kCompatibilityProbe);
        Self self;
        self.class_id = kCompatibilityProbe;
        const zeb_s32 got = VORNIX_EXPORTED(zebInstanceOf)(&self, made.hostile.get());
        seen.value(std::to_string(got));
        seen.value(times(self.calls, "operations ran"));
    }
}

std::string keyed_case(const Argument &a) {
    return "the default zebHashGet and zebHashSet with a " + a.name() + " key";
}

ValueRows keyed_rows(const Argument &a) {
    const std::string what = keyed_case(a);
    // A key usable as a string names the index its scan gives (7); any other, index 0.
    const zeb_u32 index = a.used() ? 7 : 0;
    ValueRows rows{{what + " read and write index " + std::to_string(index), indices_text({index, index})}};
    if (!a.used()) rows.push_back({what + " do not scan the key", times(0, "scans")});
    return rows;
}

// Keyed access on an object of a class of the plug-in's that replaces only zebArrayGet
// and zebArraySet: its table is the plug-in's with those two slots changed.
void check_keyed_defaults(const Hostility &h, ZEB_Object *object) {
    void **table = *reinterpret_cast<void ***>(object);
    std::vector<void *> replaced(table - kTableHeader, table + kTableSlots);
    replaced[kTableHeader + kArrayGetPosition + 1] = reinterpret_cast<void *>(&note_get);
    replaced[kTableHeader + kArraySetPosition + 1] = reinterpret_cast<void *>(&note_set);
    *reinterpret_cast<void ***>(object) = replaced.data() + kTableHeader;
    using Keyed = void (*)(ZEB_Object *, void *, ZEB_String *, ZEB_Value *);
    const auto hash_get = reinterpret_cast<Keyed>(table[kHashGetPosition + 1]);
    const auto hash_set = reinterpret_cast<Keyed>(table[kHashSetPosition + 1]);
    for (const Argument &a : arguments_for(kUsable)) {
        h.checks.step(keyed_case(a));
        const ValueRows rows = keyed_rows(a);
        RowObserver seen(h.checks, rows);
        Made made(a, ZEB_CLASS_STRING);
        Hostile &key = made.hostile;
        keyed_indices.clear();
        ZEB_Value v;
        v.initInt(1);
        hash_get(object, nullptr, static_cast<ZEB_String *>(key.get()), &v);
        hash_set(object, nullptr, static_cast<ZEB_String *>(key.get()), &v);
        seen.value(indices_text(keyed_indices));
        if (!a.used()) seen.value(times(key.touched(), "scans"));
    }
    *reinterpret_cast<void ***>(object) = table;
}

constexpr zeb_u32 kOperatorClasses[] = {0, ZEB_CLASS_STRING};

std::string operator_case(zeb_u32 class_id) {
    return "Object__operator with no operand on an object of class " + std::to_string(class_id);
}
std::string result_text(const ZEB_Value &v) {
    return "type " + std::to_string(v.type) + ", value " + std::to_string(v.value.int_val);
}

ValueRows operator_rows(zeb_u32 class_id) {
    const std::string what = operator_case(class_id);
    ZEB_Value expected;
    expected.initInt(class_id == 0 ? 1 : 0);
    return {{what + ": equality gives " + std::to_string(expected.value.int_val), result_text(expected)},
            {what + ": reading from no stream does nothing", "type " + std::to_string(ZEB_TYPE_VOID)}};
}

void check_operator_default(const Hostility &h, ZEB_Object *object) {
    auto call = h.session.symbol<void(void *, _zebmemptr, ZEB_Value *)>(kObjectOperator);
    for (zeb_u32 class_id : kOperatorClasses) {
        h.checks.step(operator_case(class_id));
        const ValueRows rows = operator_rows(class_id);
        RowObserver seen(h.checks, rows);
        ZEB_Value equality, read;
        equality.initVoid();
        read.initVoid();
        object->class_id = class_id;
        _zebargcell cells[2] = {vornix::common::integer_cell(kOperatorEquals), vornix::common::object_cell(nullptr)};
        call(object, cells, &equality);
        cells[0] = vornix::common::integer_cell(kOperatorDeserialize);
        call(object, cells, &read);
        seen.value(result_text(equality));
        seen.value("type " + std::to_string(read.type));
    }
}

constexpr const char *kDeserializeCase = "zebCanDeserializeClass of no stream";
std::string deserialize_text(zeb_s32 result, zeb_u64 objects) {
    return "gives " + std::to_string(result) + ", " + std::to_string(objects) + " objects made";
}
ValueRows deserialize_rows() {
    return {{std::string(kDeserializeCase) + " gives 0 and asks the host for nothing", deserialize_text(0, 0)}};
}

void check_deserialize_class_default(const Hostility &h, ZEB_Object *object) {
    h.checks.step(kDeserializeCase);
    const ValueRows rows = deserialize_rows();
    RowObserver seen(h.checks, rows);
    auto check_class = h.session.symbol<zeb_s32(ZEB_Object *, ZEB_Object *)>(kCanDeserializeClass);
    h.session.host.clear_records();
    const zeb_s32 got = check_class(object, nullptr);
    seen.value(deserialize_text(got, h.session.host.created));
}

void check_defaults_with_hostile_arguments(const Hostility &h) {
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    h.session.symbol<void(void *)>(kObjectConstructorName)(place);
    auto *object = reinterpret_cast<ZEB_Object *>(place);
    check_keyed_defaults(h, object);
    if (h.has(kObjectOperator)) check_operator_default(h, object);
    if (h.has(kCanDeserializeClass)) check_deserialize_class_default(h, object);
    object->~ZEB_Object();
}

// Which parts the plug-in's file names, read alike by the parent and the child.
struct Parts {
    bool any, instance_of, defaults, object_operator, deserialize;
};
Parts parts_of(const Context &context, const Session *s) {
    Parts p{false, exported(context, s, "zeb_object_zebInstanceOf"), exported(context, s, kObjectConstructorName),
            exported(context, s, kObjectOperator), exported(context, s, kCanDeserializeClass)};
    for (const RendererRow &r : kRendererRows) p.any = p.any || exported(context, s, r.entry);
    for (const WrapperRow &row : wrapper_rows()) p.any = p.any || exported(context, s, row.symbol);
    return p;
}
bool none(const Parts &p) { return !p.any && !p.instance_of && !p.defaults; }
constexpr const char *kNoHostileParts = "no renderer or argument-testing wrapper is exported";

}  // namespace

std::vector<Observation> expected_hostile(const Context &context) {
    const Parts p = parts_of(context, nullptr);
    if (none(p)) return {{kAbsentCheck, kNoHostileParts}};
    std::vector<Observation> values;
    for (const RendererRow &r : kRendererRows)
        if (exported(context, nullptr, r.entry))
            for (const Argument &a : arguments_for(r.kinds)) add_rows(values, renderer_rows(r, a));
    for (const WrapperRow &row : wrapper_rows())
        if (exported(context, nullptr, row.symbol))
            for (const Argument &a : arguments_for(row.kinds)) add_rows(values, wrapper_rows_for(row, a));
    if (p.instance_of)
        for (const Argument &a : arguments_for(kUsable)) add_rows(values, instance_of_rows(a));
    if (p.defaults) {
        for (const Argument &a : arguments_for(kUsable)) add_rows(values, keyed_rows(a));
        if (p.object_operator)
            for (zeb_u32 class_id : kOperatorClasses) add_rows(values, operator_rows(class_id));
        if (p.deserialize) add_rows(values, deserialize_rows());
    }
    return values;
}

void check_hostile(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Session &s = *session;
    s.map_changed_here = true;  // the classes it asks for become usable
    for (zeb_u32 c :
         std::initializer_list<zeb_u32>{ZEB_CLASS_INTEGER, ZEB_CLASS_FLOAT, ZEB_CLASS_STRING, ZEB_CLASS_VALUE_OBJECT,
                                        ZEB_CLASS_BUFFER, ZEB_CLASS_FLOAT_ARRAY, kCompatibilityProbe}) {
        s.host.set_compatible(c, c);
        s.host.set_compatible(kOneWayClass, c);
        s.host.set_compatible(c, kReversedClass);
    }
    const Hostility h{context, s, checks};
    const Parts p = parts_of(context, &s);
    if (none(p)) {
        checks.absent(kNoHostileParts);
        return;
    }
    check_renderer_rows(h);
    check_wrapper_rows(h);
    if (p.instance_of) check_instance_of(h);
    if (p.defaults) check_defaults_with_hostile_arguments(h);
}

#undef VORNIX_EXPORTED

}  // namespace vornix::tools::validate
