// The object table, position by position: which operation sits in which raw slot of a
// plain ZEB_Object and what its default does when called straight through that slot.
// Both copies of the object code are checked: the host kit's and the plug-in's.
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "host/host.h"

using vornix_host::Plugin;
using vornix_host::StandInHost;

namespace {

// ---- Member pointers in this ABI: {1 + byte offset in the table, this adjustment} ----

struct MemberPointerBits {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
};

template <typename M>
long slot_of(M member) {
    static_assert(sizeof(M) == sizeof(MemberPointerBits));
    MemberPointerBits bits;
    std::memcpy(&bits, &member, sizeof bits);
    if ((bits.ptr & 1) == 0 || bits.adj != 0) return -1;  // not a virtual member of the primary table
    return static_cast<long>((bits.ptr - 1) / sizeof(void *));
}

// The plug-in's exported functions by offset from its load address, demangled. Identical
// defaults are folded into one body with several names, so an offset may carry many.
std::multimap<std::uintptr_t, std::string> exported_functions(const std::string &path) {
    std::multimap<std::uintptr_t, std::string> functions;
    FILE *pipe = popen(("nm -D --defined-only --format=posix '" + path + "'").c_str(), "r");
    if (pipe == nullptr) return functions;
    char name[4096], type[8];
    unsigned long long value;
    while (std::fscanf(pipe, "%4095s %7s %llx%*[^\n]", name, type, &value) == 3) {
        if (type[0] != 'T' && type[0] != 'W') continue;
        int status = 0;
        std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
        functions.emplace(value, status == 0 && text ? std::string(text.get()) : std::string(name));
    }
    pclose(pipe);
    return functions;
}

// The names of the exported function whose entry is `address`, joined by " / ".
std::string names_at(const std::multimap<std::uintptr_t, std::string> &functions, void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) return "";
    const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    std::string names;
    for (auto [it, end] = functions.equal_range(offset); it != end; ++it) names += " / " + it->second;
    return names;
}

// ---- The raw function type behind a table slot: the object is the first argument ----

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

constexpr unsigned char kFill = 0xA5;
constexpr int kWitnesses = 3;
constexpr int kBlocks = 4;
constexpr std::size_t kBlockBytes = 64;

// One copy of the object code: how it builds a plain object and where its counter is.
struct Copy {
    std::string name;
    std::function<ZEB_Object *(void *place)> construct;
    zeb_u32 *counter;
};

struct Arena {
    alignas(ZEB_Object) unsigned char self[sizeof(ZEB_Object)];
    alignas(ZEB_Object) unsigned char witness[kWitnesses][sizeof(ZEB_Object)];
    alignas(16) unsigned char block[kBlocks][kBlockBytes];
    int next_witness = 0;
    int next_block = 0;

    explicit Arena(const Copy &copy) {
        std::memset(this, kFill, sizeof *this);
        next_witness = next_block = 0;
        copy.construct(self)->class_id = 0;
        for (auto &w : witness) copy.construct(w)->class_id = 0;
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

    // Everything a call could change, as bytes (the counters are compared apart).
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

// ---- Expected behaviours ----

enum class Kind {
    Nothing,  // returns nothing, changes nothing
    Zero,     // returns 0, null or +0.0, changes nothing
    Integer,  // returns `number`, changes nothing
    Text,     // returns the text `text`, changes nothing
    Custom,   // checked by `custom`
};

struct Expect {
    Kind kind;
    long long number = 0;
    const char *text = nullptr;
    std::function<void(void *slot, const Copy &copy)> custom;
};

Expect nothing() { return {Kind::Nothing, 0, nullptr, {}}; }
Expect zero() { return {Kind::Zero, 0, nullptr, {}}; }
Expect integer(long long n) { return {Kind::Integer, n, nullptr, {}}; }
Expect text(const char *t) { return {Kind::Text, 0, t, {}}; }
Expect custom(std::function<void(void *, const Copy &)> f) { return {Kind::Custom, 0, nullptr, std::move(f)}; }

// Calls the slot with filler arguments and checks the result and that nothing changed.
template <typename M>
void call_unchanged(void *slot, const Copy &copy, const Expect &expect) {
    using R = typename SlotType<M>::Return;
    auto fn = reinterpret_cast<typename SlotType<M>::Fn>(slot);
    Arena arena(copy);
    const auto before = arena.snapshot();
    const zeb_u32 counter = *copy.counter;
    auto *host = static_cast<StandInHost *>(zeb_host);
    host->clearRecords();
    auto invoke = [&]<typename R2, typename... A>(R2 (*f)(ZEB_Object *, A...)) {
        return f(arena.object(), argument<A>(arena)...);
    };
    if constexpr (std::is_void_v<R>) {
        EXPECT_EQ(expect.kind, Kind::Nothing) << "the operation gives nothing";
        invoke(fn);
    } else {
        R result = invoke(fn);
        switch (expect.kind) {
        case Kind::Zero:
            if constexpr (std::is_floating_point_v<R>) {
                EXPECT_EQ(result, R(0));
                EXPECT_FALSE(std::signbit(result));
            } else if constexpr (std::is_pointer_v<R>) {
                EXPECT_EQ(result, nullptr);
            } else {
                EXPECT_EQ(result, R(0));
            }
            break;
        case Kind::Integer:
            if constexpr (std::is_integral_v<R>)
                EXPECT_EQ(static_cast<long long>(result), expect.number);
            else
                ADD_FAILURE() << "integer expected from a non-integer operation";
            break;
        case Kind::Text:
            if constexpr (std::is_pointer_v<R>) {
                ASSERT_NE(result, nullptr);
                EXPECT_STREQ(reinterpret_cast<const char *>(result), expect.text);
            } else {
                ADD_FAILURE() << "text expected from a non-pointer operation";
            }
            break;
        default: ADD_FAILURE() << "the operation gives a result";
        }
    }
    EXPECT_TRUE(arena.snapshot() == before) << "object or argument memory changed";
    EXPECT_EQ(*copy.counter, counter);
    EXPECT_TRUE(host->deleted.empty());
    EXPECT_TRUE(host->printed.empty());
    EXPECT_EQ(host->created, 0u);
}

struct Row {
    int position;
    const char *name;
    long slot;  // from the member pointer; -1 for the destructor
    std::function<void(void *slot, const Copy &copy)> check;
};

template <auto Member>
Row row(int position, const char *name, Expect expect) {
    using M = decltype(Member);
    std::function<void(void *, const Copy &)> check;
    if (expect.kind == Kind::Custom)
        check = expect.custom;
    else
        check = [expect](void *slot, const Copy &copy) { call_unchanged<M>(slot, copy, expect); };
    return {position, name, slot_of(Member), check};
}

// ---- The custom checks ----

void check_equals(void *slot, const Copy &copy) {
    auto fn = reinterpret_cast<zeb_s32 (*)(ZEB_Object *, ZEB_Object *)>(slot);
    Arena arena(copy);
    const auto before = arena.snapshot();
    EXPECT_EQ(fn(arena.object(), arena.object()), 1) << "with itself";
    EXPECT_EQ(fn(arena.object(), arena.nextWitness()), 0) << "with another object";
    EXPECT_EQ(fn(arena.object(), nullptr), 0) << "with null";
    // A copy of the record is still another object.
    alignas(ZEB_Object) unsigned char twin[sizeof(ZEB_Object)];
    std::memcpy(twin, arena.self, sizeof twin);
    EXPECT_EQ(fn(arena.object(), reinterpret_cast<ZEB_Object *>(twin)), 0) << "with a bitwise twin";
    EXPECT_TRUE(arena.snapshot() == before);
}

// A scan: `stores` says whether the default writes its output (with zero).
template <typename T>
void check_scan(void *slot, const Copy &copy, bool stores) {
    auto fn = reinterpret_cast<zeb_s32 (*)(ZEB_Object *, T *)>(slot);
    Arena arena(copy);
    const auto before = arena.snapshot();
    T out = static_cast<T>(7);
    EXPECT_EQ(fn(arena.object(), &out), 0);
    if (stores) {
        EXPECT_EQ(out, T(0));
        if constexpr (std::is_floating_point_v<T>) {
            EXPECT_FALSE(std::signbit(out));
        }
    } else {
        EXPECT_EQ(out, static_cast<T>(7));
    }
    EXPECT_TRUE(arena.snapshot() == before);
}

// Position 0 is two slots: 0 destroys in place, 1 destroys and releases the block.
void check_destructor(void *vtable_slot0, const Copy &copy) {
    void **slots = static_cast<void **>(vtable_slot0);
    auto complete = reinterpret_cast<void (*)(ZEB_Object *)>(slots[0]);
    auto deleting = reinterpret_cast<void (*)(ZEB_Object *)>(slots[1]);

    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    ZEB_Object *object = copy.construct(place);
    object->pool_handle[0] = 5;
    object->pool_handle[1] = 7;
    const zeb_u32 counter = *copy.counter;
    complete(object);
    EXPECT_EQ(*copy.counter, counter - 1);
    zeb_u32 tag, halves[2];
    std::memcpy(&tag, place + 12, 4);
    std::memcpy(halves, place + 16, 8);
    EXPECT_EQ(tag, ZEB_TAG_DESTROYED);
    EXPECT_EQ(halves[0], 0u);
    EXPECT_EQ(halves[1], 7u);

    // A heap block goes back to the heap (the leak checker sees one that does not).
    void *block = ZEB_Object::operator new(sizeof(ZEB_Object));
    ASSERT_NE(block, nullptr);
    ZEB_Object *heap_object = copy.construct(block);
    heap_object->pool_handle[1] = 9;
    const zeb_u32 counter2 = *copy.counter;
    deleting(heap_object);
    EXPECT_EQ(*copy.counter, counter2 - 1);
}

#define R(position, name, expect) row<&ZEB_Object::name>(position, #name, expect)
#define RESERVED(position, group, index) R(position, vtable_entry_##group##_##index##_reserved, nothing())

const std::vector<Row> &table() {
    static const std::vector<Row> rows = {
        {0, "~ZEB_Object", -1, nullptr},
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
        R(35, zebEquals, custom(check_equals)),
        R(36, zebOperator, nothing()),
        R(37, zebOperatorInit, nothing()),
        R(38, zebOperatorAssign, nothing()),
        R(39, zebOperatorAdd, nothing()),
        R(40, zebOperatorSub, nothing()),
        R(41, zebOperatorMul, nothing()),
        R(42, zebOperatorDiv, nothing()),
        R(43, zebOperatorClamp, nothing()),
        R(44, zebOperatorWrap, nothing()),
        R(45, zebScanI, custom([](void *s, const Copy &c) { check_scan<zeb_s32>(s, c, true); })),
        R(46, zebScanF32, custom([](void *s, const Copy &c) { check_scan<zeb_f32>(s, c, true); })),
        R(47, zebScanF64, custom([](void *s, const Copy &c) { check_scan<zeb_f64>(s, c, true); })),
        R(48, zebToString, zero()),
        R(49, zebScanI64, custom([](void *s, const Copy &c) { check_scan<zeb_s64>(s, c, false); })),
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

// A class that adds one virtual member: it lands in the first slot after the table.
struct Extended : ZEB_Object {
    virtual void extra() {}
};

TEST(ObjectTable, ListsEveryPositionOnceInOrder) {
    const auto &rows = table();
    ASSERT_EQ(rows.size(), 201u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].position, static_cast<int>(i));
}

TEST(ObjectTable, EachOperationSitsInSlotPositionPlusOne) {
    for (const Row &r : table()) {
        if (r.position == 0) continue;
        EXPECT_EQ(r.slot, r.position + 1) << "position " << r.position << " " << r.name;
    }
}

TEST(ObjectTable, HasExactly202SlotsAndNamedLandmarks) {
    EXPECT_EQ(slot_of(&ZEB_Object::zebArrayGetWidth), 153);
    EXPECT_EQ(slot_of(&ZEB_Object::zebArrayGetPointer), 158);
    EXPECT_EQ(slot_of(&ZEB_Object::zebGetSignalStringList), 201);
    // The first virtual member a derived class adds comes right after slot 201.
    EXPECT_EQ(slot_of(&Extended::extra), 202);
}

class ObjectTableCopy : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "host kit") {
            copy_ = {"host kit", [](void *place) -> ZEB_Object * { return new (place) ZEB_Object; },
                     &ZEB_Object::object_counter};
            return;
        }
        plugin_ = std::make_unique<Plugin>(VORNIX_PLUGIN_PATH);
        ASSERT_TRUE(plugin_->loaded()) << plugin_->error();
        ASSERT_TRUE(plugin_->init(host_));
        auto ctor = reinterpret_cast<void (*)(void *)>(plugin_->symbol("_ZN10ZEB_ObjectC1Ev"));
        auto *counter = static_cast<zeb_u32 *>(plugin_->symbol("_ZN10ZEB_Object14object_counterE"));
        ASSERT_NE(ctor, nullptr);
        ASSERT_NE(counter, nullptr);
        ASSERT_NE(counter, &ZEB_Object::object_counter);
        copy_ = {"plug-in",
                 [ctor](void *place) {
                     ctor(place);
                     return static_cast<ZEB_Object *>(place);
                 },
                 counter};
    }

    StandInHost host_;
    std::unique_ptr<Plugin> plugin_;
    Copy copy_;
};

TEST_P(ObjectTableCopy, EveryPositionHoldsItsDefault) {
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    ZEB_Object *object = copy_.construct(place);
    void **slots = *reinterpret_cast<void ***>(object);
    std::multimap<std::uintptr_t, std::string> functions;
    if (plugin_) {
        // The table of the plug-in's objects is the one the plug-in exports.
        void **exported = static_cast<void **>(plugin_->symbol("_ZTV10ZEB_Object"));
        ASSERT_NE(exported, nullptr);
        EXPECT_EQ(slots, exported + 2) << "after the offset-to-top and type-information words";
        functions = exported_functions(VORNIX_PLUGIN_PATH);
        ASSERT_FALSE(functions.empty());
    }
    for (const Row &r : table()) {
        SCOPED_TRACE("position " + std::to_string(r.position) + " " + r.name);
        if (plugin_) {
            // The plug-in exports every member, so each raw slot names its operation.
            const std::string expected = std::string(" / ZEB_Object::") + r.name + "(";
            for (int slot : r.position == 0 ? std::vector<int>{0, 1} : std::vector<int>{r.position + 1}) {
                const std::string found = names_at(functions, slots[slot]);
                EXPECT_NE(found.find(expected), std::string::npos)
                    << "slot " << slot << " holds " << (found.empty() ? "no exported function" : found);
            }
        }
        if (r.position == 0)
            check_destructor(&slots[0], copy_);
        else
            r.check(slots[r.position + 1], copy_);
    }
    object->~ZEB_Object();
}

INSTANTIATE_TEST_SUITE_P(BothCopies, ObjectTableCopy, testing::Values("host kit", "plug-in"),
                         [](const auto &info) { return std::string(info.param) == "host kit" ? "HostKit" : "Plugin"; });

}  // namespace
