// The tagged value record: who releases an owned payload and when, and the
// conversions between the types, against the kit's classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "host/recording_host.h"
#include "host/values.h"

using vornix::host::HostFloat;
using vornix::host::HostInteger;
using vornix::host::HostString;
using vornix::host::RecordingHost;

namespace {

// Integer expected for floats that do not fit in 32 signed bits, NaN included. It also serves as
// an input, because its magnitude has no positive counterpart in the type.
constexpr zeb_s32 kMin = std::numeric_limits<zeb_s32>::min();

// An object that records what is done to it, in order, into a shared log.
class Probe : public ZEB_Object {
public:
    // The log is borrowed and must outlive the probe. Class id 77 differs from the ids the
    // conversions look for or create (4, 10, 12, 36 and 37), so a probe is treated as a foreign
    // object, not as a string or a box.
    explicit Probe(std::vector<std::string> *log, zeb_s32 number = 0) : log_(log), number_(number) { class_id = 77; }
    // Runs for a host deletion and for discard() alike, so tests have to look at the log before
    // they discard a probe.
    ~Probe() override { log_->push_back("destroyed"); }
    zeb_s32 zebScanI(zeb_s32 *out) override {
        log_->push_back("scanI");
        *out = number_;
        return 1;
    }
    zeb_s32 zebScanF32(zeb_f32 *out) override {
        // The extra half shows which scan was used: number 42 reads as 42.5 here, while a detour
        // through zebScanI would give 42.0.
        log_->push_back("scanF32");
        *out = static_cast<zeb_f32>(number_) + 0.5f;
        return 1;
    }
    zeb_s32 zebToString(ZEB_String *out) const override {
        // A call without a destination gets its own entry, so a conversion that asks for text
        // after the host refused the string would show up in the log.
        log_->push_back(out != nullptr ? "toString" : "toString(null)");
        return out != nullptr ? out->copy("probe") : 0;
    }

private:
    std::vector<std::string> *log_;
    zeb_s32 number_;
};

// Maps both a null string and a string without characters to a printable marker, so a failed
// comparison reports a mismatch instead of dereferencing null.
std::string text(const ZEB_String *s) { return s != nullptr && s->chars != nullptr ? std::string(s->chars) : "<none>"; }

// Lets floats be compared exactly. Plain equality would accept -0.0 for 0.0, and memcpy reads the
// bits without breaking the aliasing rules.
zeb_u32 bits(zeb_f32 f) {
    zeb_u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// gtest builds a new fixture for each test, so records, refusals and replaced classes do not carry
// over between tests. Within one test they do, which is why the table loops clear them for each
// case.
class ValueTest : public ::testing::Test {
protected:
    RecordingHost host;
    std::vector<std::string> log;

    // Writes the fields directly, so the setup does not depend on the init methods under test. The
    // aux and reserved values are markers: an operation that touches either field changes a number
    // the test can compare.
    ZEB_Value owning(ZEB_Object *o, zeb_u32 type = ZEB_TYPE_OBJECT) {
        ZEB_Value v;
        v.type = type;
        v.aux = 0xA11A;
        v.value.object_val = o;
        // The value claims ownership, but its destructor will not act on it. A test must therefore
        // end with unset(), a releasing operation or discard().
        v.owner_flag = 1;
        v.reserved = 0x5EED;
        return v;
    }
    // Made through the host, so it may be released through the host. The result is used without a
    // null check, so the string class must not be refused when this is called.
    HostString *host_string(const char *t) {
        auto *s = static_cast<HostString *>(host.zebNewObjectByID(ZEB_CLASS_STRING));
        s->copy(t);
        return s;
    }
    // Hands back a payload that a test kept alive, without recording it.
    static void discard(ZEB_Object *o) { delete o; }
};

// ---- Ownership: which operations release first, exactly once ----

struct OwnershipCase {
    // Also selects the aux and reserved expectations after the run, so renaming "copyRef" or "copy
    // assignment" means changing those comparisons too.
    const char *name;
    // True means the host is asked to delete the owned probe exactly once. False means the probe
    // survives with an empty log, and the test has to delete it.
    bool releases;
    // Runs the operation on a value that owns `owned`; `other` is a second, unowned object.
    std::function<void(ZEB_Value &, ZEB_Object *other, ZEB_String *source)> run;
    // Type code expected afterwards: 0 void, 1 integer, 2 float, 3 object, 4 string.
    zeb_u32 type;
    // Expected payload: "owned", "other", "source", "null", "int", "float", "new-string"
    std::string payload;
    zeb_s32 owner_flag;
};

// Starts each case from a value that owns a fresh probe, runs one operation, then checks
// deletions, type, flag, payload and the two marker fields. Cleanup comes last so that it cannot
// disturb the deletion count.
TEST_F(ValueTest, EachOperationReleasesOrKeepsTheOwnedPayload) {
    // The table fixes which calls are fit for a value that already owns something. Most init calls
    // overwrite the record and forget the old payload, while initNull and initNewString release it
    // first despite their prefix, as do the safeInit calls, unset and unsetFast. unsetFast
    // releases but leaves the fields alone, so the record still reads type 3 with flag 1 and the
    // old pointer.
    const std::vector<OwnershipCase> cases = {
        {"initVoid", false, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.initVoid(); }, 0, "null", 0},
        {"initInt", false, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.initInt(5); }, 1, "int", 0},
        {"initFloat", false, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.initFloat(2.5f); }, 2, "float", 0},
        {"initObject", false, [](ZEB_Value &v, ZEB_Object *o, ZEB_String *) { v.initObject(o, 1); }, 3, "other", 1},
        {"initString", false, [](ZEB_Value &v, ZEB_Object *, ZEB_String *s) { v.initString(s, 0); }, 4, "source", 0},
        {"initEmptyString", false, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.initEmptyString(); }, 4,
         "new-string", 1},
        {"initNull", true, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.initNull(); }, 3, "null", 0},
        {"initNewString", true, [](ZEB_Value &v, ZEB_Object *, ZEB_String *s) { v.initNewString(s); }, 4, "new-string",
         1},
        {"safeInitInt", true, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.safeInitInt(5); }, 1, "int", 0},
        {"safeInitFloat", true, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.safeInitFloat(2.5f); }, 2, "float", 0},
        {"safeInitObject", true, [](ZEB_Value &v, ZEB_Object *o, ZEB_String *) { v.safeInitObject(o, 0); }, 3, "other",
         0},
        {"safeInitString", true, [](ZEB_Value &v, ZEB_Object *, ZEB_String *s) { v.safeInitString(s, 0); }, 4, "source",
         0},
        {"unset", true, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.unset(); }, 0, "null", 0},
        {"unsetFast", true, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.unsetFast(); }, 3, "owned", 1},
        {"copyRef", false,
         [](ZEB_Value &v, ZEB_Object *o, ZEB_String *) {
             ZEB_Value src;
             // Flag 1 on the source makes the expected 0 meaningful: copyRef has to clear the flag
             // itself, not merely copy it.
             src.initObject(o, 1);
             src.aux = 0xBEE;
             v.copyRef(&src);
         },
         3, "other", 0},
        {"assign from pointer", false,
         [](ZEB_Value &v, ZEB_Object *o, ZEB_String *) {
             ZEB_Value src;
             // The source does not own the object, so the 0 that arrives in v is the source's own
             // flag. The move of a set flag has its own test further down.
             src.initObject(o, 0);
             v = &src;
         },
         3, "other", 0},
        {"copy assignment", false,
         [](ZEB_Value &v, ZEB_Object *o, ZEB_String *) {
             ZEB_Value src;
             src.initObject(o, 0);
             src.aux = 0xBEE;
             // Only a copy of the whole record carries this field over; the pointer form of
             // assignment leaves the target's marker in place.
             src.reserved = 0x1234;
             v = src;
         },
         3, "other", 0},
        {"typecast to the same type", false, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.typecast(3); }, 3,
         "owned", 1},
        {"typecast to void", true, [](ZEB_Value &v, ZEB_Object *, ZEB_String *) { v.typecast(0); }, 0, "null", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host.clear_records();
        log.clear();
        // On the heap because a releasing operation makes the host delete it.
        auto *owned = new Probe(&log);
        // This probe and the source string live on the stack, so no value may release them. After
        // initObject(o, 1) the value claims to own this probe, which is harmless only because v is
        // not unset in that case and its destructor does nothing.
        Probe other(&log);
        HostString source;
        source.copy("text");
        ZEB_Value v = owning(owned);
        c.run(v, &other, &source);

        if (c.releases) {
            // An assertion, not an expectation, because the next line indexes the first entry.
            ASSERT_EQ(host.deleted.size(), 1u);
            EXPECT_EQ(host.deleted[0], owned);
        } else {
            EXPECT_TRUE(host.deleted.empty());
            // An empty log says more than an empty deletion list: the payload was not scanned or
            // turned into text either.
            EXPECT_TRUE(log.empty());
        }
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.owner_flag, c.owner_flag);
        if (c.payload == "owned") {
            // For unsetFast the probe is already gone here. The pointer may be compared but not
            // followed.
            EXPECT_EQ(v.value.object_val, owned);
        }
        if (c.payload == "other") {
            EXPECT_EQ(v.value.object_val, &other);
        }
        if (c.payload == "source") {
            EXPECT_EQ(v.value.string_val, &source);
        }
        if (c.payload == "null") {
            EXPECT_EQ(v.value.any, nullptr);
        }
        if (c.payload == "int") {
            EXPECT_EQ(v.value.int_val, 5);
        }
        if (c.payload == "float") {
            EXPECT_EQ(v.value.float_val, 2.5f);
        }
        if (c.payload == "new-string") {
            ASSERT_NE(v.value.string_val, nullptr);
            EXPECT_EQ(v.value.string_val->class_id, ZEB_CLASS_STRING);
            EXPECT_NE(v.value.object_val, owned);
        }
        // Only copyRef reads aux; only the whole-record copy touches the last four bytes.
        const std::string name = c.name;
        EXPECT_EQ(v.aux, name == "copyRef" || name == "copy assignment" ? 0xBEEu : 0xA11Au);
        EXPECT_EQ(v.reserved, name == "copy assignment" ? 0x1234u : 0x5EEDu);

        // Strings made by the operation belong to v and have to go back through the host. For
        // initEmptyString this line and the next both act, since the overwritten probe is still
        // alive as well.
        if (c.payload == "new-string") v.unset();
        if (!c.releases) discard(owned);
    }
}

TEST_F(ValueTest, InitEmptyStringIsPooledAndInitNewStringIsAFreshCopy) {
    ZEB_Value a;
    // No prior state is needed, because initEmptyString overwrites the record without looking at
    // an old payload.
    a.initEmptyString();
    ASSERT_NE(a.value.string_val, nullptr);
    EXPECT_NE(a.value.string_val->pool_handle[0], 0u);  // from the pool
    ZEB_Value b;
    HostString source;
    source.copy("hello");
    // Needed before initNewString, which releases what the value holds and so reads its type, flag
    // and payload first.
    b.initVoid();
    b.initNewString(&source);
    ASSERT_NE(b.value.string_val, nullptr);
    EXPECT_EQ(b.value.string_val->pool_handle[0], 0u);  // not pooled
    EXPECT_EQ(text(b.value.string_val), "hello");
    // Separate character buffers, so the copy does not depend on the lifetime of the source.
    EXPECT_NE(b.value.string_val->chars, source.chars);
    a.unset();
    b.unset();
    // The pooled string and the fresh copy both leave through the host's delete call.
    EXPECT_EQ(host.deleted.size(), 2u);
}

// Varies type, flag and payload separately: a release takes place only when all three conditions
// hold, yet unset() leaves a void record in either case.
TEST_F(ValueTest, TheReleaseStepNeedsAnObjectTypeAFlagAndAPayload) {
    struct Case {
        zeb_u32 type;
        zeb_s32 owner_flag;
        bool payload;
        bool releases;
    };
    // Types 0 to 2 hold no object, so their payload is ignored even with the flag set. Codes 3, 4,
    // 5 and 0xFFFFFFFF release, which fits an unsigned "above 2" comparison; read as signed, the
    // last would be -1 and be missed. Flag -1 shows that a set flag need not be exactly 1.
    const Case cases[] = {
        {3, 1, true, true},  {4, 1, true, true},  {5, 1, true, true},   {0xFFFFFFFFu, -1, true, true},
        {3, 0, true, false}, {4, 0, true, false}, {3, 1, false, false}, {4, 1, false, false},
        {0, 1, true, false}, {1, 1, true, false}, {2, 1, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " flag " << c.owner_flag << " payload " << c.payload);
        host.clear_records();
        // Created even for the cases with a null payload, so the discard at the end has one rule:
        // delete whatever the host did not.
        auto *o = new Probe(&log);
        ZEB_Value v;
        v.type = c.type;
        v.owner_flag = c.owner_flag;
        v.value.object_val = c.payload ? o : nullptr;
        v.unset();
        EXPECT_EQ(host.deleted.size(), c.releases ? 1u : 0u);
        if (c.releases) {
            EXPECT_EQ(host.deleted[0], o);
        }
        EXPECT_EQ(v.type, 0u);
        EXPECT_EQ(v.value.any, nullptr);
        EXPECT_EQ(v.owner_flag, 0);
        if (!c.releases) discard(o);
    }
}

TEST_F(ValueTest, PointerAssignmentMovesOwnershipAndCopyRefDoesNot) {
    auto *o = new Probe(&log);
    ZEB_Value source = owning(o);
    ZEB_Value target;
    target.initVoid();
    target.aux = 0x77;
    // The source keeps its type and pointer and loses only its flag, so exactly one of the two
    // records owns the probe afterwards.
    target = &source;
    EXPECT_EQ(target.type, 3u);
    EXPECT_EQ(target.value.object_val, o);
    EXPECT_EQ(target.owner_flag, 1);
    EXPECT_EQ(target.aux, 0x77u);  // aux is not moved
    EXPECT_EQ(source.type, 3u);
    EXPECT_EQ(source.value.object_val, o);
    EXPECT_EQ(source.owner_flag, 0);

    ZEB_Value ref;
    // Takes no ownership, so ref is valid only as long as target keeps the probe alive.
    ref.copyRef(&target);
    EXPECT_EQ(ref.value.object_val, o);
    EXPECT_EQ(ref.owner_flag, 0);
    EXPECT_EQ(target.owner_flag, 1);

    // Only the owner releases: the others unset without a host call.
    source.unset();
    ref.unset();
    EXPECT_TRUE(host.deleted.empty());
    // The owner goes last, so the two borrowing records are unset while the probe still exists.
    target.unset();
    EXPECT_EQ(host.deleted.size(), 1u);
}

// Moving means copying the flag and then clearing it in the source. When both are the same record,
// that clearing would wipe out the only flag and the probe would leak, so self-assignment has to
// keep it.
TEST_F(ValueTest, MovingAValueOntoItselfKeepsItsOwnership) {
    auto *o = new Probe(&log);
    ZEB_Value v = owning(o);
    v = &v;
    EXPECT_EQ(v.owner_flag, 1);
    EXPECT_EQ(v.value.object_val, o);
    v.unset();
    EXPECT_EQ(host.deleted.size(), 1u);
}

TEST_F(ValueTest, TheDestructorNeverReleases) {
    auto *o = new Probe(&log);
    // Raw aligned storage lets the test call the destructor explicitly, exactly once, and check
    // the result while the probe can still be inspected.
    alignas(ZEB_Value) unsigned char storage[sizeof(ZEB_Value)];
    auto *v = new (storage) ZEB_Value(owning(o));
    v->~ZEB_Value();
    // The flag was 1 when the record was destroyed. Records can therefore be copied and dropped
    // freely, but an owner that goes out of scope without unset() leaks its payload.
    EXPECT_TRUE(host.deleted.empty());
    EXPECT_TRUE(log.empty());
    discard(o);
}

// ---- Host refuses to make the object ----

struct RefusalCase {
    const char *name;
    // Class id the host declines to create: 12 plain string, 4 integer box, 10 float box, 36
    // string from an integer, 37 string from a float.
    zeb_u32 refused_class;
    // Cases that ignore the probe leave it unowned, and the test deletes it afterwards.
    std::function<void(ZEB_Value &, ZEB_Object *owned)> prepare;  // what the value holds before
    std::function<void(ZEB_Value &)> run;
    zeb_u32 type;
    bool releases_owned;
};

// A refusal still changes the type to the requested one, with a null payload and flag 0. Code that
// converts a value must therefore check the payload, not the type, to see whether it got an
// object.
TEST_F(ValueTest, WhenTheHostYieldsNoObjectTheValueIsEmptyAndReleasedOnce) {
    const std::vector<RefusalCase> cases = {
        {"initEmptyString keeps the old payload alive", 12, [](ZEB_Value &v, ZEB_Object *o) { v.initObject(o, 1); },
         [](ZEB_Value &v) { v.initEmptyString(); }, 4, false},
        {"initNewString releases the old payload", 12, [](ZEB_Value &v, ZEB_Object *o) { v.initObject(o, 1); },
         [](ZEB_Value &v) {
             // A local is enough as the source, because initNewString makes its own copy and does
             // not keep a pointer to it.
             HostString s;
             s.copy("x");
             v.initNewString(&s);
         },
         4, true},
        {"integer to object", 4, [](ZEB_Value &v, ZEB_Object *) { v.initInt(3); }, [](ZEB_Value &v) { v.typecast(3); },
         3, false},
        {"float to object", 10, [](ZEB_Value &v, ZEB_Object *) { v.initFloat(3.5f); },
         [](ZEB_Value &v) { v.typecast(3); }, 3, false},
        {"integer to string", 36, [](ZEB_Value &v, ZEB_Object *) { v.initInt(3); }, [](ZEB_Value &v) { v.typecast(4); },
         4, false},
        {"float to string", 37, [](ZEB_Value &v, ZEB_Object *) { v.initFloat(3.5f); },
         [](ZEB_Value &v) { v.typecast(4); }, 4, false},
        {"owned object to string", 12, [](ZEB_Value &v, ZEB_Object *o) { v.initObject(o, 1); },
         [](ZEB_Value &v) { v.typecast(4); }, 4, true},
        {"null object to string", 12, [](ZEB_Value &v, ZEB_Object *) { v.initObject(nullptr, 0); },
         [](ZEB_Value &v) { v.typecast(4); }, 4, false},
        {"void to string", 12, [](ZEB_Value &v, ZEB_Object *) { v.initVoid(); }, [](ZEB_Value &v) { v.typecast(4); }, 4,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host.clear_records();
        log.clear();
        host.refuse_class(c.refused_class);
        auto *owned = new Probe(&log, 9);
        ZEB_Value v;
        c.prepare(v, owned);
        c.run(v);
        // The host object is shared by the cases, so a refusal left in place would also affect the
        // later ones.
        host.refuse_class(c.refused_class, false);

        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.value.any, nullptr);
        EXPECT_EQ(v.owner_flag, 0);
        // No substitute object is made either: with class 36 refused, for example, an integer does
        // not fall back to a plain string of class 12.
        EXPECT_EQ(host.created, 0u);
        if (c.releases_owned) {
            ASSERT_EQ(host.deleted.size(), 1u);
            EXPECT_EQ(host.deleted[0], owned);
            // Released, and nothing else was asked of it: no string to write into.
            EXPECT_EQ(log, std::vector<std::string>{"destroyed"});
        } else {
            EXPECT_TRUE(host.deleted.empty());
            discard(owned);
        }
    }
}

// ---- Conversions ----

// How a conversion case sets up its source value.
enum class Source { Int, Float, NullObject, OwnedObject, SharedObject, NullString, OwnedString, Void, Unknown };

// Each row holds the expected result for both targets, so integer and float conversion run over
// the same sources.
struct ToNumberCase {
    const char *name;
    Source source;
    zeb_s32 i;         // integer source, or the probe's number
    zeb_f32 f;         // float source
    const char *s;     // string source text
    zeb_s32 to_int;    // expected after typecast(1)
    zeb_f32 to_float;  // expected after typecast(2)
    // Counts deletions by the conversion itself. A payload that is borrowed, or held under an
    // unknown type code, stays alive and is left to finish().
    bool releases;
};

class ConversionTest : public ValueTest {
protected:
    // Heap object behind the value from the latest make(), or null if there is none. The next
    // make() overwrites it, so finish() has to run first.
    ZEB_Object *payload = nullptr;
    ZEB_Value make(Source source, zeb_s32 i, zeb_f32 f, const char *s) {
        ZEB_Value v;
        v.aux = 0xC0C0;
        payload = nullptr;
        switch (source) {
        case Source::Int: v.initInt(i); break;
        case Source::Float: v.initFloat(f); break;
        // Flag 1 with a null pointer checks that conversions look at the payload and do not rely
        // on the flag alone.
        case Source::NullObject: v.initObject(nullptr, 1); break;
        case Source::OwnedObject: v.initObject(payload = new Probe(&log, i), 1); break;
        case Source::SharedObject: v.initObject(payload = new Probe(&log, i), 0); break;
        case Source::NullString: v.initString(nullptr, 1); break;
        case Source::OwnedString:
            v.initString(host_string(s), 1);
            payload = v.value.object_val;
            break;
        case Source::Void: v.initVoid(); break;
        case Source::Unknown:
            // Set up as an ordinary owned object first; only the code is changed afterwards, so
            // flag and pointer remain set under a type the conversions do not know.
            v.initObject(payload = new Probe(&log, i), 1);
            v.type = 9;
            break;
        }
        // Done after the setup, so that creating a host string here does not count as something
        // the conversion did.
        host.clear_records();
        log.clear();
        return v;
    }
    // The caller states whether the host has already deleted the payload. A wrong true leaks it,
    // and a wrong false deletes it twice.
    void finish(bool released) {
        if (!released && payload != nullptr) discard(payload);
    }
};

TEST_F(ConversionTest, ToIntegerAndToFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    // Floats are cut toward zero (3.9 gives 3, -3.9 gives -3), and what does not fit becomes kMin
    // whatever its sign, so 3e9 and -3e9 end up equal. 2147483520 is 2^31 - 128, the largest float
    // that still fits. Integers round to the nearest float, ties to even: 16777217 lies midway
    // between 16777216 and 16777218 and goes down, while 16777219 goes up to 16777220. Probe -6
    // gives -6 by one scan and -5.5 by the other.
    const std::vector<ToNumberCase> cases = {
        {"integer", Source::Int, -42, 0, nullptr, -42, -42.0f, false},
        {"integer 2^24+1 rounds to even", Source::Int, 16777217, 0, nullptr, 16777217, 16777216.0f, false},
        {"integer 2^24+3 rounds to even", Source::Int, 16777219, 0, nullptr, 16777219, 16777220.0f, false},
        {"integer -(2^24+1)", Source::Int, -16777217, 0, nullptr, -16777217, -16777216.0f, false},
        {"integer max", Source::Int, 2147483647, 0, nullptr, 2147483647, 2147483648.0f, false},
        {"float 3.9", Source::Float, 0, 3.9f, nullptr, 3, 3.9f, false},
        {"float -3.9", Source::Float, 0, -3.9f, nullptr, -3, -3.9f, false},
        {"float 0.99", Source::Float, 0, 0.99f, nullptr, 0, 0.99f, false},
        {"float 3e9", Source::Float, 0, 3e9f, nullptr, kMin, 3e9f, false},
        {"float -3e9", Source::Float, 0, -3e9f, nullptr, kMin, -3e9f, false},
        {"float 2^31", Source::Float, 0, 2147483648.0f, nullptr, kMin, 2147483648.0f, false},
        {"float below 2^31", Source::Float, 0, 2147483520.0f, nullptr, 2147483520, 2147483520.0f, false},
        {"float -2^31", Source::Float, 0, -2147483648.0f, nullptr, kMin, -2147483648.0f, false},
        {"float infinity", Source::Float, 0, inf, nullptr, kMin, inf, false},
        {"float -infinity", Source::Float, 0, -inf, nullptr, kMin, -inf, false},
        {"null object", Source::NullObject, 0, 0, nullptr, 0, 0.0f, false},
        {"owned object", Source::OwnedObject, 42, 0, nullptr, 42, 42.5f, true},
        {"shared object", Source::SharedObject, -6, 0, nullptr, -6, -5.5f, false},
        {"null string", Source::NullString, 0, 0, nullptr, 0, 0.0f, false},
        {"owned string", Source::OwnedString, 0, 0, "12.7", 12, 12.7f, true},
        {"owned string negative", Source::OwnedString, 0, 0, "-3.9", -3, -3.9f, true},
        {"owned string too large", Source::OwnedString, 0, 0, "5e9", kMin, 5e9f, true},
        {"void", Source::Void, 0, 0, nullptr, 0, 0.0f, false},
        {"unknown code", Source::Unknown, 5, 0, nullptr, 0, 0.0f, false},
    };
    for (zeb_u32 target : {ZEB_TYPE_INT, ZEB_TYPE_FLOAT}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " to " << target);
            // Built anew for each target, because the conversion changes the value and may use up
            // its payload.
            ZEB_Value v = make(c.source, c.i, c.f, c.s);
            v.typecast(target);
            EXPECT_EQ(v.type, target);
            EXPECT_EQ(v.owner_flag, 0);
            EXPECT_EQ(v.aux, 0xC0C0u);
            // The float branch compares bit patterns, so the rounding has to match exactly and
            // zero has to be positive zero.
            if (target == ZEB_TYPE_INT)
                EXPECT_EQ(v.value.int_val, c.to_int);
            else
                EXPECT_EQ(bits(v.value.float_val), bits(c.to_float));
            EXPECT_EQ(host.deleted.size(), c.releases ? 1u : 0u);
            if (c.releases) {
                EXPECT_EQ(host.deleted[0], payload);
            }
            finish(c.releases);
        }
    }
}

TEST_F(ConversionTest, NaNBecomesTheSmallestIntegerAndStaysNaNAsAFloat) {
    ZEB_Value v;
    v.initFloat(std::numeric_limits<float>::quiet_NaN());
    // The same-type cast comes first, since the integer cast replaces the NaN in the payload.
    v.typecast(ZEB_TYPE_FLOAT);
    EXPECT_TRUE(std::isnan(v.value.float_val));
    v.typecast(ZEB_TYPE_INT);
    EXPECT_EQ(v.value.int_val, kMin);
}

TEST_F(ConversionTest, AnOwnedObjectIsReadBeforeItIsDeleted) {
    for (zeb_u32 target : {ZEB_TYPE_INT, ZEB_TYPE_FLOAT, ZEB_TYPE_STRING}) {
        SCOPED_TRACE(target);
        ZEB_Value v = make(Source::OwnedObject, 8, 0, nullptr);
        v.typecast(target);
        const char *read = target == ZEB_TYPE_INT ? "scanI" : target == ZEB_TYPE_FLOAT ? "scanF32" : "toString";
        // The order is the point: a conversion that released first would call the scan on a
        // deleted object.
        EXPECT_EQ(log, (std::vector<std::string>{read, "destroyed"}));
        EXPECT_EQ(host.deleted.size(), 1u);
        // Gives back the string made for the last target. For the two number targets nothing is
        // owned any more, so it releases nothing.
        v.unset();
    }
}

TEST_F(ConversionTest, ToObject) {
    struct Case {
        const char *name;
        Source source;
        zeb_u32 type;
        zeb_u32 box_class;  // 0: no box made
        // The whole record must stay byte for byte the same, which is why a string cast to object
        // still reports type 4.
        bool same_payload;
    };
    // Numbers are wrapped in a box object that the value owns. Void and unknown codes become a
    // null object, and in the unknown case the probe is dropped without a release even though the
    // flag was set.
    const Case cases[] = {
        {"integer", Source::Int, 3, ZEB_CLASS_INTEGER, false},
        {"float", Source::Float, 3, ZEB_CLASS_FLOAT, false},
        {"owned object", Source::OwnedObject, 3, 0, true},
        {"null object", Source::NullObject, 3, 0, true},
        {"owned string stays a string", Source::OwnedString, 4, 0, true},
        {"void", Source::Void, 3, 0, false},
        {"unknown code", Source::Unknown, 3, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_Value v = make(c.source, -17, 2.5f, "abc");
        // A second record with the same pointer and flag. It is used only for comparison and must
        // not be unset.
        const ZEB_Value before = v;
        v.typecast(ZEB_TYPE_OBJECT);
        EXPECT_EQ(v.type, c.type);
        EXPECT_TRUE(host.deleted.empty());
        if (c.same_payload) {
            EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);  // untouched
        } else if (c.box_class != 0) {
            ASSERT_NE(v.value.object_val, nullptr);
            EXPECT_EQ(v.value.object_val->class_id, c.box_class);
            // A nonzero handle means the box came from the pool.
            EXPECT_NE(v.value.object_val->pool_handle[0], 0u);
            EXPECT_EQ(v.owner_flag, 1);
            if (c.box_class == ZEB_CLASS_INTEGER)
                EXPECT_EQ(static_cast<HostInteger *>(v.value.object_val)->value, -17);
            else
                EXPECT_EQ(static_cast<HostFloat *>(v.value.object_val)->value, 2.5f);
            // Round trip through the box's own scan.
            v.typecast(c.box_class == ZEB_CLASS_INTEGER ? ZEB_TYPE_INT : ZEB_TYPE_FLOAT);
            // The value owned the box, so converting back reads the number out of it and then
            // releases it once.
            EXPECT_EQ(host.deleted.size(), 1u);
            if (c.box_class == ZEB_CLASS_INTEGER)
                EXPECT_EQ(v.value.int_val, -17);
            else
                EXPECT_EQ(v.value.float_val, 2.5f);
        } else {
            EXPECT_EQ(v.value.any, nullptr);
            EXPECT_EQ(v.owner_flag, 0);
        }
        // These values still own what they started with, so unset() releases it and finish() is
        // told so. In the other cases finish() deletes a probe that was left behind, if there is
        // one.
        if (c.same_payload) v.unset();
        finish(c.same_payload);
    }
}

TEST_F(ConversionTest, NumbersToString) {
    struct Case {
        Source source;
        zeb_s32 i;
        zeb_f32 f;
        zeb_u32 string_class;
        const char *text;
    };
    // The class depends on the source, 36 for integers and 37 for floats. The smallest integer is
    // included because negating it to print its digits would overflow.
    const Case cases[] = {
        {Source::Int, 42, 0, 36, "42"},
        {Source::Int, -7, 0, 36, "-7"},
        {Source::Int, kMin, 0, 36, "-2147483648"},
        {Source::Float, 0, 2.5f, 37, "2.5"},
        {Source::Float, 0, 1e20f, 37, "1e+20"},
        {Source::Float, 0, -0.125f, 37, "-0.125"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ZEB_Value v = make(c.source, c.i, c.f, nullptr);
        v.typecast(ZEB_TYPE_STRING);
        EXPECT_EQ(v.type, 4u);
        EXPECT_EQ(v.owner_flag, 1);
        EXPECT_EQ(v.aux, 0xC0C0u);
        ASSERT_NE(v.value.string_val, nullptr);
        EXPECT_EQ(v.value.string_val->class_id, c.string_class);
        EXPECT_NE(v.value.string_val->pool_handle[0], 0u);
        EXPECT_EQ(text(v.value.string_val), c.text);
        // The length counts the terminator: "42" has length 3.
        EXPECT_EQ(v.value.string_val->length, std::strlen(c.text) + 1);
        v.unset();
        EXPECT_EQ(host.deleted.size(), 1u);
    }
}

TEST_F(ConversionTest, ANumberLongerThanTheHostBufferIsCut) {
    // Replaces the host's maker for this class with one whose strings have room for four
    // characters, terminator included. The conversion must respect the buffer it is given:
    // "-123456" is cut to "-12" and its terminator.
    host.add_class(ZEB_CLASS_STRING_FROM_INT, [] {
        auto *s = new HostString;
        s->alloc(4);
        s->fixLength();
        return s;
    });
    ZEB_Value v;
    v.initInt(-123456);
    v.typecast(ZEB_TYPE_STRING);
    ASSERT_NE(v.value.string_val, nullptr);
    EXPECT_EQ(text(v.value.string_val), "-12");
    EXPECT_EQ(v.value.string_val->length, 4u);
    v.unset();
}

TEST_F(ConversionTest, ObjectsToString) {
    struct Case {
        const char *name;
        std::function<ZEB_Object *()> make;  // the payload; null for a null object
        // Only the tag is changed; the object itself stays intact, so the test can restore and
        // delete it later.
        bool destroy_first;                  // the payload's record is marked destroyed
        // The payload already is a string object, so the record stays as it is, including type 3.
        bool untouched;
        bool releases;
        const char *text;  // of the new string; "" = empty text, nullptr = no characters
    };
    // The choice rests on the payload's tag and class id. A live object of class 12 is kept. Any
    // other live object, even a number string of class 36, is written into a new string and
    // released. A payload marked destroyed is neither read nor released, and the result is the
    // same empty string that a null object gives.
    const Case cases[] = {
        {"live object", [this] { return new Probe(&log); }, false, false, true, "probe"},
        {"boxed integer", [this] { return host.zebNewObjectByID(ZEB_CLASS_INTEGER); }, false, false, true, "0"},
        {"live host string", [this] { return host_string("kept"); }, false, true, false, nullptr},
        {"live library string", [] { return new ZEB_String; }, false, true, false, nullptr},
        {"number string of class 36 is not class 12",
         [this] {
             auto *s = static_cast<HostString *>(host.zebNewObjectByID(ZEB_CLASS_STRING_FROM_INT));
             s->copy("36");
             return s;
         },
         false, false, true, "36"},
        {"destroyed object", [this] { return new Probe(&log); }, true, false, false, nullptr},
        {"null object", [] { return nullptr; }, false, false, false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_Object *o = c.make();
        ZEB_Value v;
        v.aux = 0xC0C0;
        v.initObject(o, 1);
        // Set after the value has taken the pointer, so the conversion is the first step to meet
        // the changed tag.
        if (c.destroy_first) o->validation_tag = ZEB_TAG_DESTROYED;
        host.clear_records();
        log.clear();
        const ZEB_Value before = v;
        v.typecast(ZEB_TYPE_STRING);
        if (c.untouched) {
            EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);
            EXPECT_EQ(host.created, 0u);
        } else {
            EXPECT_EQ(v.type, 4u);
            EXPECT_EQ(v.owner_flag, 1);
            EXPECT_EQ(v.aux, 0xC0C0u);
            ASSERT_NE(v.value.string_val, nullptr);
            EXPECT_NE(v.value.object_val, o);
            EXPECT_EQ(v.value.string_val->class_id, ZEB_CLASS_STRING);
            EXPECT_NE(v.value.string_val->pool_handle[0], 0u);
            if (c.text != nullptr)
                EXPECT_EQ(text(v.value.string_val), c.text);
            else
                EXPECT_EQ(v.value.string_val->length, 0u);  // a fresh pooled string
        }
        // Checked before the cleanup below, which adds a deletion of its own for the new string.
        ASSERT_EQ(host.deleted.size(), c.releases ? 1u : 0u);
        if (c.releases) {
            EXPECT_EQ(host.deleted[0], o);
        }
        // An untouched value still owns o, which is deleted directly below; unsetting it as well
        // would delete o twice.
        if (!c.untouched) v.unset();
        if (!c.releases && o != nullptr) {
            // The tag returns to its normal state before the object's destructor runs. The null
            // check above matters here, since the null object case has nothing to restore.
            o->validation_tag = ZEB_TAG_ALIVE;
            discard(o);
        }
    }
}

TEST_F(ConversionTest, StringAndUnknownSourcesToString) {
    // A string stays as it is; void and unknown codes become an empty pooled string
    // without releasing anything.
    ZEB_Value s = make(Source::OwnedString, 0, 0, "same");
    const ZEB_Value before = s;
    s.typecast(ZEB_TYPE_STRING);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    // Releases the string through the host, so this value needs no call to finish().
    s.unset();

    for (Source source : {Source::Void, Source::Unknown, Source::NullString}) {
        ZEB_Value v = make(source, 0, 0, nullptr);
        v.typecast(ZEB_TYPE_STRING);
        EXPECT_EQ(v.type, 4u);
        if (source == Source::NullString) {
            EXPECT_EQ(v.value.any, nullptr);  // a string source, even a null one, is unchanged
            finish(false);
            continue;
        }
        EXPECT_EQ(v.owner_flag, 1);
        ASSERT_NE(v.value.string_val, nullptr);
        EXPECT_EQ(v.value.string_val->class_id, ZEB_CLASS_STRING);
        // The value must point to the new string, not to the probe that the unknown code still
        // held.
        EXPECT_NE(v.value.object_val, payload);
        EXPECT_TRUE(host.deleted.empty());
        v.unset();
        // With the unknown code the probe was dropped without a release, so it is deleted here.
        // For void there is no payload and the call does nothing.
        finish(false);
    }
}

// A target outside 1 to 4 has the effect of unset(): the result is void, whatever the source was,
// and only aux survives.
TEST_F(ConversionTest, OtherTargetsUnset) {
    for (zeb_u32 target : {0u, 5u, 7u, 0xFFFFFFFFu}) {
        for (Source source : {Source::Int, Source::Float, Source::OwnedObject, Source::SharedObject,
                              Source::OwnedString, Source::Void, Source::Unknown}) {
            SCOPED_TRACE(testing::Message() << "target " << target << " source " << static_cast<int>(source));
            ZEB_Value v = make(source, 3, 3.5f, "s");
            // The unknown code counts as owning here, unlike in the conversions to types 1 to 4.
            // Those drop its payload, whereas the release step accepts code 9 because it lies
            // above the plain number types.
            const bool owns =
                source == Source::OwnedObject || source == Source::OwnedString || source == Source::Unknown;
            v.typecast(target);
            EXPECT_EQ(v.type, 0u);
            EXPECT_EQ(v.value.any, nullptr);
            EXPECT_EQ(v.owner_flag, 0);
            EXPECT_EQ(v.aux, 0xC0C0u);
            EXPECT_EQ(host.deleted.size(), owns ? 1u : 0u);
            finish(owns);
        }
    }
}

// ---- The plain records and the value object ----

TEST(PlainRecords, CopiesMoveNothingAndReleaseNothing) {
    RecordingHost host;
    // The payload is a bit pattern and not a real pointer, so the records can only be copied here,
    // not released or followed.
    ZEB_ValueS a{3, 0x11, 0x1122334455667788ull, 1, 0x99};
    ZEB_ValueS b{};
    b = a;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    ZEB_ValueS c{};
    c = std::move(a);
    EXPECT_EQ(std::memcmp(&b, &c, sizeof b), 0);
    // Reading a after the move is deliberate: moving these records is a plain copy, so both now
    // carry flag 1 and neither gives up ownership.
    EXPECT_EQ(a.owner_flag, 1);  // the source keeps its flag
    EXPECT_TRUE(host.deleted.empty());

    ZEB_TypeS t{7, 9};
    ZEB_TypeS u{0, 0};
    u = t;
    EXPECT_EQ(u.word1, 7u);
    EXPECT_EQ(u.word2, 9u);
    ZEB_TypeS w{0, 0};
    w = std::move(t);
    EXPECT_EQ(w.word1, 7u);
    EXPECT_EQ(w.word2, 9u);
}

TEST_F(ValueTest, ValueObjectCopiesTheRecordAndNeverReleasesIt) {
    // Taken before the probe and the value objects exist, so the check at the end covers just what
    // this test creates and destroys.
    const zeb_u32 counter = ZEB_Object::object_counter;
    auto *held = new Probe(&log);
    {
        ZEB_ValueObject vo;
        EXPECT_EQ(vo.value.type, 0u);
        EXPECT_EQ(vo.validation_tag, ZEB_TAG_ALIVE);
        // Values other than the defaults, so a copy that failed to carry over the id or the
        // handles would be noticed.
        vo.class_id = ZEB_CLASS_VALUE_OBJECT;
        vo.pool_handle[0] = 5;
        vo.pool_handle[1] = 7;
        vo.value = owning(held);

        ZEB_ValueObject copy(vo);
        EXPECT_EQ(copy.class_id, ZEB_CLASS_VALUE_OBJECT);
        EXPECT_EQ(copy.pool_handle[0], 5u);
        EXPECT_EQ(copy.pool_handle[1], 7u);
        EXPECT_EQ(std::memcmp(&copy.value, &vo.value, sizeof(ZEB_Value)), 0);
        ZEB_ValueObject moved(std::move(copy));
        EXPECT_EQ(std::memcmp(&moved.value, &vo.value, sizeof(ZEB_Value)), 0);
        // The moved-from object keeps its flag. After a copy or a move several records claim the
        // same probe, and at most one of them may be unset.
        EXPECT_EQ(copy.value.owner_flag, 1);  // one behaviour for copy and move

        ZEB_ValueObject assigned;
        assigned = vo;
        EXPECT_EQ(assigned.class_id, ZEB_CLASS_VALUE_OBJECT);
        EXPECT_EQ(std::memcmp(&assigned.value, &vo.value, sizeof(ZEB_Value)), 0);
        ZEB_ValueObject move_assigned;
        move_assigned = std::move(assigned);
        EXPECT_EQ(std::memcmp(&move_assigned.value, &vo.value, sizeof(ZEB_Value)), 0);
    }
    auto *heap = new ZEB_ValueObject;
    heap->value = owning(held);
    delete heap;  // the deleting destructor gives the block back
    // The probe is still alive; the two copy-constructed records were destroyed
    // without having been counted in.
    EXPECT_EQ(ZEB_Object::object_counter, counter + 1 - 2);
    EXPECT_TRUE(host.deleted.empty());
    EXPECT_EQ(held->validation_tag, ZEB_TAG_ALIVE);
    EXPECT_TRUE(log.empty());
    // Several records with flag 1 pointed to this probe and were destroyed without releasing it,
    // so it is deleted here, once.
    discard(held);
}

}  // namespace
