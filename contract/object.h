// The object record shared by host and plug-in, and its table of virtual operations.
//
// The table's virtual members are declared from the rows of operations.inc, whose
// order IS the binary table that host and plug-in share. Position 0 is the destructor
// (two slots in this ABI: complete and deleting), so position p >= 1 is slot p + 1.
#ifndef VORNIX_CONTRACT_OBJECT_H
#define VORNIX_CONTRACT_OBJECT_H

#include "types.h"

class ZEB_EXPORT ZEB_Object {
public:
    // ---- Record ----
    // (table pointer)            installed by the constructors
    zeb_u32 class_id;        // host class identifier; below 256 to be usable as any class
    zeb_u32 validation_tag;  // ZEB_TAG_ALIVE while alive, ZEB_TAG_DESTROYED afterwards
    zeb_u32 pool_handle[2];  // [0] non-zero: served from a host pool; [1] the host's own word

    // Live objects constructed minus destroyed, modulo 2^32 (updated atomically).
    static zeb_u32 object_counter;

    ZEB_Object();
    ZEB_Object(const ZEB_Object &other);
    ZEB_Object &operator=(const ZEB_Object &other);

    // Object memory comes from the process heap; new yields null instead of throwing.
    static void *operator new(std::size_t size) noexcept;
    static void *operator new(std::size_t size, void *place) noexcept;
    // Keeps (and reports) a block whose first pool handle half is still set.
    static void operator delete(void *block);

    // A new object of this object's class, initialised from this one; null if none.
    ZEB_Object *zebNew(void *context);
    ZEB_Object *zebNewPooled(void *context, zeb_u32 pool_priority);
    // 1 when the stream holds this object's class (or meta class) name.
    zeb_s32 zebCanDeserializeClass(ZEB_Object *stream);

    // ---- The table, positions 0 to 200, in the order of contract/operations.inc ----
#define ZEB_OPERATION_DESTRUCTOR(position) virtual ~ZEB_Object();
#define ZEB_OPERATION(position, qualifier, result, name, takes, passes, answer) virtual result name takes qualifier;
#include "operations.inc"

    // ---- Member forms of the plain-function wrappers, one per row of contract/wrapper_list.inc ----
#include "wrapper_members.inc"
};

// Every operation's position in the table by its name, from the rows of operations.inc:
// ZEB_POSITION_zebArrayGetWidth is 152. The destructor, position 0, has none.
#define ZEB_OPERATION(position, qualifier, result, name, takes, passes, answer) \
    constexpr zeb_s32 ZEB_POSITION_##name = position;
#include "operations.inc"

static_assert(sizeof(ZEB_Object) == 24, "object record is 24 bytes");
ZEB_PIN_OFFSET(ZEB_Object, class_id, 8)
constexpr std::size_t ZEB_OBJECT_TAG_OFFSET = 12;  // validation_tag, read from the bytes of destroyed records
ZEB_PIN_OFFSET(ZEB_Object, validation_tag, ZEB_OBJECT_TAG_OFFSET)
ZEB_PIN_OFFSET(ZEB_Object, pool_handle, 16)

// The validation tag of a non-null record. A destroyed record holds no object any more,
// so the tag is read from the record's bytes, not through the class.
inline zeb_u32 zeb_validation_tag(const ZEB_Object *object) {
    zeb_u32 tag;
    __builtin_memcpy(&tag, reinterpret_cast<const unsigned char *>(object) + ZEB_OBJECT_TAG_OFFSET, sizeof tag);
    return tag;
}

// The live test: non-null and the tag says alive.
inline bool zeb_is_live(const ZEB_Object *object) {
    return object != nullptr && zeb_validation_tag(object) == ZEB_TAG_ALIVE;
}

// A script's operator call on an object: the low half of the first of two argument
// cells is the operator code, the second cell the operand; calls zebOperator.
extern "C" ZEB_EXPORT void Object__operator(void *object, _zebmemptr arguments, ZEB_Value *result);

#endif
