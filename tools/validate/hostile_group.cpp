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
#include "groups.h"
#include "hostile_objects.h"
#include "host/arrays.h"
#include "contract/interface.h"
#include "contract/wrappers.h"

namespace vornix::validate {
namespace {

using namespace hostile;

// Finds the plug-in's exported plain forms; a missing one makes its row absent.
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

// A wrapper row: its exported name, the class its argument must be usable as, the
// kinds its rule refuses, the call (on self `s` with the argument `h`) and the
// refusal's result.
struct WrapperRow {
    const char *entry;
    zeb_u32 wanted;
    std::vector<Kind> kinds;
    bool (*available)(const Exports &);
    zeb_s32 (*call)(const Exports &, ZEB_Object *self, ZEB_Object *hostile);
    zeb_s32 refused;
};

#define VORNIX_EXPORTED(name) x.get<decltype(&zeb_object_##name)>("zeb_object_" #name)
#define VORNIX_ROW(label, name, wanted, kinds, refused, ...)                                                   \
    WrapperRow {                                                                                               \
        "zeb_object_" label, wanted, kinds, [](const Exports &x) { return VORNIX_EXPORTED(name) != nullptr; }, \
            [](const Exports &x, ZEB_Object *s, ZEB_Object *h) -> zeb_s32 { __VA_ARGS__; }, refused            \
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
    {"vornix_render", true, {Kind::Null, Kind::Destroyed}},
    {"vornix_render", false, {Kind::Null, Kind::HighClass, Kind::Incompatible}},
    {"vornix_render_threaded", true, {Kind::Null, Kind::Destroyed}},
    {"vornix_render_threaded", false, {Kind::Null, Kind::HighClass, Kind::Incompatible}},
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
bool call_renderer(const Session &s, const char *entry, ZEB_Object *destination, ZEB_Object *points) {
    if (std::strcmp(entry, "vornix_render") == 0) {
        auto f = reinterpret_cast<void (*)(ZEB_Object *, ZEB_Object *)>(s.plugin.symbol(entry));
        if (f == nullptr) return false;
        f(destination, points);
    } else {
        auto f = reinterpret_cast<void (*)(ZEB_Object *, ZEB_Object *, zeb_u32, zeb_u32)>(s.plugin.symbol(entry));
        if (f == nullptr) return false;
        f(destination, points, 0, 4);
    }
    return true;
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

std::vector<zeb_u32> keyed_indices;  // what the replaced zebArrayGet / zebArraySet received
void note_get(ZEB_Object *, void *, zeb_u32 index, ZEB_Value *) { keyed_indices.push_back(index); }
void note_set(ZEB_Object *, void *, zeb_u32 index, ZEB_Value *) { keyed_indices.push_back(index); }

void check_defaults_with_hostile_arguments(Session &s, void (*construct)(void *), Checks &checks) {
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    construct(place);
    auto *object = reinterpret_cast<ZEB_Object *>(place);
    void **table = *reinterpret_cast<void ***>(object);
    // A class of the plug-in's that replaces only zebArrayGet and zebArraySet: its
    // table is the plug-in's with those two slots changed.
    std::vector<void *> replaced(table - kTableHeader, table + kTableSlots);
    replaced[kTableHeader + kArrayGetPosition + 1] = reinterpret_cast<void *>(&note_get);
    replaced[kTableHeader + kArraySetPosition + 1] = reinterpret_cast<void *>(&note_set);
    *reinterpret_cast<void ***>(object) = replaced.data() + kTableHeader;
    using Keyed = void (*)(ZEB_Object *, void *, ZEB_String *, ZEB_Value *);
    auto hash_get = reinterpret_cast<Keyed>(table[kHashGetPosition + 1]);
    auto hash_set = reinterpret_cast<Keyed>(table[kHashSetPosition + 1]);
    for (const Argument &a : arguments_for(kUsable)) {
        const std::string what = "the default zebHashGet and zebHashSet with a " + a.name() + " key";
        checks.step(what);
        Made made(a, ZEB_CLASS_STRING);
        Hostile &key = made.hostile;
        ZEB_Value v;
        v.initInt(1);
        keyed_indices.clear();
        hash_get(object, nullptr, static_cast<ZEB_String *>(key.get()), &v);
        hash_set(object, nullptr, static_cast<ZEB_String *>(key.get()), &v);
        // A key usable as a string names the index its scan gives (7); any other, index 0.
        const zeb_u32 index = a.used() ? 7 : 0;
        checks.expect(keyed_indices == std::vector<zeb_u32>{index, index},
                      what + " read and write index " + std::to_string(index), [&] {
                          std::string text = "indices:";
                          for (zeb_u32 i : keyed_indices) text += " " + std::to_string(i);
                          return text;
                      });
        if (!a.used()) checks.expect(key.touched() == 0, what + " do not scan the key");
    }
    *reinterpret_cast<void ***>(object) = table;

    if (auto call = s.symbol<void(void *, _zebmemptr, ZEB_Value *)>("Object__operator")) {
        for (zeb_u32 class_id : std::initializer_list<zeb_u32>{0, ZEB_CLASS_STRING}) {
            const std::string what =
                "Object__operator with no operand on an object of class " + std::to_string(class_id);
            checks.step(what);
            object->class_id = class_id;
            _zebargcell cells[2] = {vornix::common::integer_cell(kOperatorEquals),
                                    vornix::common::object_cell(nullptr)};
            ZEB_Value result;
            result.initVoid();
            call(object, cells, &result);
            const zeb_s32 expected = class_id == 0 ? 1 : 0;
            checks.expect(result.type == ZEB_TYPE_INT && result.value.int_val == expected,
                          what + ": equality gives " + std::to_string(expected), [&] {
                              return "type " + std::to_string(result.type) + ", value " +
                                     std::to_string(result.value.int_val);
                          });
            cells[0] = vornix::common::integer_cell(kOperatorDeserialize);
            result.initVoid();
            call(object, cells, &result);
            checks.expect(result.type == ZEB_TYPE_VOID, what + ": reading from no stream does nothing");
        }
    }
    if (auto check_class =
            s.symbol<zeb_s32(ZEB_Object *, ZEB_Object *)>("_ZN10ZEB_Object22zebCanDeserializeClassEPS_")) {
        checks.step("zebCanDeserializeClass of no stream");
        s.host.clearRecords();
        checks.expect(check_class(object, nullptr) == 0 && s.host.created == 0,
                      "zebCanDeserializeClass of no stream gives 0 and asks the host for nothing",
                      [&] { return std::to_string(s.host.created) + " objects made"; });
    }
    object->~ZEB_Object();
}

}  // namespace

void check_hostile(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    Session &s = *session;
    s.map_changed_here = true;  // the classes it asks for become usable
    for (zeb_u32 c :
         std::initializer_list<zeb_u32>{ZEB_CLASS_INTEGER, ZEB_CLASS_FLOAT, ZEB_CLASS_STRING, ZEB_CLASS_VALUE_OBJECT,
                                        ZEB_CLASS_BUFFER, ZEB_CLASS_FLOAT_ARRAY, kCompatibilityProbe}) {
        s.host.setCompatible(c, c);
        s.host.setCompatible(kOneWayClass, c);
        s.host.setCompatible(c, kReversedClass);
    }
    const Exports x{&s};
    bool any = false;

    for (const RendererRow &r : kRendererRows) {
        if (s.plugin.symbol(r.entry) == nullptr) continue;
        any = true;
        for (const Argument &a : arguments_for(r.kinds)) {
            const std::string what = std::string(r.entry) + " with a " + a.name() +
                                     (r.hostile_destination ? " destination" : " points object");
            checks.step(what);
            const Argument sound{Kind::Sound};
            Made destination(r.hostile_destination ? a : sound, kPixelDestination);
            Made points(r.hostile_destination ? sound : a, ZEB_CLASS_FLOAT_ARRAY);
            std::vector<std::string> calls;
            destination.hostile.note_array_calls(calls, "destination");
            points.hostile.note_array_calls(calls, "points");
            call_renderer(s, r.entry, destination.hostile.get(), points.hostile.get());
            const bool written = !destination.hostile.pixels_unwritten();
            if (a.used())
                checks.expect(written, what + " draws (the control of the refusals)");
            else
                checks.expect(!written, what + " is refused: nothing written");
            const std::vector<std::string> &wanted = a.used() ? kDrawingCalls : std::vector<std::string>{};
            checks.expect(calls == wanted,
                          what + (a.used() ? " queries its arguments in the order of its tests"
                                           : " is refused before it queries an argument"),
                          [&] { return "calls: " + joined(calls) + "; expected: " + joined(wanted); });
        }
    }

    for (const WrapperRow &row : wrapper_rows()) {
        if (!row.available(x)) continue;
        any = true;
        for (const Argument &a : arguments_for(row.kinds)) {
            const std::string what = std::string(row.entry) + " with a " + a.name() + " argument";
            checks.step(what);
            Made made(a, row.wanted);
            Hostile &hostile = made.hostile;
            Self self;
            const zeb_u32 printed = static_cast<zeb_u32>(s.host.printed.size());
            const zeb_s32 got = row.call(x, &self, hostile.get());
            if (a.used()) {
                checks.expect(self.calls > 0, what + " runs its operation (the control of the refusals)");
                continue;
            }
            checks.expect(got == row.refused, what + " gives " + std::to_string(row.refused),
                          [&] { return "actual " + std::to_string(got); });
            checks.expect(self.calls == 0, what + " runs no operation of its object",
                          [&] { return std::to_string(self.calls) + " operations ran"; });
            checks.expect(hostile.touched() == 0, what + " uses nothing of the argument", [&] {
                return "the argument's operations ran " + std::to_string(hostile.touched()) + " times";
            });
            checks.expect(s.host.printed.size() == printed, what + " prints nothing");
        }
    }

    if (auto instance_of = VORNIX_EXPORTED(zebInstanceOf)) {
        any = true;
        for (const Argument &a : arguments_for(kUsable)) {
            const std::string what = "zeb_object_zebInstanceOf with a " + a.name() + " other";
            checks.step(what);
            Made made(a, kCompatibilityProbe);
            Self self;
            self.class_id = kCompatibilityProbe;
            const zeb_s32 got = instance_of(&self, made.hostile.get());
            // The byte for this object's class as the other's: this class is usable as
            // itself and as the reversed class, not as the one-way class.
            const zeb_s32 expected = a.kind == Kind::Sound && a.class_id != kOneWayClass ? 1 : 0;
            checks.expect(got == expected, what + " gives " + std::to_string(expected),
                          [&] { return "actual " + std::to_string(got); });
            checks.expect(self.calls == 0, what + " runs no operation");
        }
    }
    if (auto construct = s.symbol<void(void *)>("_ZN10ZEB_ObjectC1Ev")) {
        any = true;
        check_defaults_with_hostile_arguments(s, construct, checks);
    }
    if (!any) checks.absent("no renderer or argument-testing wrapper is exported");
}

#undef VORNIX_EXPORTED

}  // namespace vornix::validate
