// Helpers of the plain-function wrappers: the argument tests, the views of argument
// objects' fields, and the steps shared by several rows of wrapper_bodies.inc.
// Internal to the wrappers; nothing here is exported.
#ifndef VORNIX_WRAPPERS_SUPPORT_H
#define VORNIX_WRAPPERS_SUPPORT_H

#include <cstddef>
#include <tuple>
#include <utility>

#include "../contract/boxed.h"
#include "../contract/host_arrays.h"
#include "../contract/value.h"
#include "../contract/zeb_string.h"
#include "../contract/zeb_host.h"

namespace vornix::wrappers {

// ---- Argument tests ----

// The object may be used as class c by the host's compatibility map. The tag is not
// looked at; identifiers of 256 or more are usable as nothing.
inline bool usable(const ZEB_Object *o, zeb_u32 c) {
    return o != nullptr && zeb_host != nullptr && zeb_host->isCompatible(o->class_id, c);
}

// The object is alive (zeb_is_live: the tag is read as bytes, since a destroyed
// record holds no object). The class is not looked at.
inline bool live(const ZEB_Object *o) { return zeb_is_live(o); }

// ---- Views of argument objects, used only after their class test ----

// A string object (class 12) is a ZEB_String record.
inline ZEB_String *as_string(ZEB_Object *o) { return static_cast<ZEB_String *>(o); }
// A buffer (class 31) reaches the operations only through their ZEB_Buffer parameters.
inline ZEB_Buffer *as_buffer(ZEB_Object *o) { return reinterpret_cast<ZEB_Buffer *>(o); }
// The value held by a value object (class 14), passed by address; it stays the object's.
// The object is the host's, of the host's own class with ZEB_ValueObject's layout, so
// the value is reached by its offset, not by a cast to our class.
constexpr std::size_t kHeldValueOffset = 24;
ZEB_PIN_OFFSET(ZEB_ValueObject, value, kHeldValueOffset)
inline ZEB_Value *value_in(ZEB_Object *o) {
    return reinterpret_cast<ZEB_Value *>(reinterpret_cast<unsigned char *>(o) + kHeldValueOffset);
}

// A boxed number: one field right after the object base. The object is the host's
// (of the host's own class), so the field is reached by its address, not by a cast
// to a class of ours.
template <typename T>
T &boxed(ZEB_Object *o) {
    return *reinterpret_cast<T *>(reinterpret_cast<unsigned char *>(o) + ZEB_BOXED_VALUE_OFFSET);
}

// ---- Results ----

// A new object, owned by the result when there is one; the old content is not released.
inline void hand_back(ZEB_Value *result, ZEB_Object *o) { result->initObject(o, o != nullptr ? 1 : 0); }

// The scan-out wrappers: the scanned number goes to the target's value-of operation
// when the scan succeeded; the wrapper gives 0 either way.
template <typename T>
zeb_s32 hand_on(zeb_s32 scanned, ZEB_Object *target, void (ZEB_Object::*value_of)(T), const T &number) {
    if (scanned != 0) (target->*value_of)(number);
    return 0;
}

// A 64-bit number read from the stream into a new boxed number. The box is made
// before the stream is read. When the host makes none the stream is still read and
// the result holds no object (nothing is written into a missing box).
template <typename Stored, typename Read>
void read_boxed(ZEB_Value *result, zeb_u32 class_id, Read read) {
    ZEB_Object *box = zeb_host->zebNewObjectByID(class_id);
    const Stored number = static_cast<Stored>(read());  // an unsigned read keeps its bits
    if (box != nullptr) boxed<Stored>(box) = number;
    hand_back(result, box);
}

// ---- Byte transfers, three operation calls per byte ----
zeb_s32 read_into(ZEB_Object *stream, ZEB_Object *buffer, zeb_s32 count);
zeb_s32 write_from(ZEB_Object *stream, ZEB_Object *buffer, zeb_s32 count);

// ---- Reflection: host strings and arrays describing the object's class ----

// A new host string borrowing the object's text. The text is asked for only when
// the host made the string.
template <typename Text>
void single_string(ZEB_Value *result, Text text) {
    ZEB_String *string = static_cast<ZEB_String *>(zeb_host->zebNewObjectByID(ZEB_CLASS_STRING));
    if (string != nullptr) string->visit(text());
    result->initString(string, string != nullptr ? 1 : 0);
}

// Element rules: element i of an array from entry i.
inline void word(zeb_u32 &e, zeb_s32 i, const zeb_u32 *entries) { e = entries[i]; }
inline void low_28_bits(zeb_u32 &e, zeb_s32 i, zeb_u8 *const *entries) {
    e = static_cast<zeb_u32>(reinterpret_cast<std::uintptr_t>(entries[i]) & 0x0FFFFFFFu);
}
inline void low_32_bits(zeb_u32 &e, zeb_s32 i, const void *const *entries) {
    e = static_cast<zeb_u32>(reinterpret_cast<std::uintptr_t>(entries[i]));
}
// The string lets go of characters of its own and visits the name; nothing is copied.
inline void borrow_name(ZEB_String &e, zeb_s32 i, const char *const *entries) { e.visit(entries[i]); }
// Constant i from its type code and its 32-bit item; objects cannot be constants.
void constant_value(ZEB_Value &e, zeb_s32 i, const zeb_u32 *types, _zebmemptr items);

// Makes the array the host's storage of n elements, in use; false when there are none.
template <typename Array>
bool allocate(Array *array, zeb_s32 n) {
    if (n == 0 || array->zebArrayAlloc(static_cast<zeb_u32>(n), 0, 0, 0) == 0) return false;
    array->used = array->allocated;
    return true;
}

// A host array of the row's class with one element per entry. The count is asked for
// once the array exists, the entries once it is allocated; an array that stays empty
// (count 0, allocation refused) is still handed back owned.
template <typename Array, typename Element, typename Entries>
void flat_array(ZEB_Object *self, ZEB_Value *result, zeb_u32 (ZEB_Object::*count)(), Element element, Entries entries) {
    Array *array = static_cast<Array *>(zeb_host->zebNewObjectByID(Array::kClassId));
    if (array != nullptr) {
        const zeb_s32 n = static_cast<zeb_s32>((self->*count)());
        if (allocate(array, n)) {
            const auto lists = entries();
            for (zeb_s32 i = 0; i < n; ++i)
                std::apply([&](const auto &...list) { element(array->elements[i], i, list...); }, lists);
        }
    }
    hand_back(result, array);
}

// A value array with one owned inner array per method, each holding that method's
// parameter list. When the host makes no inner array, the value array goes back to
// the host with the inner arrays that its elements own, and the result holds none.
template <typename Inner, typename Element, typename Lists>
void nested_array(ZEB_Object *self, ZEB_Value *result, Element element, Lists lists_of, const char *message) {
    auto *outer = static_cast<ZEB_HostValueArray *>(zeb_host->zebNewObjectByID(ZEB_CLASS_VALUE_ARRAY));
    if (outer != nullptr) {
        const zeb_s32 n = static_cast<zeb_s32>(self->zebMethodGetNum());
        if (allocate(outer, n)) {
            const zeb_u32 *counts = self->zebMethodGetNumParameters();
            const auto lists = lists_of();
            for (zeb_s32 i = 0; i < n; ++i) {
                Inner *inner = static_cast<Inner *>(zeb_host->zebNewObjectByID(Inner::kClassId));
                if (inner == nullptr) {
                    zeb_host->printf(message, i, n);
                    zeb_host->zebDeleteObject(outer);
                    result->initObject(nullptr, 0);
                    return;
                }
                outer->elements[i].initObject(inner, 1);  // owned before it is filled
                const zeb_s32 m = static_cast<zeb_s32>(counts[i]);
                if (allocate(inner, m))
                    for (zeb_s32 j = 0; j < m; ++j) element(inner->elements[j], j, lists[i]);
            }
        }
    }
    hand_back(result, outer);
}

}  // namespace vornix::wrappers

#endif
