// The reflection and forwarding wrappers over a described class whose counts, name
// tables, type codes, constants, offsets, addresses and parameter lists come from the
// input, with a host that refuses object creations, array allocations or whole classes
// at points the input chooses, and argument objects whose class ids, tags and
// compatibility come from the input. Every call is checked against the wrappers'
// rules: which of the object's operations ran and in which order, the result value
// and what it owns, every element written, the messages printed, what the argument
// objects saw. The host keeps account of every object: each one made goes back
// exactly once, nothing else ever goes back, and the account ends empty.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "host/arrays.h"
#include "host/recording_host.h"
#include "contract/interface.h"

using vornix::fuzz::Input;
using namespace vornix::host;

namespace {

// Names the tables borrow from: fixed texts, null, and texts made from the input
// (kept by the run, so they outlive every string that borrows them).
const char kDescribedName[] = "Described";
// A pick of 0 to 6 in Tables::name takes one of these seven entries as it stands, so the empty
// text and the null pointer both reach the wrappers as names. Adding an entry takes one pick away
// from the generated texts, which get 7 to 9.
const char *const kNamePool[] = {"", "a", "width", "Buffer", "null", nullptr, "a name with spaces and more"};

// A count as the class reports it: mostly small, sometimes negative, sometimes more
// than any host array may hold (the allocation is then refused, so no entries exist).
zeb_u32 pick_count(Input &in) {
    // Picks 0 to 5 give a count of 0 to 11. Pick 6 sets the top bit, so the wrappers, which work
    // with signed counts, see a negative one: an input word of 5 becomes 0x80000005, or
    // -2147483643. Pick 7 gives a count between 1 and 1000 above the array limit.
    switch (in.below(8)) {
    case 6: return 0x80000000u | in.u32();
    case 7: return kMaxArrayElements + 1 + in.below(1000);
    default: return in.below(12);
    }
}
// The entries that a count needs: exactly that many, so that reading past them is caught.
std::size_t entries_for(zeb_u32 count) { return count <= 64 ? count : 0; }

// What the described class answers, all from the input.
struct Tables {
    // These are the counts as the class reports them, not the sizes of the lists below. For a
    // count above 64 the lists stay empty, so a wrapper may read them only after its array was
    // really allocated.
    zeb_u32 constants = 0, members = 0, methods = 0;
    // The names are borrowed pointers, either into kNamePool or into texts, and may be null. They
    // are compared by address later, so the storage behind them must stay where it is until the
    // tables are replaced.
    std::vector<const char *> constant_names, member_names, member_object_types, method_names, return_object_types;
    std::vector<zeb_u32> constant_types, constant_items, member_types, num_parameters, return_types;
    std::vector<zeb_u8 *> member_offsets;
    std::vector<const void *> adr;
    // The pointer lists below hold the data() of these inner vectors. An inner vector must
    // therefore not grow once its pointer is stored, and fill finishes both lists of a method
    // before it takes their addresses.
    std::deque<std::vector<zeb_u32>> parameter_type_lists;
    std::deque<std::vector<const char *>> parameter_class_lists;
    std::vector<zeb_u32 *> parameter_types;
    std::vector<const char **> parameter_classes;
    // A deque leaves its elements in place when it grows at the end. A growing vector would move
    // the strings, and a short text kept inside its string object would then change address,
    // leaving dangling pointers in the name lists.
    std::deque<std::string> texts;  // names made from the input
    // The class answers with this array itself, so reflect can check the borrowed pointer by
    // address. The longest text, "Meta255", takes eight of the sixteen bytes with its terminator.
    char meta_name[16] = "Meta";
    std::vector<const char *> meta_members;

    // Picks below the pool's size return a pool entry, the others build a text of up to 11
    // characters. The pointer returned is that of the copy stored in texts, since the local string
    // ends with the call.
    const char *name(Input &in) {
        const zeb_u32 pick = in.below(10);
        if (pick < std::size(kNamePool)) return kNamePool[pick];
        std::string text;
        // The characters run from 1 to 255, so no zero byte falls inside a text and strlen sees
        // its whole length, which check_borrowed relies on.
        for (zeb_u32 n = in.below(12); n > 0; --n) text += static_cast<char>(1 + in.below(255));
        texts.push_back(text);
        return texts.back().c_str();
    }
    // One pick in four allows any 32-bit type code, the others stay within 0 to 5, so that known
    // codes are met often and unknown ones still occur.
    zeb_u32 type(Input &in) { return in.below(4) == 0 ? in.u32() : in.below(6); }

    // Everything is appended, so the tables must be empty beforehand; Run::step assigns a fresh
    // Tables first. The order of the reads from the input decides what a given input means, so
    // moving a line changes the meaning of stored inputs.
    void fill(Input &in) {
        constants = pick_count(in);
        members = pick_count(in);
        methods = pick_count(in);
        for (std::size_t i = 0; i < entries_for(constants); ++i) {
            constant_names.push_back(name(in));
            constant_types.push_back(type(in));
            constant_items.push_back(in.u32());
        }
        for (std::size_t i = 0; i < entries_for(members); ++i) {
            member_names.push_back(name(in));
            member_object_types.push_back(name(in));
            member_types.push_back(type(in));
            // The shift of 0 to 32 puts bits above the low 28, so the masking done for offsets
            // shows. For example 0xF0000001 shifted by 4 is 0xF00000010, of which the low 28 bits
            // are 0x10. The pointer is compared as a number and not read through.
            member_offsets.push_back(reinterpret_cast<zeb_u8 *>(std::uintptr_t{in.u32()} << in.below(33)));
        }
        for (std::size_t i = 0; i < entries_for(methods); ++i) {
            method_names.push_back(name(in));
            return_object_types.push_back(name(in));
            return_types.push_back(type(in));
            // Both halves come from the input, because the wrapper keeps just the low 32 bits: an
            // address of 0x500000007 must arrive in the array as 7.
            adr.push_back(reinterpret_cast<const void *>((std::uintptr_t{in.u32()} << 32) | in.u32()));
            // Parameter counts are mostly 0 to 3, but one pick in six uses the same wide choice as
            // the outer counts. An inner array can thus be refused for its size while the outer
            // one is fine.
            const zeb_u32 m = in.below(6) == 0 ? pick_count(in) : in.below(4);
            num_parameters.push_back(m);
            auto &types = parameter_type_lists.emplace_back();
            auto &classes = parameter_class_lists.emplace_back();
            for (std::size_t j = 0; j < entries_for(m); ++j) {
                types.push_back(type(in));
                classes.push_back(name(in));
            }
            // A method without parameters may have no list at all.
            parameter_types.push_back(types.empty() && in.flag() ? nullptr : types.data());
            // The same holds for a count too large to have entries: its lists are empty as well
            // and may be null. The two lists are decided apart, and the flag is read from the
            // input just when the list is empty.
            parameter_classes.push_back(classes.empty() && in.flag() ? nullptr : classes.data());
        }
        std::snprintf(meta_name, sizeof meta_name, "Meta%u", in.u8());
        // Up to three member names exist, while member_name asks for indices up to 4 and beyond,
        // so missing members are asked for too.
        for (zeb_u32 n = in.below(4); n > 0; --n) meta_members.push_back(name(in));
    }
};

// The argument objects of the forwarding wrappers. String layout, so that a wrapper
// that passes the test may read its characters, a boxed value at offset 24 or the
// value of a value object; its table answers as a buffer and as a number would.
struct Argument : ZEB_String {
    // The operations are kept in call order. The checks compare this list as a whole, so an extra
    // call on an argument is noticed as well as a missing one.
    std::vector<int> seen;        // operations run on this argument
    zeb_s32 alloc_answer = 1;     // zebArrayAlloc
    zeb_u32 size = 0;             // zebStreamGetSize
    std::vector<zeb_u8> written;  // bytes given to zebStreamWriteI8
    zeb_u32 read_at = 0;          // next byte zebStreamReadI8 gives: its position
    zeb_s32 scan_answer = 0;      // zebScanF64 / zebScanI64
    zeb_f64 f64 = 0.0;            // what the scans give
    zeb_s64 s64 = 0;
    std::vector<zeb_f64> f64_values;  // given to zebValueOfF64
    std::vector<zeb_s64> s64_values;  // given to zebValueOfI64

    // Nothing is allocated here; the call is noted and the prepared answer returned. An answer of
    // 0 plays the buffer that could not get its memory, after which transfer expects no byte to be
    // read from the stream.
    zeb_s32 zebArrayAlloc(zeb_u32, zeb_u32, zeb_u32, zeb_u32) override {
        return note(ZEB_POSITION_zebArrayAlloc, alloc_answer);
    }
    zeb_u32 zebStreamGetSize() override { return note(ZEB_POSITION_zebStreamGetSize, size); }
    // The offset becomes the position of the next byte read. A wrapper that started elsewhere than
    // at 0 would deliver other bytes than transfer computes.
    void zebStreamSetOffset(zeb_u32 offset) override {
        note(ZEB_POSITION_zebStreamSetOffset, 0);
        read_at = offset;
    }
    // The byte depends on its position alone: position 0 gives 1, position 1 gives 8, and position
    // 37 gives 260, cut to 4. Run::transfer repeats the formula i * 7 + 1, so the two must change
    // together.
    zeb_u8 zebStreamReadI8() override {
        return note(ZEB_POSITION_zebStreamReadI8, static_cast<zeb_u8>(read_at++ * 7 + 1));
    }
    void zebStreamWriteI8(zeb_u8 v) override {
        note(ZEB_POSITION_zebStreamWriteI8, 0);
        written.push_back(v);
    }
    // The value is written whether or not the scan reports success. A wrapper that ignored the
    // answer would pass on a plausible number, and forward would then see an operation it did not
    // expect.
    zeb_s32 zebScanF64(zeb_f64 *out) override {
        *out = f64;
        return note(ZEB_POSITION_zebScanF64, scan_answer);
    }
    zeb_s32 zebScanI64(zeb_s64 *out) override {
        *out = s64;
        return note(ZEB_POSITION_zebScanI64, scan_answer);
    }
    void zebValueOfF64(zeb_f64 v) override {
        note(ZEB_POSITION_zebValueOfF64, 0);
        f64_values.push_back(v);
    }
    void zebValueOfI64(zeb_s64 v) override {
        note(ZEB_POSITION_zebValueOfI64, 0);
        s64_values.push_back(v);
    }

private:
    template <typename T>
    T note(int op, T answer) {
        // The operation is recorded before the answer goes back, so the order in seen is the order
        // in which the calls were made.
        seen.push_back(op);
        return answer;
    }
};

// One call that the described object received: the operation and its pointer or number argument.
struct Seen {
    // An operation with no argument worth checking is noted with arg 0, and an expected entry for
    // it must say 0 too.
    int op;
    std::uintptr_t arg;
    // Both fields take part, so comparing two lists checks the operations, their order and the
    // exact pointers or number bits passed.
    bool operator==(const Seen &) const = default;
};

// The described class: its reflection operations answer from the tables, and the
// operations that the forwarding wrappers reach note what they received.
class Described : public ZEB_Object {
public:
    // Both references must outlive this object. In Run the tables are declared before self for
    // that reason, and a new description is assigned into the same Tables object so that the
    // reference stays good.
    Described(StrictRecordingHost &host, Tables &tables) : host_(host), t_(tables) {}

    std::vector<Seen> seen;
    // Run::forward fills this from the input for each call, so a wrapper that returned a constant
    // or its own idea of success would be told apart from one that passes the answer on.
    zeb_s32 answer = 0;            // what the noting operations give
    zeb_u32 new_object_class = 0;  // zebNewObject / zebArrayNew ask the host for one of these; 0: none
    zeb_f64 read_f64 = 0.0;
    zeb_u64 read_i64 = 0;
    zeb_u32 eof_after = 0;    // zebStreamEOF turns true after this many bytes read
    zeb_u32 error_after = 0;  // zebStreamGetErrorCode turns non-zero after this many bytes written
    zeb_u32 bytes_read = 0, bytes_written = 0;
    std::vector<zeb_u8> received;  // bytes given to zebStreamWriteI8

    const char *zebClassName() override { return note(ZEB_POSITION_zebClassName, kDescribedName); }
    ZEB_Object *zebNewObject() override { return note(ZEB_POSITION_zebNewObject, make()); }
    // The count is given raw, even when it is negative as a signed number or above the array
    // limit. Handling that is left to the wrapper under test.
    zeb_u32 zebMemberGetNum() override { return note(ZEB_POSITION_zebMemberGetNum, t_.members); }
    const char **zebMemberGetNames() override { return note(ZEB_POSITION_zebMemberGetNames, t_.member_names.data()); }
    zeb_u32 *zebMemberGetTypes() override { return note(ZEB_POSITION_zebMemberGetTypes, t_.member_types.data()); }
    const char **zebMemberGetObjectTypes() override {
        return note(ZEB_POSITION_zebMemberGetObjectTypes, t_.member_object_types.data());
    }
    zeb_u8 **zebMemberGetOffsets() override { return note(ZEB_POSITION_zebMemberGetOffsets, t_.member_offsets.data()); }
    zeb_u32 zebMethodGetNum() override { return note(ZEB_POSITION_zebMethodGetNum, t_.methods); }
    const char **zebMethodGetNames() override { return note(ZEB_POSITION_zebMethodGetNames, t_.method_names.data()); }
    zeb_u32 *zebMethodGetNumParameters() override {
        return note(ZEB_POSITION_zebMethodGetNumParameters, t_.num_parameters.data());
    }
    zeb_u32 **zebMethodGetParameterTypes() override {
        return note(ZEB_POSITION_zebMethodGetParameterTypes, t_.parameter_types.data());
    }
    const char ***zebMethodGetParameterObjectTypes() override {
        return note(ZEB_POSITION_zebMethodGetParameterObjectTypes, t_.parameter_classes.data());
    }
    zeb_u32 *zebMethodGetReturnTypes() override {
        return note(ZEB_POSITION_zebMethodGetReturnTypes, t_.return_types.data());
    }
    const char **zebMethodGetReturnObjectTypes() override {
        return note(ZEB_POSITION_zebMethodGetReturnObjectTypes, t_.return_object_types.data());
    }
    const void **zebMethodGetAdr() override { return note(ZEB_POSITION_zebMethodGetAdr, t_.adr.data()); }
    zeb_u32 zebConstantGetNum() override { return note(ZEB_POSITION_zebConstantGetNum, t_.constants); }
    const char **zebConstantGetNames() override {
        return note(ZEB_POSITION_zebConstantGetNames, t_.constant_names.data());
    }
    zeb_u32 *zebConstantGetTypes() override { return note(ZEB_POSITION_zebConstantGetTypes, t_.constant_types.data()); }
    // The values are handed out as untyped 32-bit words; what a word means depends on the entry at
    // the same index in constant_types.
    _zebmemptr zebConstantGetValues() override {
        return note(ZEB_POSITION_zebConstantGetValues, static_cast<void *>(t_.constant_items.data()));
    }
    char *zebMetaClassName() override { return note(ZEB_POSITION_zebMetaClassName, t_.meta_name); }
    // A key at or past the end answers null, which the wrapper must turn into a string with null
    // characters. The key is noted as received, so a changed index is seen.
    char *zebMetaClassMemberGetName(zeb_u32 key) override {
        const char *text = key < t_.meta_members.size() ? t_.meta_members[key] : nullptr;
        return const_cast<char *>(note(ZEB_POSITION_zebMetaClassMemberGetName, text, key));
    }

    // The target is noted but not written. What matters is the address: the wrapper must pass the
    // place of the boxed value inside the argument, which forward computes on its own.
    zeb_s32 zebScanI(zeb_s32 *out) override { return note(ZEB_POSITION_zebScanI, answer, ptr(out)); }
    zeb_s32 zebScanF32(zeb_f32 *out) override { return note(ZEB_POSITION_zebScanF32, answer, ptr(out)); }
    // The fixed value 2.5 is stored even when the answer says failure, and forward expects it in
    // the argument just when the answer is non-zero. The integer scan does the same with -5.
    zeb_s32 zebScanF64(zeb_f64 *out) override {
        *out = 2.5;
        return note(ZEB_POSITION_zebScanF64, answer);
    }
    zeb_s32 zebScanI64(zeb_s64 *out) override {
        *out = -5;
        return note(ZEB_POSITION_zebScanI64, answer);
    }
    zeb_s32 zebToString(ZEB_String *out) const override { return note(ZEB_POSITION_zebToString, answer, ptr(out)); }
    zeb_s32 zebToParsableString(ZEB_String *out) const override {
        return note(ZEB_POSITION_zebToParsableString, answer, ptr(out));
    }
    void zebOperatorF64(zeb_s32, zeb_f64 v, ZEB_Value *) override { note(ZEB_POSITION_zebOperatorF64, 0, bits(v)); }
    void zebOperatorI64(zeb_s32, zeb_s64 v, ZEB_Value *) override { note(ZEB_POSITION_zebOperatorI64, 0, bits(v)); }
    void zebValueOfF64(zeb_f64 v) override { note(ZEB_POSITION_zebValueOfF64, 0, bits(v)); }
    void zebValueOfI64(zeb_s64 v) override { note(ZEB_POSITION_zebValueOfI64, 0, bits(v)); }
    zeb_s32 zebStreamOpenLocal(char *name, zeb_s32) override {
        return note(ZEB_POSITION_zebStreamOpenLocal, answer, ptr(name));
    }
    zeb_s32 zebStreamOpenLogic(char *name) override { return note(ZEB_POSITION_zebStreamOpenLogic, answer, ptr(name)); }
    // The end is judged by the bytes already read: with eof_after 3 the stream gives three bytes
    // and then reports its end, and with 0 it is at its end before the first read.
    zeb_s32 zebStreamEOF() override { return note(ZEB_POSITION_zebStreamEOF, bytes_read >= eof_after ? 1 : 0); }
    // Consecutive bytes count up from 0xA0, so the bytes stored in the buffer show a skipped,
    // repeated or reordered read. Run::transfer resets bytes_read, which restarts the sequence.
    zeb_u8 zebStreamReadI8() override {
        return note(ZEB_POSITION_zebStreamReadI8, static_cast<zeb_u8>(0xA0 + bytes_read++));
    }
    zeb_s32 zebStreamReadString(ZEB_String *s, zeb_u32) override {
        return note(ZEB_POSITION_zebStreamReadString, answer, ptr(s));
    }
    zeb_s32 zebStreamReadBuffer(ZEB_Buffer *b, zeb_u32, zeb_u32, zeb_s32) override {
        return note(ZEB_POSITION_zebStreamReadBuffer, answer, ptr(b));
    }
    zeb_s32 zebStreamReadLine(ZEB_String *s, zeb_u32) override {
        return note(ZEB_POSITION_zebStreamReadLine, answer, ptr(s));
    }
    void zebStreamWriteI8(zeb_u8 v) override {
        note(ZEB_POSITION_zebStreamWriteI8, 0);
        received.push_back(v);
        ++bytes_written;
    }
    zeb_s32 zebStreamWriteString(ZEB_String *s, zeb_u32, zeb_u32) override {
        return note(ZEB_POSITION_zebStreamWriteString, answer, ptr(s));
    }
    zeb_s32 zebStreamWriteBuffer(ZEB_Buffer *b, zeb_u32, zeb_u32) override {
        return note(ZEB_POSITION_zebStreamWriteBuffer, answer, ptr(b));
    }
    // The error appears once error_after bytes have been accepted, so that many bytes still
    // arrive; 0 means an error before the first byte.
    zeb_s32 zebStreamGetErrorCode() override {
        return note(ZEB_POSITION_zebStreamGetErrorCode, bytes_written >= error_after ? 3 : 0);
    }
    zeb_f64 zebStreamReadF64() override { return note(ZEB_POSITION_zebStreamReadF64, read_f64); }
    void zebStreamWriteF64(zeb_f64 v) override { note(ZEB_POSITION_zebStreamWriteF64, 0, bits(v)); }
    zeb_u64 zebStreamReadI64() override { return note(ZEB_POSITION_zebStreamReadI64, read_i64); }
    void zebStreamWriteI64(zeb_s64 v) override { note(ZEB_POSITION_zebStreamWriteI64, 0, bits(v)); }
    ZEB_Object *zebArrayNew() override { return note(ZEB_POSITION_zebArrayNew, make()); }
    // The wrappers have no context to give, so a non-null one fails the run at once. It is tested
    // here because Seen has room for a single argument.
    void zebArraySet(void *context, zeb_u32, ZEB_Value *v) override {
        if (context != nullptr) vornix::fuzz::fail(__LINE__, "a context was passed");
        note(ZEB_POSITION_zebArraySet, 0, ptr(v));
    }
    // One call leaves two entries, the key first and the value second, since both pointers need
    // checking. The expected list in forward has the same two entries.
    void zebHashSet(void *, ZEB_String *key, ZEB_Value *v) override {
        note(ZEB_POSITION_zebHashSet, 0, ptr(key));
        note(ZEB_POSITION_zebHashSet, 0, ptr(v));
    }
    void zebHashGet(void *, ZEB_String *key, ZEB_Value *) override { note(ZEB_POSITION_zebHashGet, 0, ptr(key)); }
    void zebHashGetDeref(void *, ZEB_String *key, ZEB_Value *) override {
        note(ZEB_POSITION_zebHashGetDeref, 0, ptr(key));
    }
    zeb_u32 zebMetaClassMemberGetAccessKeyByName(const char *name) override {
        return note(ZEB_POSITION_zebMetaClassMemberGetAccessKeyByName, static_cast<zeb_u32>(answer), ptr(name));
    }
    void zebMetaClassMemberSet(zeb_u32, ZEB_Value *v) override { note(ZEB_POSITION_zebMetaClassMemberSet, 0, ptr(v)); }
    void zebGetSignalStringList(ZEB_String *s) override { note(ZEB_POSITION_zebGetSignalStringList, 0, ptr(s)); }

    // The positions of the operations seen so far, without their arguments.
    std::vector<int> ops() const {
        // Used where the order of operations matters but their arguments are checked apart or are
        // of no interest.
        std::vector<int> out;
        for (const Seen &s : seen) out.push_back(s.op);
        return out;
    }

private:
    template <typename T>
    static std::uintptr_t ptr(T *p) {
        return reinterpret_cast<std::uintptr_t>(p);
    }
    template <typename T>
    static std::uintptr_t bits(T v) {
        // The bytes are copied rather than converted, so doubles are compared bit by bit. The
        // zeroed target keeps the unused bytes defined for a smaller type; T may be at most eight
        // bytes wide.
        std::uint64_t b = 0;
        std::memcpy(&b, &v, sizeof v);
        return static_cast<std::uintptr_t>(b);
    }
    // Objects come from the host and not from new, so they enter its account and its request log,
    // and its refusals apply to them. The null of a refusal is passed on as the object's answer.
    ZEB_Object *make() { return new_object_class != 0 ? host_.zebNewObjectByID(new_object_class) : nullptr; }
    template <typename T>
    T note(int op, T result, std::uintptr_t arg = 0) const {
        // Some reflected operations are const, yet their calls must be noted. Casting the const
        // away is valid because the described object in Run is not itself declared const.
        const_cast<Described *>(this)->seen.push_back({op, arg});
        return result;
    }
    StrictRecordingHost &host_;
    Tables &t_;
};

// The host: every creation request is logged with its answer, and the string array
// may hand out elements that own characters, which a borrowing element must let go.
class FuzzHost : public StrictRecordingHost {
public:
    // The pointer stays in the log after its object has gone back to the host. It may then serve
    // for comparison, but must not be followed.
    struct Request {
        zeb_u32 class_id;
        ZEB_Object *made;
    };
    std::vector<Request> requests;
    // When set, each string of a newly allocated string array starts with characters of its own.
    // The borrowing wrapper has to release them, and check_borrowed sees a buffer size that was
    // left behind.
    bool owning_elements = false;

    FuzzHost() {
        // The maker captures this host, so the host must outlive its arrays. The back pointer is
        // set after construction because the inherited constructors know nothing of it.
        add_class(ZEB_CLASS_STRING_ARRAY, [this] {
            auto *array = new OwningStringArray(*this);
            array->fuzz_host = this;
            return static_cast<ZEB_Object *>(array);
        });
    }

    // The base class decides on refusal and keeps the account; this adds the log entry. Refused
    // requests are logged with a null object, and the checks read the position of the first one
    // from that.
    ZEB_Object *zebNewObjectByID(zeb_u32 class_id) override {
        ZEB_Object *made = StrictRecordingHost::zebNewObjectByID(class_id);
        requests.push_back({class_id, made});
        return made;
    }

private:
    struct OwningStringArray : RecordedArray<StringArray> {
        using RecordedArray<StringArray>::RecordedArray;
        FuzzHost *fuzz_host = nullptr;
        zeb_s32 zebArrayAlloc(zeb_u32 count, zeb_u32 a, zeb_u32 b, zeb_u32 c) override {
            // The base allocation runs first, since the elements exist after it alone. A refused
            // allocation returns 0 and leaves nothing to fill.
            const zeb_s32 done = RecordedArray<StringArray>::zebArrayAlloc(count, a, b, c);
            if (done != 0 && fuzz_host->owning_elements)
                for (zeb_u32 i = 0; i < allocated; ++i)
                    if (elements[i].copy("the element's own text") == 0) vornix::fuzz::fail(__LINE__, "copy");
            return done;
        }
    };
};

// The allocation records that belong to one array.
std::vector<RecordingHost::Allocation> allocations_of(const RecordingHost &host, const ZEB_Object *array) {
    // The match is by address alone, so it also works for an array that is already deleted, which
    // nested needs. The records must belong to the current step, because a later array may get the
    // same address.
    std::vector<RecordingHost::Allocation> out;
    for (const auto &a : host.allocations)
        if (a.array == array) out.push_back(a);
    return out;
}

// What an array's allocation for n elements came to: no call at all for n 0, else one
// call with (n, 0, 0, 0); true when its n elements exist.
bool check_allocation(const RecordingHost &host, const ZEB_Object *array, zeb_s32 n, zeb_u32 allocated) {
    // A negative n counts as a call that must be made and refused. For n = -2147483643 the record
    // must show a count of 0x80000005, which is above the limit, so the array must have 0 elements
    // and the result is false.
    const auto calls = allocations_of(host, array);
    if (n == 0) {
        VORNIX_CHECK(calls.empty(), long(calls.size()));
        return false;
    }
    VORNIX_CHECK(calls.size() == 1, long(calls.size()));
    const auto &a = calls[0];
    VORNIX_CHECK(a.count == static_cast<zeb_u32>(n) && a.a == 0 && a.b == 0 && a.c == 0);
    // Two things can stop an allocation: the host's refusal at a chosen point, or a count above
    // the limit. In both cases the array must be left empty, not partly filled.
    const bool made = a.admitted && a.count <= kMaxArrayElements;
    VORNIX_CHECK(allocated == (made ? a.count : 0u), long(allocated));
    return made;
}

// A string that borrows `text` by the visit rule.
void check_borrowed(const ZEB_String &s, const char *text) {
    // The pointers are compared, not the texts, because a copy with equal characters would break
    // the rule that the string borrows.
    VORNIX_CHECK(s.chars == text);
    // The length includes the terminator: "width" gives 6 and the empty text gives 1. A null text
    // also gives 1, and strlen must not be called for it.
    VORNIX_CHECK(s.length == (text != nullptr ? std::strlen(text) + 1 : 1u), long(s.length));
    // A buffer size of 0 marks characters the string does not own. The key must be back at its
    // unset value, since one computed for an earlier text would no longer match.
    VORNIX_CHECK(s.buffer_size == 0 && s.buffer_flags == 0 && s.key == ZEB_STRING_KEY_NONE);
}

// ---- The reflection wrappers ----

enum class Element { Word, Low28, Low32, Name, Constant };

// One row describes a wrapper completely: its two call forms, the class of its result, the
// operations it may use and how an element is checked. Run::reflect works from the row alone, so a
// further wrapper of this kind needs a new row and, for a new source list, a branch in its table
// choice.
struct Reflection {
    void (*plain)(ZEB_Object *, ZEB_Value *);
    void (ZEB_Object::*member)(ZEB_Value *);
    zeb_u32 made;           // the host class of the result
    int count;              // the count operation; 0 for the single strings
    std::vector<int> asks;  // the entries operations, in order
    Element element;
};
// Both forms are built from one name, so a row cannot pair the free function of one wrapper with
// the member function of another.
#define VORNIX_REFLECTION(name, ...) \
    { &zeb_object_##name, &ZEB_Object::_##name, __VA_ARGS__ }
// The number of rows takes part in Run::step, which draws from 34 picks and gives the first ones
// to this table. With 14 rows, 20 picks remain for the other steps. Two more rows would use up the
// picks that load a new description, unless the 34 grows too.
const Reflection kReflections[] = {
    VORNIX_REFLECTION(zebClassName, ZEB_CLASS_STRING, 0, {ZEB_POSITION_zebClassName}, Element::Name),
    VORNIX_REFLECTION(zebMetaClassName, ZEB_CLASS_STRING, 0, {ZEB_POSITION_zebMetaClassName}, Element::Name),
    VORNIX_REFLECTION(zebConstantGetNames, ZEB_CLASS_STRING_ARRAY, ZEB_POSITION_zebConstantGetNum,
                      {ZEB_POSITION_zebConstantGetNames}, Element::Name),
    VORNIX_REFLECTION(zebConstantGetTypes, ZEB_CLASS_INT_ARRAY, ZEB_POSITION_zebConstantGetNum,
                      {ZEB_POSITION_zebConstantGetTypes}, Element::Word),
    VORNIX_REFLECTION(zebConstantGetValues, ZEB_CLASS_VALUE_ARRAY, ZEB_POSITION_zebConstantGetNum,
                      {ZEB_POSITION_zebConstantGetTypes, ZEB_POSITION_zebConstantGetValues}, Element::Constant),
    VORNIX_REFLECTION(zebMemberGetNames, ZEB_CLASS_STRING_ARRAY, ZEB_POSITION_zebMemberGetNum,
                      {ZEB_POSITION_zebMemberGetNames}, Element::Name),
    VORNIX_REFLECTION(zebMemberGetObjectTypes, ZEB_CLASS_STRING_ARRAY, ZEB_POSITION_zebMemberGetNum,
                      {ZEB_POSITION_zebMemberGetObjectTypes}, Element::Name),
    VORNIX_REFLECTION(zebMemberGetTypes, ZEB_CLASS_INT_ARRAY, ZEB_POSITION_zebMemberGetNum,
                      {ZEB_POSITION_zebMemberGetTypes}, Element::Word),
    VORNIX_REFLECTION(zebMemberGetOffsets, ZEB_CLASS_INT_ARRAY, ZEB_POSITION_zebMemberGetNum,
                      {ZEB_POSITION_zebMemberGetOffsets}, Element::Low28),
    VORNIX_REFLECTION(zebMethodGetNames, ZEB_CLASS_STRING_ARRAY, ZEB_POSITION_zebMethodGetNum,
                      {ZEB_POSITION_zebMethodGetNames}, Element::Name),
    VORNIX_REFLECTION(zebMethodGetNumParameters, ZEB_CLASS_INT_ARRAY, ZEB_POSITION_zebMethodGetNum,
                      {ZEB_POSITION_zebMethodGetNumParameters}, Element::Word),
    VORNIX_REFLECTION(zebMethodGetReturnTypes, ZEB_CLASS_INT_ARRAY, ZEB_POSITION_zebMethodGetNum,
                      {ZEB_POSITION_zebMethodGetReturnTypes}, Element::Word),
    VORNIX_REFLECTION(zebMethodGetReturnObjectTypes, ZEB_CLASS_STRING_ARRAY, ZEB_POSITION_zebMethodGetNum,
                      {ZEB_POSITION_zebMethodGetReturnObjectTypes}, Element::Name),
    VORNIX_REFLECTION(zebMethodGetAdr, ZEB_CLASS_INT_ARRAY, ZEB_POSITION_zebMethodGetNum,
                      {ZEB_POSITION_zebMethodGetAdr}, Element::Low32),
};
#undef VORNIX_REFLECTION

// One run over one input. The tables, the described object and the refusals set on the host carry
// over from step to step, while the logs are emptied by start_step and judged by end_step.
struct Run {
    FuzzHost &host;
    Input in;
    Tables tables;
    Described self{host, tables};
    ZEB_Object decoy;  // a result's earlier content; never the host's, so handing it back is caught
    // The messages the current step should cause, in order. The checks add to it as they meet a
    // case that must be reported, and end_step compares it with what the host printed.
    std::vector<std::string> expected_prints;

    Run(FuzzHost &h, Input input) : host(h), in(input) {}

    // A result that held something the wrapper must not release.
    ZEB_Value fresh_result() {
        // The result claims to own the decoy, as uninitialised or stale content might. A wrapper
        // must overwrite it without releasing it; if it did release it, the host would count a bad
        // release, as it never handed the decoy out.
        ZEB_Value result;
        result.initObject(&decoy, 1);
        return result;
    }
    void start_step() {
        // The logs must be empty before the wrapper runs, because the checks take the first
        // request as the result object and compare whole lists.
        self.seen.clear();
        host.requests.clear();
        host.clear_records();
        expected_prints.clear();
    }
    // After every step: the messages were exactly the expected ones, nothing held
    // before was handed back, and once the result is released nothing is outstanding.
    void end_step(ZEB_Value &result) {
        // The sizes are compared first, so that the loop below cannot index past the printed
        // messages and a surplus message is caught as well.
        VORNIX_CHECK(host.printed.size() == expected_prints.size(), long(host.printed.size()),
                     long(expected_prints.size()));
        for (std::size_t i = 0; i < expected_prints.size(); ++i)
            VORNIX_CHECK(host.printed[i] == expected_prints[i], long(i));
        VORNIX_CHECK(host.bad_releases() == 0);
        // An untouched decoy is left alone here, since releasing it would itself be a bad release.
        // A real result must still be outstanding before its release; otherwise the wrapper gave
        // it back while the result still claims it.
        if (result.owner_flag != 0 && result.value.object_val != &decoy) {
            VORNIX_CHECK(host.is_outstanding(result.value.object_val));
            result.release();
        }
        result.initVoid();
        // By now the result and whatever it owned are gone. For nested arrays this also shows that
        // releasing the outer array gave back the inner ones.
        VORNIX_CHECK(host.outstanding() == 0, long(host.outstanding()));
        VORNIX_CHECK(host.bad_releases() == 0);
    }

    void reflect(const Reflection &r);
    void member_name();
    void nested(bool classes);
    void forward();
    void transfer(bool into_buffer);
    void read_number(bool is_double);
    void new_object(int which);
    void step();
};

// Follows the wrapper in its own order: the result object is requested first, then the count is
// asked, then the array is allocated, and the entries are asked for last. Each stage can end the
// call, and the checks then require that nothing of the later stages happened.
void Run::reflect(const Reflection &r) {
    start_step();
    ZEB_Value result = fresh_result();
    // Both forms must behave alike, so the same checks follow whichever was called.
    if (in.flag()) {
        r.plain(&self, &result);
    } else {
        (self.*r.member)(&result);
    }
    VORNIX_CHECK(!host.requests.empty() && host.requests[0].class_id == r.made);
    ZEB_Object *made = host.requests[0].made;
    VORNIX_CHECK(host.requests.size() == 1);
    VORNIX_CHECK(result.type == (r.made == ZEB_CLASS_STRING ? ZEB_TYPE_STRING : ZEB_TYPE_OBJECT));
    // Refusal leaves a typed result without an object: the type is set as usual, the pointer is
    // null and the owner flag 0.
    VORNIX_CHECK(result.value.object_val == made && result.owner_flag == (made != nullptr ? 1 : 0));
    if (made == nullptr) {
        VORNIX_CHECK(self.seen.empty(), long(self.seen.size()));  // the object is not asked
        end_step(result);
        return;
    }
    if (r.count == 0) {  // a single string
        VORNIX_CHECK(self.ops() == r.asks);
        check_borrowed(*result.value.string_val,
                       r.asks[0] == ZEB_POSITION_zebClassName ? kDescribedName : tables.meta_name);
        VORNIX_CHECK(result.value.string_val->chars != nullptr);
        end_step(result);
        return;
    }
    // The expected operations start with the count. The entries operations join below only if
    // elements exist, so a class with 0 methods or a refused array is asked for its count and
    // nothing more.
    std::vector<int> want{r.count};
    const zeb_u32 count = r.count == ZEB_POSITION_zebConstantGetNum ? tables.constants
                          : r.count == ZEB_POSITION_zebMemberGetNum ? tables.members
                                                                    : tables.methods;
    // The count is read as signed from here on, which is why the element loop also needs filled: a
    // negative or oversized count has no elements and no table entries to compare.
    const zeb_s32 n = static_cast<zeb_s32>(count);
    // Each array seen through its own record.
    auto *ints = r.made == ZEB_CLASS_INT_ARRAY ? static_cast<ZEB_HostIntArray *>(made) : nullptr;
    // Just one of the three pointers is non-null, chosen by the class in the row. Each array class
    // has its own layout, so the fields must be read through the matching one.
    auto *names = r.made == ZEB_CLASS_STRING_ARRAY ? static_cast<ZEB_HostStringArray *>(made) : nullptr;
    auto *values = r.made == ZEB_CLASS_VALUE_ARRAY ? static_cast<ZEB_HostValueArray *>(made) : nullptr;
    const zeb_u32 allocated = ints ? ints->allocated : names ? names->allocated : values->allocated;
    const zeb_u32 used = ints ? ints->used : names ? names->used : values->used;
    const bool filled = check_allocation(host, made, n, allocated);
    // An array that was allocated must be marked as fully used, and one that was not must show 0
    // used elements.
    VORNIX_CHECK(used == (filled ? allocated : 0u), long(used));
    // For the constants' values with 3 constants and a granted allocation, the whole list is
    // count, types, values. The types come first because they decide how each word is stored.
    if (filled) want.insert(want.end(), r.asks.begin(), r.asks.end());
    VORNIX_CHECK(self.ops() == want, long(self.seen.size()));
    for (zeb_s32 i = 0; filled && i < n; ++i) {
        switch (r.element) {
        case Element::Word: {
            // The count operation separates constants and members; among the methods two lists
            // hold plain words, so the entries operation decides between them.
            const std::vector<zeb_u32> &table = r.count == ZEB_POSITION_zebConstantGetNum ? tables.constant_types
                                                : r.count == ZEB_POSITION_zebMemberGetNum ? tables.member_types
                                                : r.asks[0] == ZEB_POSITION_zebMethodGetNumParameters
                                                    ? tables.num_parameters
                                                    : tables.return_types;
            VORNIX_CHECK(ints->elements[i] == table[i], long(i));
            break;
        }
        case Element::Low28:
            // The expected value is cut from the full pointer here, so high bits that leak into
            // the element or a wrong mask show up.
            VORNIX_CHECK(ints->elements[i] ==
                         (reinterpret_cast<std::uintptr_t>(tables.member_offsets[i]) & 0x0FFFFFFF));
            break;
        case Element::Low32:
            VORNIX_CHECK(ints->elements[i] == static_cast<zeb_u32>(reinterpret_cast<std::uintptr_t>(tables.adr[i])));
            break;
        case Element::Name: {
            const std::vector<const char *> &table =
                r.asks[0] == ZEB_POSITION_zebConstantGetNames       ? tables.constant_names
                : r.asks[0] == ZEB_POSITION_zebMemberGetNames       ? tables.member_names
                : r.asks[0] == ZEB_POSITION_zebMemberGetObjectTypes ? tables.member_object_types
                : r.asks[0] == ZEB_POSITION_zebMethodGetNames       ? tables.method_names
                                                                    : tables.return_object_types;
            check_borrowed(names->elements[i], table[i]);
            break;
        }
        case Element::Constant: {
            const ZEB_Value &e = values->elements[i];
            const zeb_u32 t = tables.constant_types[i];
            // The value is split into its first and last four bytes. Constants are 32-bit words,
            // so just the first half may be set.
            zeb_u32 low = 0, high = 0;
            std::memcpy(&low, &e.value, 4);
            std::memcpy(&high, reinterpret_cast<const char *>(&e.value) + 4, 4);
            VORNIX_CHECK(e.owner_flag == 0 && high == 0);  // the host's void element had zero bytes there
            // Integers and floats keep their type and the raw word, compared as bits so that a
            // float which is not a number compares equal too. Any other type code must give a null
            // object and one message.
            if (t == ZEB_TYPE_INT || t == ZEB_TYPE_FLOAT) {
                VORNIX_CHECK(e.type == t && low == tables.constant_items[i], long(i));
            } else {
                VORNIX_CHECK(e.type == ZEB_TYPE_OBJECT && low == 0, long(i));
                char line[160];
                std::snprintf(line, sizeof line,
                              "[---] zeb_object_zebConstantGetValues(): constant %i has ZEB_TYPE_OBJECT(%i) "
                              "(not supported).\n",
                              i, static_cast<int>(t));
                // One message is expected per unsupported constant, in index order, carrying the
                // index and the original type code, which the stored element no longer shows.
                expected_prints.push_back(line);
            }
            break;
        }
        }
    }
    end_step(result);
}

void Run::member_name() {
    start_step();
    ZEB_Value result = fresh_result();
    // Most indices lie between 0 and 4, some past the few members there are; one pick in four
    // takes any 32-bit number, negative ones included.
    const zeb_s32 index = in.below(4) == 0 ? static_cast<zeb_s32>(in.u32()) : static_cast<zeb_s32>(in.below(5));
    if (in.flag()) {
        zeb_object_zebMetaClassMemberGetName(&self, index, &result);
    } else {
        self._zebMetaClassMemberGetName(index, &result);
    }
    VORNIX_CHECK(host.requests.size() == 1 && host.requests[0].class_id == ZEB_CLASS_STRING);
    ZEB_Object *made = host.requests[0].made;
    VORNIX_CHECK(result.type == ZEB_TYPE_STRING && result.value.object_val == made &&
                 result.owner_flag == (made != nullptr ? 1 : 0));
    if (made == nullptr) {
        VORNIX_CHECK(self.seen.empty());
    } else {
        // The index must reach the object unchanged and exactly once, without a range check by the
        // wrapper. An index of -1 arrives as key 4294967295.
        VORNIX_CHECK(self.seen.size() == 1 && self.seen[0].op == ZEB_POSITION_zebMetaClassMemberGetName &&
                     self.seen[0].arg == static_cast<zeb_u32>(index));
        // A key without a member makes the object answer null, and the result is then a string
        // with null characters and length 1, not a missing string.
        const zeb_u32 key = static_cast<zeb_u32>(index);
        check_borrowed(*result.value.string_val, key < tables.meta_members.size() ? tables.meta_members[key] : nullptr);
    }
    end_step(result);
}

// Checks the two wrappers that build an array of arrays, one inner array per method. The difficult
// case is an inner array the host refuses halfway: the outer array then goes back with what it
// already holds, and the result must be empty.
void Run::nested(bool classes) {
    start_step();
    ZEB_Value result = fresh_result();
    const bool plain = in.flag();
    if (classes) {
        plain ? zeb_object_zebMethodGetParameterObjectTypes(&self, &result)
              : self._zebMethodGetParameterObjectTypes(&result);
    } else {
        plain ? zeb_object_zebMethodGetParameterTypes(&self, &result) : self._zebMethodGetParameterTypes(&result);
    }
    const zeb_u32 inner_class = classes ? ZEB_CLASS_STRING_ARRAY : ZEB_CLASS_INT_ARRAY;
    VORNIX_CHECK(!host.requests.empty() && host.requests[0].class_id == ZEB_CLASS_VALUE_ARRAY);
    ZEB_Object *const made = host.requests[0].made;  // seen as a value array only while it lives
    VORNIX_CHECK(result.type == ZEB_TYPE_OBJECT);
    if (made == nullptr) {
        VORNIX_CHECK(host.requests.size() == 1 && self.seen.empty());
        VORNIX_CHECK(result.value.any == nullptr && result.owner_flag == 0);
        end_step(result);
        return;
    }
    const zeb_s32 n = static_cast<zeb_s32>(tables.methods);
    std::vector<int> want{ZEB_POSITION_zebMethodGetNum};
    // This is settled before the outer array is looked into, because a deleted one must not be
    // read. Only its address is compared here.
    const bool deleted = std::find(host.deleted.begin(), host.deleted.end(), made) != host.deleted.end();
    // The outer array's allocation, read from the host's records (it may be gone by now).
    const auto outer_calls = allocations_of(host, made);
    bool filled = false;
    if (n == 0) {
        VORNIX_CHECK(outer_calls.empty());
    } else {
        // The same rule as in check_allocation, without reading the array's own fields, which
        // would not be there after a deletion.
        VORNIX_CHECK(outer_calls.size() == 1 && outer_calls[0].count == static_cast<zeb_u32>(n));
        filled = outer_calls[0].admitted && outer_calls[0].count <= kMaxArrayElements;
    }
    if (filled)
        want.insert(want.end(),
                    {ZEB_POSITION_zebMethodGetNumParameters, classes ? ZEB_POSITION_zebMethodGetParameterObjectTypes
                                                                     : ZEB_POSITION_zebMethodGetParameterTypes});
    VORNIX_CHECK(self.ops() == want);
    // The inner arrays asked for, in order; the first one missing ends the call.
    zeb_s32 missing = -1;
    // Request 0 is the outer array, so request r belongs to inner array r - 1. With the requests
    // outer, inner, refused, the missing index is 1, and for three methods the message must say
    // 1/3.
    for (std::size_t r = 1; r < host.requests.size(); ++r) {
        VORNIX_CHECK(host.requests[r].class_id == inner_class);
        if (host.requests[r].made == nullptr) {
            VORNIX_CHECK(r == host.requests.size() - 1);
            missing = static_cast<zeb_s32>(r - 1);
        }
    }
    if (missing >= 0) {
        char line[160];
        std::snprintf(line, sizeof line, "[---] zeb_object_%s: cannot allocate inner array %i/%i.\n",
                      classes ? "zebMethodGetParameterObjectTypes" : "zebMethodGetParameterTypes", missing, n);
        expected_prints.push_back(line);
        // The outer array must be deleted by the wrapper itself, as the emptied result gives the
        // caller no way to do so. That the inner arrays made earlier went with it follows from the
        // empty account checked in end_step.
        VORNIX_CHECK(deleted, long(host.deleted.size()));
        VORNIX_CHECK(result.value.any == nullptr && result.owner_flag == 0);
        end_step(result);
        return;
    }
    VORNIX_CHECK(result.value.object_val == made && result.owner_flag == 1 && !deleted);
    auto *outer = static_cast<ZEB_HostValueArray *>(made);
    VORNIX_CHECK(outer->allocated == (filled ? static_cast<zeb_u32>(n) : 0u) && outer->used == outer->allocated);
    // One inner array is requested for each method, even for a method with no parameters. A
    // refused or empty outer array leads to no inner request at all.
    VORNIX_CHECK(host.requests.size() == 1 + (filled ? static_cast<std::size_t>(n) : 0u));
    for (zeb_s32 i = 0; filled && i < n; ++i) {
        const ZEB_Value &e = outer->elements[i];
        ZEB_Object *inner = host.requests[1 + i].made;
        // The outer element owns its inner array. Without that flag the release of the result
        // would leave the inner arrays outstanding.
        VORNIX_CHECK(e.type == ZEB_TYPE_OBJECT && e.value.object_val == inner && e.owner_flag == 1, long(i));
        // Each inner count is judged by itself: a negative or oversized one leaves that inner
        // array empty, and the call goes on with the next method. The parameter lists, which may
        // be null then, are read only when has is true.
        const zeb_s32 m = static_cast<zeb_s32>(tables.num_parameters[i]);
        if (classes) {
            auto *names = static_cast<ZEB_HostStringArray *>(inner);
            const bool has = check_allocation(host, inner, m, names->allocated);
            VORNIX_CHECK(names->used == names->allocated);
            for (zeb_s32 j = 0; has && j < m; ++j) check_borrowed(names->elements[j], tables.parameter_classes[i][j]);
        } else {
            auto *types = static_cast<ZEB_HostIntArray *>(inner);
            const bool has = check_allocation(host, inner, m, types->allocated);
            VORNIX_CHECK(types->used == types->allocated);
            for (zeb_s32 j = 0; has && j < m; ++j) VORNIX_CHECK(types->elements[j] == tables.parameter_types[i][j]);
        }
    }
    end_step(result);
}

// ---- The forwarding wrappers that test an argument ----

// An argument of the input's making: null, or a live or destroyed object of any class id.
struct ArgumentSlot {
    Argument object;
    bool null = false;
    ArgumentSlot() = default;
    // This body runs before the member's destructor, so the argument is destroyed with a live tag
    // even when the input marked it as destroyed.
    ~ArgumentSlot() { object.validation_tag = ZEB_TAG_ALIVE; }  // destroyed only in its tag
    ZEB_Object *get() { return null ? nullptr : &object; }
};

// The object is filled in even when the slot is null, so the null choice does not shift how the
// rest of the input is read.
void make_argument(Input &in, ArgumentSlot &slot) {
    static const zeb_u32 kClasses[] = {ZEB_CLASS_INTEGER,
                                       ZEB_CLASS_FLOAT,
                                       ZEB_CLASS_STRING,
                                       ZEB_CLASS_VALUE_OBJECT,
                                       ZEB_CLASS_BUFFER,
                                       ZEB_CLASS_LONG,
                                       ZEB_CLASS_DOUBLE,
                                       200,
                                       256,
                                       ZEB_CLASS_STRING_ARRAY};
    slot.null = in.below(8) == 0;
    // The one extra pick past the table gives an arbitrary class id, often 256 or more, for which
    // the host's map has no row.
    const zeb_u32 pick = in.below(std::size(kClasses) + 1);
    slot.object.class_id = pick < std::size(kClasses) ? kClasses[pick] : in.u32();
    slot.object.validation_tag = in.below(4) == 0 ? ZEB_TAG_DESTROYED : ZEB_TAG_ALIVE;
    slot.object.alloc_answer = in.flag() ? 1 : 0;
    // Sizes reach 39 while the usual counts in transfer reach 49, so a count can lie on either
    // side of the size.
    slot.object.size = in.below(40);
    slot.object.scan_answer = in.flag() ? 1 : 0;
    // A 32-bit integer divided by 8 is exact in a double and is never NaN, so the plain
    // comparisons further on are reliable.
    slot.object.f64 = static_cast<zeb_f64>(static_cast<zeb_s32>(in.u32())) / 8.0;
    slot.object.s64 = static_cast<zeb_s64>((zeb_u64{in.u32()} << 32) | in.u32());
    // Without this copy the argument keeps the characters its default construction gave it, so the
    // wrappers that pass characters on meet both kinds.
    if (in.flag()) {
        if (slot.object.copy("argument text") == 0) vornix::fuzz::fail(__LINE__, "copy");
    }
}

// The wrapper's own test, computed from the host's map: usable as class c.
bool usable_as(const ArgumentSlot &slot, zeb_u32 c) {
    // The class id is tested before it is used as an index, as the map has 256 rows. The tag plays
    // no part here: an argument marked destroyed still counts as usable if its class fits.
    return !slot.null && slot.object.class_id < 256 && zeb_host->class_compat_map[slot.object.class_id][c] != 0;
}
// The opposite test to usable_as: the tag decides and the class id is not looked at.
bool live(const ArgumentSlot &slot) { return !slot.null && slot.object.validation_tag == ZEB_TAG_ALIVE; }

std::uintptr_t address(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

// Calls one wrapper and sets three things for the common checks at the end: what it returned,
// whether its argument should pass the test, and the operations the object should then have
// received. If the argument fails, the object must have received nothing.
void Run::forward() {
    start_step();
    ArgumentSlot a, b;
    make_argument(in, a);
    make_argument(in, b);
    self.answer = static_cast<zeb_s32>(in.u32());
    const zeb_u32 which = in.below(21);
    ZEB_Object *x = a.get();
    Argument &ax = a.object;
    // Computed from the slot's object even when the argument passed is null; in that case pass is
    // false and the address is not compared.
    const std::uintptr_t at24 = address(reinterpret_cast<char *>(&ax) + 24);  // a boxed value or a held value
    ZEB_Value out;
    // A marker value: none of the noted operations writes to its result, so anything other than
    // the integer 11 at the end was put there by a wrapper.
    out.initInt(11);
    zeb_s32 got = 0, refused = 0;
    bool pass = false;
    std::vector<Seen> want;
    switch (which) {
    case 0:
        got = zeb_object_zebScanI32(&self, x), pass = usable_as(a, ZEB_CLASS_INTEGER);
        want = {{ZEB_POSITION_zebScanI, at24}};
        break;
    case 1:
        got = self._zebScanF32(x), pass = usable_as(a, ZEB_CLASS_FLOAT);
        want = {{ZEB_POSITION_zebScanF32, at24}};
        break;
    case 2:
        got = zeb_object_zebToString(&self, x), pass = usable_as(a, ZEB_CLASS_STRING);
        want = {{ZEB_POSITION_zebToString, address(x)}};
        break;
    case 3:
        got = self._zebToParsableString(x), pass = usable_as(a, ZEB_CLASS_STRING);
        want = {{ZEB_POSITION_zebToParsableString, address(x)}};
        break;
    case 4:
        got = zeb_object_zebStreamOpenLocal(&self, x, 2), pass = usable_as(a, ZEB_CLASS_STRING);
        // Here the object must receive the characters and not the string object, and the pointer
        // itself must be the argument's, so a copied name would be noticed.
        want = {{ZEB_POSITION_zebStreamOpenLocal, address(ax.chars)}};
        break;
    case 5:
        got = self._zebStreamOpenLogic(x), pass = usable_as(a, ZEB_CLASS_STRING);
        want = {{ZEB_POSITION_zebStreamOpenLogic, address(ax.chars)}};
        break;
    case 6:
        got = zeb_object_zebStreamReadString(&self, x, 9), pass = usable_as(a, ZEB_CLASS_STRING);
        want = {{ZEB_POSITION_zebStreamReadString, address(x)}};
        break;
    case 7:
        got = self._zebStreamReadLine(x, -1), pass = usable_as(a, ZEB_CLASS_STRING);
        want = {{ZEB_POSITION_zebStreamReadLine, address(x)}};
        break;
    case 8:
        got = zeb_object_zebStreamWriteString(&self, x, 1, 2), pass = usable_as(a, ZEB_CLASS_STRING);
        want = {{ZEB_POSITION_zebStreamWriteString, address(x)}};
        break;
    case 9:
        got = self._zebMetaClassMemberGetAccessKeyByName(x), pass = usable_as(a, ZEB_CLASS_STRING);
        want = {{ZEB_POSITION_zebMetaClassMemberGetAccessKeyByName, address(ax.chars)}};
        // A key of 0 could be a real member, so the refusal of this wrapper is -1 while the others
        // give 0.
        refused = -1;
        break;
    case 10:
        got = zeb_object_zebStreamReadBuffer(&self, x, 1, 2, 3), pass = usable_as(a, ZEB_CLASS_BUFFER);
        want = {{ZEB_POSITION_zebStreamReadBuffer, address(x)}};
        break;
    case 11:
        got = self._zebStreamWriteBuffer(x, 1, 2), pass = usable_as(a, ZEB_CLASS_BUFFER);
        want = {{ZEB_POSITION_zebStreamWriteBuffer, address(x)}};
        break;
    case 12:
        zeb_object_zebGetSignalStringList(&self, x), pass = usable_as(a, ZEB_CLASS_STRING);
        want = {{ZEB_POSITION_zebGetSignalStringList, address(x)}};
        break;
    case 13:
        self._zebHashGet(x, &out), pass = usable_as(a, ZEB_CLASS_STRING);
        want = {{ZEB_POSITION_zebHashGet, address(x)}};
        break;
    case 14:
        zeb_object_zebHashGetDeref(&self, x, &out), pass = usable_as(a, ZEB_CLASS_STRING);
        want = {{ZEB_POSITION_zebHashGetDeref, address(x)}};
        break;
    case 15:
        // Both arguments must pass. If either fails the object must see no call at all, not a call
        // with one part missing.
        self._zebHashSet(x, b.get()), pass = usable_as(a, ZEB_CLASS_STRING) && usable_as(b, ZEB_CLASS_VALUE_OBJECT);
        want = {{ZEB_POSITION_zebHashSet, address(x)},
                {ZEB_POSITION_zebHashSet, address(reinterpret_cast<char *>(&b.object) + 24)}};
        break;
    case 16:
        zeb_object_zebArraySet(&self, 3, x), pass = usable_as(a, ZEB_CLASS_VALUE_OBJECT);
        want = {{ZEB_POSITION_zebArraySet, at24}};
        break;
    case 17:
        self._zebMetaClassMemberSet(3, x), pass = usable_as(a, ZEB_CLASS_VALUE_OBJECT);
        want = {{ZEB_POSITION_zebMetaClassMemberSet, at24}};
        break;
    case 18: {  // the 64-bit numbers passed in: the number object is live and its scan succeeds
        const zeb_u32 form = in.below(6);
        // Even forms carry a double and odd forms a 64-bit integer; the order of ops below follows
        // the same numbering.
        const bool f = form % 2 == 0;
        pass = live(a);
        switch (form) {
        case 0: zeb_object_zebOperatorF64(&self, 1, x, &out); break;
        case 1: self._zebOperatorI64(1, x, &out); break;
        case 2: zeb_object_zebValueOfF64(&self, x); break;
        case 3: self._zebValueOfI64(x); break;
        case 4: zeb_object_zebStreamWriteF64(&self, x); break;
        default: zeb_object_zebStreamWriteI64(&self, x); break;
        }
        // The argument's own scan ran when it is live; the operation only when the scan succeeded.
        const std::vector<int> arg_ops =
            pass ? std::vector<int>{f ? ZEB_POSITION_zebScanF64 : ZEB_POSITION_zebScanI64} : std::vector<int>{};
        VORNIX_CHECK(ax.seen == arg_ops);
        // From here pass also needs a successful scan. The line before had to come first, because
        // a live argument is scanned even when that scan then reports failure.
        pass = pass && ax.scan_answer != 0;
        const int ops[] = {ZEB_POSITION_zebOperatorF64, ZEB_POSITION_zebOperatorI64,    ZEB_POSITION_zebValueOfF64,
                           ZEB_POSITION_zebValueOfI64,  ZEB_POSITION_zebStreamWriteF64, ZEB_POSITION_zebStreamWriteI64};
        std::uint64_t bits = 0;
        if (f) {
            std::memcpy(&bits, &ax.f64, 8);
        } else {
            std::memcpy(&bits, &ax.s64, 8);
        }
        want = {{ops[form], static_cast<std::uintptr_t>(bits)}};
        // The scan is accounted for, and the common check at the end requires an argument with no
        // operations left in its list.
        ax.seen.clear();
        break;
    }
    case 19: {  // the 64-bit numbers scanned out: the target is live; the result is 0 always
        const bool f = in.flag();
        got = f ? zeb_object_zebScanF64(&self, x) : self._zebScanI64(x);
        pass = live(a);
        // The object's answer does not come back through this wrapper: it returns 0 even when the
        // scan succeeded and the argument received the number.
        VORNIX_CHECK(got == 0);
        if (pass) {
            want = {{f ? ZEB_POSITION_zebScanF64 : ZEB_POSITION_zebScanI64, 0}};
            // The number goes to the argument only if the object's scan answered non-zero; a
            // failed scan must leave the target unset, though the scan did write a number.
            const std::vector<int> arg_ops =
                self.answer != 0 ? std::vector<int>{f ? ZEB_POSITION_zebValueOfF64 : ZEB_POSITION_zebValueOfI64}
                                 : std::vector<int>{};
            VORNIX_CHECK(ax.seen == arg_ops);
            if (self.answer != 0)
                VORNIX_CHECK(f ? ax.f64_values == std::vector<zeb_f64>{2.5}
                               : ax.s64_values == std::vector<zeb_s64>{-5});
        } else {
            VORNIX_CHECK(ax.seen.empty());
        }
        ax.seen.clear();
        break;
    }
    default: {  // the class-compatibility read, now and then before any host was given: nothing is compatible
        const bool hostless = in.below(8) == 0;
        ZEB_Host *const given = zeb_host;
        if (hostless) zeb_host = nullptr;
        const zeb_s32 r = in.flag() ? zeb_object_zebInstanceOf(&self, x) : self.zebInstanceOf(x);
        // The host must be back before the map is read for the expected value and before end_step,
        // whichever form was called.
        zeb_host = given;
        zeb_s32 expect = 0;
        // Compatibility needs a host, an argument and two class ids inside the map; if one is
        // lacking the answer is 0. The row is the object's class and the column the argument's.
        if (!hostless && x != nullptr && self.class_id < 256 && ax.class_id < 256)
            expect = zeb_host->class_compat_map[self.class_id][ax.class_id];
        VORNIX_CHECK(r == expect, r, expect);
        VORNIX_CHECK(self.seen.empty());
        end_step(out);
        return;
    }
    }
    if (pass) {
        VORNIX_CHECK(self.seen == want, long(self.seen.size()));
        // Cases 0 to 11 return the object's own answer, so their results are compared here. The
        // later ones return nothing or were checked in their own case.
        if (which <= 11) VORNIX_CHECK(got == self.answer, got, self.answer);
    } else {
        VORNIX_CHECK(self.seen.empty(), long(self.seen.size()), long(which));
        if (which <= 11) VORNIX_CHECK(got == refused, got, refused);
    }
    VORNIX_CHECK(ax.seen.empty() && b.object.seen.empty());  // a tested argument is only passed on
    VORNIX_CHECK(out.type == ZEB_TYPE_INT && out.value.int_val == 11);
    end_step(out);
}

// Byte transfers between the described stream and a buffer argument.
void Run::transfer(bool into_buffer) {
    start_step();
    ArgumentSlot slot;
    make_argument(in, slot);
    Argument &buffer = slot.object;
    const zeb_s32 count = in.below(4) == 0 ? static_cast<zeb_s32>(in.u32()) : static_cast<zeb_s32>(in.below(50));
    // The count is taken as unsigned, so -1 means 4294967295 and the transfer is bounded by the
    // stream or the buffer instead.
    const zeb_u32 limit = static_cast<zeb_u32>(count);
    self.eof_after = in.below(60);
    self.error_after = in.below(60);
    // The described object lives through the whole run, so the counters of an earlier transfer
    // have to be cleared or the end and error points would come too early.
    self.bytes_read = self.bytes_written = 0;
    self.received.clear();
    const bool plain = in.flag();
    zeb_s32 moved = 0;
    if (into_buffer) {
        moved = plain ? zeb_object_zebStreamRead(&self, slot.get(), count) : self._zebStreamRead(slot.get(), count);
    } else {
        moved = plain ? zeb_object_zebStreamWrite(&self, slot.get(), count) : self._zebStreamWrite(slot.get(), count);
    }
    ZEB_Value none;
    none.initVoid();
    if (!usable_as(slot, ZEB_CLASS_BUFFER)) {
        VORNIX_CHECK(moved == 0 && self.seen.empty() && buffer.seen.empty());
        end_step(none);
        return;
    }
    zeb_u32 n = 0;
    if (into_buffer) {
        // Allocated to the count; then bytes until the count or the end of the stream.
        VORNIX_CHECK(!buffer.seen.empty() && buffer.seen[0] == ZEB_POSITION_zebArrayAlloc);
        // With a count of 49 and the end after 20 bytes, 20 bytes move; with a count of 10, just
        // 10 do. A buffer that refuses its allocation gets none.
        if (buffer.alloc_answer != 0) n = self.eof_after == 0 ? 0 : std::min<zeb_u32>(limit, self.eof_after);
        VORNIX_CHECK(static_cast<zeb_u32>(moved) == n, moved, long(n));
        // The argument sees its allocation and one write per byte, 1 + n calls. bytes_read equal
        // to n shows that no byte was taken from the stream and then dropped.
        VORNIX_CHECK(buffer.written.size() == n && self.bytes_read == n && buffer.seen.size() == 1 + n);
        for (zeb_u32 i = 0; i < n; ++i) VORNIX_CHECK(buffer.written[i] == static_cast<zeb_u8>(0xA0 + i));
        VORNIX_CHECK(self.received.empty());
    } else {
        // At most the buffer's size, from its position 0, until the stream reports an error.
        zeb_u32 want = std::min(limit, buffer.size);
        if (self.error_after == 0) want = 0;
        // With a count of 30, a size of 12 and an error after 5 bytes, 5 bytes move; if the error
        // comes after 12 or later, all 12 do. The byte that brings on the error still counts as
        // moved.
        n = std::min(want, self.error_after);
        VORNIX_CHECK(static_cast<zeb_u32>(moved) == n, moved, long(n));
        VORNIX_CHECK(self.received.size() == n && buffer.written.empty());
        for (zeb_u32 i = 0; i < n; ++i) VORNIX_CHECK(self.received[i] == static_cast<zeb_u8>(i * 7 + 1));
        const std::size_t sizes = limit > buffer.size ? 2 : 1;  // asked again when it cuts the count
        // For that example the argument's list is size, size, set offset and five reads, 8 entries
        // in all, with the offset call at index 2. When the count does not exceed the size there
        // is one size call and the offset is at index 1.
        VORNIX_CHECK(buffer.seen.size() == sizes + 1 + n && buffer.seen[sizes] == ZEB_POSITION_zebStreamSetOffset);
    }
    end_step(none);
}

// A 64-bit number read from the stream into a new boxed number. When the host makes
// none the stream is still read and the result holds no object.
void Run::read_number(bool is_double) {
    start_step();
    ZEB_Value result = fresh_result();
    // A 32-bit integer times 0.25 is exact in a double, so the value can be compared byte by byte
    // below.
    self.read_f64 = static_cast<zeb_f64>(static_cast<zeb_s32>(in.u32())) * 0.25;
    self.read_i64 = (zeb_u64{in.u32()} << 32) | in.u32();
    if (is_double) {
        in.flag() ? zeb_object_zebStreamReadF64(&self, &result) : self._zebStreamReadF64(&result);
    } else {
        in.flag() ? zeb_object_zebStreamReadI64(&self, &result) : self._zebStreamReadI64(&result);
    }
    VORNIX_CHECK(host.requests.size() == 1 &&
                 host.requests[0].class_id == (is_double ? ZEB_CLASS_DOUBLE : ZEB_CLASS_LONG));
    ZEB_Object *box = host.requests[0].made;
    // This holds with and without a box: skipping the read after a refusal would leave the stream
    // at another position than the caller expects.
    VORNIX_CHECK(self.ops() ==
                 std::vector<int>{is_double ? ZEB_POSITION_zebStreamReadF64 : ZEB_POSITION_zebStreamReadI64});
    VORNIX_CHECK(result.type == ZEB_TYPE_OBJECT && result.value.object_val == box &&
                 result.owner_flag == (box != nullptr ? 1 : 0));
    if (box != nullptr) {
        // The number's eight bytes lie at offset 24 of either box, so one address serves both
        // classes and the comparison is of raw bytes.
        const char *field = reinterpret_cast<const char *>(box) + 24;
        VORNIX_CHECK(is_double ? std::memcmp(field, &self.read_f64, 8) == 0
                               : std::memcmp(field, &self.read_i64, 8) == 0);
    }
    end_step(result);
}

// New objects in a result: owned whenever there is one.
void Run::new_object(int which) {
    start_step();
    static const zeb_u32 kMade[] = {0, ZEB_CLASS_STRING, ZEB_CLASS_INTEGER, ZEB_CLASS_INT_ARRAY, ZEB_CLASS_VALUE_ARRAY};
    // With 0 the object is told to make nothing, which gives a null result without a request to
    // the host. Otherwise the host may still refuse, so null results come about in two ways.
    self.new_object_class = kMade[in.below(std::size(kMade))];
    ZEB_Value result = fresh_result();
    const bool plain = in.flag();
    if (which == 0) plain ? zeb_object_zebNewObject(&self, &result) : self._zebNewObject(&result);
    if (which == 1) plain ? zeb_object_zebArrayNew(&self, &result) : self._zebArrayNew(&result);
    if (which == 2) plain ? zeb_object_zebNew(&self, &result) : self._zebNew(&result);
    ZEB_Object *made = host.requests.empty() ? nullptr : host.requests[0].made;
    VORNIX_CHECK(host.requests.size() == (self.new_object_class != 0 ? 1u : 0u));
    VORNIX_CHECK(!self.seen.empty() &&
                 self.seen[0].op == (which == 1 ? ZEB_POSITION_zebArrayNew : ZEB_POSITION_zebNewObject));
    VORNIX_CHECK(result.type == ZEB_TYPE_OBJECT && result.value.object_val == made &&
                 result.owner_flag == (made != nullptr ? 1 : 0));
    // This wrapper has a further duty beside those of the plain creation: the new object must
    // leave it with a cleared first pool handle.
    if (which == 2 && made != nullptr) VORNIX_CHECK(made->pool_handle[0] == 0);
    end_step(result);
}

void Run::step() {
    // The first 14 of the 34 picks choose a reflection wrapper. The rest is counted from 0 again,
    // so pick 14 is case 0 and picks 32 and 33 fall to the default.
    const zeb_u32 pick = in.below(34);
    if (pick < std::size(kReflections)) return reflect(kReflections[pick]);
    switch (pick - std::size(kReflections)) {
    case 0: return member_name();
    case 1:
    case 2: return nested(false);
    case 3:
    case 4: return nested(true);
    case 5:
    case 6:
    case 7:
    case 8: return forward();
    case 9: return transfer(true);
    case 10: return transfer(false);
    case 11: return read_number(in.flag());
    case 12: return new_object(static_cast<int>(in.below(3)));
    // Steps that just set the host or the tables make no call to check, so they return without
    // start_step and end_step. What they set takes effect in the steps that follow.
    case 13: host.refuse_creation(in.below(6)); return;
    case 14: host.refuse_allocation(in.below(6)); return;
    case 15: {
        static const zeb_u32 kClasses[] = {ZEB_CLASS_STRING,      ZEB_CLASS_INT_ARRAY, ZEB_CLASS_STRING_ARRAY,
                                           ZEB_CLASS_VALUE_ARRAY, ZEB_CLASS_LONG,      ZEB_CLASS_DOUBLE};
        host.refuse_class(kClasses[in.below(std::size(kClasses))], in.flag());
        return;
    }
    case 16: {
        // Most pairs lie in the 20 ids from the string class upwards, where they can change what
        // forward expects; one pick in four allows any id up to 255.
        const zeb_u32 x = in.below(4) == 0 ? in.u8() : ZEB_CLASS_STRING + in.below(20);
        host.set_compatible(x, in.below(4) == 0 ? in.u8() : ZEB_CLASS_STRING + in.below(20), in.flag());
        return;
    }
    case 17: host.owning_elements = in.flag(); return;
    // Assigning keeps the address of the tables, to which self holds a reference. The old name
    // texts go away here, which is allowed because end_step has released the results that borrowed
    // them.
    default: tables = Tables{}, tables.fill(in); return;  // a new description of the class
    }
}

// This must list all the classes that step 15 can refuse. The host is kept between runs, so a
// class missing here could stay refused in the next run, and the result of an input would depend
// on the one before it.
const zeb_u32 kRefusable[] = {ZEB_CLASS_STRING,      ZEB_CLASS_INT_ARRAY, ZEB_CLASS_STRING_ARRAY,
                              ZEB_CLASS_VALUE_ARRAY, ZEB_CLASS_LONG,      ZEB_CLASS_DOUBLE};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The host is built once and kept for the life of the process. Whatever a run can change on it
    // must therefore be put back below, or an input that fails would not fail again on its own.
    static FuzzHost *host = new FuzzHost;
    // Each run starts from the same host: the map of its classes, nothing refused.
    for (zeb_u32 a = 0; a < 256; ++a)
        for (zeb_u32 b = 0; b < 256; ++b) host->class_compat_map[a][b] = a == b ? 1 : 0;
    // Both limits are set to 0 again because the previous run may have ended with a refusal still
    // waiting.
    host->refuse_creation(0);
    host->refuse_allocation(0);
    for (zeb_u32 c : kRefusable) host->refuse_class(c, false);
    host->owning_elements = false;
    host->clear_records();
    host->reset_account();
    // Taken before the run exists, since the run itself holds objects that may count: the
    // described one and the decoy.
    const zeb_u32 counter = ZEB_Object::object_counter;
    {
        Run run{*host, Input(data, size)};
        // Usually an id from 200 to 207, which lies inside the host's map; one pick in four allows
        // any number, so the compatibility read also meets ids that have no row.
        run.self.class_id = run.in.below(4) == 0 ? run.in.u32() : 200 + run.in.below(8);
        run.tables.fill(run.in);
        // The run ends when the input is used up or after 200 steps, which bounds the time a long
        // input can take.
        for (int steps = 0; run.in.more() && steps < 200; ++steps) run.step();
    }
    // These checks stand after the block on purpose: the run, its tables and its objects have been
    // destroyed by then, so the account and the object counter must be back where they started.
    VORNIX_CHECK(host->bad_releases() == 0, long(host->bad_releases()));
    VORNIX_CHECK(host->outstanding() == 0, long(host->outstanding()));
    VORNIX_CHECK(ZEB_Object::object_counter == counter, long(ZEB_Object::object_counter), long(counter));
    return 0;
}
