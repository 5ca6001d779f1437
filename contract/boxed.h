// The boxed numbers: one number right after the 24-byte object base. The host's
// boxed classes have this layout, and the library writes the value of objects
// of classes 4 (s32), 5 (s64), 10 (f32) and 11 (f64) directly.
//
// Every operation is the object default and destruction is the base's alone.
// value stays unset by construction; copies (and moves, which copy) carry it.
#ifndef VORNIX_CONTRACT_BOXED_H
#define VORNIX_CONTRACT_BOXED_H

#include "object.h"

// Where the value of every boxed number lies: right after the object base. Host
// boxes are of the host's own classes, so the library reaches their value here.
inline constexpr std::size_t ZEB_BOXED_VALUE_OFFSET = 24;
static_assert(sizeof(ZEB_Object) == ZEB_BOXED_VALUE_OFFSET, "a boxed number's value follows the object base");

// (class, type of its value)
#define ZEB_BOXED_NUMBERS(X)            \
    X(ZEB_Boolean, zeb_s32) /* truth */ \
    X(ZEB_Byte, zeb_s8)                 \
    X(ZEB_Short, zeb_s16)               \
    X(ZEB_Integer, zeb_s32)             \
    X(ZEB_Long, zeb_s64)                \
    X(ZEB_UnsignedByte, zeb_u8)         \
    X(ZEB_UnsignedShort, zeb_u16)       \
    X(ZEB_UnsignedInteger, zeb_u32)     \
    X(ZEB_UnsignedLong, zeb_u64)        \
    X(ZEB_Float, zeb_f32)               \
    X(ZEB_Double, zeb_f64)

#define ZEB_DECLARE_BOXED(Name, Type)           \
    class ZEB_EXPORT Name : public ZEB_Object { \
    public:                                     \
        Type value; /* the boxed number */      \
        Name();                                 \
        Name(const Name &other);                \
        Name(Name &&other);                     \
        Name &operator=(const Name &other);     \
        Name &operator=(Name &&other);          \
        ~Name() override;                       \
    };                                          \
    static_assert(sizeof(Name) == 32, #Name);   \
    ZEB_PIN_OFFSET(Name, value, ZEB_BOXED_VALUE_OFFSET)

ZEB_BOXED_NUMBERS(ZEB_DECLARE_BOXED)
#undef ZEB_DECLARE_BOXED

#endif
