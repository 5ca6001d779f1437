// Internal to the kit: not installed (a test double of the tests and the validator).
// A recording object, for checking what reaches an object's table from outside (the
// plain-function wrappers, a host's calls): every operation of the table logs which
// object it ran on, its table position and the arguments it received (with the
// parameter's own type), and answers with a result that the caller chooses.
//
// Threads: the log is not locked; record from one thread at a time.
#ifndef VORNIX_HOST_RECORDING_OBJECT_H
#define VORNIX_HOST_RECORDING_OBJECT_H

#include <bit>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <type_traits>
#include <vector>

#include "../contract/interface.h"

namespace vornix::host::recording {

// An argument as the operation received it: its parameter type and its bits.
// AnyPointer only appears in expectations: it matches every pointer (a wrapper's local).
enum class Kind { S32, U32, U16, U8, F32, F64, S64, U64, Pointer, AnyPointer };
struct Arg {
    Kind kind;
    zeb_u64 bits;
};
inline bool matches(const Arg &expected, const Arg &actual) {
    if (expected.kind == Kind::AnyPointer) return actual.kind == Kind::Pointer;
    return expected.kind == actual.kind && expected.bits == actual.bits;
}

inline Arg arg(zeb_s32 v) { return {Kind::S32, static_cast<zeb_u32>(v)}; }
inline Arg arg(zeb_u32 v) { return {Kind::U32, v}; }
inline Arg arg(zeb_u16 v) { return {Kind::U16, v}; }
inline Arg arg(zeb_u8 v) { return {Kind::U8, v}; }
inline Arg arg(zeb_f32 v) { return {Kind::F32, std::bit_cast<zeb_u32>(v)}; }
inline Arg arg(zeb_f64 v) { return {Kind::F64, std::bit_cast<zeb_u64>(v)}; }
inline Arg arg(zeb_s64 v) { return {Kind::S64, static_cast<zeb_u64>(v)}; }
inline Arg arg(zeb_u64 v) { return {Kind::U64, v}; }
template <typename T>
Arg arg(T *p) {
    return {Kind::Pointer, reinterpret_cast<std::uintptr_t>(p)};
}
template <typename... T>
std::vector<Arg> args_of(T... v) {
    return {arg(v)...};
}

// Expectation spellings.
inline Arg S32(zeb_s32 v) { return arg(v); }
inline Arg U32(zeb_u32 v) { return arg(v); }
inline Arg U16(zeb_u16 v) { return arg(v); }
inline Arg U8(zeb_u8 v) { return arg(v); }
inline Arg F32(zeb_f32 v) { return arg(v); }
inline Arg F64(zeb_f64 v) { return arg(v); }
inline Arg S64(zeb_s64 v) { return arg(v); }
inline Arg P(const void *p) { return {Kind::Pointer, reinterpret_cast<std::uintptr_t>(p)}; }
inline const Arg kAnyPointer{Kind::AnyPointer, 0};

struct Call {
    const ZEB_Object *object;
    int position;
    std::vector<Arg> args;
};
inline bool matches(const Call &expected, const Call &actual) {
    if (expected.object != actual.object || expected.position != actual.position) return false;
    if (expected.args.size() != actual.args.size()) return false;
    for (std::size_t i = 0; i < expected.args.size(); ++i)
        if (!matches(expected.args[i], actual.args[i])) return false;
    return true;
}
inline const char *kind_name(Kind kind) {
    const char *names[] = {"s32", "u32", "u16", "u8", "f32", "f64", "s64", "u64", "ptr", "any"};
    return names[static_cast<int>(kind)];
}
inline std::ostream &operator<<(std::ostream &out, const Call &c) {
    out << c.object << " @" << c.position << "(";
    for (std::size_t i = 0; i < c.args.size(); ++i)
        out << (i ? ", " : "") << kind_name(c.args[i].kind) << ":0x" << std::hex << c.args[i].bits << std::dec;
    return out << ")";
}

using Log = std::vector<Call>;

class Recorder : public ZEB_Object {
public:
    explicit Recorder(Log &calls, zeb_u32 id = 200) : log(&calls) { class_id = id; }

    // What every integer or float result is unless a reply is set: its bits say
    // which position answered, and as s32 it is negative.
    static zeb_u64 default_reply(int position) { return 0xC0DE0000u + static_cast<zeb_u32>(position); }

    Log *log;
    std::map<int, zeb_u64> replies;                        // result bits per position
    mutable std::map<int, std::deque<zeb_u64>> sequences;  // used up, one per call, before `replies`
    std::function<void(int position)> on_call;             // runs as each call is logged

    // Every operation of the table after the destructor, from the contract's list.
#define ZEB_OPERATION(position, qualifier, result, name, takes, passes, answer) \
    result name takes qualifier override { return note<result>(position, args_of passes); }
#include "../contract/operations.inc"

protected:
    template <typename R>
    R note(int position, std::vector<Arg> args) const {
        log->push_back({this, position, std::move(args)});
        if (on_call) on_call(position);
        if constexpr (!std::is_void_v<R>) {
            zeb_u64 bits;
            bool chosen = true;
            auto sequence = sequences.find(position);
            if (sequence != sequences.end() && !sequence->second.empty()) {
                bits = sequence->second.front();
                sequence->second.pop_front();
            } else if (auto reply = replies.find(position); reply != replies.end()) {
                bits = reply->second;
            } else {
                bits = default_reply(position);
                chosen = false;
            }
            if constexpr (std::is_pointer_v<R>) {
                return chosen ? reinterpret_cast<R>(bits) : nullptr;  // unset pointers are null
            } else if constexpr (std::is_same_v<R, zeb_f32>) {
                return std::bit_cast<zeb_f32>(static_cast<zeb_u32>(bits));
            } else if constexpr (std::is_same_v<R, zeb_f64>) {
                return std::bit_cast<zeb_f64>(bits);
            } else {
                return static_cast<R>(bits);
            }
        }
    }
};

// A recorder whose scans of 64-bit numbers write a number, as a boxed number's do.
class Number : public Recorder {
public:
    using Recorder::Recorder;
    zeb_f64 f64 = 2.5;
    zeb_s64 s64 = 0x100000005;
    zeb_s32 zebScanF64(zeb_f64 *out) override {
        *out = f64;
        return Recorder::zebScanF64(out);
    }
    zeb_s32 zebScanI64(zeb_s64 *out) override {
        *out = s64;
        return Recorder::zebScanI64(out);
    }
};

// The table position of a virtual member, read from its member pointer (0 and 1 are
// the destructor's slots, so position p is slot p + 1); -1 for any other member.
template <typename M>
int table_position(M member) {
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    } raw;
    static_assert(sizeof(M) == sizeof raw);
    std::memcpy(&raw, &member, sizeof raw);
    if ((raw.ptr & 1) == 0 || raw.adjust != 0) return -1;  // not a virtual member of the primary table
    return static_cast<int>((raw.ptr - 1) / sizeof(void *)) - 1;
}

// (the list's position, the member's position in the table) for every operation after
// the destructor.
inline std::vector<std::pair<int, int>> recorded_positions() {
    return {
#define ZEB_OPERATION(position, qualifier, result, name, takes, passes, answer) \
    {position, table_position(&ZEB_Object::name)},
#include "../contract/operations.inc"
    };
}

}  // namespace vornix::host::recording

#endif
