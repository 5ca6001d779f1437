// Basic words of the object interface shared by host and plug-in.
#ifndef VORNIX_CONTRACT_TYPES_H
#define VORNIX_CONTRACT_TYPES_H

#include <cstddef>
#include <cstdint>

// Marks a name that the plug-in exports; everything else stays hidden.
#define ZEB_EXPORT __attribute__((visibility("default")))

typedef std::int8_t zeb_s8;
typedef std::uint8_t zeb_u8;
typedef std::int16_t zeb_s16;
typedef std::uint16_t zeb_u16;
typedef std::uint32_t zeb_u32;
typedef std::int32_t zeb_s32;
typedef std::uint64_t zeb_u64;
typedef std::int64_t zeb_s64;
typedef float zeb_f32;
typedef double zeb_f64;

// Untyped pointer to memory the receiver interprets (constant values, argument cells).
typedef void *_zebmemptr;

// Type codes of values and of script function arguments.
enum : zeb_u32 {
    ZEB_TYPE_VOID = 0,
    ZEB_TYPE_INT = 1,
    ZEB_TYPE_FLOAT = 2,
    ZEB_TYPE_OBJECT = 3,
    ZEB_TYPE_STRING = 4,
};

// Validation tags of an object record.
enum : zeb_u32 {
    ZEB_TAG_ALIVE = 0x900DF00Du,
    ZEB_TAG_DESTROYED = 0xD34DBEEFu,
};

// Class identifiers are below this; the host's compatibility map has a row and a
// column for each, and a larger identifier is usable as no class.
constexpr zeb_u32 ZEB_CLASS_LIMIT = 256;

// Host class identifiers used by the plug-in.
enum : zeb_u32 {
    ZEB_CLASS_INTEGER = 4,
    ZEB_CLASS_LONG = 5,
    ZEB_CLASS_FLOAT = 10,
    ZEB_CLASS_DOUBLE = 11,
    ZEB_CLASS_STRING = 12,
    ZEB_CLASS_EVENT = 13,
    ZEB_CLASS_VALUE_OBJECT = 14,
    ZEB_CLASS_LIST_NODE = 15,
    ZEB_CLASS_TREE_NODE = 16,
    ZEB_CLASS_INT_ARRAY = 19,
    ZEB_CLASS_FLOAT_ARRAY = 20,
    ZEB_CLASS_STRING_ARRAY = 21,
    ZEB_CLASS_VALUE_ARRAY = 24,
    ZEB_CLASS_BUFFER = 31,
    ZEB_CLASS_STRING_FROM_INT = 36,
    ZEB_CLASS_STRING_FROM_FLOAT = 37,
};

// Pins a field offset of a shared record. The records have a table pointer, so
// offsetof is "conditionally supported"; g++ and clang answer it exactly.
// clang-format off
#define ZEB_PIN_OFFSET(type, field, offset)                                        \
    _Pragma("GCC diagnostic push")                                                 \
    _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                       \
    static_assert(offsetof(type, field) == (offset), #type "::" #field " offset"); \
    _Pragma("GCC diagnostic pop")
// clang-format on

class ZEB_Object;
class ZEB_String;
class ZEB_Buffer;
class ZEB_Iterator;
class ZEB_Host;
struct ZEB_Value;

#endif
