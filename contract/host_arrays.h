// The fields of the host's integer, string and value arrays that the plug-in writes
// directly. The host defines these classes; only these fields are shared, and the
// host's own classes derive from these records (the kit's host does) or lay their
// fields out the same way.
//
// After a non-zero zebArrayAlloc(n, 0, 0, 0) the host has made n elements exist
// behind `elements` and set `allocated`; the plug-in sets `used` and writes the
// elements in place. String elements are complete ZEB_String records, value elements
// ZEB_Value records that may be overwritten without release; deleting a value array
// releases what its elements own.
#ifndef VORNIX_CONTRACT_HOST_ARRAYS_H
#define VORNIX_CONTRACT_HOST_ARRAYS_H

#include "value.h"
#include "zeb_string.h"

// Class 19: 32-bit words.
class ZEB_HostIntArray : public ZEB_Object {
public:
    static constexpr zeb_u32 kClassId = ZEB_CLASS_INT_ARRAY;
    using Element = zeb_u32;

    zeb_u32 host_word;  // the host's own; the plug-in neither reads nor writes it
    zeb_u32 allocated;  // elements that exist, set by zebArrayAlloc
    zeb_u32 used;       // elements in use
    zeb_u32 alignment;  // keeps `elements` on 8 bytes
    zeb_u32 *elements;  // `allocated` words, the host's storage
};
static_assert(sizeof(ZEB_HostIntArray) == 48);
ZEB_PIN_OFFSET(ZEB_HostIntArray, host_word, 24)
ZEB_PIN_OFFSET(ZEB_HostIntArray, allocated, 28)
ZEB_PIN_OFFSET(ZEB_HostIntArray, used, 32)
ZEB_PIN_OFFSET(ZEB_HostIntArray, elements, 40)

// Class 21 (56-byte ZEB_String elements) and class 24 (24-byte ZEB_Value elements).
template <typename E, zeb_u32 ClassId>
class ZEB_HostRecordArray : public ZEB_Object {
public:
    static constexpr zeb_u32 kClassId = ClassId;
    using Element = E;

    zeb_u32 allocated;  // elements that exist, set by zebArrayAlloc
    zeb_u32 used;       // elements in use
    E *elements;        // `allocated` records back to back, the host's storage
};
using ZEB_HostStringArray = ZEB_HostRecordArray<ZEB_String, ZEB_CLASS_STRING_ARRAY>;
using ZEB_HostValueArray = ZEB_HostRecordArray<ZEB_Value, ZEB_CLASS_VALUE_ARRAY>;

static_assert(sizeof(ZEB_HostStringArray) == 40);
ZEB_PIN_OFFSET(ZEB_HostStringArray, allocated, 24)
ZEB_PIN_OFFSET(ZEB_HostStringArray, used, 28)
ZEB_PIN_OFFSET(ZEB_HostStringArray, elements, 32)
static_assert(sizeof(ZEB_HostValueArray) == 40);
ZEB_PIN_OFFSET(ZEB_HostValueArray, allocated, 24)
ZEB_PIN_OFFSET(ZEB_HostValueArray, used, 28)
ZEB_PIN_OFFSET(ZEB_HostValueArray, elements, 32)
static_assert(sizeof(ZEB_String) == 56 && sizeof(ZEB_Value) == 24, "element strides");

#endif
