// The tagged value record: initialisation, ownership and conversion.
//
// Ownership: a value owns its payload only when type >= ZEB_TYPE_OBJECT (unsigned,
// so unknown codes count too), owner_flag != 0 and the payload is non-null. Owned
// payloads go back through the host's zebDeleteObject, exactly once, in release().
// When the host yields no object for a creation request, nothing is written into
// or called on the missing object: the value takes the target type with a null
// payload and owner_flag 0.
#include "../contract/value.h"

#include <cstring>

#include "../contract/zeb_host.h"
#include "../contract/boxed.h"
#include "convert.h"

namespace {

ZEB_Object *new_pooled(zeb_u32 class_id) {
    return zeb_host != nullptr ? zeb_host->zebNewPooledObjectByID(class_id, 0) : nullptr;
}

ZEB_Object *new_object(zeb_u32 class_id) {
    return zeb_host != nullptr ? zeb_host->zebNewObjectByID(class_id) : nullptr;
}

// Boxed numbers (classes 4 and 10) keep their number right after the object base.
void store_boxed(ZEB_Object *box, const void *number) {
    std::memcpy(reinterpret_cast<unsigned char *>(box) + ZEB_BOXED_VALUE_OFFSET, number, 4);
}

}  // namespace

ZEB_Value::ZEB_Value() { type = ZEB_TYPE_VOID; }

// Never releases: whoever holds an owning value unsets it before discarding it.
ZEB_Value::~ZEB_Value() {}

void ZEB_Value::release() {
    if (type >= ZEB_TYPE_OBJECT && owner_flag != 0 && value.any != nullptr && zeb_host != nullptr)
        zeb_host->zebDeleteObject(value.object_val);
}

void ZEB_Value::initVoid() {
    type = ZEB_TYPE_VOID;
    value.any = nullptr;
    owner_flag = 0;
}

void ZEB_Value::initInt(zeb_s32 i) {
    type = ZEB_TYPE_INT;
    value.int_val = i;
    owner_flag = 0;
}

void ZEB_Value::initFloat(zeb_f32 f) {
    type = ZEB_TYPE_FLOAT;
    value.float_val = f;
    owner_flag = 0;
}

void ZEB_Value::initObject(ZEB_Object *o, zeb_s32 flag) {
    type = ZEB_TYPE_OBJECT;
    value.object_val = o;
    owner_flag = flag;
}

void ZEB_Value::initString(ZEB_String *s, zeb_s32 flag) {
    type = ZEB_TYPE_STRING;
    value.string_val = s;
    owner_flag = flag;
}

void ZEB_Value::initNull() {
    release();
    initObject(nullptr, 0);
}

// Does not release what the value held before.
void ZEB_Value::initEmptyString() {
    ZEB_Object *s = new_pooled(ZEB_CLASS_STRING);
    owner_flag = s != nullptr ? 1 : 0;
    type = ZEB_TYPE_STRING;
    value.object_val = s;
}

void ZEB_Value::initNewString(ZEB_String *s) {
    release();
    ZEB_Object *copy = new_object(ZEB_CLASS_STRING);
    type = ZEB_TYPE_STRING;
    owner_flag = copy != nullptr ? 1 : 0;
    value.object_val = copy;
    if (copy != nullptr) copy->zebCopy(s);
}

void ZEB_Value::safeInitInt(zeb_s32 i) {
    release();
    initInt(i);
}

void ZEB_Value::safeInitFloat(zeb_f32 f) {
    release();
    initFloat(f);
}

void ZEB_Value::safeInitObject(ZEB_Object *o, zeb_s32 flag) {
    release();
    initObject(o, flag);
}

void ZEB_Value::safeInitString(ZEB_String *s, zeb_s32 flag) {
    release();
    initString(s, flag);
}

// A non-owning reference: the source keeps its ownership.
void ZEB_Value::copyRef(const ZEB_Value *o) {
    type = o->type;
    aux = o->aux;
    value = o->value;
    owner_flag = 0;
}

void ZEB_Value::unset() {
    release();
    initVoid();
}

// For records discarded right after: the fields keep their (now stale) contents.
void ZEB_Value::unsetFast() { release(); }

// Moves ownership from o; the old content of this value is not released. Moving a
// value onto itself keeps it as it is (clearing o's flag would drop the ownership).
ZEB_Value &ZEB_Value::operator=(ZEB_Value *o) {
    if (o == this) return *this;
    type = o->type;
    value = o->value;
    owner_flag = o->owner_flag;
    o->owner_flag = 0;
    return *this;
}

// A plain copy of all 24 bytes: both records then name the payload, flag included.
ZEB_Value &ZEB_Value::operator=(const ZEB_Value &o) {
    if (&o != this) std::memcpy(static_cast<void *>(this), &o, sizeof(ZEB_Value));
    return *this;
}

void ZEB_Value::typecast(zeb_u32 target) {
    switch (target) {
    case ZEB_TYPE_INT: {
        zeb_s32 result = 0;
        if (type == ZEB_TYPE_INT) return;
        if (type == ZEB_TYPE_FLOAT) {
            result = vornix::objects::truncate_to_s32(value.float_val);
        } else if (type == ZEB_TYPE_OBJECT && value.object_val != nullptr) {
            value.object_val->zebScanI(&result);  // read before the release below
            release();
        } else if (type == ZEB_TYPE_STRING && value.string_val != nullptr) {
            zeb_f32 f = 0.0f;
            value.string_val->zebScanF32(&f);
            release();
            result = vornix::objects::truncate_to_s32(f);
        }
        initInt(result);
        return;
    }
    case ZEB_TYPE_FLOAT: {
        zeb_f32 result = 0.0f;
        if (type == ZEB_TYPE_FLOAT) return;
        if (type == ZEB_TYPE_INT) {
            result = static_cast<zeb_f32>(value.int_val);  // nearest, ties to even
        } else if (type == ZEB_TYPE_OBJECT || type == ZEB_TYPE_STRING) {
            if (value.object_val != nullptr) value.object_val->zebScanF32(&result);
            release();
        }
        initFloat(result);
        return;
    }
    case ZEB_TYPE_OBJECT: {
        if (type == ZEB_TYPE_OBJECT || type == ZEB_TYPE_STRING) return;
        ZEB_Object *box = nullptr;
        if (type == ZEB_TYPE_INT || type == ZEB_TYPE_FLOAT) {
            box = new_pooled(type == ZEB_TYPE_INT ? ZEB_CLASS_INTEGER : ZEB_CLASS_FLOAT);
            if (box != nullptr) store_boxed(box, &value);  // s32 or f32, first four bytes
        }
        initObject(box, box != nullptr ? 1 : 0);
        return;
    }
    case ZEB_TYPE_STRING: {
        if (type == ZEB_TYPE_STRING) return;
        if (type == ZEB_TYPE_INT || type == ZEB_TYPE_FLOAT) {
            // The host's buffer bounds the text; printf never allocates.
            const bool is_int = type == ZEB_TYPE_INT;
            const zeb_s32 i = value.int_val;
            const zeb_f32 f = value.float_val;
            ZEB_Object *s = new_pooled(is_int ? ZEB_CLASS_STRING_FROM_INT : ZEB_CLASS_STRING_FROM_FLOAT);
            value.object_val = s;
            if (s != nullptr) {
                if (is_int)
                    static_cast<ZEB_String *>(s)->printf("%i", i);
                else
                    static_cast<ZEB_String *>(s)->printf("%g", static_cast<zeb_f64>(f));
            }
            owner_flag = s != nullptr ? 1 : 0;
            type = ZEB_TYPE_STRING;
            return;
        }
        if (type == ZEB_TYPE_OBJECT) {
            ZEB_Object *o = value.object_val;
            if (!zeb_is_live(o)) {
                // A destroyed object counts as null: it is not released.
                ZEB_Object *s = new_pooled(ZEB_CLASS_STRING);
                initString(static_cast<ZEB_String *>(s), s != nullptr ? 1 : 0);
                return;
            }
            if (o->class_id == ZEB_CLASS_STRING) return;  // already a string; stays an object value
            ZEB_Object *s = new_pooled(ZEB_CLASS_STRING);
            if (s != nullptr) o->zebToString(static_cast<ZEB_String *>(s));
            release();
            initString(static_cast<ZEB_String *>(s), s != nullptr ? 1 : 0);
            return;
        }
        initEmptyString();  // void and unknown codes; nothing is released
        return;
    }
    default: unset(); return;
    }
}

ZEB_ValueS &ZEB_ValueS::operator=(const ZEB_ValueS &o) {
    if (&o != this) std::memcpy(static_cast<void *>(this), &o, sizeof(ZEB_ValueS));
    return *this;
}

ZEB_ValueS &ZEB_ValueS::operator=(ZEB_ValueS &&o) { return *this = static_cast<const ZEB_ValueS &>(o); }

ZEB_TypeS &ZEB_TypeS::operator=(const ZEB_TypeS &o) {
    word1 = o.word1;
    word2 = o.word2;
    return *this;
}

ZEB_TypeS &ZEB_TypeS::operator=(ZEB_TypeS &&o) { return *this = static_cast<const ZEB_TypeS &>(o); }

// class_id is left to whoever creates the object.
ZEB_ValueObject::ZEB_ValueObject() {}

ZEB_ValueObject::ZEB_ValueObject(const ZEB_ValueObject &o) : ZEB_Object(o), value(o.value) {}

ZEB_ValueObject::ZEB_ValueObject(ZEB_ValueObject &&o) : ZEB_ValueObject(static_cast<const ZEB_ValueObject &>(o)) {}

ZEB_ValueObject &ZEB_ValueObject::operator=(const ZEB_ValueObject &o) {
    ZEB_Object::operator=(o);
    value = o.value;
    return *this;
}

ZEB_ValueObject &ZEB_ValueObject::operator=(ZEB_ValueObject &&o) {
    return *this = static_cast<const ZEB_ValueObject &>(o);
}

// Base destruction only: the held value is not released, even when it owns.
ZEB_ValueObject::~ZEB_ValueObject() {}
