// The plain-function wrappers and their member forms, run on recording objects:
// which operation each reaches, with which arguments, what comes back, what each
// refuses, and which names the plug-in exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "host/recording_host.h"
#include "gtest_checks.h"
#include "host/recording_object.h"
#include "validate/forwarding_rows.h"

using namespace vornix::host::recording;
using namespace vornix::tools::validate::forwarding;
using vornix::host::Plugin;
using vornix::host::RecordingHost;

namespace {

// The three ways to reach a wrapper: the member form and the plain form compiled into
// this program, and the plain form that the loaded plug-in exports.
constexpr Form kForms[] = {Form::Member, Form::Plain, Form::Found};
const char *form_name(Form form) { return form == Form::Member ? "member" : form == Form::Plain ? "plain" : "plug-in"; }

// The plug-in is loaded on the first call and then shared by the tests of this program. The
// fixture initialises it again with its own host before each test, so the host it holds is the
// current test's.
Plugin &plugin() {
    static Plugin loaded(VORNIX_PLUGIN_PATH);
    return loaded;
}

// The lookup puts the export prefix in front of the wrapper's name: "zebToString" is searched as
// "zeb_object_zebToString". The last field starts empty and takes the name of a wrapper that could
// not be found, which is why WRAP builds a fresh Reach for each call.
Reach reach_of(Form form) {
    return {form, [](const std::string &name) { return plugin().symbol(("zeb_object_" + name).c_str()); }, {}};
}

// Calls wrapper `name` on `self` with the further arguments, by the given form.
#define WRAP(form, name, self, ...)                                                 \
    [&] {                                                                           \
        Reach reach_ = reach_of(form);                                              \
        auto outcome_ = VORNIX_WRAP(reach_, name, self __VA_OPT__(, ) __VA_ARGS__); \
        EXPECT_EQ(reach_.missing, "") << "not exported";                            \
        return outcome_;                                                            \
    }()

// Compares the whole log with the expected calls, so a call too many fails as much as one too few.
// The log grows until the next reset, and tests that make several calls without one list them
// together in call order.
void expect_calls(const std::vector<Call> &expected, const Log &log) {
    EXPECT_TRUE(same_calls(expected, log, false)) << "expected:\n"
                                                  << calls_text(expected) << "called:\n"
                                                  << calls_text(log);
}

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
    // One wrapper call with a gap for the refused argument, and what the wrapper must return when
    // it refuses it. The invoke function captures the fixture, so a Refusal must not outlive the
    // test that made it.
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
        world.reset();
    }

    void reset() { world.reset(); }
    bool result_untouched() const { return world.result_untouched(); }
    void expect_holds(ZEB_Object *object, zeb_s32 owner) {
        const vornix::tools::validate::ValueRows rows{world.holds_row({object, owner})};
        expect_judged_pass(rows, [&](vornix::tools::validate::Checks &checks) {
            vornix::tools::validate::RowObserver seen(checks, rows);
            world.see_holds(seen, {object, owner});
        });
    }

#define REFUSE(name, ...) #name, [this](Form form, ZEB_Object * bad) { return WRAP(form, name, self, __VA_ARGS__); }

    // Every wrapper that tests an argument, with `bad` in the tested place.
    std::vector<Refusal> class_refusals() {
        // The refused outcome differs by wrapper: kNone where nothing is returned, zero for most
        // that return a number, and 0xFFFFFFFF for zebMetaClassMemberGetAccessKeyByName. The
        // fourth field is a live object of a wrong class: a string where a value object or buffer
        // is wanted, a value object where a string is wanted, and the other scan target for the
        // two scans. The other arguments are valid, so only the tested one can cause the refusal.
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
        // Class does not matter to these wrappers, so the last two fields are null and 0, and the
        // test that walks this list does not read them.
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

    // A refusal must leave no trace: the set outcome comes back, no operation is logged, the
    // result value keeps its bytes and the host makes no object. The reset comes before each form
    // so that the log and result of one form cannot hide or cause a failure in the next.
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

    // The world is built from the host, and members are initialised in the order they are
    // declared, so the host has to stay above it. The references below it are bound to the world's
    // own members for the same reason and must stay after it.
    RecordingHost host;
    World world{host};
    Log &log = world.log;
    Number &self = world.self;
    Recorder &other = world.other;
    Recorder &buffer = world.buffer;
    Number &number = world.number;
    Recorder &incompatible = world.incompatible;
    Recorder &huge = world.huge;
    ZEB_String &string = world.string;
    ZEB_ValueObject &value_object = world.value_object;
    BoxedNumber<zeb_s32> &int_target = world.int_target;
    BoxedNumber<zeb_f32> &float_target = world.float_target;
    ZEB_Value &result = world.result;
};

TEST_F(Wrappers, RecorderLogsEveryOperationAtItsTablePosition) {
    const auto positions = recorded_positions();
    // The fixed count keeps the loop from passing on an empty or shortened list.
    EXPECT_EQ(positions.size(), 200u);
    for (const auto &[recorded, actual] : positions) EXPECT_EQ(recorded, actual);
}

TEST_F(Wrappers, EveryWrapperReachesItsOperationWithItsArgumentsAndGivesItsResult) {
    for (Form form : kForms) {
        Reach reach = reach_of(form);
        expect_judged_pass(world.values(form_name(form)), [&](vornix::tools::validate::Checks &checks) {
            world.run_rows(reach, checks, form_name(form));
        });
        EXPECT_EQ(reach.missing, "") << "not exported";
    }
}

// A wrapper the plug-in does not export fails its own row; the values of every row
// after it keep their order, so each of them is still judged.
TEST_F(Wrappers, AWrapperNotExportedFailsOnlyItsRow) {
    const std::string missing = "zebStreamReadF64";
    Reach reach{Form::Found,
                [&](const std::string &name) {
                    return name == missing ? nullptr : plugin().symbol(("zeb_object_" + name).c_str());
                },
                {}};
    const auto outcome = vornix::tools::validate::run_here(
        world.values("plug-in"),
        [&](vornix::tools::validate::Checks &checks) { world.run_rows(reach, checks, "plug-in"); });
    EXPECT_TRUE(outcome.status == vornix::tools::validate::GroupOutcome::Status::Fail);
    ASSERT_FALSE(outcome.failures.empty());
    EXPECT_EQ(outcome.failures.front().detail, "observed not exported\nexpected self @95(); gives nothing");
    for (const auto &f : outcome.failures) EXPECT_EQ(f.check.rfind(missing + " (plug-in)", 0), 0u) << f.check;
    EXPECT_EQ(outcome.failed, outcome.failures.size());
}

// A caller that knows only plain names passes s32, f32, object pointers and value
// records, and receives s32, f32 or nothing: every row of the list keeps to that.
template <typename T>
constexpr bool kCallerArgument = std::is_same_v<T, zeb_s32> || std::is_same_v<T, zeb_f32> ||
                                 std::is_same_v<T, ZEB_Object *> || std::is_same_v<T, ZEB_Value *>;
// The return and argument types are deduced from the wrapper's address, so no wrapper is called.
// The first parameter has to be the object itself; the fold over the rest is true when there are
// none.
template <typename R, typename... A>
constexpr bool caller_types(R (*)(ZEB_Object *, A...)) {
    return (std::is_void_v<R> || std::is_same_v<R, zeb_s32> || std::is_same_v<R, zeb_f32>)&&(kCallerArgument<A> && ...);
}
// Including the list turns each entry into one static_assert, so a wrapper that breaks the rule
// stops the build and is named in the message.
#define ZEB_WRAPPER(qualifier, name, ...) \
    static_assert(caller_types(&zeb_object_##name), "zeb_object_" #name " takes or gives another type");
#include "contract/wrapper_list.inc"
// Taking these two addresses with an exact type pins the return type, the single object argument
// and the const, which the check on the plain forms above does not see.
static_assert(std::is_same_v<decltype(&ZEB_Object::_zebToString), zeb_s32 (ZEB_Object::*)(ZEB_Object *) const>);
static_assert(std::is_same_v<decltype(&ZEB_Object::_zebToParsableString), zeb_s32 (ZEB_Object::*)(ZEB_Object *) const>);

TEST_F(Wrappers, TheTableCoversEveryWrapperOfTheList) {
    const std::set<std::string> listed = {
#define ZEB_WRAPPER(qualifier, name, ...) #name,
#include "contract/wrapper_list.inc"
    };
    // Starts from the reflection wrappers, which have no row here. A name on the list with neither
    // a row nor a place in that set makes the comparison fail, and so does a row whose name is not
    // on the list.
    std::set<std::string> covered = kReflectionWrappers;
    std::size_t count = 0;
    for (const World::Row &row : world.rows()) {
        covered.insert(row.name);
        ++count;
    }
    // Counts rows, not distinct names, so a row that repeats a name shows up here although the set
    // would swallow it.
    EXPECT_EQ(count, 97u);
    EXPECT_EQ(covered, listed);
}

// The id beyond the map is 256 + the accepted class, so a test that dropped the id's
// high bits would accept it.
TEST_F(Wrappers, ArgumentsOfTheWrongClassOrNoneAreRefusedAndNothingIsCalled) {
    // Each row is tried with four arguments (null, an incompatible object, an id beyond the map, a
    // wrong live class) in three forms, so the 21 rows make 252 calls.
    for (const Refusal &refusal : class_refusals()) {
        huge.class_id = 256 + refusal.accepts;
        // The casts give the braced list a single element type, which the loop needs to deduce it.
        for (ZEB_Object *bad : {static_cast<ZEB_Object *>(nullptr), static_cast<ZEB_Object *>(&incompatible),
                                static_cast<ZEB_Object *>(&huge), refusal.also_refused})
            expect_refused(refusal, bad);
    }
}

TEST_F(Wrappers, DestroyedNumberObjectsAreRefusedWithoutBeingScanned) {
    Number destroyed{log, ZEB_CLASS_DOUBLE};
    host.set_compatible(ZEB_CLASS_DOUBLE, ZEB_CLASS_DOUBLE);
    destroyed.validation_tag = ZEB_TAG_DESTROYED;
    for (const Refusal &refusal : live_refusals())
        for (ZEB_Object *bad : {static_cast<ZEB_Object *>(nullptr), static_cast<ZEB_Object *>(&destroyed)})
            expect_refused(refusal, bad);
}

TEST_F(Wrappers, InstanceOfGivesZeroForNoOtherAndForClassesBeyondTheMap) {
    // With only the low eight bits kept, 256 would become 0, and the map entries set below would
    // answer 0x77, which is 119, in either direction. The expected 0 therefore shows that the full
    // id is tested before the map is read.
    huge.class_id = 256;
    // Class 0 is what 256 becomes with its high bits dropped.
    host.class_compat_map[200][0] = 0x77;
    host.class_compat_map[0][200] = 0x77;
    // The row is the class of the object asked and the column that of the argument: asking other
    // about self reads [201][200]. The value 0xFF also tells the two extensions apart, since a
    // sign-extended byte would come back as -1 and not 255.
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
    // There is no reset in this test, so one look at the log covers the three forms and the direct
    // calls: the answer comes from the ids and the map without any operation of the objects.
    expect_calls({}, log);
}

// The class tests read only the map, the live tests only the tag.
TEST_F(Wrappers, ClassTestsIgnoreTheTagAndLiveTestsIgnoreTheClass) {
    for (Form form : kForms) {
        reset();
        // The tag says destroyed, yet the string is accepted and operation 48 is reached, because
        // its class is the only thing looked at.
        string.validation_tag = ZEB_TAG_DESTROYED;
        EXPECT_EQ(WRAP(form, zebToString, self, &string), R(48));
        string.validation_tag = ZEB_TAG_ALIVE;
        // An id far beyond the map would fail any class test; the scan still goes through because
        // the tag is alive.
        number.class_id = 100000;
        EXPECT_EQ(WRAP(form, zebScanF64, self, &number), V(0));
        // For the scan, self fills a variable at 47 and the number read from it, 2.5, is passed to
        // the target at 55. The address of that variable is not known to the test, hence
        // kAnyPointer.
        expect_calls({C(self, 48, {P(&string)}), C(self, 47, {kAnyPointer}), C(number, 55, {F64(2.5)})}, log);
    }
}

TEST_F(Wrappers, AFailedScanPassesNoNumberOn) {
    for (Form form : kForms) {
        reset();
        // A reply of 0 from a scan operation means that it delivered no number. Operations 47 and
        // 49 of number serve the first two calls, and 47 of self serves the third.
        number.replies[47] = 0;
        number.replies[49] = 0;
        self.replies[47] = 0;
        WRAP(form, zebOperatorF64, self, 1, &number, &result);
        WRAP(form, zebStreamWriteI64, self, &number);
        EXPECT_EQ(WRAP(form, zebScanF64, self, &other), V(0));
        // Each wrapper stops after its scan: no operator call, no stream write and no store into
        // other appear in the log.
        expect_calls({C(number, 47, {kAnyPointer}), C(number, 49, {kAnyPointer}), C(self, 47, {kAnyPointer})}, log);
        EXPECT_TRUE(result_untouched());
    }
}

// With no box from the host the stream is still read and the result holds no object.
TEST_F(Wrappers, StreamReadsOf64BitNumbersWithoutABoxReadButKeepNothing) {
    host.refuse_class(ZEB_CLASS_DOUBLE);
    host.refuse_class(ZEB_CLASS_LONG);
    for (Form form : kForms) {
        reset();
        WRAP(form, zebStreamReadF64, self, &result);
        expect_holds(nullptr, 0);
        std::memcpy(static_cast<void *>(&result), &world.untouched, sizeof result);
        WRAP(form, zebStreamReadI64, self, &result);
        expect_holds(nullptr, 0);
        expect_calls({C(self, 95), C(self, 97)}, log);
        EXPECT_EQ(host.created, 0u);
    }
}

TEST_F(Wrappers, NewObjectOfAPlainObjectHoldsNothingOwned) {
    // A plain ZEB_Object with the default operations, not a recorder, so its calls do not reach
    // the log and only the result value can be judged.
    ZEB_Object bare;
    for (Form form : kForms) {
        for (int which = 0; which < 3; ++which) {
            // The reset stands inside the inner loop so that each of the three wrappers starts
            // from an untouched result and cannot pass on what the one before it left.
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
        // Operation 71 answers whether the stream is at its end. The buffer is asked for its 10
        // bytes first and the stream only after that, so the allocation is made even when there is
        // nothing to read.
        self.replies[71] = 1;
        EXPECT_EQ(WRAP(form, zebStreamRead, self, &buffer, 10), V(0));
        expect_calls({C(buffer, 145, {U32(10), U32(0), U32(0), U32(0)}), C(self, 71)}, log);
    }
}

TEST_F(Wrappers, StreamReadStopsWhereTheStreamEnds) {
    for (Form form : kForms) {
        reset();
        // The end is tested once before the first byte and once after each byte, so three bytes
        // take four answers: 0, 0, 0, then 1.
        self.sequences[71] = {0, 0, 0, 1};  // at the end after 3 more bytes
        self.sequences[77] = {0xA1, 0xA2, 0xA3};
        EXPECT_EQ(WRAP(form, zebStreamRead, self, &buffer, 10), V(3));
        std::vector<Call> expected{C(buffer, 145, {U32(10), U32(0), U32(0), U32(0)}), C(self, 71)};
        // One round per byte: read it from the stream at 77, write it to the buffer at 86, then
        // test the end again at 71. The wrapper returns the 3 bytes moved, not the 10 asked for.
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
        // A 0 from the allocation ends the call before the stream is touched, so not even its end
        // test at 71 is logged.
        buffer.replies[145] = 0;
        EXPECT_EQ(WRAP(form, zebStreamRead, self, &buffer, 10), V(0));
        expect_calls({C(buffer, 145, {U32(10), U32(0), U32(0), U32(0)})}, log);
    }
}

// Writes of `count` bytes from a 40-byte buffer to a stream that reports no error.
std::vector<Call> expected_write(const Recorder &stream, const Recorder &buffer, int size_asked, zeb_u32 moved) {
    // The order is part of what is checked: the size at 75, the rewind to 0 at 74, one error test
    // at 93, then for each byte a read at 77, a write at 86 and another error test. The written
    // bytes are 1, 2, 3 and so on, so callers must queue the buffer's replies with the same
    // values.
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
        // Signed, so that -1 can be passed; it acts as a count above the size and means the whole
        // buffer.
        zeb_s32 count;
        int size_asked;  // a count above the size asks for the size a second time
        zeb_u32 moved;
    };
    // With a buffer of 40 bytes, 100 and -1 are both cut to 40 and ask the size twice. A count of
    // exactly 40 is not above the size and asks once. A count of 0 moves no byte but still rewinds
    // the buffer and tests the stream for an error.
    for (const Case &c : {Case{100, 2, 40}, Case{-1, 2, 40}, Case{40, 1, 40}, Case{7, 1, 7}, Case{0, 1, 0}}) {
        for (Form form : kForms) {
            SCOPED_TRACE(std::to_string(c.count) + " via " + form_name(form));
            reset();
            buffer.replies[75] = 40;
            self.replies[93] = 0;
            // Queued again for each form because the reads use the replies up. The distinct values
            // 1 to 40 would show a byte that was skipped, repeated or moved out of order.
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
        // The answers belong to the tests before the first byte, after the first and after the
        // second. The 5 comes after the second byte has been written, so that byte counts and the
        // wrapper returns 2.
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
        // Only the buffer records, so the stream's error test leaves no entry. Its nonzero default
        // counts as an error, and no byte is read from the buffer after the rewind.
        expect_calls({C(buffer, 75), C(buffer, 74, {U32(0)})}, log);
    }
}

// ---- Exports ----

std::set<std::string> dynamic_symbols(bool demangled) {
    // Comes back empty when nm cannot be started, so the caller has to test for that before it
    // draws anything from a name being absent.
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
        // Only the first two blanks separate fields. A demangled name may contain blanks of its
        // own, as in "ZEB_Object::_zebToString(ZEB_Object*) const", so the rest of the line after
        // the second blank is kept whole. A line with fewer than two blanks is skipped.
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
    // The names to look for are the reflection wrappers and those with a row, the same union that
    // is compared with the wrapper list above.
    std::set<std::string> wrappers = kReflectionWrappers;
    for (const World::Row &row : world.rows()) wrappers.insert(row.name);
    std::string missing;
    for (const std::string &name : wrappers) {
        if (!plain.count("zeb_object_" + name)) missing += " zeb_object_" + name;
        bool member = false;
        // The opening parenthesis closes the name in the prefix, so "_zebStreamRead(" is not
        // satisfied by zebStreamReadLine.
        for (const std::string &symbol : demangled)
            member = member || symbol.rfind("ZEB_Object::_" + name + "(", 0) == 0;
        if (!member) missing += " ZEB_Object::_" + name;
    }
    // This member has no leading underscore and is not among the wrapper names, so it is looked up
    // separately by its full demangled signature.
    if (!demangled.count("ZEB_Object::zebInstanceOf(ZEB_Object*)")) missing += " ZEB_Object::zebInstanceOf";
    EXPECT_EQ(missing, "") << "missing from the dynamic symbol table";
    // The 17 reflection wrappers and the 97 rows add up to 114 only if no name occurs twice.
    EXPECT_EQ(wrappers.size(), 114u);

    // Each wanted plain name was found above, so an equal count of exported names with this prefix
    // leaves no room for an extra one.
    std::size_t exported = 0;
    for (const std::string &symbol : plain) exported += symbol.rfind("zeb_object_", 0) == 0;
    EXPECT_EQ(exported, 114u);
    // The count above covers the plain forms only; this loop also looks for member forms, and it
    // names the culprit when one of these operations has gained a wrapper.
    for (const char *none :
         {"zebQueryInterfaces", "zebGetConstantStringList", "zebFinalizeObject", "zebIsComposite", "zebPoolGetSize",
          "zebPoolInit", "zebPoolGetPriority", "zebOperatorPriority", "zebTensorRank", "zebIteratorInit",
          "zebEnvGetValue", "zebEnvSetTime", "zebEnvTickPrecise", "zebRegisterSignal", "zebScanI"}) {
        // An exact lookup, so "zebScanI" does not trip over zebScanI32 or zebScanI64, which are
        // exported.
        EXPECT_EQ(plain.count(std::string("zeb_object_") + none), 0u) << none;
        for (const std::string &symbol : demangled)
            EXPECT_NE(symbol.rfind(std::string("ZEB_Object::_") + none + "(", 0), 0u) << symbol;
    }
}

}  // namespace
