// Defaults of the object table that compute or forward.
// Placeholders: these do nothing until the computing defaults are written.
#include "object.h"

/*  36 */ void ZEB_Object::zebOperator(zeb_s32, ZEB_Object *, ZEB_Value *) {}
/*  37 */ void ZEB_Object::zebOperatorInit(void *, ZEB_Object *) {}
/*  38 */ void ZEB_Object::zebOperatorAssign(ZEB_Object *) {}
/*  39 */ void ZEB_Object::zebOperatorAdd(ZEB_Object *) {}
/*  40 */ void ZEB_Object::zebOperatorSub(ZEB_Object *) {}
/*  41 */ void ZEB_Object::zebOperatorMul(ZEB_Object *) {}
/*  42 */ void ZEB_Object::zebOperatorDiv(ZEB_Object *) {}
/*  50 */ void ZEB_Object::zebOperatorI(zeb_s32, zeb_s32, ZEB_Value *) {}
/*  51 */ void ZEB_Object::zebOperatorF32(zeb_s32, zeb_f32, ZEB_Value *) {}
/*  52 */ void ZEB_Object::zebOperatorF64(zeb_s32, zeb_f64, ZEB_Value *) {}
/*  54 */ void ZEB_Object::zebValueOfF32(zeb_f32) {}
/*  55 */ void ZEB_Object::zebValueOfF64(zeb_f64) {}
/*  57 */ void ZEB_Object::zebValueOfI64(zeb_s64) {}
/*  59 */ zeb_s32 ZEB_Object::zebToParsableString(ZEB_String *) const { return 0; }
/*  60 */ void ZEB_Object::zebOperatorI64(zeb_s32, zeb_s64, ZEB_Value *) {}
/* 112 */ void ZEB_Object::zebSerializeClassName(ZEB_Object *) {}
/* 160 */ void ZEB_Object::zebArrayGetDeref(void *, zeb_u32, ZEB_Value *) {}
/* 176 */ void ZEB_Object::zebHashSet(void *, ZEB_String *, ZEB_Value *) {}
/* 177 */ void ZEB_Object::zebHashGet(void *, ZEB_String *, ZEB_Value *) {}
/* 178 */ void ZEB_Object::zebHashGetDeref(void *, ZEB_String *, ZEB_Value *) {}
zeb_s32 ZEB_Object::zebCanDeserializeClass(ZEB_Object *) { return 0; }
