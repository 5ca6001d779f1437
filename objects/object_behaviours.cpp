// Defaults of the object table that compute or forward. Every call to another
// operation goes through the object's table, so a class that replaces one
// operation changes every default built on it.
#include "../contract/object.h"

#include "../contract/zeb_host.h"
#include "convert.h"
#include "../contract/value.h"
#include "../contract/zeb_string.h"

namespace {

// Operator codes with a meaning of their own in the default zebOperator.
enum : zeb_s32 {
    kOpAssign = 0,
    kOpAdd = 1,
    kOpSub = 2,
    kOpMul = 3,
    kOpDiv = 4,
    kOpRead = 6,
    kOpEqual = 8,
    kOpNotEqual = 9,
    kOpInit = 23,
    kOpEqualToo = 24,
};

// The length limit with which a class name is read back from a stream.
constexpr zeb_u32 kClassNameLimit = 64;

// Runs zebOperator with a temporary result and releases whatever it left owned.
void operate(ZEB_Object *self, zeb_s32 code, ZEB_Object *operand) {
    ZEB_Value temporary;  // type 0, nothing else set
    self->zebOperator(code, operand, &temporary);
    temporary.unsetFast();
}

// The index that a key names: what its scan yields when it is usable as a string, else 0.
zeb_u32 key_index(ZEB_String *key) {
    zeb_s32 index = 0;
    if (key != nullptr && zeb_host != nullptr && zeb_host->isCompatible(key->class_id, ZEB_CLASS_STRING))
        key->zebScanI(&index);
    return static_cast<zeb_u32>(index);
}

}  // namespace

/*  36 */ void ZEB_Object::zebOperator(zeb_s32 op, ZEB_Object *operand, ZEB_Value *result) {
    switch (op) {
    case kOpRead:
        if (operand != nullptr && operand->zebIsStream() != 0) zebDeserialize(operand, 1);
        return;
    case kOpEqual:
    case kOpEqualToo:
    case kOpNotEqual: {
        bool equal;
        if (operand == nullptr)
            equal = class_id == 0;
        else if (class_id != 0)
            equal = operand == this;
        else
            equal = operand->class_id == 0;
        if (op == kOpNotEqual) equal = !equal;
        if (result != nullptr) result->initInt(equal ? 1 : 0);  // overwritten, not released
        return;
    }
    case 10:
    case 11:
    case 12:
    case 13:
        if (result != nullptr) result->initInt(0);
        return;
    default: return;
    }
}

// The context is not passed on; the template is the operand.
/*  37 */ void ZEB_Object::zebOperatorInit(void *, ZEB_Object *tmpl) { operate(this, kOpInit, tmpl); }
/*  38 */ void ZEB_Object::zebOperatorAssign(ZEB_Object *operand) { operate(this, kOpAssign, operand); }
/*  39 */ void ZEB_Object::zebOperatorAdd(ZEB_Object *operand) { operate(this, kOpAdd, operand); }
/*  40 */ void ZEB_Object::zebOperatorSub(ZEB_Object *operand) { operate(this, kOpSub, operand); }
/*  41 */ void ZEB_Object::zebOperatorMul(ZEB_Object *operand) { operate(this, kOpMul, operand); }
/*  42 */ void ZEB_Object::zebOperatorDiv(ZEB_Object *operand) { operate(this, kOpDiv, operand); }

// Typed operator forms: code 0 is the value-of of the operand's own type, any other
// code goes on to the next narrower form with the same result.
/*  50 */ void ZEB_Object::zebOperatorI(zeb_s32 op, zeb_s32 operand, ZEB_Value *) {
    if (op == kOpAssign) zebValueOfI(operand);
}

/*  51 */ void ZEB_Object::zebOperatorF32(zeb_s32 op, zeb_f32 operand, ZEB_Value *result) {
    if (op == kOpAssign)
        zebValueOfF32(operand);
    else
        zebOperatorI(op, vornix::objects::truncate_to_s32(operand), result);
}

/*  52 */ void ZEB_Object::zebOperatorF64(zeb_s32 op, zeb_f64 operand, ZEB_Value *result) {
    if (op == kOpAssign)
        zebValueOfF64(operand);
    else
        zebOperatorF32(op, static_cast<zeb_f32>(operand), result);
}

/*  60 */ void ZEB_Object::zebOperatorI64(zeb_s32 op, zeb_s64 operand, ZEB_Value *result) {
    if (op == kOpAssign)
        zebValueOfI64(operand);
    else
        zebOperatorI(op, vornix::objects::low_s32(operand), result);
}

/*  54 */ void ZEB_Object::zebValueOfF32(zeb_f32 v) { zebValueOfI(vornix::objects::truncate_to_s32(v)); }
/*  55 */ void ZEB_Object::zebValueOfF64(zeb_f64 v) { zebValueOfF32(static_cast<zeb_f32>(v)); }
/*  57 */ void ZEB_Object::zebValueOfI64(zeb_s64 v) { zebValueOfI(vornix::objects::low_s32(v)); }

/*  59 */ zeb_s32 ZEB_Object::zebToParsableString(ZEB_String *out) const { return zebToString(out); }

// Writes the class name as a string that visits the name, through the stream's
// zebStreamWriteString with the read-back limit and 0; zebCanDeserializeClass reads
// it back with zebStreamReadString and that limit. A null name writes nothing.
/* 112 */ void ZEB_Object::zebSerializeClassName(ZEB_Object *stream) {
    if (stream == nullptr) return;
    const char *name = zebClassName();
    if (name == nullptr) return;
    ZEB_String text;
    text.visit(name);
    stream->zebStreamWriteString(&text, kClassNameLimit, 0);
}

/* 160 */ void ZEB_Object::zebArrayGetDeref(void *context, zeb_u32 index, ZEB_Value *result) {
    zebArrayGet(context, index, result);
}

/* 176 */ void ZEB_Object::zebHashSet(void *context, ZEB_String *key, ZEB_Value *value) {
    zebArraySet(context, key_index(key), value);
}

/* 177 */ void ZEB_Object::zebHashGet(void *context, ZEB_String *key, ZEB_Value *result) {
    zebArrayGet(context, key_index(key), result);
}

// Its own context is not passed on.
/* 178 */ void ZEB_Object::zebHashGetDeref(void *, ZEB_String *key, ZEB_Value *result) {
    zebHashGet(nullptr, key, result);
}

// Reads a name from the stream. On a match the stream stays after it; otherwise it
// seeks back by the name's length. Without a stream or a string from the host
// nothing is read or sought and the answer is 0.
zeb_s32 ZEB_Object::zebCanDeserializeClass(ZEB_Object *stream) {
    if (stream == nullptr || zeb_host == nullptr) return 0;
    ZEB_Object *made = zeb_host->zebNewPooledObjectByID(ZEB_CLASS_STRING, 0);
    if (made == nullptr) return 0;
    ZEB_String *name = static_cast<ZEB_String *>(made);
    stream->zebStreamReadString(name, kClassNameLimit);
    bool match = false;
    const char *class_name = zebClassName();
    if (class_name != nullptr && name->compare(class_name) != 0) match = true;
    if (!match) {
        const char *meta_name = zebMetaClassName();
        if (meta_name != nullptr && name->compare(meta_name) != 0) match = true;
    }
    if (!match) stream->zebStreamSeek(static_cast<zeb_s32>(0u - name->length), 1);  // minus the length, wrapping
    zeb_host->zebDeleteObject(made);
    return match ? 1 : 0;
}

// A script's operator call: the low half of the first cell is the code, the second
// cell the operand. A null object or argument pointer does nothing.
extern "C" void Object__operator(void *object, _zebmemptr arguments, ZEB_Value *result) {
    if (object == nullptr || arguments == nullptr) return;
    const _zebargcell *cells = static_cast<const _zebargcell *>(arguments);
    static_cast<ZEB_Object *>(object)->zebOperator(cells[0].i, cells[1].o, result);
}
