// The object table, position by position, as the validator checks it: which
// operation each position holds and what its default does when called straight
// through its raw slot, on an object that a copy of the object code constructs. A
// call must give the constant answer and change nothing: not the object, not the
// arguments, not the counter, not the host. The validator runs the rows on the
// plug-in's copy; the table tests on the host kit's copy as well.
//
// Position p >= 1 is slot p + 1 (position 0, the destructor, is slots 0 and 1).
// Only each operation's signature comes from the interface header; its position
// comes from the rows.
#ifndef VORNIX_TOOLS_VALIDATE_TABLE_ROWS_H
#define VORNIX_TOOLS_VALIDATE_TABLE_ROWS_H

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "checks.h"
#include "host/recording_host.h"
#include "host/recording_object.h"
#include "value_rows.h"

namespace vornix::tools::validate::table {

// ---- The raw function type behind a slot: the object is the first argument ----

template <typename M>
struct SlotType;
template <typename R, typename... A>
struct SlotType<R (ZEB_Object::*)(A...)> {
    using Return = R;
    using Fn = R (*)(ZEB_Object *, A...);
};
template <typename R, typename... A>
struct SlotType<R (ZEB_Object::*)(A...) const> {
    using Return = R;
    using Fn = R (*)(ZEB_Object *, A...);
};

// ---- The world a call may touch: the object, witness objects, argument memory ----

constexpr unsigned char kFillByte = 0xA5;
constexpr int kWitnesses = 3;
constexpr int kBlocks = 4;
constexpr std::size_t kBlockBytes = 64;
constexpr zeb_u32 kOffsetTag = 12;         // validation_tag in the record
constexpr zeb_u32 kOffsetPoolHandle = 16;  // pool_handle's two halves

// The plug-in's copy of the object code: how it builds a plain object, its counter.
struct Copy {
    void (*construct)(void *place);
    zeb_u32 *counter;
    ZEB_Object *make(void *place) const {
        construct(place);
        return static_cast<ZEB_Object *>(place);
    }
};

struct Arena {
    alignas(ZEB_Object) unsigned char self[sizeof(ZEB_Object)];
    alignas(ZEB_Object) unsigned char witness[kWitnesses][sizeof(ZEB_Object)];
    alignas(16) unsigned char block[kBlocks][kBlockBytes];
    int next_witness = 0;
    int next_block = 0;

    explicit Arena(const Copy &copy) {
        std::memset(static_cast<void *>(this), kFillByte, sizeof *this);
        next_witness = next_block = 0;
        copy.make(self)->class_id = 0;
        for (auto &w : witness) copy.make(w)->class_id = 0;
    }
    ~Arena() {
        object()->~ZEB_Object();
        for (auto &w : witness) reinterpret_cast<ZEB_Object *>(w)->~ZEB_Object();
    }
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    ZEB_Object *object() { return reinterpret_cast<ZEB_Object *>(self); }
    ZEB_Object *nextWitness() { return reinterpret_cast<ZEB_Object *>(witness[next_witness++ % kWitnesses]); }
    void *nextBlock() { return block[next_block++ % kBlocks]; }

    // Everything a call could change, as bytes (the counter is compared apart).
    std::vector<unsigned char> snapshot() const {
        const auto *first = reinterpret_cast<const unsigned char *>(self);
        const auto *last = reinterpret_cast<const unsigned char *>(block) + sizeof block;
        return std::vector<unsigned char>(first, last);
    }
};

// Arguments for a call that must change nothing: objects and strings are live plain
// witness objects, every other pointer points at filled memory, numbers are 7.
template <typename T>
T argument(Arena &arena) {
    if constexpr (std::is_same_v<T, ZEB_Object *> || std::is_same_v<T, ZEB_String *>)
        return reinterpret_cast<T>(arena.nextWitness());
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(arena.nextBlock());
    else
        return static_cast<T>(7);
}

// A text pointer that lies in a loaded object, so it can be read without crashing.
inline bool readable_text(const void *p) {
    Dl_info info{};
    return p != nullptr && dladdr(p, &info) != 0;
}

// ---- Expected behaviours ----

enum class Kind {
    Nothing,  // returns nothing, changes nothing
    Zero,     // returns 0, null or +0.0, changes nothing
    Integer,  // returns `number`, changes nothing
    Text,     // returns the text `text`, changes nothing
    Custom,   // its own values and observation
};

struct Place {
    int position;
    const char *name;
    std::string label() const { return "position " + std::to_string(position) + " " + name; }
};

// A default checked its own way: the values it gives, from its place alone, and how
// they are observed on the slot, in the same order.
struct CustomCheck {
    std::function<ValueRows(const Place &place)> values;
    std::function<void(void *slot, const Copy &copy, RowObserver &seen)> observe;
};

struct Expect {
    Kind kind;
    long long number = 0;
    const char *text = nullptr;
    CustomCheck custom = {};
};

inline Expect nothing() { return {Kind::Nothing, 0, nullptr, {}}; }
inline Expect zero() { return {Kind::Zero, 0, nullptr, {}}; }
inline Expect integer(long long n) { return {Kind::Integer, n, nullptr, {}}; }
inline Expect text(const char *t) { return {Kind::Text, 0, t, {}}; }
inline Expect custom(CustomCheck f) { return {Kind::Custom, 0, nullptr, std::move(f)}; }

template <typename R>
std::string result_text(R result) {
    if constexpr (std::is_pointer_v<R>) {
        return "pointer " + std::to_string(reinterpret_cast<std::uintptr_t>(result));
    } else if constexpr (std::is_floating_point_v<R>) {
        char text[48];  // every bit of it, the sign of a zero too
        std::snprintf(text, sizeof text, "%a", static_cast<double>(result));
        return text;
    } else {
        return std::to_string(static_cast<long long>(result));
    }
}

inline std::string text_value(const std::string &t) { return "the text \"" + t + "\""; }

// What a call did to the object's world: "unchanged", or the first byte it wrote.
inline std::string changes(const std::vector<unsigned char> &before, const std::vector<unsigned char> &after) {
    const auto differs = std::mismatch(before.begin(), before.end(), after.begin());
    if (differs.first == before.end()) return "unchanged";
    std::size_t at = static_cast<std::size_t>(differs.first - before.begin());
    std::string where;
    if (at < sizeof(ZEB_Object)) {
        where = "the object";
    } else if ((at -= sizeof(ZEB_Object)) < kWitnesses * sizeof(ZEB_Object)) {
        where = "argument object " + std::to_string(at / sizeof(ZEB_Object) + 1);
        at %= sizeof(ZEB_Object);
    } else {
        at -= kWitnesses * sizeof(ZEB_Object);
        where = "argument block " + std::to_string(at / kBlockBytes + 1);
        at %= kBlockBytes;
    }
    return "byte " + std::to_string(at) + " of " + where + " written";
}

// How object_counter moved.
inline std::string counter_move(zeb_u32 before, zeb_u32 after) {
    return "by " + std::to_string(static_cast<long long>(after) - static_cast<long long>(before));
}

inline std::string host_requests(std::uint64_t created, std::size_t deleted, std::size_t printed) {
    return std::to_string(created) + " objects made, " + std::to_string(deleted) + " deleted, " +
           std::to_string(printed) + " texts printed";
}

// The value a default of result type R gives, as its row: none for a void default
// or one whose kind fixes no value of that type.
template <typename R>
ValueRows result_rows(const std::string &at, const Expect &expect) {
    if constexpr (!std::is_void_v<R>) {
        if (expect.kind == Kind::Zero) return {{at + " gives 0", result_text(R(0))}};
        if constexpr (std::is_integral_v<R>)
            if (expect.kind == Kind::Integer)
                return {{at + " gives " + std::to_string(expect.number), result_text(static_cast<R>(expect.number))}};
        if constexpr (std::is_pointer_v<R>)
            if (expect.kind == Kind::Text)
                return {{at + " gives the text \"" + expect.text + "\"", text_value(expect.text)}};
    }
    return {};
}

// What a default that gives its constant answer and changes nothing observes.
template <typename M>
ValueRows unchanged_rows(const Expect &expect, const Place &place) {
    const std::string at = place.label();
    ValueRows rows = result_rows<typename SlotType<M>::Return>(at, expect);
    add_rows(rows, {{at + " changes neither the object nor its arguments", "unchanged"},
                    {at + " leaves object_counter", counter_move(0, 0)},
                    {at + " asks the host for nothing", host_requests(0, 0, 0)}});
    return rows;
}

// Calls the slot with filler arguments and observes the result and that nothing
// changed, against unchanged_rows.
template <typename M>
void call_unchanged(void *slot, const Copy &copy, const Expect &expect, const Place &place, RowObserver &seen) {
    using R = typename SlotType<M>::Return;
    auto fn = reinterpret_cast<typename SlotType<M>::Fn>(slot);
    Arena arena(copy);
    const auto before = arena.snapshot();
    const zeb_u32 counter = *copy.counter;
    auto *host = static_cast<vornix::host::RecordingHost *>(zeb_host);
    host->clear_records();
    auto invoke = [&]<typename R2, typename... A>(R2 (*f)(ZEB_Object *, A...)) {
        return f(arena.object(), argument<A>(arena)...);
    };
    if constexpr (std::is_void_v<R>) {
        invoke(fn);
    } else {
        const R result = invoke(fn);
        if (!result_rows<R>(place.label(), expect).empty()) {
            if constexpr (std::is_pointer_v<R>) {
                const void *p = reinterpret_cast<const void *>(result);
                if (expect.kind == Kind::Text)
                    seen.value(readable_text(p) ? text_value(static_cast<const char *>(p))
                                                : result_text(result) + ", not a text");
                else
                    seen.value(result_text(result));
            } else {
                seen.value(result_text(result));
            }
        }
    }
    seen.value(changes(before, arena.snapshot()));
    seen.value(counter_move(counter, *copy.counter));
    seen.value(host_requests(host->created, host->deleted.size(), host->printed.size()));
}

struct Row {
    Place place;
    long slot;         // from the member pointer of this program's interface header; -1 for the destructor
    ValueRows values;  // what a sound default observes, in order
    std::function<void(void *slot, const Copy &copy, RowObserver &seen)> observe;
};

// The slot of a virtual member in this ABI (its position + 1), or -1.
template <typename M>
long slot_of(M member) {
    const int position = vornix::host::recording::table_position(member);
    return position < 0 ? -1 : position + 1;
}

template <auto Member>
Row row(int position, const char *name, Expect expect) {
    using M = decltype(Member);
    const Place place{position, name};
    if (expect.kind == Kind::Custom)
        return {place, slot_of(Member), expect.custom.values(place), expect.custom.observe};
    return {place, slot_of(Member), unchanged_rows<M>(expect, place),
            [expect, place](void *slot, const Copy &copy, RowObserver &seen) {
                call_unchanged<M>(slot, copy, expect, place, seen);
            }};
}

// ---- The custom checks ----

inline ValueRows equals_rows(const Place &place) {
    const std::string at = place.label();
    return {{at + " gives 1 for the object itself", "1"},
            {at + " gives 0 for another object", "0"},
            {at + " gives 0 for null", "0"},
            {at + " gives 0 for a bitwise copy of the object", "0"},
            {at + " changes nothing", "unchanged"}};
}

inline void see_equals(void *slot, const Copy &copy, RowObserver &seen) {
    auto fn = reinterpret_cast<zeb_s32 (*)(ZEB_Object *, ZEB_Object *)>(slot);
    Arena arena(copy);
    const auto before = arena.snapshot();
    auto see = [&](ZEB_Object *other) { seen.value(std::to_string(fn(arena.object(), other))); };
    see(arena.object());
    see(arena.nextWitness());
    see(nullptr);
    // A copy of the record is still another object.
    alignas(ZEB_Object) unsigned char twin[sizeof(ZEB_Object)];
    std::memcpy(twin, arena.self, sizeof twin);
    see(reinterpret_cast<ZEB_Object *>(twin));
    seen.value(changes(before, arena.snapshot()));
}

inline const CustomCheck kEquals{equals_rows, see_equals};

// A scan: `stores` says whether the default writes its output (with zero).
template <typename T>
CustomCheck scan(bool stores) {
    return {[stores](const Place &place) {
                const std::string at = place.label();
                return ValueRows{{at + " gives 0", "0"},
                                 stores ? ValueRow{at + " stores 0", result_text(T(0))}
                                        : ValueRow{at + " leaves its output untouched", result_text(T(7))},
                                 {at + " changes nothing else", "unchanged"}};
            },
            [](void *slot, const Copy &copy, RowObserver &seen) {
                auto fn = reinterpret_cast<zeb_s32 (*)(ZEB_Object *, T *)>(slot);
                Arena arena(copy);
                const auto before = arena.snapshot();
                T out = static_cast<T>(7);
                seen.value(std::to_string(fn(arena.object(), &out)));
                seen.value(result_text(out));
                seen.value(changes(before, arena.snapshot()));
            }};
}

inline std::string hex_word(zeb_u32 word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

inline std::string handle_halves(zeb_u32 first, zeb_u32 second) {
    return "handle halves " + std::to_string(first) + " and " + std::to_string(second);
}

// Position 0 is two slots: 0 destroys in place, 1 destroys and releases the block.
inline ValueRows destructor_rows() {
    return {{"position 0 (slot 0) lowers object_counter by one", counter_move(1, 0)},
            {"position 0 (slot 0) sets the tag 0xD34DBEEF", hex_word(ZEB_TAG_DESTROYED)},
            {"position 0 (slot 0) clears the first handle half only", handle_halves(0, 7)},
            {"position 0 (slot 1) destroys the object", counter_move(1, 0)}};
}

inline void see_destructor(void **slots, const Copy &copy, Checks &checks, RowObserver &seen) {
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    ZEB_Object *object = copy.make(place);
    object->pool_handle[0] = 5;
    object->pool_handle[1] = 7;
    zeb_u32 counter = *copy.counter;
    reinterpret_cast<void (*)(ZEB_Object *)>(slots[0])(object);
    seen.value(counter_move(counter, *copy.counter));
    auto word_at = [&](std::size_t offset) {
        zeb_u32 word;
        std::memcpy(&word, place + offset, sizeof word);
        return word;
    };
    seen.value(hex_word(word_at(kOffsetTag)));
    seen.value(handle_halves(word_at(kOffsetPoolHandle), word_at(kOffsetPoolHandle + sizeof(zeb_u32))));

    // The block comes from the validator's own copy of the object code.
    void *block = ZEB_Object::operator new(sizeof(ZEB_Object));
    if (!checks.expect(block != nullptr, "a block for the deleting destructor")) return;
    ZEB_Object *heap_object = copy.make(block);
    heap_object->pool_handle[1] = 9;
    counter = *copy.counter;
    reinterpret_cast<void (*)(ZEB_Object *)>(slots[1])(heap_object);
    seen.value(counter_move(counter, *copy.counter));
}

#define R(position, name, expect) row<&ZEB_Object::name>(position, #name, expect)
#define RESERVED(position, group, index) R(position, vtable_entry_##group##_##index##_reserved, nothing())

inline const std::vector<Row> &rows() {
    static const std::vector<Row> rows = {
        {{0, "~ZEB_Object"}, -1, destructor_rows(), nullptr},
        // Group 0: identity and reflection
        R(1, zebQueryInterfaces, integer(255)),
        R(2, zebClassName, text("null")),
        R(3, zebNewObject, zero()),
        R(4, zebMemberGetNum, zero()),
        R(5, zebMemberGetNames, zero()),
        R(6, zebMemberGetTypes, zero()),
        R(7, zebMemberGetObjectTypes, zero()),
        R(8, zebMemberGetOffsets, zero()),
        R(9, zebMethodGetNum, zero()),
        R(10, zebMethodGetNames, zero()),
        R(11, zebMethodGetNumParameters, zero()),
        R(12, zebMethodGetParameterTypes, zero()),
        R(13, zebMethodGetParameterObjectTypes, zero()),
        R(14, zebMethodGetReturnTypes, zero()),
        R(15, zebMethodGetReturnObjectTypes, zero()),
        R(16, zebMethodGetAdr, zero()),
        R(17, zebConstantGetNum, zero()),
        R(18, zebConstantGetNames, zero()),
        R(19, zebConstantGetTypes, zero()),
        R(20, zebConstantGetValues, zero()),
        R(21, zebGetConstantStringList, nothing()),
        R(22, zebFinalizeObject, nothing()),
        R(23, zebIsComposite, zero()),
        R(24, zebPoolGetSize, zero()),
        R(25, zebPoolInit, nothing()),
        R(26, zebPoolGetPriority, zero()),
        RESERVED(27, 0, 25),
        RESERVED(28, 0, 26),
        RESERVED(29, 0, 27),
        RESERVED(30, 0, 28),
        RESERVED(31, 0, 29),
        RESERVED(32, 0, 30),
        RESERVED(33, 0, 31),
        // Group 1: copying, comparison, operators, scanning, value conversion.
        // The forwarding defaults reach only do-nothing defaults on a plain object
        // with operator code 7, so they too must change nothing.
        R(34, zebCopy, zero()),
        R(35, zebEquals, custom(kEquals)),
        R(36, zebOperator, nothing()),
        R(37, zebOperatorInit, nothing()),
        R(38, zebOperatorAssign, nothing()),
        R(39, zebOperatorAdd, nothing()),
        R(40, zebOperatorSub, nothing()),
        R(41, zebOperatorMul, nothing()),
        R(42, zebOperatorDiv, nothing()),
        R(43, zebOperatorClamp, nothing()),
        R(44, zebOperatorWrap, nothing()),
        R(45, zebScanI, custom(scan<zeb_s32>(true))),
        R(46, zebScanF32, custom(scan<zeb_f32>(true))),
        R(47, zebScanF64, custom(scan<zeb_f64>(true))),
        R(48, zebToString, zero()),
        R(49, zebScanI64, custom(scan<zeb_s64>(false))),
        R(50, zebOperatorI, nothing()),
        R(51, zebOperatorF32, nothing()),
        R(52, zebOperatorF64, nothing()),
        R(53, zebValueOfI, nothing()),
        R(54, zebValueOfF32, nothing()),
        R(55, zebValueOfF64, nothing()),
        R(56, zebOperatorPriority, zero()),
        R(57, zebValueOfI64, nothing()),
        R(58, zebTensorRank, integer(-2)),
        R(59, zebToParsableString, zero()),
        R(60, zebOperatorI64, nothing()),
        RESERVED(61, 1, 28),
        RESERVED(62, 1, 29),
        RESERVED(63, 1, 30),
        RESERVED(64, 1, 31),
        // Group 2: streams
        R(65, zebIsStream, zero()),
        R(66, zebStreamClose, nothing()),
        R(67, zebStreamOpenLocal, zero()),
        R(68, zebStreamOpenLogic, zero()),
        R(69, zebStreamGetByteOrder, zero()),
        R(70, zebStreamSetByteOrder, nothing()),
        R(71, zebStreamEOF, integer(1)),
        R(72, zebStreamSeek, nothing()),
        R(73, zebStreamGetOffset, zero()),
        R(74, zebStreamSetOffset, nothing()),
        R(75, zebStreamGetSize, zero()),
        R(76, zebStreamRead, zero()),
        R(77, zebStreamReadI8, zero()),
        R(78, zebStreamReadI16, zero()),
        R(79, zebStreamReadI32, zero()),
        R(80, zebStreamReadF32, zero()),
        R(81, zebStreamReadObject, nothing()),
        R(82, zebStreamReadString, zero()),
        R(83, zebStreamReadBuffer, zero()),
        R(84, zebStreamReadLine, zero()),
        R(85, zebStreamWrite, zero()),
        R(86, zebStreamWriteI8, nothing()),
        R(87, zebStreamWriteI16, nothing()),
        R(88, zebStreamWriteI32, nothing()),
        R(89, zebStreamWriteF32, nothing()),
        R(90, zebStreamWriteObject, nothing()),
        R(91, zebStreamWriteString, zero()),
        R(92, zebStreamWriteBuffer, zero()),
        R(93, zebStreamGetErrorCode, integer(static_cast<zeb_s32>(0xCCCCCCCCu))),
        R(94, zebStreamGetErrorStringByCode, nothing()),
        R(95, zebStreamReadF64, zero()),
        R(96, zebStreamWriteF64, nothing()),
        R(97, zebStreamReadI64, zero()),
        R(98, zebStreamWriteI64, nothing()),
        RESERVED(99, 2, 35),
        RESERVED(100, 2, 36),
        RESERVED(101, 2, 37),
        RESERVED(102, 2, 38),
        RESERVED(103, 2, 39),
        RESERVED(104, 2, 40),
        RESERVED(105, 2, 41),
        RESERVED(106, 2, 42),
        RESERVED(107, 2, 43),
        RESERVED(108, 2, 44),
        RESERVED(109, 2, 45),
        RESERVED(110, 2, 46),
        RESERVED(111, 2, 47),
        // Group 3: serialisation (the class name goes to a plain witness stream, which drops it)
        R(112, zebSerializeClassName, nothing()),
        R(113, zebSerialize, nothing()),
        R(114, zebDeserialize, zero()),
        RESERVED(115, 3, 3),
        RESERVED(116, 3, 4),
        RESERVED(117, 3, 5),
        RESERVED(118, 3, 6),
        RESERVED(119, 3, 7),
        RESERVED(120, 3, 8),
        RESERVED(121, 3, 9),
        RESERVED(122, 3, 10),
        RESERVED(123, 3, 11),
        RESERVED(124, 3, 12),
        RESERVED(125, 3, 13),
        RESERVED(126, 3, 14),
        RESERVED(127, 3, 15),
        // Group 4: iteration
        R(128, zebIteratorInit, zero()),
        RESERVED(129, 4, 1),
        RESERVED(130, 4, 2),
        RESERVED(131, 4, 3),
        RESERVED(132, 4, 4),
        RESERVED(133, 4, 5),
        RESERVED(134, 4, 6),
        RESERVED(135, 4, 7),
        RESERVED(136, 4, 8),
        RESERVED(137, 4, 9),
        RESERVED(138, 4, 10),
        RESERVED(139, 4, 11),
        RESERVED(140, 4, 12),
        RESERVED(141, 4, 13),
        RESERVED(142, 4, 14),
        RESERVED(143, 4, 15),
        // Group 5: arrays, environment, keyed access (a plain witness key reads index 0)
        R(144, zebArrayNew, zero()),
        R(145, zebArrayAlloc, zero()),
        R(146, zebArrayRealloc, zero()),
        R(147, zebArrayGetNumElements, zero()),
        R(148, zebArrayGetMaxElements, zero()),
        R(149, zebArrayCopySize, nothing()),
        R(150, zebArraySet, nothing()),
        R(151, zebArrayGet, nothing()),
        R(152, zebArrayGetWidth, zero()),
        R(153, zebArrayGetHeight, zero()),
        R(154, zebArrayGetElementType, zero()),
        R(155, zebArrayGetElementByteSize, zero()),
        R(156, zebArrayGetStride, zero()),
        R(157, zebArrayGetPointer, zero()),
        R(158, zebArraySetWidth, nothing()),
        R(159, zebArraySetTemplate, nothing()),
        R(160, zebArrayGetDeref, nothing()),
        R(161, zebEnvGetValue, zero()),
        R(162, zebEnvSetTime, nothing()),
        R(163, zebEnvTickPrecise, nothing()),
        RESERVED(164, 5, 20),
        RESERVED(165, 5, 21),
        RESERVED(166, 5, 22),
        RESERVED(167, 5, 23),
        RESERVED(168, 5, 24),
        RESERVED(169, 5, 25),
        RESERVED(170, 5, 26),
        RESERVED(171, 5, 27),
        RESERVED(172, 5, 28),
        RESERVED(173, 5, 29),
        RESERVED(174, 5, 30),
        RESERVED(175, 5, 31),
        R(176, zebHashSet, nothing()),
        R(177, zebHashGet, nothing()),
        R(178, zebHashGetDeref, nothing()),
        RESERVED(179, 5, 35),
        RESERVED(180, 5, 36),
        RESERVED(181, 5, 37),
        RESERVED(182, 5, 38),
        RESERVED(183, 5, 39),
        // Group 6: meta class
        R(184, zebMetaClassName, zero()),
        R(185, zebMetaClassMemberGetNum, zero()),
        R(186, zebMetaClassMemberGetAccessKeyByIndex, zero()),
        R(187, zebMetaClassMemberGetAccessKeyByName, zero()),
        R(188, zebMetaClassMemberGetType, zero()),
        R(189, zebMetaClassMemberGetName, zero()),
        R(190, zebMetaClassMemberSet, nothing()),
        R(191, zebMetaClassMemberGet, nothing()),
        R(192, zebMetaClassInstanceOf, zero()),
        R(193, zebRegisterSignal, nothing()),
        RESERVED(194, 6, 10),
        RESERVED(195, 6, 11),
        RESERVED(196, 6, 12),
        RESERVED(197, 6, 13),
        RESERVED(198, 6, 14),
        RESERVED(199, 6, 15),
        // After group 6
        R(200, zebGetSignalStringList, nothing()),
    };
    return rows;
}

#undef RESERVED
#undef R

// What every position's default observes, in the order of the rows.
inline ValueRows default_rows() {
    ValueRows values;
    for (const Row &r : rows()) add_rows(values, r.values);
    return values;
}

// Calls every position's slot of a constructed object's table and observes its
// default, against default_rows().
inline void check_defaults(void **slots, const Copy &copy, Checks &checks) {
    const ValueRows values = default_rows();
    RowObserver seen(checks, values);
    for (const Row &r : rows()) {
        checks.step("default behaviour: " + r.place.label());
        if (r.place.position == 0)
            see_destructor(slots, copy, checks, seen);
        else
            r.observe(slots[r.place.position + 1], copy, seen);
    }
}

}  // namespace vornix::tools::validate::table

#endif
