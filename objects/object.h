// The object record shared by host and plug-in, and its table of virtual operations.
//
// The order of the virtual members below IS the binary table that host and plug-in
// share: never insert, remove or reorder an entry. Position 0 is the destructor
// (two slots in this ABI: complete and deleting), so position p >= 1 is slot p + 1.
#ifndef VORNIX_OBJECTS_OBJECT_H
#define VORNIX_OBJECTS_OBJECT_H

#include "types.h"

// Binds host and plug-in to one record layout and one virtual table, so either side can call
// objects the other side made. An object starts in raw heap memory, gets its tag and handle from
// the constructor, and keeps that tag readable after the destructor has run. New objects are made
// from an existing one: zebNew asks the table for an empty object, then hands itself to
// zebOperatorInit as the template. Many defaults only forward to another table entry, such as the
// assign and arithmetic operators to zebOperator, so replacing one entry in a class changes the
// defaults built on it. object_counter is the one piece of state that all objects share.
class ZEB_EXPORT ZEB_Object {
public:
    // ---- Record ----
    // (table pointer)            installed by the constructors
    zeb_u32 class_id;        // host class identifier; below 256 to be usable as any class
    // Written by the default constructor and the destructor, and otherwise taken over from the
    // source by copying and assignment. The destructor's store is the last news of the object and
    // is read after its lifetime has ended, which is why the object sources need
    // -fno-lifetime-dse: without it the compiler may drop the store as dead, and a destroyed
    // record would still look alive.
    zeb_u32 validation_tag;  // ZEB_TAG_ALIVE while alive, ZEB_TAG_DESTROYED afterwards
    // Half [0] alone decides what operator delete does: {0, 7} goes back to the heap, while {5, 7}
    // is kept and reported as 00000005:00000007. The destructor zeroes [0] before a delete
    // expression reaches operator delete, so the block is kept only when it is released without
    // destruction. Half [1] takes no part in the decision, and the default constructor leaves it
    // unset.
    zeb_u32 pool_handle[2];  // [0] non-zero: served from a host pool; [1] the host's own word

    // Live objects constructed minus destroyed, modulo 2^32 (updated atomically).
    static zeb_u32 object_counter;

    // Adds one to object_counter, sets the alive tag and clears pool_handle[0]. It does not set
    // class_id, and operator new asks for memory that is not zeroed, so the field holds leftover
    // bytes until somebody fills it in. A derived class does that in its own constructor body,
    // which runs after this one, as the list and tree nodes do. It must happen before anything
    // reads the identifier, such as the equality codes of zebOperator or the pool request in
    // zebNewPooled.
    ZEB_Object();
    // Takes class_id, the tag and both handle halves from the source as they are, where the
    // default constructor would set the alive tag and clear the first half. The table pointer is
    // not copied: the constructors install the one for the class being built, so a base copy of a
    // derived object has the base table but the derived class_id.
    ZEB_Object(const ZEB_Object &other);
    // Overwrites the same four words that the copy constructor takes over. The target keeps its
    // own table pointer, so its virtual calls still reach its own class even when class_id now
    // names another. The counter stays as it is, because no object begins or ends here.
    // Self-assignment needs no test, since each word is simply stored over itself.
    ZEB_Object &operator=(const ZEB_Object &other);

    // Object memory comes from the process heap; new yields null instead of throwing.
    static void *operator new(std::size_t size) noexcept;
    // Builds an object in storage the caller supplies and ignores the size, so the caller must
    // provide enough aligned room: 24 bytes for a bare record, more for a derived class. It has to
    // be declared here because the class's other operator new hides the global placement form.
    // Being noexcept, it lets a null place yield a null pointer with no constructor run. End such
    // an object by calling its destructor, since operator delete would hand the storage to the
    // process heap.
    static void *operator new(std::size_t size, void *place) noexcept;
    // Keeps (and reports) a block whose first pool handle half is still set.
    static void operator delete(void *block);

    // A new object of this object's class, initialised from this one; null if none.
    ZEB_Object *zebNew(void *context);
    // Asks the host first, by this object's class_id, so that identifier must already be set. With
    // no host, or when the host returns null, it falls back to zebNewObject and clears
    // pool_handle[0], which marks the block as one that operator delete may free; pool_priority
    // then has no effect. An object from the host keeps the handle it came with. Both paths end in
    // zebOperatorInit with this object as the template, and null comes back only when both sources
    // fail.
    ZEB_Object *zebNewPooled(void *context, zeb_u32 pool_priority);
    // 1 when the stream holds this object's class (or meta class) name.
    zeb_s32 zebCanDeserializeClass(ZEB_Object *stream);

    // ---- Position 0 ----
    /*   0 */ virtual ~ZEB_Object();

    // ---- Group 0, positions 1 to 33: identity and reflection ----
    /*   1 */ virtual zeb_u32 zebQueryInterfaces();
    /*   2 */ virtual const char *zebClassName();
    /*   3 */ virtual ZEB_Object *zebNewObject();
    /*   4 */ virtual zeb_u32 zebMemberGetNum();
    /*   5 */ virtual const char **zebMemberGetNames();
    /*   6 */ virtual zeb_u32 *zebMemberGetTypes();
    /*   7 */ virtual const char **zebMemberGetObjectTypes();
    /*   8 */ virtual zeb_u8 **zebMemberGetOffsets();
    /*   9 */ virtual zeb_u32 zebMethodGetNum();
    /*  10 */ virtual const char **zebMethodGetNames();
    /*  11 */ virtual zeb_u32 *zebMethodGetNumParameters();
    /*  12 */ virtual zeb_u32 **zebMethodGetParameterTypes();
    /*  13 */ virtual const char ***zebMethodGetParameterObjectTypes();
    /*  14 */ virtual zeb_u32 *zebMethodGetReturnTypes();
    /*  15 */ virtual const char **zebMethodGetReturnObjectTypes();
    /*  16 */ virtual const void **zebMethodGetAdr();
    /*  17 */ virtual zeb_u32 zebConstantGetNum();
    /*  18 */ virtual const char **zebConstantGetNames();
    /*  19 */ virtual zeb_u32 *zebConstantGetTypes();
    /*  20 */ virtual _zebmemptr zebConstantGetValues();
    /*  21 */ virtual void zebGetConstantStringList(ZEB_String *list);
    /*  22 */ virtual void zebFinalizeObject(void *context);
    /*  23 */ virtual zeb_s32 zebIsComposite();
    /*  24 */ virtual zeb_u32 zebPoolGetSize();
    /*  25 */ virtual void zebPoolInit(ZEB_Object *tmpl);
    /*  26 */ virtual zeb_u32 zebPoolGetPriority();
    /*  27 */ virtual void vtable_entry_0_25_reserved();
    /*  28 */ virtual void vtable_entry_0_26_reserved();
    /*  29 */ virtual void vtable_entry_0_27_reserved();
    /*  30 */ virtual void vtable_entry_0_28_reserved();
    /*  31 */ virtual void vtable_entry_0_29_reserved();
    /*  32 */ virtual void vtable_entry_0_30_reserved();
    /*  33 */ virtual void vtable_entry_0_31_reserved();

    // ---- Group 1, positions 34 to 64: copying, comparison, operators, scanning, value conversion ----
    /*  34 */ virtual zeb_s32 zebCopy(ZEB_Object *source);
    /*  35 */ virtual zeb_s32 zebEquals(ZEB_Object *other);
    /*  36 */ virtual void zebOperator(zeb_s32 op, ZEB_Object *operand, ZEB_Value *result);
    /*  37 */ virtual void zebOperatorInit(void *context, ZEB_Object *tmpl);
    /*  38 */ virtual void zebOperatorAssign(ZEB_Object *operand);
    /*  39 */ virtual void zebOperatorAdd(ZEB_Object *operand);
    /*  40 */ virtual void zebOperatorSub(ZEB_Object *operand);
    /*  41 */ virtual void zebOperatorMul(ZEB_Object *operand);
    /*  42 */ virtual void zebOperatorDiv(ZEB_Object *operand);
    /*  43 */ virtual void zebOperatorClamp(ZEB_Object *low, ZEB_Object *high);
    /*  44 */ virtual void zebOperatorWrap(ZEB_Object *low, ZEB_Object *high);
    /*  45 */ virtual zeb_s32 zebScanI(zeb_s32 *out);
    /*  46 */ virtual zeb_s32 zebScanF32(zeb_f32 *out);
    /*  47 */ virtual zeb_s32 zebScanF64(zeb_f64 *out);
    /*  48 */ virtual zeb_s32 zebToString(ZEB_String *out) const;
    /*  49 */ virtual zeb_s32 zebScanI64(zeb_s64 *out);
    /*  50 */ virtual void zebOperatorI(zeb_s32 op, zeb_s32 operand, ZEB_Value *result);
    /*  51 */ virtual void zebOperatorF32(zeb_s32 op, zeb_f32 operand, ZEB_Value *result);
    /*  52 */ virtual void zebOperatorF64(zeb_s32 op, zeb_f64 operand, ZEB_Value *result);
    /*  53 */ virtual void zebValueOfI(zeb_s32 v);
    /*  54 */ virtual void zebValueOfF32(zeb_f32 v);
    /*  55 */ virtual void zebValueOfF64(zeb_f64 v);
    /*  56 */ virtual zeb_u32 zebOperatorPriority();
    /*  57 */ virtual void zebValueOfI64(zeb_s64 v);
    /*  58 */ virtual zeb_s32 zebTensorRank();
    /*  59 */ virtual zeb_s32 zebToParsableString(ZEB_String *out) const;
    /*  60 */ virtual void zebOperatorI64(zeb_s32 op, zeb_s64 operand, ZEB_Value *result);
    /*  61 */ virtual void vtable_entry_1_28_reserved();
    /*  62 */ virtual void vtable_entry_1_29_reserved();
    /*  63 */ virtual void vtable_entry_1_30_reserved();
    /*  64 */ virtual void vtable_entry_1_31_reserved();

    // ---- Group 2, positions 65 to 111: streams ----
    /*  65 */ virtual zeb_s32 zebIsStream();
    /*  66 */ virtual void zebStreamClose();
    /*  67 */ virtual zeb_s32 zebStreamOpenLocal(char *name, zeb_s32 mode);
    /*  68 */ virtual zeb_s32 zebStreamOpenLogic(char *name);
    /*  69 */ virtual zeb_u32 zebStreamGetByteOrder();
    /*  70 */ virtual void zebStreamSetByteOrder(zeb_u32 order);
    /*  71 */ virtual zeb_s32 zebStreamEOF();
    /*  72 */ virtual void zebStreamSeek(zeb_s32 offset, zeb_u32 mode);
    /*  73 */ virtual zeb_u32 zebStreamGetOffset();
    /*  74 */ virtual void zebStreamSetOffset(zeb_u32 offset);
    /*  75 */ virtual zeb_u32 zebStreamGetSize();
    /*  76 */ virtual zeb_s32 zebStreamRead(zeb_u8 *bytes, zeb_u32 count);
    /*  77 */ virtual zeb_u8 zebStreamReadI8();
    /*  78 */ virtual zeb_u16 zebStreamReadI16();
    /*  79 */ virtual zeb_u32 zebStreamReadI32();
    /*  80 */ virtual zeb_f32 zebStreamReadF32();
    /*  81 */ virtual void zebStreamReadObject(ZEB_Object *target);
    /*  82 */ virtual zeb_s32 zebStreamReadString(ZEB_String *target, zeb_u32 limit);
    /*  83 */ virtual zeb_s32 zebStreamReadBuffer(ZEB_Buffer *buffer, zeb_u32 a, zeb_u32 b, zeb_s32 c);
    /*  84 */ virtual zeb_s32 zebStreamReadLine(ZEB_String *target, zeb_u32 limit);
    /*  85 */ virtual zeb_s32 zebStreamWrite(zeb_u8 *bytes, zeb_u32 count);
    /*  86 */ virtual void zebStreamWriteI8(zeb_u8 v);
    /*  87 */ virtual void zebStreamWriteI16(zeb_u16 v);
    /*  88 */ virtual void zebStreamWriteI32(zeb_s32 v);
    /*  89 */ virtual void zebStreamWriteF32(zeb_f32 v);
    /*  90 */ virtual void zebStreamWriteObject(ZEB_Object *source);
    /*  91 */ virtual zeb_s32 zebStreamWriteString(ZEB_String *source, zeb_u32 a, zeb_u32 b);
    /*  92 */ virtual zeb_s32 zebStreamWriteBuffer(ZEB_Buffer *buffer, zeb_u32 a, zeb_u32 b);
    /*  93 */ virtual zeb_s32 zebStreamGetErrorCode();
    /*  94 */ virtual void zebStreamGetErrorStringByCode(zeb_s32 code, ZEB_Value *result);
    /*  95 */ virtual zeb_f64 zebStreamReadF64();
    /*  96 */ virtual void zebStreamWriteF64(zeb_f64 v);
    /*  97 */ virtual zeb_u64 zebStreamReadI64();
    /*  98 */ virtual void zebStreamWriteI64(zeb_s64 v);
    /*  99 */ virtual void vtable_entry_2_35_reserved();
    /* 100 */ virtual void vtable_entry_2_36_reserved();
    /* 101 */ virtual void vtable_entry_2_37_reserved();
    /* 102 */ virtual void vtable_entry_2_38_reserved();
    /* 103 */ virtual void vtable_entry_2_39_reserved();
    /* 104 */ virtual void vtable_entry_2_40_reserved();
    /* 105 */ virtual void vtable_entry_2_41_reserved();
    /* 106 */ virtual void vtable_entry_2_42_reserved();
    /* 107 */ virtual void vtable_entry_2_43_reserved();
    /* 108 */ virtual void vtable_entry_2_44_reserved();
    /* 109 */ virtual void vtable_entry_2_45_reserved();
    /* 110 */ virtual void vtable_entry_2_46_reserved();
    /* 111 */ virtual void vtable_entry_2_47_reserved();

    // ---- Group 3, positions 112 to 127: serialisation ----
    /* 112 */ virtual void zebSerializeClassName(ZEB_Object *stream);
    /* 113 */ virtual void zebSerialize(ZEB_Object *stream, zeb_u32 flags);
    /* 114 */ virtual zeb_u32 zebDeserialize(ZEB_Object *stream, zeb_u32 flags);
    /* 115 */ virtual void vtable_entry_3_3_reserved();
    /* 116 */ virtual void vtable_entry_3_4_reserved();
    /* 117 */ virtual void vtable_entry_3_5_reserved();
    /* 118 */ virtual void vtable_entry_3_6_reserved();
    /* 119 */ virtual void vtable_entry_3_7_reserved();
    /* 120 */ virtual void vtable_entry_3_8_reserved();
    /* 121 */ virtual void vtable_entry_3_9_reserved();
    /* 122 */ virtual void vtable_entry_3_10_reserved();
    /* 123 */ virtual void vtable_entry_3_11_reserved();
    /* 124 */ virtual void vtable_entry_3_12_reserved();
    /* 125 */ virtual void vtable_entry_3_13_reserved();
    /* 126 */ virtual void vtable_entry_3_14_reserved();
    /* 127 */ virtual void vtable_entry_3_15_reserved();

    // ---- Group 4, positions 128 to 143: iteration ----
    /* 128 */ virtual zeb_s32 zebIteratorInit(ZEB_Iterator *it) const;
    /* 129 */ virtual void vtable_entry_4_1_reserved();
    /* 130 */ virtual void vtable_entry_4_2_reserved();
    /* 131 */ virtual void vtable_entry_4_3_reserved();
    /* 132 */ virtual void vtable_entry_4_4_reserved();
    /* 133 */ virtual void vtable_entry_4_5_reserved();
    /* 134 */ virtual void vtable_entry_4_6_reserved();
    /* 135 */ virtual void vtable_entry_4_7_reserved();
    /* 136 */ virtual void vtable_entry_4_8_reserved();
    /* 137 */ virtual void vtable_entry_4_9_reserved();
    /* 138 */ virtual void vtable_entry_4_10_reserved();
    /* 139 */ virtual void vtable_entry_4_11_reserved();
    /* 140 */ virtual void vtable_entry_4_12_reserved();
    /* 141 */ virtual void vtable_entry_4_13_reserved();
    /* 142 */ virtual void vtable_entry_4_14_reserved();
    /* 143 */ virtual void vtable_entry_4_15_reserved();

    // ---- Group 5, positions 144 to 183: arrays, then keyed access between the two reserved runs ----
    /* 144 */ virtual ZEB_Object *zebArrayNew();
    /* 145 */ virtual zeb_s32 zebArrayAlloc(zeb_u32 count, zeb_u32 a, zeb_u32 b, zeb_u32 c);
    /* 146 */ virtual zeb_s32 zebArrayRealloc(zeb_u32 count, zeb_u32 a, zeb_u32 b, zeb_u32 c);
    /* 147 */ virtual zeb_u32 zebArrayGetNumElements();
    /* 148 */ virtual zeb_u32 zebArrayGetMaxElements();
    /* 149 */ virtual void zebArrayCopySize(ZEB_Object *other);
    /* 150 */ virtual void zebArraySet(void *context, zeb_u32 index, ZEB_Value *value);
    /* 151 */ virtual void zebArrayGet(void *context, zeb_u32 index, ZEB_Value *result);
    /* 152 */ virtual zeb_u32 zebArrayGetWidth();
    /* 153 */ virtual zeb_u32 zebArrayGetHeight();
    /* 154 */ virtual zeb_u32 zebArrayGetElementType();
    /* 155 */ virtual zeb_u32 zebArrayGetElementByteSize();
    /* 156 */ virtual zeb_u32 zebArrayGetStride();
    /* 157 */ virtual void *zebArrayGetPointer();
    /* 158 */ virtual void zebArraySetWidth(zeb_u32 width);
    /* 159 */ virtual void zebArraySetTemplate(ZEB_Object *tmpl);
    /* 160 */ virtual void zebArrayGetDeref(void *context, zeb_u32 index, ZEB_Value *result);
    /* 161 */ virtual zeb_f32 zebEnvGetValue();
    /* 162 */ virtual void zebEnvSetTime(zeb_f32 t);
    /* 163 */ virtual void zebEnvTickPrecise(zeb_f32 t);
    /* 164 */ virtual void vtable_entry_5_20_reserved();
    /* 165 */ virtual void vtable_entry_5_21_reserved();
    /* 166 */ virtual void vtable_entry_5_22_reserved();
    /* 167 */ virtual void vtable_entry_5_23_reserved();
    /* 168 */ virtual void vtable_entry_5_24_reserved();
    /* 169 */ virtual void vtable_entry_5_25_reserved();
    /* 170 */ virtual void vtable_entry_5_26_reserved();
    /* 171 */ virtual void vtable_entry_5_27_reserved();
    /* 172 */ virtual void vtable_entry_5_28_reserved();
    /* 173 */ virtual void vtable_entry_5_29_reserved();
    /* 174 */ virtual void vtable_entry_5_30_reserved();
    /* 175 */ virtual void vtable_entry_5_31_reserved();
    /* 176 */ virtual void zebHashSet(void *context, ZEB_String *key, ZEB_Value *value);
    /* 177 */ virtual void zebHashGet(void *context, ZEB_String *key, ZEB_Value *result);
    /* 178 */ virtual void zebHashGetDeref(void *context, ZEB_String *key, ZEB_Value *result);
    /* 179 */ virtual void vtable_entry_5_35_reserved();
    /* 180 */ virtual void vtable_entry_5_36_reserved();
    /* 181 */ virtual void vtable_entry_5_37_reserved();
    /* 182 */ virtual void vtable_entry_5_38_reserved();
    /* 183 */ virtual void vtable_entry_5_39_reserved();

    // ---- Group 6, positions 184 to 199: meta class ----
    /* 184 */ virtual char *zebMetaClassName();
    /* 185 */ virtual zeb_u32 zebMetaClassMemberGetNum();
    /* 186 */ virtual zeb_u32 zebMetaClassMemberGetAccessKeyByIndex(zeb_u32 index);
    /* 187 */ virtual zeb_u32 zebMetaClassMemberGetAccessKeyByName(const char *name);
    /* 188 */ virtual zeb_u32 zebMetaClassMemberGetType(zeb_u32 key);
    /* 189 */ virtual char *zebMetaClassMemberGetName(zeb_u32 key);
    /* 190 */ virtual void zebMetaClassMemberSet(zeb_u32 key, ZEB_Value *value);
    /* 191 */ virtual void zebMetaClassMemberGet(zeb_u32 key, ZEB_Value *result);
    /* 192 */ virtual zeb_s32 zebMetaClassInstanceOf(ZEB_Object *other);
    /* 193 */ virtual void zebRegisterSignal(zeb_u32 signal, void *handler);
    /* 194 */ virtual void vtable_entry_6_10_reserved();
    /* 195 */ virtual void vtable_entry_6_11_reserved();
    /* 196 */ virtual void vtable_entry_6_12_reserved();
    /* 197 */ virtual void vtable_entry_6_13_reserved();
    /* 198 */ virtual void vtable_entry_6_14_reserved();
    /* 199 */ virtual void vtable_entry_6_15_reserved();

    // ---- Position 200, after group 6 ----
    /* 200 */ virtual void zebGetSignalStringList(ZEB_String *list);

    // ---- Member forms of the plain-function wrappers, one per row of wrappers/wrapper_list.inc ----
#include "../wrappers/wrapper_members.inc"
};

// The sum is 8 for the table pointer, 4 for class_id, 4 for validation_tag and 8 for the two
// handle halves, with no padding. Another data member here would shift the fields of every derived
// class and break binaries built against the old layout. Static members and virtual functions do
// not change the size, so a reordered table passes this check.
static_assert(sizeof(ZEB_Object) == 24, "object record is 24 bytes");
// The size alone would not notice two fields trading places: with class_id and validation_tag
// swapped the record is still 24 bytes. The 8 is the width of the table pointer in front, so
// class_id has to stay the first data member.
ZEB_PIN_OFFSET(ZEB_Object, class_id, 8)
constexpr std::size_t ZEB_OBJECT_TAG_OFFSET = 12;  // validation_tag, read from the bytes of destroyed records
// Ties the field to the constant that zeb_validation_tag reads with, 8 + 4 = 12. If the two
// drifted apart, that function would take its four bytes from a neighbouring field and the live
// test would compare the wrong word. The handle at 16 is pinned for the same reason, because
// operator delete reads it at a literal 16.
ZEB_PIN_OFFSET(ZEB_Object, validation_tag, ZEB_OBJECT_TAG_OFFSET)
ZEB_PIN_OFFSET(ZEB_Object, pool_handle, 16)

// The validation tag of a non-null record. A destroyed record holds no object any more,
// so the tag is read from the record's bytes, not through the class.
inline zeb_u32 zeb_validation_tag(const ZEB_Object *object) {
    // Left unset because the copy below fills all four bytes. It has the field's own type, so
    // sizeof tag is also the width of the field.
    zeb_u32 tag;
    // The cast makes the offset count bytes; added to the object pointer itself, 12 would step
    // over twelve records, or 288 bytes. Copying bytes also avoids naming a member of an object
    // whose lifetime is over, which the language leaves undefined. There is no null test here, so
    // the caller must make one.
    __builtin_memcpy(&tag, reinterpret_cast<const unsigned char *>(object) + ZEB_OBJECT_TAG_OFFSET, sizeof tag);
    // The raw word is returned without judgement, and storage that was reused may hold neither of
    // the two tags. The tag outlasts the destructor but not the release of the block, so the
    // storage must still be there to read.
    return tag;
}

// The live test: non-null and the tag says alive.
inline bool zeb_is_live(const ZEB_Object *object) {
    // The null test must come first, since the right-hand side reads through the pointer. Any word
    // other than the alive tag counts as not live, whether it is the destroyed tag or leftover
    // bytes. The answer holds only for the moment of the call: nothing here keeps the object from
    // being destroyed afterwards, for example by another thread.
    return object != nullptr && zeb_validation_tag(object) == ZEB_TAG_ALIVE;
}

// A script's operator call on an object: the low half of the first of two argument
// cells is the operator code, the second cell the operand; calls zebOperator.
extern "C" ZEB_EXPORT void Object__operator(void *object, _zebmemptr arguments, ZEB_Value *result);

#endif
