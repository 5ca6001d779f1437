// The tagged value record, and the object that wraps one value.
#ifndef VORNIX_CONTRACT_VALUE_H
#define VORNIX_CONTRACT_VALUE_H

#include "zeb_string.h"

// A value owns its payload only when type >= 3, owner_flag != 0 and the payload is
// non-null; an owned payload goes back through the host's zebDeleteObject when the
// value is released (never by the destructor).
struct ZEB_EXPORT ZEB_Value {
    zeb_u32 type;  // ZEB_TYPE_* code
    zeb_u32 aux;   // copied only by copyRef
    union {
        zeb_s32 int_val;         // ZEB_TYPE_INT, first four bytes
        zeb_f32 float_val;       // ZEB_TYPE_FLOAT, first four bytes
        ZEB_Object *object_val;  // ZEB_TYPE_OBJECT, may be null
        ZEB_String *string_val;  // ZEB_TYPE_STRING, may be null
        void *any;               // the whole eight bytes
    } value;
    zeb_s32 owner_flag;  // non-zero: the value owns its payload
    zeb_u32 reserved;    // never read or written

    ZEB_Value();
    ~ZEB_Value();

    // Hands an owned payload to the host; changes no field.
    void release();

    void initVoid();
    void initInt(zeb_s32 i);
    void initFloat(zeb_f32 f);
    void initObject(ZEB_Object *o, zeb_s32 flag);
    void initString(ZEB_String *s, zeb_s32 flag);
    void initNull();
    void initEmptyString();
    void initNewString(ZEB_String *s);
    void safeInitInt(zeb_s32 i);
    void safeInitFloat(zeb_f32 f);
    void safeInitObject(ZEB_Object *o, zeb_s32 flag);
    void safeInitString(ZEB_String *s, zeb_s32 flag);
    void copyRef(const ZEB_Value *o);
    void unset();
    void unsetFast();
    // Moves ownership: this takes o's flag, o keeps its payload but no longer owns.
    ZEB_Value &operator=(ZEB_Value *o);
    ZEB_Value &operator=(const ZEB_Value &o);
    ZEB_Value(const ZEB_Value &o) = default;
    void typecast(zeb_u32 target);
};

static_assert(sizeof(ZEB_Value) == 24, "value records have a stride of 24 bytes");
ZEB_PIN_OFFSET(ZEB_Value, type, 0)
ZEB_PIN_OFFSET(ZEB_Value, aux, 4)
ZEB_PIN_OFFSET(ZEB_Value, value, 8)
ZEB_PIN_OFFSET(ZEB_Value, owner_flag, 16)

// The same layout without operations: copies move nothing and release nothing.
struct ZEB_EXPORT ZEB_ValueS {
    zeb_u32 type;        // ZEB_TYPE_* code
    zeb_u32 aux;         // as in ZEB_Value
    zeb_u64 value;       // the payload's eight bytes
    zeb_s32 owner_flag;  // as in ZEB_Value; nothing here acts on it
    zeb_u32 reserved;    // never read or written

    ZEB_ValueS &operator=(const ZEB_ValueS &o);
    ZEB_ValueS &operator=(ZEB_ValueS &&o);
};
static_assert(sizeof(ZEB_ValueS) == 24);
ZEB_PIN_OFFSET(ZEB_ValueS, type, 0)
ZEB_PIN_OFFSET(ZEB_ValueS, aux, 4)
ZEB_PIN_OFFSET(ZEB_ValueS, value, 8)
ZEB_PIN_OFFSET(ZEB_ValueS, owner_flag, 16)
ZEB_PIN_OFFSET(ZEB_ValueS, reserved, 20)

struct ZEB_EXPORT ZEB_TypeS {
    zeb_u32 word1;  // meaningless to the library: only copied
    zeb_u32 word2;  // likewise

    ZEB_TypeS &operator=(const ZEB_TypeS &o);
    ZEB_TypeS &operator=(ZEB_TypeS &&o);
};
static_assert(sizeof(ZEB_TypeS) == 8);
ZEB_PIN_OFFSET(ZEB_TypeS, word1, 0)
ZEB_PIN_OFFSET(ZEB_TypeS, word2, 4)

// An object holding one value (class 14 on the host side). Its destructor does not
// release the value: whoever holds an owning value unsets it first.
class ZEB_EXPORT ZEB_ValueObject : public ZEB_Object {
public:
    ZEB_Value value;  // the wrapped value

    ZEB_ValueObject();
    ZEB_ValueObject(const ZEB_ValueObject &o);
    ZEB_ValueObject(ZEB_ValueObject &&o);
    ZEB_ValueObject &operator=(const ZEB_ValueObject &o);
    ZEB_ValueObject &operator=(ZEB_ValueObject &&o);
    ~ZEB_ValueObject() override;
};
static_assert(sizeof(ZEB_ValueObject) == 48);
ZEB_PIN_OFFSET(ZEB_ValueObject, value, 24)

#endif
