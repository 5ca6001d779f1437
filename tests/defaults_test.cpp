// The computing defaults of the object table: operators, typed operators and
// value-of chains, keyed access, the class-name check of a stream, and the
// exported Object__operator. Recording subclasses replace single operations to
// show that every default reaches the others through the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "host/values.h"

using vornix::host::HostString;
using vornix::host::Plugin;
using vornix::host::RecordingHost;

namespace {

// Expected wherever a conversion to zeb_s32 meets NaN or a number out of range, whichever its
// sign: 3.0e10 and -3.0e10 both end up here, so there is no clamping to the maximum.
constexpr zeb_s32 kMin = std::numeric_limits<zeb_s32>::min();

// Comparing raw bytes also covers aux and reserved, which a check of type and payload would miss.
// It suits records filled by marked(), where each field has been given a value first.
bool same_record(const ZEB_Value &a, const ZEB_Value &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A value whose every byte is set, so that a change anywhere shows.
ZEB_Value marked(ZEB_Object *owned) {
    ZEB_Value v;
    v.type = ZEB_TYPE_OBJECT;
    v.aux = 0xA5A5A5A5u;
    v.value.object_val = owned;
    // With an object type, a set flag and a real pointer, the record looks like an owner, so code
    // that wrongly released the old content would leave a trace in host.deleted.
    v.owner_flag = 1;
    v.reserved = 0x5A5A5A5Au;
    return v;
}

// ---- zebOperator ----

// Records zebDeserialize and answers zebIsStream as configured.
class StreamLike : public ZEB_Object {
public:
    // The answer is fixed per instance, so a test can give the receiver and the operand different
    // answers and see which of the two was asked.
    explicit StreamLike(zeb_s32 is_stream) : is_stream_(is_stream) { class_id = 50; }
    zeb_s32 zebIsStream() override { return is_stream_; }
    zeb_u32 zebDeserialize(ZEB_Object *stream, zeb_u32 flags) override {
        calls.push_back({stream, flags});
        // An arbitrary number. The read test compares the result record byte for byte, so it would
        // notice if this return value were stored there.
        return 77;
    }
    struct Call {
        ZEB_Object *stream;
        zeb_u32 flags;
    };
    std::vector<Call> calls;

private:
    zeb_s32 is_stream_;
};

// OtherClass0 and OtherClass15 are objects distinct from the receiver. They separate equality by
// identity from equality by class.
enum class Operand { Null, Self, OtherClass0, OtherClass15 };

// Equality is not plain identity: an object of class 0 equals a null operand and any other object
// of class 0, while an object of class 15 equals itself alone, not even another object of class
// 15.
TEST(Operator, EqualityCodesByClassAndOperand) {
    RecordingHost host;
    struct Case {
        zeb_u32 class_id;
        Operand operand;
        zeb_s32 equal;
    };
    const Case cases[] = {
        {0, Operand::Null, 1},         {15, Operand::Null, 0},         {0, Operand::Self, 1},
        {15, Operand::Self, 1},        {0, Operand::OtherClass0, 1},   {0, Operand::OtherClass15, 0},
        {15, Operand::OtherClass0, 0}, {15, Operand::OtherClass15, 0},
    };
    for (const auto &c : cases) {
        ZEB_Object self;
        self.class_id = c.class_id;
        ZEB_Object other0;
        other0.class_id = 0;
        ZEB_Object other15;
        other15.class_id = 15;
        ZEB_Object *operand = c.operand == Operand::Null          ? nullptr
                              : c.operand == Operand::Self        ? &self
                              : c.operand == Operand::OtherClass0 ? &other0
                                                                  : &other15;
        // Codes 8 and 24 both answer "equal", 9 answers the opposite, and 10 to 13 answer 0
        // whatever the operand is.
        for (zeb_s32 code : {8, 24, 9, 10, 11, 12, 13}) {
            SCOPED_TRACE(testing::Message()
                         << "class " << c.class_id << " operand " << static_cast<int>(c.operand) << " code " << code);
            auto *held = new ZEB_Object;  // owned by the result before the call
            ZEB_Value result = marked(held);
            self.zebOperator(code, operand, &result);
            // For class 15 with a null operand, equal is 0, so code 9 gives 1 - 0 = 1, codes 8 and
            // 24 give 0, and 10 to 13 give 0 as well.
            const zeb_s32 expected = code == 9 ? 1 - c.equal : code >= 10 && code <= 13 ? 0 : c.equal;
            EXPECT_EQ(result.type, ZEB_TYPE_INT);
            EXPECT_EQ(result.value.int_val, expected);
            EXPECT_EQ(result.owner_flag, 0);
            // The comparison sets type, payload and owner flag but leaves aux as it was, so the
            // old pattern must still be there.
            EXPECT_EQ(result.aux, 0xA5A5A5A5u);
            EXPECT_TRUE(host.deleted.empty());  // overwritten, not released
            // The result dropped its pointer without releasing it, which leaves the test as the
            // sole owner of the object.
            delete held;
        }
    }
}

TEST(Operator, OtherCodesLeaveTheResultAlone) {
    RecordingHost host;
    ZEB_Object self;
    self.class_id = 0;
    ZEB_Object operand;
    operand.class_id = 0;
    auto *held = new ZEB_Object;
    // Codes 6, 8 to 13 and 24 are absent because the default acts on them; the neighbouring tests
    // cover those. Negative and very large codes check that the code is not used as an unchecked
    // index.
    for (zeb_s32 code : {-1, 0, 1, 2, 3, 4, 5, 7, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 100, kMin}) {
        SCOPED_TRACE(code);
        // Both operands would count as equal to this receiver of class 0, so a code mistaken for a
        // comparison would write an integer and break the byte comparison.
        for (ZEB_Object *o : {static_cast<ZEB_Object *>(nullptr), &operand}) {
            ZEB_Value result = marked(held);
            const ZEB_Value before = result;
            self.zebOperator(code, o, &result);
            EXPECT_TRUE(same_record(result, before));
        }
    }
    EXPECT_TRUE(host.deleted.empty());
    delete held;
}

// Code 6 makes the receiver read itself from the operand, provided the operand is non-null and
// says it is a stream. The result record plays no part.
TEST(Operator, ReadCodeDeserializesFromAStreamOperandOnly) {
    RecordingHost host;
    auto *held = new ZEB_Object;
    struct Case {
        const char *name;
        bool operand;
        zeb_s32 is_stream;
        bool reads;
    };
    const Case cases[] = {
        {"stream", true, 1, true},
        {"any non-zero answer is a stream", true, -5, true},
        {"non-stream", true, 0, false},
        {"null operand", false, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The receiver itself answers 0 to zebIsStream, so a read can be triggered by the
        // operand's answer alone.
        StreamLike self(0);
        StreamLike operand(c.is_stream);
        ZEB_Value result = marked(held);
        const ZEB_Value before = result;
        self.zebOperator(6, c.operand ? &operand : nullptr, &result);
        // An ASSERT rather than an EXPECT, because calls[0] below must not be touched when the
        // vector is empty.
        ASSERT_EQ(self.calls.size(), c.reads ? 1u : 0u);
        if (c.reads) {
            EXPECT_EQ(self.calls[0].stream, &operand);
            EXPECT_EQ(self.calls[0].flags, 1u);
        }
        // Guards the direction of the call: zebDeserialize runs on the receiver with the operand
        // as its argument, not the other way round.
        EXPECT_TRUE(operand.calls.empty());
        EXPECT_TRUE(same_record(result, before));
    }
    delete held;
}

// ---- The operator family and its temporary result ----

// Replaces zebOperator: records the call and leaves a configured value in the result.
class OperatorRecorder : public ZEB_Object {
public:
    struct Call {
        zeb_s32 code;
        ZEB_Object *operand;
        zeb_u32 result_type;  // as the default found it
    };
    std::vector<Call> calls;
    // What to leave in the result.
    zeb_u32 leave_type = ZEB_TYPE_VOID;
    // Together with leave_type and leave_payload this decides whether the caller has something to
    // release once zebOperator returns.
    zeb_s32 leave_flag = 0;
    ZEB_Object *leave_payload = nullptr;

    void zebOperator(zeb_s32 code, ZEB_Object *operand, ZEB_Value *result) override {
        // The incoming type has to be saved before the next line overwrites it; it is the evidence
        // that the caller passed in a void temporary.
        calls.push_back({code, operand, result->type});
        result->type = leave_type;
        result->owner_flag = leave_flag;
        result->value.object_val = leave_payload;
    }
};

// Each form has no result parameter, so it makes a temporary, passes it to zebOperator with a
// fixed code, and must then release whatever the override left there. Replacing zebOperator shows
// both halves: the arguments going in and the clean-up afterwards.
TEST(OperatorFamily, EachFormCallsOperatorWithItsCodeAndReleasesTheTemporaryOnce) {
    struct Form {
        const char *name;
        zeb_s32 code;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*run)(ZEB_Object *self, ZEB_Object *operand);
    };
    // The init form takes an extra address before the object. 0x1234 is not a real object, so the
    // form must not dereference it; the object in the second argument is what arrives as the
    // operand.
    const Form forms[] = {
        {"assign", 0, [](ZEB_Object *s, ZEB_Object *o) { s->zebOperatorAssign(o); }},
        {"add", 1, [](ZEB_Object *s, ZEB_Object *o) { s->zebOperatorAdd(o); }},
        {"sub", 2, [](ZEB_Object *s, ZEB_Object *o) { s->zebOperatorSub(o); }},
        {"mul", 3, [](ZEB_Object *s, ZEB_Object *o) { s->zebOperatorMul(o); }},
        {"div", 4, [](ZEB_Object *s, ZEB_Object *o) { s->zebOperatorDiv(o); }},
        {"init", 23, [](ZEB_Object *s, ZEB_Object *o) { s->zebOperatorInit(reinterpret_cast<void *>(0x1234), o); }},
    };
    struct Leave {
        const char *name;
        zeb_u32 type;
        zeb_s32 flag;
        bool payload;
        bool released;
    };
    // A release needs three things: the owner flag, a non-null payload, and a type that is treated
    // as holding a pointer. An unknown type such as 9 counts as one, whereas an integer does not,
    // even when its flag is set.
    const Leave leaves[] = {
        {"owned object", ZEB_TYPE_OBJECT, 1, true, true}, {"owned string", ZEB_TYPE_STRING, 1, true, true},
        {"owned unknown code", 9, 1, true, true},         {"not owned", ZEB_TYPE_OBJECT, 0, true, false},
        {"owned null", ZEB_TYPE_OBJECT, 1, false, false}, {"integer with a flag", ZEB_TYPE_INT, 1, true, false},
        {"nothing", ZEB_TYPE_VOID, 0, false, false},
    };
    for (const auto &f : forms) {
        for (const auto &l : leaves) {
            SCOPED_TRACE(testing::Message() << f.name << ", result left: " << l.name);
            // A new host for every combination keeps host.deleted empty at the start, so the count
            // below belongs to this one call.
            RecordingHost host;
            OperatorRecorder self;
            ZEB_Object operand;
            auto *left = new ZEB_Object;
            self.leave_type = l.type;
            self.leave_flag = l.flag;
            // In the cases without a payload the object exists but is never handed over, so
            // nothing can release it and the test deletes it at the end.
            self.leave_payload = l.payload ? left : nullptr;
            f.run(&self, &operand);
            ASSERT_EQ(self.calls.size(), 1u);
            EXPECT_EQ(self.calls[0].code, f.code);
            EXPECT_EQ(self.calls[0].operand, &operand);  // for init: the template
            EXPECT_EQ(self.calls[0].result_type, ZEB_TYPE_VOID);
            // Checking the exact count catches a double release as well as a missing one.
            ASSERT_EQ(host.deleted.size(), l.released ? 1u : 0u);
            if (l.released) {
                EXPECT_EQ(host.deleted[0], left);
            } else {
                // Deleting is right in this branch alone; an object that was released must not be
                // deleted a second time.
                delete left;
            }
        }
    }
}

TEST(OperatorFamily, OnAPlainObjectNothingIsReleased) {
    RecordingHost host;
    ZEB_Object self;
    self.class_id = 0;
    // Code 0 to 4 and 23 mean nothing to the default zebOperator: the temporary stays void.
    self.zebOperatorAdd(nullptr);
    self.zebOperatorAssign(&self);
    // The null target shows that the default init form does not need its first argument.
    self.zebOperatorInit(nullptr, &self);
    EXPECT_TRUE(host.deleted.empty());
    EXPECT_EQ(host.created, 0u);
}

// ---- Typed operators and value-of chains ----

// Replaces zebValueOfI, and optionally zebOperatorI, recording what reaches them.
class ValueOfRecorder : public ZEB_Object {
public:
    // With true, zebOperatorI is recorded too, which shows where the typed operators go first.
    // With false, the default stays in place and the whole chain down to zebValueOfI can be
    // followed.
    explicit ValueOfRecorder(bool replace_operator_i) : replace_operator_i_(replace_operator_i) {}
    std::vector<std::string> calls;
    ZEB_Value *operator_i_result = nullptr;

    void zebValueOfI(zeb_s32 v) override { calls.push_back("valueOfI " + std::to_string(v)); }
    void zebOperatorI(zeb_s32 code, zeb_s32 operand, ZEB_Value *result) override {
        // The qualified name calls the base version directly. A virtual call here would come
        // straight back to this override and recurse without end.
        if (!replace_operator_i_) return ZEB_Object::zebOperatorI(code, operand, result);
        calls.push_back("operatorI " + std::to_string(code) + " " + std::to_string(operand));
        operator_i_result = result;
    }

private:
    bool replace_operator_i_;
};

// Code 0 goes to zebValueOfI directly: zebOperatorI is replaced here, yet no call to it is
// recorded. Other codes go to zebOperatorI with the operand narrowed to 32 bits and the code
// unchanged.
TEST(TypedOperators, ReachOperatorIOrValueOfIThroughTheTable) {
    struct Case {
        const char *name;
        void (*run)(ZEB_Object *self, ZEB_Value *result);
        std::string reaches;
    };
    // Floating operands are cut towards zero, so 7.9 gives 7 and -7.9 gives -7. 64-bit integers
    // keep their low 32 bits: 0x1FFFFFFFF leaves 0xFFFFFFFF, which is -1, and -2^40 - 2 leaves
    // 0xFFFFFFFE, which is -2.
    const Case cases[] = {
        {"F64 code 2, 7.9", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorF64(2, 7.9, r); }, "operatorI 2 7"},
        {"F64 code 0, 7.9", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorF64(0, 7.9, r); }, "valueOfI 7"},
        {"F64 code 1, -7.9", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorF64(1, -7.9, r); }, "operatorI 1 -7"},
        // Rounded to a float first (2^31 - 128), then truncated.
        {"F64 code 2, 2147483583", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorF64(2, 2147483583.0, r); },
         "operatorI 2 2147483520"},
        {"F64 code 4, 1e300", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorF64(4, 1e300, r); },
         "operatorI 4 -2147483648"},
        {"F32 code 2, 7.9", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorF32(2, 7.9f, r); }, "operatorI 2 7"},
        {"F32 code 0, -3.9", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorF32(0, -3.9f, r); }, "valueOfI -3"},
        {"F32 code 5, NaN", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorF32(5, std::nanf(""), r); },
         "operatorI 5 -2147483648"},
        {"I64 code 3, 0x1FFFFFFFF", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorI64(3, 0x1FFFFFFFFll, r); },
         "operatorI 3 -1"},
        {"I64 code 0, 0x100000005", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorI64(0, 0x100000005ll, r); },
         "valueOfI 5"},
        {"I64 code -1, -2^40 - 2", [](ZEB_Object *s, ZEB_Value *r) { s->zebOperatorI64(-1, -(1ll << 40) - 2, r); },
         "operatorI -1 -2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ValueOfRecorder self(true);
        ZEB_Value result;
        c.run(&self, &result);
        // Comparing the whole vector demands exactly one recorded call, so an operation that
        // reached both methods would fail.
        EXPECT_EQ(self.calls, std::vector<std::string>{c.reaches});
        // rfind with position 0 can match at the start alone, which makes it a prefix test.
        // zebValueOfI takes no result, so there is no pointer to check in the other cases.
        if (c.reaches.rfind("operatorI", 0) == 0) {
            EXPECT_EQ(self.operator_i_result, &result);  // the same result is passed on
        }
    }
}

TEST(TypedOperators, ValueOfChainsReachValueOfI) {
    struct Case {
        const char *name;
        void (*run)(ZEB_Object *self);
        zeb_s32 reaches;
    };
    // Floats just below 2^31 are 128 apart, so the halfway point between 2147483520 and 2^31 is
    // 2147483584. 2147483583 lies below it and rounds down to a number that fits; 2147483600 lies
    // above it, becomes 2^31 and no longer fits. The last case passes a null result, which the
    // default must not touch for code 0.
    const Case cases[] = {
        {"F32 3.9", [](ZEB_Object *s) { s->zebValueOfF32(3.9f); }, 3},
        {"F32 -3.9", [](ZEB_Object *s) { s->zebValueOfF32(-3.9f); }, -3},
        {"F32 3.0e10", [](ZEB_Object *s) { s->zebValueOfF32(3.0e10f); }, kMin},
        {"F32 -3.0e10", [](ZEB_Object *s) { s->zebValueOfF32(-3.0e10f); }, kMin},
        {"F32 2^31", [](ZEB_Object *s) { s->zebValueOfF32(2147483648.0f); }, kMin},
        {"F32 NaN", [](ZEB_Object *s) { s->zebValueOfF32(std::nanf("")); }, kMin},
        {"F32 infinity", [](ZEB_Object *s) { s->zebValueOfF32(std::numeric_limits<float>::infinity()); }, kMin},
        {"F64 3.9", [](ZEB_Object *s) { s->zebValueOfF64(3.9); }, 3},
        // 2147483583 rounds to the float 2^31 - 128 on the way; 2147483600 rounds up to 2^31.
        {"F64 2147483583", [](ZEB_Object *s) { s->zebValueOfF64(2147483583.0); }, 2147483520},
        {"F64 2147483600", [](ZEB_Object *s) { s->zebValueOfF64(2147483600.0); }, kMin},
        {"F64 1e300", [](ZEB_Object *s) { s->zebValueOfF64(1e300); }, kMin},
        {"F64 NaN", [](ZEB_Object *s) { s->zebValueOfF64(std::nan("")); }, kMin},
        {"I64 0x100000005", [](ZEB_Object *s) { s->zebValueOfI64(0x100000005ll); }, 5},
        {"I64 0x80000000", [](ZEB_Object *s) { s->zebValueOfI64(0x80000000ll); }, kMin},
        {"I64 -1", [](ZEB_Object *s) { s->zebValueOfI64(-1); }, -1},
        {"OperatorI code 0", [](ZEB_Object *s) { s->zebOperatorI(0, 9, nullptr); }, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ValueOfRecorder self(false);  // the default zebOperatorI stays in place
        c.run(&self);
        EXPECT_EQ(self.calls, std::vector<std::string>{"valueOfI " + std::to_string(c.reaches)});
    }
}

TEST(TypedOperators, DefaultOperatorIIgnoresOtherCodesAndTheResult) {
    RecordingHost host;
    auto *held = new ZEB_Object;
    // Code 8 is a comparison for zebOperator but means nothing to zebOperatorI, so the integer
    // form must not answer it.
    for (zeb_s32 code : {1, 2, 8, -1}) {
        SCOPED_TRACE(code);
        ValueOfRecorder self(false);
        ZEB_Value result = marked(held);
        const ZEB_Value before = result;
        self.zebOperatorI(code, 9, &result);
        // The default F64 and I64 forms end in the default zebOperatorI for these codes, so they
        // must leave the result alone too.
        self.zebOperatorF64(code, 9.5, &result);
        self.zebOperatorI64(code, 9, &result);
        EXPECT_TRUE(self.calls.empty());
        EXPECT_TRUE(same_record(result, before));
    }
    delete held;
}

// ---- Keyed access and deref ----

// Replaces zebArrayGet and zebArraySet, recording what reaches them.
class ArrayRecorder : public ZEB_Object {
public:
    struct Call {
        std::string op;
        void *context;
        zeb_u32 index;
        ZEB_Value *value;
    };
    std::vector<Call> calls;
    // Nothing is written to the result; the pointer is kept for comparison, which shows that the
    // caller's own record is passed on and not a copy.
    void zebArrayGet(void *context, zeb_u32 index, ZEB_Value *result) override {
        calls.push_back({"get", context, index, result});
    }
    void zebArraySet(void *context, zeb_u32 index, ZEB_Value *value) override {
        calls.push_back({"set", context, index, value});
    }
};

// The keyed forms turn the key into an index and then call zebArrayGet or zebArraySet. A null key,
// or one whose class is not usable as a string, gives index 0 and the access still takes place.
TEST(KeyedAccess, TheKeyScansToAnIndexOnlyWhenItIsUsableAsAString) {
    RecordingHost host;
    ZEB_String library_key;  // the library's own string: the default scan yields 0
    library_key.copy("12");
    HostString host_key;
    host_key.class_id = ZEB_CLASS_STRING;
    host_key.copy("12");
    HostString number_key;  // class 36 is usable as a string too
    number_key.class_id = ZEB_CLASS_STRING_FROM_INT;
    number_key.copy("-3");
    HostString foreign_key;  // same text, a class not usable as a string
    foreign_key.class_id = 99;
    foreign_key.copy("12");
    struct Case {
        const char *name;
        ZEB_String *key;
        zeb_u32 index;
    };
    // The scan is signed while the index is not, so "-3" arrives as 4294967293. The foreign key
    // holds the same "12" as the host key, so its 0 comes from the class check and not from the
    // text.
    const Case cases[] = {
        {"null key", nullptr, 0},
        {"library string", &library_key, 0},
        {"host string", &host_key, 12},
        {"host number string", &number_key, static_cast<zeb_u32>(-3)},
        {"class not usable as a string", &foreign_key, 0},
    };
    // A recognisable address that is compared but never dereferenced.
    void *context = reinterpret_cast<void *>(0xC0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ArrayRecorder self;
        ZEB_Value v;
        self.zebHashGet(context, c.key, &v);
        self.zebHashSet(context, c.key, &v);
        self.zebHashGetDeref(context, c.key, &v);
        // The loop below indexes three entries, so the test has to stop here if a call is missing.
        ASSERT_EQ(self.calls.size(), 3u);
        const char *ops[] = {"get", "set", "get"};
        void *contexts[] = {context, context, nullptr};  // deref drops its context
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(self.calls[i].op, ops[i]);
            EXPECT_EQ(self.calls[i].context, contexts[i]);
            EXPECT_EQ(self.calls[i].index, c.index);
            EXPECT_EQ(self.calls[i].value, &v);
        }
    }
}

TEST(KeyedAccess, ArrayDerefPassesEverythingOn) {
    RecordingHost host;
    ArrayRecorder self;
    ZEB_Value v;
    void *context = reinterpret_cast<void *>(0xC0);
    // Unlike zebHashGetDeref, the indexed form keeps its context.
    self.zebArrayGetDeref(context, 7, &v);
    ASSERT_EQ(self.calls.size(), 1u);
    EXPECT_EQ(self.calls[0].op, "get");
    EXPECT_EQ(self.calls[0].context, context);
    EXPECT_EQ(self.calls[0].index, 7u);
    EXPECT_EQ(self.calls[0].value, &v);

    // On a plain object every keyed read leaves the result untouched.
    ZEB_Object plain;
    auto *held = new ZEB_Object;
    ZEB_Value result = marked(held);
    const ZEB_Value before = result;
    plain.zebArrayGetDeref(context, 7, &result);
    plain.zebHashGet(context, nullptr, &result);
    plain.zebHashGetDeref(context, nullptr, &result);
    EXPECT_TRUE(same_record(result, before));
    delete held;
}

// ---- zebToParsableString ----

class Printable : public ZEB_Object {
public:
    // Mutable because zebToString is const and still has to note its argument.
    mutable ZEB_String *seen = nullptr;
    zeb_s32 zebToString(ZEB_String *out) const override {
        seen = out;
        // An arbitrary non-zero return, so that a forwarded answer can be told from the plain
        // object's 0.
        return 42;
    }
};

TEST(ParsableString, IsTheObjectsToString) {
    Printable self;
    ZEB_String s;
    EXPECT_EQ(self.zebToParsableString(&s), 42);
    EXPECT_EQ(self.seen, &s);
    ZEB_Object plain;
    EXPECT_EQ(plain.zebToParsableString(&s), 0);
}

// ---- Class names on streams ----

// A stream holding at most one string: written by zebStreamWriteString, handed out
// by zebStreamReadString. Seeks are recorded.
class NameStream : public ZEB_Object {
public:
    // A null pointer and "" are different states: null means a read yields no text and returns 0,
    // while "" is a successful read of an empty text. The fallback is needed because a std::string
    // must not be built from null.
    explicit NameStream(const char *held = nullptr) : has_(held != nullptr), held_(held != nullptr ? held : "") {}
    struct Seek {
        zeb_s32 offset;
        zeb_u32 mode;
    };
    std::vector<Seek> seeks;
    std::vector<ZEB_String *> read_into;
    std::vector<zeb_u32> limits;
    int writes = 0;

    zeb_s32 zebIsStream() override { return 1; }
    zeb_s32 zebStreamReadString(ZEB_String *target, zeb_u32 limit) override {
        read_into.push_back(target);
        limits.push_back(limit);
        if (!has_) return 0;  // the target is left as it came
        // One place of the limit is kept for the terminator, so a limit of 64 gives at most 63
        // characters.
        target->copy(held_.substr(0, limit - 1).c_str());
        return 1;
    }
    zeb_s32 zebStreamWriteString(ZEB_String *source, zeb_u32, zeb_u32) override {
        ++writes;
        has_ = source != nullptr && source->chars != nullptr;
        // length counts the terminator, so "Shape" has length 6 and five characters are stored.
        held_ = has_ ? std::string(source->chars, source->length - 1) : "";
        return 1;
    }
    // The seek is noted but moves nothing, and a read does not use up the text, so the same name
    // can be read again by the next object.
    void zebStreamSeek(zeb_s32 offset, zeb_u32 mode) override { seeks.push_back({offset, mode}); }

private:
    bool has_;
    std::string held_;
};

class Named : public ZEB_Object {
public:
    // Both pointers are kept without copying, so the names must outlive the object. Either may be
    // null, meaning that the class has no such name.
    Named(const char *name, char *meta) : name_(name), meta_(meta) {}
    const char *zebClassName() override { return name_; }
    char *zebMetaClassName() override { return meta_; }

private:
    const char *name_;
    char *meta_;
};

TEST(ClassName, CanDeserializeMatchesTheClassOrMetaClassName) {
    // zebMetaClassName returns a non-const char pointer, which a string literal cannot supply,
    // hence the writable array.
    static char meta[] = "ShapeMeta";
    struct Case {
        const char *name;
        const char *class_name;  // "<plain>": a plain object
        char *meta_name;
        const char *stream;  // null: the stream yields no text
        zeb_s32 matches;
        zeb_s32 seek;  // offset of the seek back when not matching
    };
    // On a mismatch the stream is moved back by the text plus its terminator, so "Other" gives -(5
    // + 1) = -6 and an empty text gives -1. When no text was read the seek still happens, with
    // offset 0. The comparison is exact, so a prefix or different capitals fail, and a plain
    // object goes by the name "null".
    const Case cases[] = {
        {"class name", "Shape", nullptr, "Shape", 1, 0},
        {"another name of five characters", "Shape", nullptr, "Other", 0, -6},
        {"longer name", "Shape", nullptr, "Shapes", 0, -7},
        {"prefix", "Shape", nullptr, "Shap", 0, -5},
        {"meta class name", "Shape", meta, "ShapeMeta", 1, 0},
        {"neither name", "Shape", meta, "Circle", 0, -7},
        {"no class name, meta matches", nullptr, meta, "ShapeMeta", 1, 0},
        {"no names at all", nullptr, nullptr, "Shape", 0, -6},
        {"plain object reads null", "<plain>", nullptr, "null", 1, 0},
        {"plain object reads Null", "<plain>", nullptr, "Null", 0, -5},
        {"empty name does not match", "<plain>", nullptr, "", 0, -1},
        {"no text does not match", "<plain>", nullptr, nullptr, 0, 0},
        {"no text does not match an empty name", "", nullptr, nullptr, 0, 0},
        {"empty text matches an empty name", "", nullptr, "", 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        NameStream stream(c.stream);
        Named named(c.class_name, c.meta_name);
        ZEB_Object plain;
        // strcmp must not be given null, so a missing class name is replaced by "" for this test
        // alone; the Named object still returns null.
        ZEB_Object *self = std::strcmp(c.class_name != nullptr ? c.class_name : "", "<plain>") == 0
                               ? &plain
                               : static_cast<ZEB_Object *>(&named);
        EXPECT_EQ(self->zebCanDeserializeClass(&stream), c.matches);

        // One pooled host string, read into with the limit 64, handed back either way.
        ASSERT_EQ(stream.read_into.size(), 1u);
        EXPECT_EQ(stream.limits[0], 64u);
        // Exactly one string goes back to the host whether or not the name matched, so neither
        // path may leak it or return it twice.
        ASSERT_EQ(host.deleted.size(), 1u);
        EXPECT_EQ(host.deleted[0], stream.read_into[0]);
        EXPECT_EQ(host.deleted_classes[0], ZEB_CLASS_STRING);
        if (c.matches) {
            EXPECT_TRUE(stream.seeks.empty());
        } else {
            ASSERT_EQ(stream.seeks.size(), 1u);
            EXPECT_EQ(stream.seeks[0].offset, c.seek);
            EXPECT_EQ(stream.seeks[0].mode, 1u);
        }
    }
}

TEST(ClassName, WithoutAStringFromTheHostNothingIsReadOrSought) {
    RecordingHost host;
    host.refuse_class(ZEB_CLASS_STRING);
    NameStream stream("null");
    ZEB_Object plain;
    EXPECT_EQ(plain.zebCanDeserializeClass(&stream), 0);
    EXPECT_TRUE(stream.read_into.empty());
    EXPECT_TRUE(stream.seeks.empty());
    EXPECT_TRUE(host.deleted.empty());
    EXPECT_EQ(plain.zebCanDeserializeClass(nullptr), 0);
}

TEST(ClassName, SerializedNameIsReadBackByTheSameClassOnly) {
    RecordingHost host;
    Named shape("Shape", nullptr);
    Named circle("Circle", nullptr);
    NameStream stream;
    shape.zebSerializeClassName(&stream);
    EXPECT_EQ(stream.writes, 1);
    // The wrong class goes first on purpose: its failed check must leave the name available for
    // the right class on the next line.
    EXPECT_EQ(circle.zebCanDeserializeClass(&stream), 0);
    EXPECT_EQ(shape.zebCanDeserializeClass(&stream), 1);

    // A class without a name writes nothing; nor does a missing stream.
    Named nameless(nullptr, nullptr);
    NameStream empty;
    nameless.zebSerializeClassName(&empty);
    nameless.zebSerializeClassName(nullptr);
    EXPECT_EQ(empty.writes, 0);
}

// ---- Object__operator ----

TEST(ObjectOperator, ReadsTheCodeFromTheLowHalfAndTheOperandFromTheSecondCell) {
    RecordingHost host;
    OperatorRecorder self;
    ZEB_Object operand;
    struct Case {
        zeb_u64 first;
        ZEB_Object *operand;
        zeb_s32 code;
    };
    // The upper 32 bits of the first cell are ignored: 0xDEADBEEF00000008 gives code 8. The low
    // half is read as signed, so 0xFFFFFFFF gives -1.
    const Case cases[] = {
        {9, nullptr, 9},
        {0xDEADBEEF00000008ull, &operand, 8},
        {0xFFFFFFFFull, &operand, -1},
    };
    for (const auto &c : cases) {
        _zebargcell cells[2];
        cells[0].raw = c.first;
        cells[1].o = c.operand;
        ZEB_Value result;
        // The recorder is shared by all cases, so old entries must go before the count is checked.
        self.calls.clear();
        Object__operator(&self, cells, &result);
        ASSERT_EQ(self.calls.size(), 1u);
        EXPECT_EQ(self.calls[0].code, c.code);
        EXPECT_EQ(self.calls[0].operand, c.operand);
    }
    // A plain object of class 0 answers code 9 with a null operand: not unequal.
    ZEB_Object plain;
    plain.class_id = 0;
    _zebargcell cells[2];
    cells[0].raw = 9;
    cells[1].o = nullptr;
    ZEB_Value result;
    // Starting from 55 makes the expected 0 a visible write and not a leftover.
    result.initInt(55);
    Object__operator(&plain, cells, &result);
    EXPECT_EQ(result.type, ZEB_TYPE_INT);
    EXPECT_EQ(result.value.int_val, 0);
    Object__operator(nullptr, cells, &result);  // ignored
    Object__operator(&plain, nullptr, &result);
    EXPECT_EQ(result.value.int_val, 0);
}

TEST(ObjectOperator, IsExportedByThePlugin) {
    Plugin plugin(VORNIX_PLUGIN_PATH);
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    // The entry is looked up by its plain name and takes the object as a void pointer, so the
    // compiler cannot check the argument types; the cast has to match the exported signature.
    auto entry = reinterpret_cast<void (*)(void *, _zebmemptr, ZEB_Value *)>(plugin.symbol("Object__operator"));
    // Stops the test before a missing symbol is called through a null pointer.
    ASSERT_NE(entry, nullptr);
    OperatorRecorder self;
    _zebargcell cells[2];
    cells[0].raw = 24;
    cells[1].o = &self;
    ZEB_Value result;
    entry(&self, cells, &result);
    // A recorded call proves that the plugin's entry reached the override in this test through the
    // object's table.
    ASSERT_EQ(self.calls.size(), 1u);
    EXPECT_EQ(self.calls[0].code, 24);
    EXPECT_EQ(self.calls[0].operand, &self);
}

}  // namespace
