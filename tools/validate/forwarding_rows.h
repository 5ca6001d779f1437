// What every forwarding wrapper must do, as a table of rows run on recording objects:
// which raw table position each wrapper reaches on which object with which
// arguments, what it gives back, and what it leaves in its result. The validator
// runs the rows on the plug-in's exported plain and member forms; the wrapper tests
// run them on the forms compiled into their program as well.
//
// A row reaches its wrapper through a Reach: the compiled-in member or plain form,
// or a form that `find` looks up by name (for a loaded plug-in).
#ifndef VORNIX_TOOLS_VALIDATE_FORWARDING_ROWS_H
#define VORNIX_TOOLS_VALIDATE_FORWARDING_ROWS_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "checks.h"
#include "host/recording_host.h"
#include "host/recording_object.h"
#include "value_rows.h"
#include "contract/interface.h"
#include "contract/wrappers.h"

namespace vornix::tools::validate::forwarding {

using namespace vornix::host::recording;

// The bits of an s32 or f32 result; none for a void wrapper (or a missing form).
using Outcome = std::optional<zeb_u32>;
inline const Outcome kNone = std::nullopt;
inline Outcome V(zeb_u32 bits) { return bits; }
inline Outcome R(int position) { return static_cast<zeb_u32>(Recorder::default_reply(position)); }

template <typename Call>
Outcome outcome(Call call) {
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>) {
        call();
        return kNone;
    } else if constexpr (std::is_same_v<Result, zeb_f32>) {
        return std::bit_cast<zeb_u32>(call());
    } else {
        static_assert(std::is_same_v<Result, zeb_s32>, "wrappers give s32, f32 or nothing");
        return static_cast<zeb_u32>(call());
    }
}

enum class Form {
    Member,  // the member form compiled into this program
    Plain,   // the plain form compiled into this program
    Found,   // a form found by name: a loaded plug-in's plain or member form
};

struct Reach {
    Form form;
    // For Form::Found: the entry of wrapper `name` (the part after zeb_object_), or null.
    std::function<void *(const std::string &name)> find = {};
    std::string missing;  // the wrappers that find did not find
};

template <typename Function, typename Member, typename Plain>
Outcome via(Reach &reach, const char *name, Function local, Member member, Plain plain) {
    switch (reach.form) {
    case Form::Member: return outcome(member);
    case Form::Plain: return outcome([&] { return plain(local); });
    case Form::Found: break;
    }
    // A member function takes its object first, as the plain form does.
    auto found = reinterpret_cast<Function>(reach.find(name));
    if (found == nullptr) {
        reach.missing += std::string(reach.missing.empty() ? "" : " ") + name;
        return kNone;
    }
    return outcome([&] { return plain(found); });
}

// Calls wrapper `name` on `self` with the further arguments, through the reach.
#define VORNIX_WRAP(reach, name, self, ...)                                            \
    ::vornix::tools::validate::forwarding::via(                                        \
        reach, #name, &zeb_object_##name, [&] { return (self)._##name(__VA_ARGS__); }, \
        [&](decltype(&zeb_object_##name) wrapper_) { return wrapper_(&(self)__VA_OPT__(, ) __VA_ARGS__); })

inline Call C(const ZEB_Object &object, int position, std::vector<Arg> args = {}) {
    return {&object, position, std::move(args)};
}

inline std::string calls_text(const std::vector<Call> &calls) {
    std::ostringstream out;
    for (const Call &c : calls) out << "  " << c << "\n";
    return calls.empty() ? "  nothing\n" : out.str();
}

inline bool same_calls(const std::vector<Call> &expected, const Log &log, bool positions_only) {
    bool same = expected.size() == log.size();
    for (std::size_t i = 0; same && i < log.size(); ++i)
        same = positions_only ? expected[i].object == log[i].object && expected[i].position == log[i].position
                              : matches(expected[i], log[i]);
    return same;
}

template <typename T>
struct BoxedNumber : ZEB_Object {
    T value{};
};

// The objects the rows work with. The host gets the two boxed-number classes that
// the stream reads make, and the classes the wrappers test for become usable as
// themselves.
class World {
public:
    explicit World(vornix::host::RecordingHost &host) : host(host) {
        for (zeb_u32 c : std::initializer_list<zeb_u32>{ZEB_CLASS_INTEGER, ZEB_CLASS_FLOAT, ZEB_CLASS_STRING,
                                                        ZEB_CLASS_VALUE_OBJECT, ZEB_CLASS_BUFFER})
            host.set_compatible(c, c);
        host.add_class(ZEB_CLASS_DOUBLE, [] { return new BoxedNumber<zeb_f64>; });
        host.add_class(ZEB_CLASS_LONG, [] { return new BoxedNumber<zeb_s64>; });
        string.visit("name");
        value_object.class_id = ZEB_CLASS_VALUE_OBJECT;
        int_target.class_id = ZEB_CLASS_INTEGER;
        float_target.class_id = ZEB_CLASS_FLOAT;
        reset();
    }
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    // Every recorder answers with its defaults again, nothing is logged, and the
    // result holds a pattern that no wrapper writes by chance.
    void reset() {
        for (Recorder *r : {static_cast<Recorder *>(&self), &other, &buffer, static_cast<Recorder *>(&number),
                            &incompatible, &huge}) {
            r->replies.clear();
            r->sequences.clear();
            r->on_call = nullptr;
        }
        other.pool_handle[0] = 0;
        log.clear();
        host.clear_records();
        std::memset(static_cast<void *>(&result), 0x5A, sizeof result);
        std::memcpy(static_cast<void *>(&untouched), &result, sizeof result);
    }

    bool result_untouched() const { return std::memcmp(&result, &untouched, sizeof result) == 0; }

    // What a pointer the wrappers see is, by the name of the world's object it
    // points at, so that a value reads the same in every process.
    std::string name_of(const void *p) const {
        const std::pair<const void *, const char *> known[] = {
            {nullptr, "null"},
            {&self, "self"},
            {&other, "other"},
            {&buffer, "buffer"},
            {&number, "number"},
            {&incompatible, "incompatible"},
            {&huge, "huge"},
            {&string, "string"},
            {string.chars, "string's characters"},
            {&value_object, "value_object"},
            {&value_object.value, "value_object's value"},
            {&int_target, "int_target"},
            {&int_target.value, "int_target's value"},
            {&float_target, "float_target"},
            {&float_target.value, "float_target's value"},
            {&result, "result"},
        };
        for (const auto &[at, name] : known)
            if (p == at) return name;
        return "another pointer";
    }

    // Calls as a value: each object and pointer by its name. A pointer where `shape`
    // (the calls expected) takes any pointer reads as any pointer.
    std::string calls_value(const std::vector<Call> &calls, const std::vector<Call> &shape, bool positions_only,
                            const char *separator = "; ") const {
        std::string text;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const Call &c = calls[i];
            text += (i ? separator : "") + name_of(c.object) + " @" + std::to_string(c.position);
            if (positions_only) continue;
            text += "(";
            for (std::size_t j = 0; j < c.args.size(); ++j) {
                const Arg &a = c.args[j];
                const bool any = a.kind == Kind::AnyPointer ||
                                 (a.kind == Kind::Pointer && i < shape.size() && j < shape[i].args.size() &&
                                  shape[i].args[j].kind == Kind::AnyPointer);
                char bits[32];
                std::snprintf(bits, sizeof bits, ":0x%llx", static_cast<unsigned long long>(a.bits));
                text += (j ? ", " : "");
                text += any                       ? std::string("any pointer")
                        : a.kind == Kind::Pointer ? name_of(reinterpret_cast<const void *>(a.bits))
                                                  : kind_name(a.kind) + std::string(bits);
            }
            text += ")";
        }
        return text.empty() ? "no call" : text;
    }

    std::string checked(const std::string &what) const { return current + (current.empty() ? "" : ": ") + what; }

    // The result as a wrapper must leave it, byte by byte: type 3, all eight bytes of
    // the object pointer, the owner flag, and aux and the four bytes after the owner
    // flag as reset() left them. `object` reads as object_name where one is given (an
    // object the wrapper made, whose address no row can know).
    struct Holds {
        ZEB_Object *object;
        zeb_s32 owner;
        const char *object_name = nullptr;
    };

    // The fields of a result record, as holds_row reads them.
    struct Field {
        const char *name;
        std::size_t offset, size;
    };
    static constexpr Field kFields[] = {
        {"type", offsetof(ZEB_Value, type), sizeof(zeb_u32)},
        {"aux", offsetof(ZEB_Value, aux), sizeof(zeb_u32)},
        {"value", offsetof(ZEB_Value, value), sizeof(void *)},
        {"owner_flag", offsetof(ZEB_Value, owner_flag), sizeof(zeb_s32)},
        {"the bytes after owner_flag", offsetof(ZEB_Value, owner_flag) + sizeof(zeb_s32),
         sizeof(ZEB_Value) - offsetof(ZEB_Value, owner_flag) - sizeof(zeb_s32)},
    };

    static std::string bytes(const unsigned char *at, std::size_t size) {
        std::string text;
        char two[4];
        for (std::size_t i = 0; i < size; ++i) {
            std::snprintf(two, sizeof two, "%02x", at[i]);
            text += two;
        }
        return text;
    }

    // The record a wrapper must leave: reset()'s pattern with type, object and owner set.
    std::array<unsigned char, sizeof(ZEB_Value)> wanted(const Holds &holds) const {
        std::array<unsigned char, sizeof(ZEB_Value)> want;
        std::memcpy(want.data(), static_cast<const void *>(&untouched), want.size());
        const zeb_u32 type = ZEB_TYPE_OBJECT;
        std::memcpy(want.data() + offsetof(ZEB_Value, type), &type, sizeof type);
        std::memcpy(want.data() + offsetof(ZEB_Value, value), &holds.object, sizeof holds.object);
        std::memcpy(want.data() + offsetof(ZEB_Value, owner_flag), &holds.owner, sizeof holds.owner);
        return want;
    }

    // Every field's bytes, the pointer by its name.
    std::string held_value(const unsigned char *record, const Holds &holds) const {
        std::string text;
        for (const Field &f : kFields) {
            text += std::string(text.empty() ? "" : ", ") + f.name + " ";
            if (f.offset != offsetof(ZEB_Value, value)) {
                text += bytes(record + f.offset, f.size);
                continue;
            }
            ZEB_Object *held;
            std::memcpy(&held, record + f.offset, sizeof held);
            text += held == holds.object && holds.object_name != nullptr ? holds.object_name : name_of(held);
        }
        return text;
    }

    // The row of what the result holds.
    ValueRow holds_row(const Holds &holds) const {
        return {checked(std::string("the result holds ") +
                        (holds.object != nullptr || holds.object_name ? "the new object" : "no object") +
                        ", owner flag " + std::to_string(holds.owner) + ", and nothing else of it is written"),
                held_value(wanted(holds).data(), holds)};
    }

    // Observes what the result holds, against holds_row.
    void see_holds(RowObserver &seen, const Holds &holds) const {
        const auto want = wanted(holds);
        const auto *got = reinterpret_cast<const unsigned char *>(&result);
        std::string detail;
        for (const Field &f : kFields)
            if (std::memcmp(want.data() + f.offset, got + f.offset, f.size) != 0)
                detail += std::string(detail.empty() ? "" : "; ") + f.name + ": bytes " +
                          bytes(got + f.offset, f.size) + ", expected " + bytes(want.data() + f.offset, f.size);
        seen.value(held_value(got, holds), detail);
    }

    // Further values a row observes after its calls: their rows, from the row alone,
    // and how they are seen, in the same order.
    struct Look {
        std::function<ValueRows()> rows;
        std::function<void(RowObserver &)> see;
    };

    Look holds(const Holds &holds) {
        return {[this, holds] { return ValueRows{holds_row(holds)}; },
                [this, holds](RowObserver &seen) { see_holds(seen, holds); }};
    }

    static std::string box_text(zeb_u32 id) { return "an owned object of class " + std::to_string(id); }

    // The result owns a new boxed number of the class: its rows, and whether it does
    // (against those rows).
    ValueRows owned_box_rows(zeb_u32 class_id) const {
        return {
            {checked("the result owns a new boxed number of class " + std::to_string(class_id)), box_text(class_id)},
            holds_row({nullptr, 1, "the new box"})};
    }
    bool see_owned_box(RowObserver &seen) {
        const bool owned =
            seen.same(result.type != ZEB_TYPE_OBJECT       ? "type " + std::to_string(result.type)
                      : result.owner_flag != 1             ? "owner flag " + std::to_string(result.owner_flag)
                      : result.value.object_val == nullptr ? std::string("no object")
                                                           : box_text(result.value.object_val->class_id));
        // Observed whatever the result holds, so that the values that follow keep their order.
        see_holds(seen, {owned ? result.value.object_val : nullptr, 1, "the new box"});
        return owned;
    }

    struct Row {
        const char *name;
        std::function<Outcome(Reach &)> invoke;
        std::vector<Call> calls;
        Outcome result;
        std::function<void()> setup = {};
        Look look = {};
        // When set, the expected calls and result are those of this direct call.
        std::function<Outcome()> reference = {};
    };

#define ROW(name, ...) \
#name, [this](Reach & reach) { return VORNIX_WRAP(reach, name, self __VA_OPT__(, ) __VA_ARGS__); }

    // The 97 forwarding wrappers, in the order of the table, the non-virtual members last.
    std::vector<Row> rows() {
        const zeb_u32 minus_two = 0xFFFFFFFEu;  // -2 handed to a u32 parameter
        return {
            // ---- Plain forwarders ----
            {ROW(zebMemberGetNum), {C(self, ZEB_POSITION_zebMemberGetNum)}, R(ZEB_POSITION_zebMemberGetNum)},
            {ROW(zebMethodGetNum), {C(self, ZEB_POSITION_zebMethodGetNum)}, R(ZEB_POSITION_zebMethodGetNum)},
            {ROW(zebConstantGetNum), {C(self, ZEB_POSITION_zebConstantGetNum)}, R(ZEB_POSITION_zebConstantGetNum)},
            {ROW(zebIsStream), {C(self, ZEB_POSITION_zebIsStream)}, R(ZEB_POSITION_zebIsStream)},
            {ROW(zebStreamGetByteOrder),
             {C(self, ZEB_POSITION_zebStreamGetByteOrder)},
             R(ZEB_POSITION_zebStreamGetByteOrder)},
            {ROW(zebStreamEOF), {C(self, ZEB_POSITION_zebStreamEOF)}, R(ZEB_POSITION_zebStreamEOF)},
            {ROW(zebStreamGetOffset), {C(self, ZEB_POSITION_zebStreamGetOffset)}, R(ZEB_POSITION_zebStreamGetOffset)},
            {ROW(zebStreamGetSize), {C(self, ZEB_POSITION_zebStreamGetSize)}, R(ZEB_POSITION_zebStreamGetSize)},
            {ROW(zebStreamReadI32), {C(self, ZEB_POSITION_zebStreamReadI32)}, R(ZEB_POSITION_zebStreamReadI32)},
            {ROW(zebStreamGetErrorCode),
             {C(self, ZEB_POSITION_zebStreamGetErrorCode)},
             R(ZEB_POSITION_zebStreamGetErrorCode)},
            {ROW(zebArrayGetNumElements),
             {C(self, ZEB_POSITION_zebArrayGetNumElements)},
             R(ZEB_POSITION_zebArrayGetNumElements)},
            {ROW(zebArrayGetMaxElements),
             {C(self, ZEB_POSITION_zebArrayGetMaxElements)},
             R(ZEB_POSITION_zebArrayGetMaxElements)},
            {ROW(zebArrayGetWidth), {C(self, ZEB_POSITION_zebArrayGetWidth)}, R(ZEB_POSITION_zebArrayGetWidth)},
            {ROW(zebArrayGetHeight), {C(self, ZEB_POSITION_zebArrayGetHeight)}, R(ZEB_POSITION_zebArrayGetHeight)},
            {ROW(zebArrayGetElementType),
             {C(self, ZEB_POSITION_zebArrayGetElementType)},
             R(ZEB_POSITION_zebArrayGetElementType)},
            {ROW(zebArrayGetElementByteSize),
             {C(self, ZEB_POSITION_zebArrayGetElementByteSize)},
             R(ZEB_POSITION_zebArrayGetElementByteSize)},
            {ROW(zebArrayGetStride), {C(self, ZEB_POSITION_zebArrayGetStride)}, R(ZEB_POSITION_zebArrayGetStride)},
            {ROW(zebMetaClassMemberGetNum),
             {C(self, ZEB_POSITION_zebMetaClassMemberGetNum)},
             R(ZEB_POSITION_zebMetaClassMemberGetNum)},
            {ROW(zebStreamClose), {C(self, ZEB_POSITION_zebStreamClose)}, kNone},
            {ROW(zebStreamReadF32), {C(self, ZEB_POSITION_zebStreamReadF32)}, R(ZEB_POSITION_zebStreamReadF32)},
            {ROW(zebArraySetWidth, -2), {C(self, ZEB_POSITION_zebArraySetWidth, {U32(minus_two)})}, kNone},
            {ROW(zebStreamSetByteOrder, -2), {C(self, ZEB_POSITION_zebStreamSetByteOrder, {U32(minus_two)})}, kNone},
            {ROW(zebStreamSetOffset, -2), {C(self, ZEB_POSITION_zebStreamSetOffset, {U32(minus_two)})}, kNone},
            {ROW(zebStreamWriteI8, 0x1AB), {C(self, ZEB_POSITION_zebStreamWriteI8, {U8(0xAB)})}, kNone},
            {ROW(zebStreamWriteI16, 0x1ABCD), {C(self, ZEB_POSITION_zebStreamWriteI16, {U16(0xABCD)})}, kNone},
            {ROW(zebStreamWriteI32, -7), {C(self, ZEB_POSITION_zebStreamWriteI32, {S32(-7)})}, kNone},
            {ROW(zebValueOfI, -7), {C(self, ZEB_POSITION_zebValueOfI, {S32(-7)})}, kNone},
            {ROW(zebMetaClassMemberGetAccessKeyByIndex, -2),
             {C(self, ZEB_POSITION_zebMetaClassMemberGetAccessKeyByIndex, {U32(minus_two)})},
             R(ZEB_POSITION_zebMetaClassMemberGetAccessKeyByIndex)},
            {ROW(zebMetaClassMemberGetType, 9),
             {C(self, ZEB_POSITION_zebMetaClassMemberGetType, {U32(9)})},
             R(ZEB_POSITION_zebMetaClassMemberGetType)},
            {ROW(zebStreamWriteF32, 1.5f), {C(self, ZEB_POSITION_zebStreamWriteF32, {F32(1.5f)})}, kNone},
            {ROW(zebValueOfF32, -3.75f), {C(self, ZEB_POSITION_zebValueOfF32, {F32(-3.75f)})}, kNone},
            {ROW(zebStreamSeek, -6, -2), {C(self, ZEB_POSITION_zebStreamSeek, {S32(-6), U32(minus_two)})}, kNone},
            {ROW(zebArrayAlloc, 10, -1, 2, 3),
             {C(self, ZEB_POSITION_zebArrayAlloc, {U32(10), U32(0xFFFFFFFFu), U32(2), U32(3)})},
             R(ZEB_POSITION_zebArrayAlloc)},
            {ROW(zebArrayRealloc, -2, 0, 1, 7),
             {C(self, ZEB_POSITION_zebArrayRealloc, {U32(minus_two), U32(0), U32(1), U32(7)})},
             R(ZEB_POSITION_zebArrayRealloc)},
            {ROW(zebArrayCopySize, &other), {C(self, ZEB_POSITION_zebArrayCopySize, {P(&other)})}, kNone},
            {ROW(zebArraySetTemplate, &other), {C(self, ZEB_POSITION_zebArraySetTemplate, {P(&other)})}, kNone},
            {ROW(zebOperatorAssign, &other), {C(self, ZEB_POSITION_zebOperatorAssign, {P(&other)})}, kNone},
            {ROW(zebOperatorAdd, &other), {C(self, ZEB_POSITION_zebOperatorAdd, {P(&other)})}, kNone},
            {ROW(zebOperatorSub, &other), {C(self, ZEB_POSITION_zebOperatorSub, {P(&other)})}, kNone},
            {ROW(zebOperatorMul, &other), {C(self, ZEB_POSITION_zebOperatorMul, {P(&other)})}, kNone},
            {ROW(zebOperatorDiv, &other), {C(self, ZEB_POSITION_zebOperatorDiv, {P(&other)})}, kNone},
            {ROW(zebSerializeClassName, &other), {C(self, ZEB_POSITION_zebSerializeClassName, {P(&other)})}, kNone},
            {ROW(zebStreamReadObject, &other), {C(self, ZEB_POSITION_zebStreamReadObject, {P(&other)})}, kNone},
            // Object arguments of the forwarders are passed on untested, null included.
            {ROW(zebStreamWriteObject, nullptr), {C(self, ZEB_POSITION_zebStreamWriteObject, {P(nullptr)})}, kNone},
            {ROW(zebCopy, &other), {C(self, ZEB_POSITION_zebCopy, {P(&other)})}, R(ZEB_POSITION_zebCopy)},
            {ROW(zebEquals, nullptr), {C(self, ZEB_POSITION_zebEquals, {P(nullptr)})}, R(ZEB_POSITION_zebEquals)},
            {ROW(zebMetaClassInstanceOf, &other),
             {C(self, ZEB_POSITION_zebMetaClassInstanceOf, {P(&other)})},
             R(ZEB_POSITION_zebMetaClassInstanceOf)},
            {ROW(zebOperatorClamp, nullptr, &other),
             {C(self, ZEB_POSITION_zebOperatorClamp, {P(nullptr), P(&other)})},
             kNone},
            {ROW(zebOperatorWrap, &other, &buffer),
             {C(self, ZEB_POSITION_zebOperatorWrap, {P(&other), P(&buffer)})},
             kNone},
            {ROW(zebSerialize, &other, -2), {C(self, ZEB_POSITION_zebSerialize, {P(&other), U32(minus_two)})}, kNone},
            {ROW(zebDeserialize, &other, 3),
             {C(self, ZEB_POSITION_zebDeserialize, {P(&other), U32(3)})},
             R(ZEB_POSITION_zebDeserialize)},
            {ROW(zebMetaClassMemberGet, -2, &result),
             {C(self, ZEB_POSITION_zebMetaClassMemberGet, {U32(minus_two), P(&result)})},
             kNone},
            {ROW(zebStreamGetErrorStringByCode, -2, &result),
             {C(self, ZEB_POSITION_zebStreamGetErrorStringByCode, {S32(-2), P(&result)})},
             kNone},
            {ROW(zebOperator, 4, &other, &result),
             {C(self, ZEB_POSITION_zebOperator, {S32(4), P(&other), P(&result)})},
             kNone},
            {ROW(zebOperatorI, 4, -9, &result),
             {C(self, ZEB_POSITION_zebOperatorI, {S32(4), S32(-9), P(&result)})},
             kNone},
            {ROW(zebOperatorF32, 4, 0.5f, &result),
             {C(self, ZEB_POSITION_zebOperatorF32, {S32(4), F32(0.5f), P(&result)})},
             kNone},

            // ---- Wrappers that test or convert ----
            {ROW(zebArrayGet, -2, &result),
             {C(self, ZEB_POSITION_zebArrayGet, {P(nullptr), U32(minus_two), P(&result)})},
             kNone},
            {ROW(zebArrayGetDeref, 7, &result),
             {C(self, ZEB_POSITION_zebArrayGetDeref, {P(nullptr), U32(7), P(&result)})},
             kNone},
            {ROW(zebOperatorInit, &other), {C(self, ZEB_POSITION_zebOperatorInit, {P(nullptr), P(&other)})}, kNone},
            {ROW(zebArraySet, -2, &value_object),
             {C(self, ZEB_POSITION_zebArraySet, {P(nullptr), U32(minus_two), P(&value_object.value)})},
             kNone},
            {ROW(zebMetaClassMemberSet, 5, &value_object),
             {C(self, ZEB_POSITION_zebMetaClassMemberSet, {U32(5), P(&value_object.value)})},
             kNone},
            {ROW(zebHashGet, &string, &result),
             {C(self, ZEB_POSITION_zebHashGet, {P(nullptr), P(&string), P(&result)})},
             kNone},
            {ROW(zebHashGetDeref, &string, &result),
             {C(self, ZEB_POSITION_zebHashGetDeref, {P(nullptr), P(&string), P(&result)})},
             kNone},
            {ROW(zebHashSet, &string, &value_object),
             {C(self, ZEB_POSITION_zebHashSet, {P(nullptr), P(&string), P(&value_object.value)})},
             kNone},
            {ROW(zebGetSignalStringList, &string), {C(self, ZEB_POSITION_zebGetSignalStringList, {P(&string)})}, kNone},
            {ROW(zebToString, &string), {C(self, ZEB_POSITION_zebToString, {P(&string)})}, R(ZEB_POSITION_zebToString)},
            {ROW(zebToParsableString, &string),
             {C(self, ZEB_POSITION_zebToParsableString, {P(&string)})},
             R(ZEB_POSITION_zebToParsableString)},
            {ROW(zebStreamReadString, &string, -2),
             {C(self, ZEB_POSITION_zebStreamReadString, {P(&string), U32(minus_two)})},
             R(ZEB_POSITION_zebStreamReadString)},
            {ROW(zebStreamReadLine, &string, 64),
             {C(self, ZEB_POSITION_zebStreamReadLine, {P(&string), U32(64)})},
             R(ZEB_POSITION_zebStreamReadLine)},
            {ROW(zebStreamWriteString, &string, -2, 3),
             {C(self, ZEB_POSITION_zebStreamWriteString, {P(&string), U32(minus_two), U32(3)})},
             R(ZEB_POSITION_zebStreamWriteString)},
            // These pass the string's characters, not the string.
            {ROW(zebStreamOpenLocal, &string, -3),
             {C(self, ZEB_POSITION_zebStreamOpenLocal, {P(string.chars), S32(-3)})},
             R(ZEB_POSITION_zebStreamOpenLocal)},
            {ROW(zebStreamOpenLogic, &string),
             {C(self, ZEB_POSITION_zebStreamOpenLogic, {P(string.chars)})},
             R(ZEB_POSITION_zebStreamOpenLogic)},
            {ROW(zebMetaClassMemberGetAccessKeyByName, &string),
             {C(self, ZEB_POSITION_zebMetaClassMemberGetAccessKeyByName, {P(string.chars)})},
             R(ZEB_POSITION_zebMetaClassMemberGetAccessKeyByName)},
            {ROW(zebStreamReadBuffer, &buffer, -2, 3, -4),
             {C(self, ZEB_POSITION_zebStreamReadBuffer, {P(&buffer), U32(minus_two), U32(3), S32(-4)})},
             R(ZEB_POSITION_zebStreamReadBuffer)},
            {ROW(zebStreamWriteBuffer, &buffer, 1, -2),
             {C(self, ZEB_POSITION_zebStreamWriteBuffer, {P(&buffer), U32(1), U32(minus_two)})},
             R(ZEB_POSITION_zebStreamWriteBuffer)},
            {ROW(zebScanI32, &int_target),
             {C(self, ZEB_POSITION_zebScanI, {P(&int_target.value)})},
             R(ZEB_POSITION_zebScanI)},
            {ROW(zebScanF32, &float_target),
             {C(self, ZEB_POSITION_zebScanF32, {P(&float_target.value)})},
             R(ZEB_POSITION_zebScanF32)},
            // The number object (live, of a class usable as nothing) is scanned, then the
            // operation receives the number in its place.
            {ROW(zebOperatorF64, 3, &number, &result),
             {C(number, ZEB_POSITION_zebScanF64, {kAnyPointer}),
              C(self, ZEB_POSITION_zebOperatorF64, {S32(3), F64(2.5), P(&result)})},
             kNone},
            {ROW(zebOperatorI64, 3, &number, &result),
             {C(number, ZEB_POSITION_zebScanI64, {kAnyPointer}),
              C(self, ZEB_POSITION_zebOperatorI64, {S32(3), S64(0x100000005), P(&result)})},
             kNone},
            {ROW(zebValueOfF64, &number),
             {C(number, ZEB_POSITION_zebScanF64, {kAnyPointer}), C(self, ZEB_POSITION_zebValueOfF64, {F64(2.5)})},
             kNone},
            {ROW(zebValueOfI64, &number),
             {C(number, ZEB_POSITION_zebScanI64, {kAnyPointer}),
              C(self, ZEB_POSITION_zebValueOfI64, {S64(0x100000005)})},
             kNone},
            {ROW(zebStreamWriteF64, &number),
             {C(number, ZEB_POSITION_zebScanF64, {kAnyPointer}), C(self, ZEB_POSITION_zebStreamWriteF64, {F64(2.5)})},
             kNone},
            {ROW(zebStreamWriteI64, &number),
             {C(number, ZEB_POSITION_zebScanI64, {kAnyPointer}),
              C(self, ZEB_POSITION_zebStreamWriteI64, {S64(0x100000005)})},
             kNone},
            // This object is scanned; the target receives the number; the result is 0.
            {ROW(zebScanF64, &other),
             {C(self, ZEB_POSITION_zebScanF64, {kAnyPointer}), C(other, ZEB_POSITION_zebValueOfF64, {F64(2.5)})},
             V(0)},
            {ROW(zebScanI64, &other),
             {C(self, ZEB_POSITION_zebScanI64, {kAnyPointer}),
              C(other, ZEB_POSITION_zebValueOfI64, {S64(0x100000005)})},
             V(0)},
            {ROW(zebStreamReadF64, &result),
             {C(self, ZEB_POSITION_zebStreamReadF64)},
             kNone,
             [this] {
                 self.replies[ZEB_POSITION_zebStreamReadF64] = std::bit_cast<zeb_u64>(-2.75);
                 self.on_call = [this](int) { made_before_read = host.created; };
             },
             {[this] {
                  ValueRows rows = owned_box_rows(ZEB_CLASS_DOUBLE);
                  add_rows(rows, {{checked("the box exists before the stream is read"), "1 object made"},
                                  {checked("the box holds the number read"), number_text(-2.75)}});
                  return rows;
              },
              [this](RowObserver &seen) {
                  const bool owned = see_owned_box(seen);
                  seen.value(std::to_string(made_before_read) + " object made");
                  seen.value(owned ? number_text(static_cast<BoxedNumber<zeb_f64> *>(result.value.object_val)->value)
                                   : std::string("no box"));
                  if (owned) result.unset();
              }}},
            {ROW(zebStreamReadI64, &result),
             {C(self, ZEB_POSITION_zebStreamReadI64)},
             kNone,
             [this] { self.replies[ZEB_POSITION_zebStreamReadI64] = 0xFFFFFFFFFFFFFFFEull; },
             {[this] {
                  ValueRows rows = owned_box_rows(ZEB_CLASS_LONG);
                  rows.push_back({checked("the box holds the number read"), std::to_string(-2)});
                  return rows;
              },
              [this](RowObserver &seen) {
                  const bool owned = see_owned_box(seen);
                  seen.value(owned ? std::to_string(static_cast<BoxedNumber<zeb_s64> *>(result.value.object_val)->value)
                                   : std::string("no box"));
                  if (owned) result.unset();
              }}},
            {ROW(zebStreamReadI8),
             {C(self, ZEB_POSITION_zebStreamReadI8)},
             V(255),
             [this] { self.replies[ZEB_POSITION_zebStreamReadI8] = 0xFF; }},
            {ROW(zebStreamReadI16),
             {C(self, ZEB_POSITION_zebStreamReadI16)},
             V(65535),
             [this] { self.replies[ZEB_POSITION_zebStreamReadI16] = 0xFFFF; }},
            {ROW(zebNewObject, &result),
             {C(self, ZEB_POSITION_zebNewObject)},
             kNone,
             [this] { self.replies[ZEB_POSITION_zebNewObject] = reinterpret_cast<std::uintptr_t>(&other); },
             holds({&other, 1})},
            {ROW(zebArrayNew, &result),
             {C(self, ZEB_POSITION_zebArrayNew)},
             kNone,
             [this] { self.replies[ZEB_POSITION_zebArrayNew] = reinterpret_cast<std::uintptr_t>(&other); },
             holds({&other, 1})},
            // zebNew: the new object's pool handle is cleared and it is initialised from this one.
            {ROW(zebNew, &result),
             {C(self, ZEB_POSITION_zebNewObject), C(other, ZEB_POSITION_zebOperatorInit, {P(nullptr), P(&self)})},
             kNone,
             [this] {
                 self.replies[ZEB_POSITION_zebNewObject] = reinterpret_cast<std::uintptr_t>(&other);
                 other.pool_handle[0] = 7;
             },
             {[this] {
                  return ValueRows{holds_row({&other, 1}),
                                   {checked("the new object's first handle half is cleared"), "0"}};
              },
              [this](RowObserver &seen) {
                  see_holds(seen, {&other, 1});
                  seen.value(std::to_string(other.pool_handle[0]));
              }}},
            {ROW(zebArrayGetPointer),
             {},
             V(0),
             [this] { self.replies[ZEB_POSITION_zebArrayGetPointer] = reinterpret_cast<std::uintptr_t>(&buffer); }},
            {ROW(zebInstanceOf, &other), {}, V(0x9C), [this] { host.class_compat_map[200][201] = 0x9C; }},
            {ROW(zebCanDeserializeClass, &other),
             {},
             kNone,
             {},
             {},
             [this] { return V(static_cast<zeb_u32>(self.zebCanDeserializeClass(&other))); }},
            {ROW(zebStreamRead, &buffer, 2),
             {C(buffer, ZEB_POSITION_zebArrayAlloc, {U32(2), U32(0), U32(0), U32(0)}),
              C(self, ZEB_POSITION_zebStreamEOF), C(self, ZEB_POSITION_zebStreamReadI8),
              C(buffer, ZEB_POSITION_zebStreamWriteI8, {U8(0x11)}), C(self, ZEB_POSITION_zebStreamEOF),
              C(self, ZEB_POSITION_zebStreamReadI8), C(buffer, ZEB_POSITION_zebStreamWriteI8, {U8(0x22)}),
              C(self, ZEB_POSITION_zebStreamEOF)},
             V(2),
             [this] {
                 self.sequences[ZEB_POSITION_zebStreamEOF] = {0, 0, 0};
                 self.sequences[ZEB_POSITION_zebStreamReadI8] = {0x11, 0x22};
             }},
            {ROW(zebStreamWrite, &buffer, 2),
             {C(buffer, ZEB_POSITION_zebStreamGetSize), C(buffer, ZEB_POSITION_zebStreamSetOffset, {U32(0)}),
              C(self, ZEB_POSITION_zebStreamGetErrorCode), C(buffer, ZEB_POSITION_zebStreamReadI8),
              C(self, ZEB_POSITION_zebStreamWriteI8, {U8(0x11)}), C(self, ZEB_POSITION_zebStreamGetErrorCode),
              C(buffer, ZEB_POSITION_zebStreamReadI8), C(self, ZEB_POSITION_zebStreamWriteI8, {U8(0x22)}),
              C(self, ZEB_POSITION_zebStreamGetErrorCode)},
             V(2),
             [this] {
                 buffer.replies[ZEB_POSITION_zebStreamGetSize] = 40;
                 self.sequences[ZEB_POSITION_zebStreamGetErrorCode] = {0, 0, 0};
                 buffer.sequences[ZEB_POSITION_zebStreamReadI8] = {0x11, 0x22};
             }},
        };
    }

    // The wrappers that take a count, once more with counts whose signed and unsigned
    // readings differ (the rows above pass -2 to each u32 count). The byte transfers
    // take an s32 count and compare it unsigned, so a negative count is a huge one:
    // reading runs to the stream's end and writing moves the whole buffer.
    std::vector<Row> count_rows() {
        std::vector<Row> rows = {
            {ROW(zebStreamRead, &buffer, -1),
             {C(buffer, ZEB_POSITION_zebArrayAlloc, {U32(0xFFFFFFFFu), U32(0), U32(0), U32(0)}),
              C(self, ZEB_POSITION_zebStreamEOF), C(self, ZEB_POSITION_zebStreamReadI8),
              C(buffer, ZEB_POSITION_zebStreamWriteI8, {U8(0x11)}), C(self, ZEB_POSITION_zebStreamEOF),
              C(self, ZEB_POSITION_zebStreamReadI8), C(buffer, ZEB_POSITION_zebStreamWriteI8, {U8(0x22)}),
              C(self, ZEB_POSITION_zebStreamEOF)},
             V(2),
             [this] {
                 self.sequences[ZEB_POSITION_zebStreamEOF] = {0, 0, 1};
                 self.sequences[ZEB_POSITION_zebStreamReadI8] = {0x11, 0x22};
             }},
            {ROW(zebStreamWrite, &buffer, INT32_MIN),
             {C(buffer, ZEB_POSITION_zebStreamGetSize), C(buffer, ZEB_POSITION_zebStreamGetSize),
              C(buffer, ZEB_POSITION_zebStreamSetOffset, {U32(0)}), C(self, ZEB_POSITION_zebStreamGetErrorCode),
              C(buffer, ZEB_POSITION_zebStreamReadI8), C(self, ZEB_POSITION_zebStreamWriteI8, {U8(0x11)}),
              C(self, ZEB_POSITION_zebStreamGetErrorCode), C(buffer, ZEB_POSITION_zebStreamReadI8),
              C(self, ZEB_POSITION_zebStreamWriteI8, {U8(0x22)}), C(self, ZEB_POSITION_zebStreamGetErrorCode)},
             V(2),
             [this] {
                 buffer.replies[ZEB_POSITION_zebStreamGetSize] = 2;
                 self.sequences[ZEB_POSITION_zebStreamGetErrorCode] = {0, 0, 0};
                 buffer.sequences[ZEB_POSITION_zebStreamReadI8] = {0x11, 0x22};
             }},
        };
        rows[0].name = "zebStreamRead with count -1";
        rows[1].name = "zebStreamWrite with count -2147483648";
        return rows;
    }

    // The wrappers that hand back a new object, when there is none: the result holds
    // no object and does not own it.
    std::vector<Row> no_object_rows() {
        std::vector<Row> rows = {
            {ROW(zebNewObject, &result),
             {C(self, ZEB_POSITION_zebNewObject)},
             kNone,
             [this] { self.replies[ZEB_POSITION_zebNewObject] = 0; },
             holds({nullptr, 0})},
            {ROW(zebArrayNew, &result),
             {C(self, ZEB_POSITION_zebArrayNew)},
             kNone,
             [this] { self.replies[ZEB_POSITION_zebArrayNew] = 0; },
             holds({nullptr, 0})},
            {ROW(zebNew, &result),
             {C(self, ZEB_POSITION_zebNewObject)},
             kNone,
             [this] { self.replies[ZEB_POSITION_zebNewObject] = 0; },
             holds({nullptr, 0})},
        };
        rows[0].name = "zebNewObject of no object";
        rows[1].name = "zebArrayNew of no array";
        rows[2].name = "zebNew of no object";
        return rows;
    }

#undef ROW

    static std::string number_text(double v) {
        char text[48];
        std::snprintf(text, sizeof text, "%a", v);
        return text;
    }

    static std::string outcome_text(const Outcome &o) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", o ? *o : 0u);
        return o ? text : "nothing";
    }

    std::vector<Row> all_rows() {
        std::vector<Row> all = rows();
        for (Row &row : count_rows()) all.push_back(std::move(row));
        for (Row &row : no_object_rows()) all.push_back(std::move(row));
        return all;
    }

    // What a sound wrapper does in a row, once the row is set up: its calls, its result,
    // and whether only the calls' objects and positions are fixed (a row whose reference
    // call, this program's own object code, gives them).
    struct Due {
        std::vector<Call> calls;
        Outcome result;
        bool positions_only;
    };
    Due begin(const Row &row, const std::string &form) {
        current = std::string(row.name) + " (" + form + ")";
        reset();
        if (row.setup) row.setup();
        if (!row.reference) return {row.calls, row.result, false};
        Due due{{}, row.reference(), true};
        due.calls = log;
        log.clear();
        host.clear_records();
        return due;
    }

    std::string calls_and_result(const std::vector<Call> &calls, const Outcome &result, const Due &due) const {
        return calls_value(calls, due.calls, due.positions_only) + "; gives " + outcome_text(result);
    }

    // The values of every row through a form, worked out on this world's own objects:
    // no wrapper is called.
    ValueRows values(const std::string &form) {
        ValueRows values;
        for (const Row &row : all_rows()) {
            const Due due = begin(row, form);
            values.push_back({current + " reaches its operation with its arguments and gives its result",
                              calls_and_result(due.calls, due.result, due)});
            if (row.look.rows) add_rows(values, row.look.rows());
        }
        current.clear();
        return values;
    }

    // Runs every row through the reach and observes the calls it made and its result,
    // then what its look sees, against values(form).
    void run_rows(Reach &reach, Checks &checks, const std::string &form) {
        const ValueRows rows = values(form);
        RowObserver seen(checks, rows);
        for (const Row &row : all_rows()) {
            checks.step(std::string("zeb_object_") + row.name + " (" + form + ")");
            const Due due = begin(row, form);
            const std::size_t missing = reach.missing.size();
            const Outcome got = row.invoke(reach);
            if (reach.missing.size() != missing) {
                seen.value("not exported");
            } else {
                auto lines = [&](const std::vector<Call> &calls) {
                    return "  " + calls_value(calls, due.calls, due.positions_only, "\n  ") + "\n";
                };
                seen.value(calls_and_result(log, got, due),
                           "expected calls:\n" + lines(due.calls) + "called:\n" + lines(log) + "expected result " +
                               outcome_text(due.result) + ", actual " + outcome_text(got));
            }
            // Also where the wrapper is not exported, so that every row after it is judged.
            if (row.look.see) row.look.see(seen);
        }
        current.clear();
    }

    vornix::host::RecordingHost &host;
    std::string current;  // the row being run, which names the checks of its result
    Log log;
    Number self{log, 200};
    Recorder other{log, 201};
    Recorder buffer{log, ZEB_CLASS_BUFFER};
    Number number{log, 300};         // live, usable as no class
    Recorder incompatible{log, 77};  // usable as no class of the wrappers
    Recorder huge{log, 300};         // beyond the compatibility map; its id is set per case
    ZEB_String string;
    ZEB_ValueObject value_object;
    BoxedNumber<zeb_s32> int_target;
    BoxedNumber<zeb_f32> float_target;
    ZEB_Value result;
    ZEB_Value untouched;
    zeb_u64 made_before_read = 0;
};

}  // namespace vornix::tools::validate::forwarding

#endif
