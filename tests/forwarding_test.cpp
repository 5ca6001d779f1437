// The plain-function wrappers and their member forms, run on recording objects:
// which operation each reaches, with which arguments, what comes back, what each
// refuses, and which names the plug-in exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "host/host.h"
#include "host/recording_object.h"

using namespace vornix_host::recording;
using vornix_host::Plugin;
using vornix_host::StandInHost;

namespace {

// The three ways to reach a wrapper: the member form and the plain form compiled into
// this program, and the plain form that the loaded plug-in exports.
enum class Form { Member, Plain, Plugin };
constexpr Form kForms[] = {Form::Member, Form::Plain, Form::Plugin};
const char *form_name(Form form) { return form == Form::Member ? "member" : form == Form::Plain ? "plain" : "plug-in"; }

Plugin &plugin() {
    static Plugin loaded(VORNIX_PLUGIN_PATH);
    return loaded;
}

// The bits of an s32 or f32 result; none for a void wrapper (or a missing export).
using Outcome = std::optional<zeb_u32>;
const Outcome kNone = std::nullopt;
Outcome V(zeb_u32 bits) { return bits; }
Outcome R(int position) { return static_cast<zeb_u32>(Recorder::default_reply(position)); }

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

template <typename Function, typename Member, typename Plain>
Outcome via(Form form, const char *symbol, Function local, Member member, Plain plain) {
    switch (form) {
    case Form::Member: return outcome(member);
    case Form::Plain: return outcome([&] { return plain(local); });
    case Form::Plugin: break;
    }
    auto exported = reinterpret_cast<Function>(plugin().symbol(symbol));
    if (exported == nullptr) {
        ADD_FAILURE() << symbol << " is not exported";
        return kNone;
    }
    return outcome([&] { return plain(exported); });
}

// Calls wrapper `name` on `self` with the further arguments, by the given form.
#define WRAP(form, name, self, ...)                                                                 \
    via(                                                                                            \
        form, "zeb_object_" #name, &zeb_object_##name, [&] { return (self)._##name(__VA_ARGS__); }, \
        [&](decltype(&zeb_object_##name) wrapper_) { return wrapper_(&(self)__VA_OPT__(, ) __VA_ARGS__); })

Call C(const ZEB_Object &object, int position, std::vector<Arg> args = {}) { return {&object, position, args}; }

void expect_calls(const std::vector<Call> &expected, const Log &log, bool positions_only = false) {
    bool same = expected.size() == log.size();
    for (std::size_t i = 0; same && i < log.size(); ++i)
        same = positions_only ? expected[i].object == log[i].object && expected[i].position == log[i].position
                              : matches(expected[i], log[i]);
    if (same) return;
    std::string text = "expected:\n";
    for (const Call &c : expected) text += "  " + ::testing::PrintToString(c) + "\n";
    text += "called:\n";
    for (const Call &c : log) text += "  " + ::testing::PrintToString(c) + "\n";
    ADD_FAILURE() << text;
}

template <typename T>
struct BoxedNumber : ZEB_Object {
    T value{};
};

// The reflection wrappers: their forwarding is shown with host arrays elsewhere.
const std::set<std::string> kReflectionWrappers = {"zebClassName",
                                                   "zebConstantGetNames",
                                                   "zebConstantGetTypes",
                                                   "zebConstantGetValues",
                                                   "zebMemberGetNames",
                                                   "zebMemberGetObjectTypes",
                                                   "zebMemberGetOffsets",
                                                   "zebMemberGetTypes",
                                                   "zebMetaClassMemberGetName",
                                                   "zebMetaClassName",
                                                   "zebMethodGetAdr",
                                                   "zebMethodGetNames",
                                                   "zebMethodGetNumParameters",
                                                   "zebMethodGetParameterObjectTypes",
                                                   "zebMethodGetParameterTypes",
                                                   "zebMethodGetReturnObjectTypes",
                                                   "zebMethodGetReturnTypes"};

class Wrappers : public ::testing::Test {
protected:
    struct Row {
        const char *name;
        std::function<Outcome(Form)> invoke;
        std::vector<Call> calls;
        Outcome result;
        std::function<void()> setup = {};
        std::function<void()> check = {};
        // When set, the expected calls and result are those of this direct call.
        std::function<Outcome()> reference = {};
    };

    struct Refusal {
        const char *name;
        std::function<Outcome(Form, ZEB_Object *)> invoke;
        Outcome refused;
        ZEB_Object *also_refused;  // a live object of a class that the test does not accept
        zeb_u32 accepts;           // the class that the test asks for
    };

    void SetUp() override {
        ASSERT_TRUE(plugin().loaded()) << plugin().error();
        ASSERT_TRUE(plugin().init(host));
        for (zeb_u32 c :
             {ZEB_CLASS_INTEGER, ZEB_CLASS_FLOAT, ZEB_CLASS_STRING, ZEB_CLASS_VALUE_OBJECT, ZEB_CLASS_BUFFER})
            host.setCompatible(c, c);
        host.addClass(ZEB_CLASS_DOUBLE, [] { return new BoxedNumber<zeb_f64>; });
        host.addClass(ZEB_CLASS_LONG, [] { return new BoxedNumber<zeb_s64>; });
        string.visit("name");
        value_object.class_id = ZEB_CLASS_VALUE_OBJECT;
        int_target.class_id = ZEB_CLASS_INTEGER;
        float_target.class_id = ZEB_CLASS_FLOAT;
        reset();
    }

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
        host.clearRecords();
        std::memset(static_cast<void *>(&result), 0x5A, sizeof result);
        std::memcpy(static_cast<void *>(&untouched), &result, sizeof result);
    }

    bool result_untouched() const { return std::memcmp(&result, &untouched, sizeof result) == 0; }

    void expect_owned_box(zeb_u32 class_id) {
        ASSERT_EQ(result.type, ZEB_TYPE_OBJECT);
        ASSERT_EQ(result.owner_flag, 1);
        ASSERT_NE(result.value.object_val, nullptr);
        EXPECT_EQ(result.value.object_val->class_id, class_id);
    }

    void expect_holds(ZEB_Object *object, zeb_s32 owner) {
        EXPECT_EQ(result.type, ZEB_TYPE_OBJECT);
        EXPECT_EQ(result.value.object_val, object);
        EXPECT_EQ(result.owner_flag, owner);
        EXPECT_EQ(result.aux, 0x5A5A5A5Au);  // nothing else of the result is written
    }

#define ROW(name, ...) #name, [this](Form form) { return WRAP(form, name, self __VA_OPT__(, ) __VA_ARGS__); }

    std::vector<Row> rows() {
        const zeb_u32 minus_two = 0xFFFFFFFEu;  // -2 handed to a u32 parameter
        return {
            // ---- Plain forwarders ----
            {ROW(zebMemberGetNum), {C(self, 4)}, R(4)},
            {ROW(zebMethodGetNum), {C(self, 9)}, R(9)},
            {ROW(zebConstantGetNum), {C(self, 17)}, R(17)},
            {ROW(zebIsStream), {C(self, 65)}, R(65)},
            {ROW(zebStreamGetByteOrder), {C(self, 69)}, R(69)},
            {ROW(zebStreamEOF), {C(self, 71)}, R(71)},
            {ROW(zebStreamGetOffset), {C(self, 73)}, R(73)},
            {ROW(zebStreamGetSize), {C(self, 75)}, R(75)},
            {ROW(zebStreamReadI32), {C(self, 79)}, R(79)},
            {ROW(zebStreamGetErrorCode), {C(self, 93)}, R(93)},
            {ROW(zebArrayGetNumElements), {C(self, 147)}, R(147)},
            {ROW(zebArrayGetMaxElements), {C(self, 148)}, R(148)},
            {ROW(zebArrayGetWidth), {C(self, 152)}, R(152)},
            {ROW(zebArrayGetHeight), {C(self, 153)}, R(153)},
            {ROW(zebArrayGetElementType), {C(self, 154)}, R(154)},
            {ROW(zebArrayGetElementByteSize), {C(self, 155)}, R(155)},
            {ROW(zebArrayGetStride), {C(self, 156)}, R(156)},
            {ROW(zebMetaClassMemberGetNum), {C(self, 185)}, R(185)},
            {ROW(zebStreamClose), {C(self, 66)}, kNone},
            {ROW(zebStreamReadF32), {C(self, 80)}, R(80)},
            {ROW(zebArraySetWidth, -2), {C(self, 158, {U32(minus_two)})}, kNone},
            {ROW(zebStreamSetByteOrder, -2), {C(self, 70, {U32(minus_two)})}, kNone},
            {ROW(zebStreamSetOffset, -2), {C(self, 74, {U32(minus_two)})}, kNone},
            {ROW(zebStreamWriteI8, 0x1AB), {C(self, 86, {U8(0xAB)})}, kNone},
            {ROW(zebStreamWriteI16, 0x1ABCD), {C(self, 87, {U16(0xABCD)})}, kNone},
            {ROW(zebStreamWriteI32, -7), {C(self, 88, {S32(-7)})}, kNone},
            {ROW(zebValueOfI, -7), {C(self, 53, {S32(-7)})}, kNone},
            {ROW(zebMetaClassMemberGetAccessKeyByIndex, -2), {C(self, 186, {U32(minus_two)})}, R(186)},
            {ROW(zebMetaClassMemberGetType, 9), {C(self, 188, {U32(9)})}, R(188)},
            {ROW(zebStreamWriteF32, 1.5f), {C(self, 89, {F32(1.5f)})}, kNone},
            {ROW(zebValueOfF32, -3.75f), {C(self, 54, {F32(-3.75f)})}, kNone},
            {ROW(zebStreamSeek, -6, -2), {C(self, 72, {S32(-6), U32(minus_two)})}, kNone},
            {ROW(zebArrayAlloc, 10, -1, 2, 3), {C(self, 145, {U32(10), U32(0xFFFFFFFFu), U32(2), U32(3)})}, R(145)},
            {ROW(zebArrayRealloc, -2, 0, 1, 7), {C(self, 146, {U32(minus_two), U32(0), U32(1), U32(7)})}, R(146)},
            {ROW(zebArrayCopySize, &other), {C(self, 149, {P(&other)})}, kNone},
            {ROW(zebArraySetTemplate, &other), {C(self, 159, {P(&other)})}, kNone},
            {ROW(zebOperatorAssign, &other), {C(self, 38, {P(&other)})}, kNone},
            {ROW(zebOperatorAdd, &other), {C(self, 39, {P(&other)})}, kNone},
            {ROW(zebOperatorSub, &other), {C(self, 40, {P(&other)})}, kNone},
            {ROW(zebOperatorMul, &other), {C(self, 41, {P(&other)})}, kNone},
            {ROW(zebOperatorDiv, &other), {C(self, 42, {P(&other)})}, kNone},
            {ROW(zebSerializeClassName, &other), {C(self, 112, {P(&other)})}, kNone},
            {ROW(zebStreamReadObject, &other), {C(self, 81, {P(&other)})}, kNone},
            // Object arguments of the forwarders are passed on untested, null included.
            {ROW(zebStreamWriteObject, nullptr), {C(self, 90, {P(nullptr)})}, kNone},
            {ROW(zebCopy, &other), {C(self, 34, {P(&other)})}, R(34)},
            {ROW(zebEquals, nullptr), {C(self, 35, {P(nullptr)})}, R(35)},
            {ROW(zebMetaClassInstanceOf, &other), {C(self, 192, {P(&other)})}, R(192)},
            {ROW(zebOperatorClamp, nullptr, &other), {C(self, 43, {P(nullptr), P(&other)})}, kNone},
            {ROW(zebOperatorWrap, &other, &buffer), {C(self, 44, {P(&other), P(&buffer)})}, kNone},
            {ROW(zebSerialize, &other, -2), {C(self, 113, {P(&other), U32(minus_two)})}, kNone},
            {ROW(zebDeserialize, &other, 3), {C(self, 114, {P(&other), U32(3)})}, R(114)},
            {ROW(zebMetaClassMemberGet, -2, &result), {C(self, 191, {U32(minus_two), P(&result)})}, kNone},
            {ROW(zebStreamGetErrorStringByCode, -2, &result), {C(self, 94, {S32(-2), P(&result)})}, kNone},
            {ROW(zebOperator, 4, &other, &result), {C(self, 36, {S32(4), P(&other), P(&result)})}, kNone},
            {ROW(zebOperatorI, 4, -9, &result), {C(self, 50, {S32(4), S32(-9), P(&result)})}, kNone},
            {ROW(zebOperatorF32, 4, 0.5f, &result), {C(self, 51, {S32(4), F32(0.5f), P(&result)})}, kNone},

            // ---- Wrappers that test or convert ----
            {ROW(zebArrayGet, -2, &result), {C(self, 151, {P(nullptr), U32(minus_two), P(&result)})}, kNone},
            {ROW(zebArrayGetDeref, 7, &result), {C(self, 160, {P(nullptr), U32(7), P(&result)})}, kNone},
            {ROW(zebOperatorInit, &other), {C(self, 37, {P(nullptr), P(&other)})}, kNone},
            {ROW(zebArraySet, -2, &value_object),
             {C(self, 150, {P(nullptr), U32(minus_two), P(&value_object.value)})},
             kNone},
            {ROW(zebMetaClassMemberSet, 5, &value_object), {C(self, 190, {U32(5), P(&value_object.value)})}, kNone},
            {ROW(zebHashGet, &string, &result), {C(self, 177, {P(nullptr), P(&string), P(&result)})}, kNone},
            {ROW(zebHashGetDeref, &string, &result), {C(self, 178, {P(nullptr), P(&string), P(&result)})}, kNone},
            {ROW(zebHashSet, &string, &value_object),
             {C(self, 176, {P(nullptr), P(&string), P(&value_object.value)})},
             kNone},
            {ROW(zebGetSignalStringList, &string), {C(self, 200, {P(&string)})}, kNone},
            {ROW(zebToString, &string), {C(self, 48, {P(&string)})}, R(48)},
            {ROW(zebToParsableString, &string), {C(self, 59, {P(&string)})}, R(59)},
            {ROW(zebStreamReadString, &string, -2), {C(self, 82, {P(&string), U32(minus_two)})}, R(82)},
            {ROW(zebStreamReadLine, &string, 64), {C(self, 84, {P(&string), U32(64)})}, R(84)},
            {ROW(zebStreamWriteString, &string, -2, 3), {C(self, 91, {P(&string), U32(minus_two), U32(3)})}, R(91)},
            // These pass the string's characters, not the string.
            {ROW(zebStreamOpenLocal, &string, -3), {C(self, 67, {P(string.chars), S32(-3)})}, R(67)},
            {ROW(zebStreamOpenLogic, &string), {C(self, 68, {P(string.chars)})}, R(68)},
            {ROW(zebMetaClassMemberGetAccessKeyByName, &string), {C(self, 187, {P(string.chars)})}, R(187)},
            {ROW(zebStreamReadBuffer, &buffer, -2, 3, -4),
             {C(self, 83, {P(&buffer), U32(minus_two), U32(3), S32(-4)})},
             R(83)},
            {ROW(zebStreamWriteBuffer, &buffer, 1, -2), {C(self, 92, {P(&buffer), U32(1), U32(minus_two)})}, R(92)},
            {ROW(zebScanI32, &int_target), {C(self, 45, {P(&int_target.value)})}, R(45)},
            {ROW(zebScanF32, &float_target), {C(self, 46, {P(&float_target.value)})}, R(46)},
            // The number object (live, of a class usable as nothing) is scanned, then the
            // operation receives the number in its place.
            {ROW(zebOperatorF64, 3, &number, &result),
             {C(number, 47, {kAnyPointer}), C(self, 52, {S32(3), F64(2.5), P(&result)})},
             kNone},
            {ROW(zebOperatorI64, 3, &number, &result),
             {C(number, 49, {kAnyPointer}), C(self, 60, {S32(3), S64(0x100000005), P(&result)})},
             kNone},
            {ROW(zebValueOfF64, &number), {C(number, 47, {kAnyPointer}), C(self, 55, {F64(2.5)})}, kNone},
            {ROW(zebValueOfI64, &number), {C(number, 49, {kAnyPointer}), C(self, 57, {S64(0x100000005)})}, kNone},
            {ROW(zebStreamWriteF64, &number), {C(number, 47, {kAnyPointer}), C(self, 96, {F64(2.5)})}, kNone},
            {ROW(zebStreamWriteI64, &number), {C(number, 49, {kAnyPointer}), C(self, 98, {S64(0x100000005)})}, kNone},
            // This object is scanned; the target receives the number; the result is 0.
            {ROW(zebScanF64, &other), {C(self, 47, {kAnyPointer}), C(other, 55, {F64(2.5)})}, V(0)},
            {ROW(zebScanI64, &other), {C(self, 49, {kAnyPointer}), C(other, 57, {S64(0x100000005)})}, V(0)},
            {ROW(zebStreamReadF64, &result),
             {C(self, 95)},
             kNone,
             [this] {
                 self.replies[95] = std::bit_cast<zeb_u64>(-2.75);
                 self.on_call = [this](int) { made_before_read = host.created; };
             },
             [this] {
                 expect_owned_box(ZEB_CLASS_DOUBLE);
                 EXPECT_EQ(made_before_read, 1u);  // the box exists before the stream is read
                 EXPECT_EQ(static_cast<BoxedNumber<zeb_f64> *>(result.value.object_val)->value, -2.75);
                 result.unset();
             }},
            {ROW(zebStreamReadI64, &result),
             {C(self, 97)},
             kNone,
             [this] { self.replies[97] = 0xFFFFFFFFFFFFFFFEull; },
             [this] {
                 expect_owned_box(ZEB_CLASS_LONG);
                 EXPECT_EQ(static_cast<BoxedNumber<zeb_s64> *>(result.value.object_val)->value, -2);
                 result.unset();
             }},
            {ROW(zebStreamReadI8), {C(self, 77)}, V(255), [this] { self.replies[77] = 0xFF; }},
            {ROW(zebStreamReadI16), {C(self, 78)}, V(65535), [this] { self.replies[78] = 0xFFFF; }},
            {ROW(zebNewObject, &result),
             {C(self, 3)},
             kNone,
             [this] { self.replies[3] = reinterpret_cast<std::uintptr_t>(&other); },
             [this] { expect_holds(&other, 1); }},
            {ROW(zebArrayNew, &result),
             {C(self, 144)},
             kNone,
             [this] { self.replies[144] = reinterpret_cast<std::uintptr_t>(&other); },
             [this] { expect_holds(&other, 1); }},
            // zebNew: the new object's pool handle is cleared and it is initialised from this one.
            {ROW(zebNew, &result),
             {C(self, 3), C(other, 37, {P(nullptr), P(&self)})},
             kNone,
             [this] {
                 self.replies[3] = reinterpret_cast<std::uintptr_t>(&other);
                 other.pool_handle[0] = 7;
             },
             [this] {
                 expect_holds(&other, 1);
                 EXPECT_EQ(other.pool_handle[0], 0u);
             }},
            {ROW(zebArrayGetPointer),
             {},
             V(0),
             [this] { self.replies[157] = reinterpret_cast<std::uintptr_t>(&buffer); }},
            {ROW(zebInstanceOf, &other), {}, V(0x9C), [this] { host.class_compat_map[200][201] = 0x9C; }},
            {ROW(zebCanDeserializeClass, &other),
             {},
             kNone,
             {},
             {},
             [this] { return V(static_cast<zeb_u32>(self.zebCanDeserializeClass(&other))); }},
            {ROW(zebStreamRead, &buffer, 2),
             {C(buffer, 145, {U32(2), U32(0), U32(0), U32(0)}), C(self, 71), C(self, 77), C(buffer, 86, {U8(0x11)}),
              C(self, 71), C(self, 77), C(buffer, 86, {U8(0x22)}), C(self, 71)},
             V(2),
             [this] {
                 self.sequences[71] = {0, 0, 0};
                 self.sequences[77] = {0x11, 0x22};
             }},
            {ROW(zebStreamWrite, &buffer, 2),
             {C(buffer, 75), C(buffer, 74, {U32(0)}), C(self, 93), C(buffer, 77), C(self, 86, {U8(0x11)}), C(self, 93),
              C(buffer, 77), C(self, 86, {U8(0x22)}), C(self, 93)},
             V(2),
             [this] {
                 buffer.replies[75] = 40;
                 self.sequences[93] = {0, 0, 0};
                 buffer.sequences[77] = {0x11, 0x22};
             }},
        };
    }

#define REFUSE(name, ...) #name, [this](Form form, ZEB_Object * bad) { return WRAP(form, name, self, __VA_ARGS__); }

    // Every wrapper that tests an argument, with `bad` in the tested place.
    std::vector<Refusal> class_refusals() {
        return {
            {REFUSE(zebArraySet, 5, bad), kNone, &string, ZEB_CLASS_VALUE_OBJECT},
            {REFUSE(zebMetaClassMemberSet, 5, bad), kNone, &string, ZEB_CLASS_VALUE_OBJECT},
            {REFUSE(zebHashGet, bad, &result), kNone, &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebHashGetDeref, bad, &result), kNone, &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebHashSet, bad, &value_object), kNone, &value_object, ZEB_CLASS_STRING},
            // A string where the value object belongs is refused too.
            {REFUSE(zebHashSet, &string, bad), kNone, &string, ZEB_CLASS_VALUE_OBJECT},
            {REFUSE(zebGetSignalStringList, bad), kNone, &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebToString, bad), V(0), &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebToParsableString, bad), V(0), &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebStreamReadString, bad, 5), V(0), &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebStreamReadLine, bad, 5), V(0), &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebStreamWriteString, bad, 1, 2), V(0), &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebStreamOpenLocal, bad, 1), V(0), &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebStreamOpenLogic, bad), V(0), &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebMetaClassMemberGetAccessKeyByName, bad), V(0xFFFFFFFFu), &value_object, ZEB_CLASS_STRING},
            {REFUSE(zebStreamReadBuffer, bad, 1, 2, 3), V(0), &string, ZEB_CLASS_BUFFER},
            {REFUSE(zebStreamWriteBuffer, bad, 1, 2), V(0), &string, ZEB_CLASS_BUFFER},
            {REFUSE(zebStreamRead, bad, 4), V(0), &string, ZEB_CLASS_BUFFER},
            {REFUSE(zebStreamWrite, bad, 4), V(0), &string, ZEB_CLASS_BUFFER},
            {REFUSE(zebScanI32, bad), V(0), &float_target, ZEB_CLASS_INTEGER},
            {REFUSE(zebScanF32, bad), V(0), &int_target, ZEB_CLASS_FLOAT},
        };
    }

    // The wrappers that take a number object or a scan target test only that it is live.
    std::vector<Refusal> live_refusals() {
        return {
            {REFUSE(zebOperatorF64, 3, bad, &result), kNone, nullptr, 0},
            {REFUSE(zebOperatorI64, 3, bad, &result), kNone, nullptr, 0},
            {REFUSE(zebValueOfF64, bad), kNone, nullptr, 0},
            {REFUSE(zebValueOfI64, bad), kNone, nullptr, 0},
            {REFUSE(zebStreamWriteF64, bad), kNone, nullptr, 0},
            {REFUSE(zebStreamWriteI64, bad), kNone, nullptr, 0},
            {REFUSE(zebScanF64, bad), V(0), nullptr, 0},
            {REFUSE(zebScanI64, bad), V(0), nullptr, 0},
        };
    }

    void expect_refused(const Refusal &refusal, ZEB_Object *bad) {
        for (Form form : kForms) {
            SCOPED_TRACE(std::string(refusal.name) + " via " + form_name(form));
            reset();
            EXPECT_EQ(refusal.invoke(form, bad), refusal.refused);
            expect_calls({}, log);
            EXPECT_TRUE(result_untouched());
            EXPECT_EQ(host.created, 0u);
        }
    }

    StandInHost host;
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

TEST_F(Wrappers, RecorderLogsEveryOperationAtItsTablePosition) {
    const auto positions = recorded_positions();
    EXPECT_EQ(positions.size(), 200u);
    for (const auto &[recorded, actual] : positions) EXPECT_EQ(recorded, actual);
}

TEST_F(Wrappers, EveryWrapperReachesItsOperationWithItsArgumentsAndGivesItsResult) {
    for (Form form : kForms) {
        for (const Row &row : rows()) {
            SCOPED_TRACE(std::string(row.name) + " via " + form_name(form));
            reset();
            if (row.setup) row.setup();
            std::vector<Call> expected = row.calls;
            Outcome expected_result = row.result;
            if (row.reference) {
                expected_result = row.reference();
                expected = log;
                log.clear();
                host.clearRecords();
            }
            EXPECT_EQ(row.invoke(form), expected_result);
            expect_calls(expected, log, static_cast<bool>(row.reference));
            if (row.check) row.check();
        }
    }
}

// A caller that knows only plain names passes s32, f32, object pointers and value
// records, and receives s32, f32 or nothing: every row of the list keeps to that.
template <typename T>
constexpr bool kCallerArgument = std::is_same_v<T, zeb_s32> || std::is_same_v<T, zeb_f32> ||
                                 std::is_same_v<T, ZEB_Object *> || std::is_same_v<T, ZEB_Value *>;
template <typename R, typename... A>
constexpr bool caller_types(R (*)(ZEB_Object *, A...)) {
    return (std::is_void_v<R> || std::is_same_v<R, zeb_s32> || std::is_same_v<R, zeb_f32>)&&(kCallerArgument<A> && ...);
}
#define ZEB_WRAPPER(qualifier, name, ...) \
    static_assert(caller_types(&zeb_object_##name), "zeb_object_" #name " takes or gives another type");
#include "wrappers/wrapper_list.inc"
static_assert(std::is_same_v<decltype(&ZEB_Object::_zebToString), zeb_s32 (ZEB_Object::*)(ZEB_Object *) const>);
static_assert(std::is_same_v<decltype(&ZEB_Object::_zebToParsableString), zeb_s32 (ZEB_Object::*)(ZEB_Object *) const>);

TEST_F(Wrappers, TheTableCoversEveryWrapperOfTheList) {
    const std::set<std::string> listed = {
#define ZEB_WRAPPER(qualifier, name, ...) #name,
#include "wrappers/wrapper_list.inc"
    };
    std::set<std::string> covered = kReflectionWrappers;
    std::size_t count = 0;
    for (const Row &row : rows()) {
        covered.insert(row.name);
        ++count;
    }
    EXPECT_EQ(count, 97u);
    EXPECT_EQ(covered, listed);
}

// The id beyond the map is 256 + the accepted class, so a test that dropped the id's
// high bits would accept it.
TEST_F(Wrappers, ArgumentsOfTheWrongClassOrNoneAreRefusedAndNothingIsCalled) {
    for (const Refusal &refusal : class_refusals()) {
        huge.class_id = 256 + refusal.accepts;
        for (ZEB_Object *bad : {static_cast<ZEB_Object *>(nullptr), static_cast<ZEB_Object *>(&incompatible),
                                static_cast<ZEB_Object *>(&huge), refusal.also_refused})
            expect_refused(refusal, bad);
    }
}

TEST_F(Wrappers, DestroyedNumberObjectsAreRefusedWithoutBeingScanned) {
    Number destroyed{log, ZEB_CLASS_DOUBLE};
    host.setCompatible(ZEB_CLASS_DOUBLE, ZEB_CLASS_DOUBLE);
    destroyed.validation_tag = ZEB_TAG_DESTROYED;
    for (const Refusal &refusal : live_refusals())
        for (ZEB_Object *bad : {static_cast<ZEB_Object *>(nullptr), static_cast<ZEB_Object *>(&destroyed)})
            expect_refused(refusal, bad);
}

TEST_F(Wrappers, InstanceOfGivesZeroForNoOtherAndForClassesBeyondTheMap) {
    huge.class_id = 256;
    // Class 0 is what 256 becomes with its high bits dropped.
    host.class_compat_map[200][0] = 0x77;
    host.class_compat_map[0][200] = 0x77;
    host.class_compat_map[201][200] = 0xFF;
    for (Form form : kForms) {
        SCOPED_TRACE(form_name(form));
        EXPECT_EQ(WRAP(form, zebInstanceOf, self, nullptr), V(0));
        EXPECT_EQ(WRAP(form, zebInstanceOf, self, &huge), V(0));
        EXPECT_EQ(WRAP(form, zebInstanceOf, huge, &self), V(0));
        EXPECT_EQ(WRAP(form, zebInstanceOf, other, &self), V(255));  // zero-extended
    }
    // The plain non-virtual member is the same test.
    EXPECT_EQ(other.zebInstanceOf(&self), 255);
    EXPECT_EQ(self.zebInstanceOf(&huge), 0);
    EXPECT_EQ(self.zebInstanceOf(nullptr), 0);
    expect_calls({}, log);
}

// The class tests read only the map, the live tests only the tag.
TEST_F(Wrappers, ClassTestsIgnoreTheTagAndLiveTestsIgnoreTheClass) {
    for (Form form : kForms) {
        reset();
        string.validation_tag = ZEB_TAG_DESTROYED;
        EXPECT_EQ(WRAP(form, zebToString, self, &string), R(48));
        string.validation_tag = ZEB_TAG_ALIVE;
        number.class_id = 100000;
        EXPECT_EQ(WRAP(form, zebScanF64, self, &number), V(0));
        expect_calls({C(self, 48, {P(&string)}), C(self, 47, {kAnyPointer}), C(number, 55, {F64(2.5)})}, log);
    }
}

TEST_F(Wrappers, AFailedScanPassesNoNumberOn) {
    for (Form form : kForms) {
        reset();
        number.replies[47] = 0;
        number.replies[49] = 0;
        self.replies[47] = 0;
        WRAP(form, zebOperatorF64, self, 1, &number, &result);
        WRAP(form, zebStreamWriteI64, self, &number);
        EXPECT_EQ(WRAP(form, zebScanF64, self, &other), V(0));
        expect_calls({C(number, 47, {kAnyPointer}), C(number, 49, {kAnyPointer}), C(self, 47, {kAnyPointer})}, log);
        EXPECT_TRUE(result_untouched());
    }
}

// With no box from the host the stream is still read and the result holds no object.
TEST_F(Wrappers, StreamReadsOf64BitNumbersWithoutABoxReadButKeepNothing) {
    host.refuseClass(ZEB_CLASS_DOUBLE);
    host.refuseClass(ZEB_CLASS_LONG);
    for (Form form : kForms) {
        reset();
        WRAP(form, zebStreamReadF64, self, &result);
        expect_holds(nullptr, 0);
        std::memcpy(static_cast<void *>(&result), &untouched, sizeof result);
        WRAP(form, zebStreamReadI64, self, &result);
        expect_holds(nullptr, 0);
        expect_calls({C(self, 95), C(self, 97)}, log);
        EXPECT_EQ(host.created, 0u);
    }
}

TEST_F(Wrappers, NewObjectOfAPlainObjectHoldsNothingOwned) {
    ZEB_Object bare;
    for (Form form : kForms) {
        for (int which = 0; which < 3; ++which) {
            reset();
            if (which == 0) WRAP(form, zebNewObject, bare, &result);
            if (which == 1) WRAP(form, zebArrayNew, bare, &result);
            if (which == 2) WRAP(form, zebNew, bare, &result);
            expect_holds(nullptr, 0);
        }
    }
}

// ---- Byte transfers ----

TEST_F(Wrappers, StreamReadAtTheEndAllocatesButMovesNothing) {
    for (Form form : kForms) {
        reset();
        self.replies[71] = 1;
        EXPECT_EQ(WRAP(form, zebStreamRead, self, &buffer, 10), V(0));
        expect_calls({C(buffer, 145, {U32(10), U32(0), U32(0), U32(0)}), C(self, 71)}, log);
    }
}

TEST_F(Wrappers, StreamReadStopsWhereTheStreamEnds) {
    for (Form form : kForms) {
        reset();
        self.sequences[71] = {0, 0, 0, 1};  // at the end after 3 more bytes
        self.sequences[77] = {0xA1, 0xA2, 0xA3};
        EXPECT_EQ(WRAP(form, zebStreamRead, self, &buffer, 10), V(3));
        std::vector<Call> expected{C(buffer, 145, {U32(10), U32(0), U32(0), U32(0)}), C(self, 71)};
        for (zeb_u8 byte : {0xA1, 0xA2, 0xA3}) {
            expected.push_back(C(self, 77));
            expected.push_back(C(buffer, 86, {U8(byte)}));
            expected.push_back(C(self, 71));
        }
        expect_calls(expected, log);
    }
}

TEST_F(Wrappers, StreamReadIntoABufferThatCannotAllocateMovesNothing) {
    for (Form form : kForms) {
        reset();
        buffer.replies[145] = 0;
        EXPECT_EQ(WRAP(form, zebStreamRead, self, &buffer, 10), V(0));
        expect_calls({C(buffer, 145, {U32(10), U32(0), U32(0), U32(0)})}, log);
    }
}

// Writes of `count` bytes from a 40-byte buffer to a stream that reports no error.
std::vector<Call> expected_write(const Recorder &stream, const Recorder &buffer, int size_asked, zeb_u32 moved) {
    std::vector<Call> calls;
    for (int i = 0; i < size_asked; ++i) calls.push_back(C(buffer, 75));
    calls.push_back(C(buffer, 74, {U32(0)}));
    calls.push_back(C(stream, 93));
    for (zeb_u32 i = 0; i < moved; ++i) {
        calls.push_back(C(buffer, 77));
        calls.push_back(C(stream, 86, {U8(static_cast<zeb_u8>(i + 1))}));
        calls.push_back(C(stream, 93));
    }
    return calls;
}

TEST_F(Wrappers, StreamWriteIsClippedToTheBufferFromItsStart) {
    struct Case {
        zeb_s32 count;
        int size_asked;  // a count above the size asks for the size a second time
        zeb_u32 moved;
    };
    for (const Case &c : {Case{100, 2, 40}, Case{-1, 2, 40}, Case{40, 1, 40}, Case{7, 1, 7}, Case{0, 1, 0}}) {
        for (Form form : kForms) {
            SCOPED_TRACE(std::to_string(c.count) + " via " + form_name(form));
            reset();
            buffer.replies[75] = 40;
            self.replies[93] = 0;
            for (zeb_u64 byte = 1; byte <= 40; ++byte) buffer.sequences[77].push_back(byte);
            EXPECT_EQ(WRAP(form, zebStreamWrite, self, &buffer, c.count), V(c.moved));
            expect_calls(expected_write(self, buffer, c.size_asked, c.moved), log);
        }
    }
}

TEST_F(Wrappers, StreamWriteStopsAtTheFirstErrorOfTheStream) {
    for (Form form : kForms) {
        reset();
        buffer.replies[75] = 40;
        self.sequences[93] = {0, 0, 5};
        buffer.sequences[77] = {1, 2};
        EXPECT_EQ(WRAP(form, zebStreamWrite, self, &buffer, 10), V(2));
        expect_calls(expected_write(self, buffer, 1, 2), log);
    }
}

TEST_F(Wrappers, StreamWriteToADefaultStreamRewindsTheBufferAndMovesNothing) {
    ZEB_Object bare;  // its error code is the default 0xCCCCCCCC
    for (Form form : kForms) {
        reset();
        buffer.replies[75] = 40;
        EXPECT_EQ(WRAP(form, zebStreamWrite, bare, &buffer, 10), V(0));
        expect_calls({C(buffer, 75), C(buffer, 74, {U32(0)})}, log);
    }
}

// ---- Exports ----

std::set<std::string> dynamic_symbols(bool demangled) {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + (demangled ? "-C " : "") + VORNIX_PLUGIN_PATH;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // "<address> <type> <name>"
        std::size_t first = text.find(' ');
        std::size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        if (second != std::string::npos) names.insert(text.substr(second + 1));
    }
    pclose(pipe);
    return names;
}

TEST_F(Wrappers, ThePlugInExportsBothFormsOfEveryWrapperAndNoOthers) {
    const std::set<std::string> plain = dynamic_symbols(false);
    const std::set<std::string> demangled = dynamic_symbols(true);
    ASSERT_FALSE(plain.empty()) << "nm found no symbols in " << VORNIX_PLUGIN_PATH;
    std::set<std::string> wrappers = kReflectionWrappers;
    for (const Row &row : rows()) wrappers.insert(row.name);
    std::string missing;
    for (const std::string &name : wrappers) {
        if (!plain.count("zeb_object_" + name)) missing += " zeb_object_" + name;
        bool member = false;
        for (const std::string &symbol : demangled)
            member = member || symbol.rfind("ZEB_Object::_" + name + "(", 0) == 0;
        if (!member) missing += " ZEB_Object::_" + name;
    }
    if (!demangled.count("ZEB_Object::zebInstanceOf(ZEB_Object*)")) missing += " ZEB_Object::zebInstanceOf";
    EXPECT_EQ(missing, "") << "missing from the dynamic symbol table";
    EXPECT_EQ(wrappers.size(), 114u);

    std::size_t exported = 0;
    for (const std::string &symbol : plain) exported += symbol.rfind("zeb_object_", 0) == 0;
    EXPECT_EQ(exported, 114u);
    for (const char *none :
         {"zebQueryInterfaces", "zebGetConstantStringList", "zebFinalizeObject", "zebIsComposite", "zebPoolGetSize",
          "zebPoolInit", "zebPoolGetPriority", "zebOperatorPriority", "zebTensorRank", "zebIteratorInit",
          "zebEnvGetValue", "zebEnvSetTime", "zebEnvTickPrecise", "zebRegisterSignal", "zebScanI"}) {
        EXPECT_EQ(plain.count(std::string("zeb_object_") + none), 0u) << none;
        for (const std::string &symbol : demangled)
            EXPECT_NE(symbol.rfind(std::string("ZEB_Object::_") + none + "(", 0), 0u) << symbol;
    }
}

}  // namespace
