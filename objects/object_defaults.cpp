// Constant defaults of the object table: what a class answers unless it replaces
// the operation.
#include "object.h"

// One row per table position, in table order, except that zebEquals and the scans
// (35, 45 to 49) come last.
// clang-format off
// Reserved entries only hold their place in the table.
#define ZEB_RESERVED(g, i) \
    void ZEB_Object::vtable_entry_##g##_##i##_reserved() {}

/*   1 */ zeb_u32 ZEB_Object::zebQueryInterfaces() { return 255; }
/*   2 */ const char *ZEB_Object::zebClassName() { return "null"; }
/*   3 */ ZEB_Object *ZEB_Object::zebNewObject() { return nullptr; }
/*   4 */ zeb_u32 ZEB_Object::zebMemberGetNum() { return 0; }
/*   5 */ const char **ZEB_Object::zebMemberGetNames() { return nullptr; }
/*   6 */ zeb_u32 *ZEB_Object::zebMemberGetTypes() { return nullptr; }
/*   7 */ const char **ZEB_Object::zebMemberGetObjectTypes() { return nullptr; }
/*   8 */ zeb_u8 **ZEB_Object::zebMemberGetOffsets() { return nullptr; }
/*   9 */ zeb_u32 ZEB_Object::zebMethodGetNum() { return 0; }
/*  10 */ const char **ZEB_Object::zebMethodGetNames() { return nullptr; }
/*  11 */ zeb_u32 *ZEB_Object::zebMethodGetNumParameters() { return nullptr; }
/*  12 */ zeb_u32 **ZEB_Object::zebMethodGetParameterTypes() { return nullptr; }
/*  13 */ const char ***ZEB_Object::zebMethodGetParameterObjectTypes() { return nullptr; }
/*  14 */ zeb_u32 *ZEB_Object::zebMethodGetReturnTypes() { return nullptr; }
/*  15 */ const char **ZEB_Object::zebMethodGetReturnObjectTypes() { return nullptr; }
/*  16 */ const void **ZEB_Object::zebMethodGetAdr() { return nullptr; }
/*  17 */ zeb_u32 ZEB_Object::zebConstantGetNum() { return 0; }
/*  18 */ const char **ZEB_Object::zebConstantGetNames() { return nullptr; }
/*  19 */ zeb_u32 *ZEB_Object::zebConstantGetTypes() { return nullptr; }
/*  20 */ _zebmemptr ZEB_Object::zebConstantGetValues() { return nullptr; }
/*  21 */ void ZEB_Object::zebGetConstantStringList(ZEB_String *) {}
/*  22 */ void ZEB_Object::zebFinalizeObject(void *) {}
/*  23 */ zeb_s32 ZEB_Object::zebIsComposite() { return 0; }
/*  24 */ zeb_u32 ZEB_Object::zebPoolGetSize() { return 0; }
/*  25 */ void ZEB_Object::zebPoolInit(ZEB_Object *) {}
/*  26 */ zeb_u32 ZEB_Object::zebPoolGetPriority() { return 0; }
ZEB_RESERVED(0, 25)
ZEB_RESERVED(0, 26)
ZEB_RESERVED(0, 27)
ZEB_RESERVED(0, 28)
ZEB_RESERVED(0, 29)
ZEB_RESERVED(0, 30)
ZEB_RESERVED(0, 31)
/*  34 */ zeb_s32 ZEB_Object::zebCopy(ZEB_Object *) { return 0; }
/*  43 */ void ZEB_Object::zebOperatorClamp(ZEB_Object *, ZEB_Object *) {}
/*  44 */ void ZEB_Object::zebOperatorWrap(ZEB_Object *, ZEB_Object *) {}
/*  48 */ zeb_s32 ZEB_Object::zebToString(ZEB_String *) const { return 0; }
/*  53 */ void ZEB_Object::zebValueOfI(zeb_s32) {}
/*  56 */ zeb_u32 ZEB_Object::zebOperatorPriority() { return 0; }
/*  58 */ zeb_s32 ZEB_Object::zebTensorRank() { return -2; }
ZEB_RESERVED(1, 28)
ZEB_RESERVED(1, 29)
ZEB_RESERVED(1, 30)
ZEB_RESERVED(1, 31)
/*  65 */ zeb_s32 ZEB_Object::zebIsStream() { return 0; }
/*  66 */ void ZEB_Object::zebStreamClose() {}
/*  67 */ zeb_s32 ZEB_Object::zebStreamOpenLocal(char *, zeb_s32) { return 0; }
/*  68 */ zeb_s32 ZEB_Object::zebStreamOpenLogic(char *) { return 0; }
/*  69 */ zeb_u32 ZEB_Object::zebStreamGetByteOrder() { return 0; }
/*  70 */ void ZEB_Object::zebStreamSetByteOrder(zeb_u32) {}
/*  71 */ zeb_s32 ZEB_Object::zebStreamEOF() { return 1; }
/*  72 */ void ZEB_Object::zebStreamSeek(zeb_s32, zeb_u32) {}
/*  73 */ zeb_u32 ZEB_Object::zebStreamGetOffset() { return 0; }
/*  74 */ void ZEB_Object::zebStreamSetOffset(zeb_u32) {}
/*  75 */ zeb_u32 ZEB_Object::zebStreamGetSize() { return 0; }
/*  76 */ zeb_s32 ZEB_Object::zebStreamRead(zeb_u8 *, zeb_u32) { return 0; }
/*  77 */ zeb_u8 ZEB_Object::zebStreamReadI8() { return 0; }
/*  78 */ zeb_u16 ZEB_Object::zebStreamReadI16() { return 0; }
/*  79 */ zeb_u32 ZEB_Object::zebStreamReadI32() { return 0; }
/*  80 */ zeb_f32 ZEB_Object::zebStreamReadF32() { return 0.0f; }
/*  81 */ void ZEB_Object::zebStreamReadObject(ZEB_Object *) {}
/*  82 */ zeb_s32 ZEB_Object::zebStreamReadString(ZEB_String *, zeb_u32) { return 0; }
/*  83 */ zeb_s32 ZEB_Object::zebStreamReadBuffer(ZEB_Buffer *, zeb_u32, zeb_u32, zeb_s32) { return 0; }
/*  84 */ zeb_s32 ZEB_Object::zebStreamReadLine(ZEB_String *, zeb_u32) { return 0; }
/*  85 */ zeb_s32 ZEB_Object::zebStreamWrite(zeb_u8 *, zeb_u32) { return 0; }
/*  86 */ void ZEB_Object::zebStreamWriteI8(zeb_u8) {}
/*  87 */ void ZEB_Object::zebStreamWriteI16(zeb_u16) {}
/*  88 */ void ZEB_Object::zebStreamWriteI32(zeb_s32) {}
/*  89 */ void ZEB_Object::zebStreamWriteF32(zeb_f32) {}
/*  90 */ void ZEB_Object::zebStreamWriteObject(ZEB_Object *) {}
/*  91 */ zeb_s32 ZEB_Object::zebStreamWriteString(ZEB_String *, zeb_u32, zeb_u32) { return 0; }
/*  92 */ zeb_s32 ZEB_Object::zebStreamWriteBuffer(ZEB_Buffer *, zeb_u32, zeb_u32) { return 0; }
/*  93 */ zeb_s32 ZEB_Object::zebStreamGetErrorCode() { return static_cast<zeb_s32>(0xCCCCCCCCu); }
/*  94 */ void ZEB_Object::zebStreamGetErrorStringByCode(zeb_s32, ZEB_Value *) {}
/*  95 */ zeb_f64 ZEB_Object::zebStreamReadF64() { return 0.0; }
/*  96 */ void ZEB_Object::zebStreamWriteF64(zeb_f64) {}
/*  97 */ zeb_u64 ZEB_Object::zebStreamReadI64() { return 0; }
/*  98 */ void ZEB_Object::zebStreamWriteI64(zeb_s64) {}
ZEB_RESERVED(2, 35)
ZEB_RESERVED(2, 36)
ZEB_RESERVED(2, 37)
ZEB_RESERVED(2, 38)
ZEB_RESERVED(2, 39)
ZEB_RESERVED(2, 40)
ZEB_RESERVED(2, 41)
ZEB_RESERVED(2, 42)
ZEB_RESERVED(2, 43)
ZEB_RESERVED(2, 44)
ZEB_RESERVED(2, 45)
ZEB_RESERVED(2, 46)
ZEB_RESERVED(2, 47)
/* 113 */ void ZEB_Object::zebSerialize(ZEB_Object *, zeb_u32) {}
/* 114 */ zeb_u32 ZEB_Object::zebDeserialize(ZEB_Object *, zeb_u32) { return 0; }
ZEB_RESERVED(3, 3)
ZEB_RESERVED(3, 4)
ZEB_RESERVED(3, 5)
ZEB_RESERVED(3, 6)
ZEB_RESERVED(3, 7)
ZEB_RESERVED(3, 8)
ZEB_RESERVED(3, 9)
ZEB_RESERVED(3, 10)
ZEB_RESERVED(3, 11)
ZEB_RESERVED(3, 12)
ZEB_RESERVED(3, 13)
ZEB_RESERVED(3, 14)
ZEB_RESERVED(3, 15)
/* 128 */ zeb_s32 ZEB_Object::zebIteratorInit(ZEB_Iterator *) const { return 0; }
ZEB_RESERVED(4, 1)
ZEB_RESERVED(4, 2)
ZEB_RESERVED(4, 3)
ZEB_RESERVED(4, 4)
ZEB_RESERVED(4, 5)
ZEB_RESERVED(4, 6)
ZEB_RESERVED(4, 7)
ZEB_RESERVED(4, 8)
ZEB_RESERVED(4, 9)
ZEB_RESERVED(4, 10)
ZEB_RESERVED(4, 11)
ZEB_RESERVED(4, 12)
ZEB_RESERVED(4, 13)
ZEB_RESERVED(4, 14)
ZEB_RESERVED(4, 15)
/* 144 */ ZEB_Object *ZEB_Object::zebArrayNew() { return nullptr; }
/* 145 */ zeb_s32 ZEB_Object::zebArrayAlloc(zeb_u32, zeb_u32, zeb_u32, zeb_u32) { return 0; }
/* 146 */ zeb_s32 ZEB_Object::zebArrayRealloc(zeb_u32, zeb_u32, zeb_u32, zeb_u32) { return 0; }
/* 147 */ zeb_u32 ZEB_Object::zebArrayGetNumElements() { return 0; }
/* 148 */ zeb_u32 ZEB_Object::zebArrayGetMaxElements() { return 0; }
/* 149 */ void ZEB_Object::zebArrayCopySize(ZEB_Object *) {}
/* 150 */ void ZEB_Object::zebArraySet(void *, zeb_u32, ZEB_Value *) {}
/* 151 */ void ZEB_Object::zebArrayGet(void *, zeb_u32, ZEB_Value *) {}
/* 152 */ zeb_u32 ZEB_Object::zebArrayGetWidth() { return 0; }
/* 153 */ zeb_u32 ZEB_Object::zebArrayGetHeight() { return 0; }
/* 154 */ zeb_u32 ZEB_Object::zebArrayGetElementType() { return 0; }
/* 155 */ zeb_u32 ZEB_Object::zebArrayGetElementByteSize() { return 0; }
/* 156 */ zeb_u32 ZEB_Object::zebArrayGetStride() { return 0; }
/* 157 */ void *ZEB_Object::zebArrayGetPointer() { return nullptr; }
/* 158 */ void ZEB_Object::zebArraySetWidth(zeb_u32) {}
/* 159 */ void ZEB_Object::zebArraySetTemplate(ZEB_Object *) {}
/* 161 */ zeb_f32 ZEB_Object::zebEnvGetValue() { return 0.0f; }
/* 162 */ void ZEB_Object::zebEnvSetTime(zeb_f32) {}
/* 163 */ void ZEB_Object::zebEnvTickPrecise(zeb_f32) {}
ZEB_RESERVED(5, 20)
ZEB_RESERVED(5, 21)
ZEB_RESERVED(5, 22)
ZEB_RESERVED(5, 23)
ZEB_RESERVED(5, 24)
ZEB_RESERVED(5, 25)
ZEB_RESERVED(5, 26)
ZEB_RESERVED(5, 27)
ZEB_RESERVED(5, 28)
ZEB_RESERVED(5, 29)
ZEB_RESERVED(5, 30)
ZEB_RESERVED(5, 31)
ZEB_RESERVED(5, 35)
ZEB_RESERVED(5, 36)
ZEB_RESERVED(5, 37)
ZEB_RESERVED(5, 38)
ZEB_RESERVED(5, 39)
/* 184 */ char *ZEB_Object::zebMetaClassName() { return nullptr; }
/* 185 */ zeb_u32 ZEB_Object::zebMetaClassMemberGetNum() { return 0; }
/* 186 */ zeb_u32 ZEB_Object::zebMetaClassMemberGetAccessKeyByIndex(zeb_u32) { return 0; }
/* 187 */ zeb_u32 ZEB_Object::zebMetaClassMemberGetAccessKeyByName(const char *) { return 0; }
/* 188 */ zeb_u32 ZEB_Object::zebMetaClassMemberGetType(zeb_u32) { return 0; }
/* 189 */ char *ZEB_Object::zebMetaClassMemberGetName(zeb_u32) { return nullptr; }
/* 190 */ void ZEB_Object::zebMetaClassMemberSet(zeb_u32, ZEB_Value *) {}
/* 191 */ void ZEB_Object::zebMetaClassMemberGet(zeb_u32, ZEB_Value *) {}
/* 192 */ zeb_s32 ZEB_Object::zebMetaClassInstanceOf(ZEB_Object *) { return 0; }
/* 193 */ void ZEB_Object::zebRegisterSignal(zeb_u32, void *) {}
ZEB_RESERVED(6, 10)
ZEB_RESERVED(6, 11)
ZEB_RESERVED(6, 12)
ZEB_RESERVED(6, 13)
ZEB_RESERVED(6, 14)
ZEB_RESERVED(6, 15)
/* 200 */ void ZEB_Object::zebGetSignalStringList(ZEB_String *) {}

/*  35 */ zeb_s32 ZEB_Object::zebEquals(ZEB_Object *other) { return other == this ? 1 : 0; }
/*  45 */ zeb_s32 ZEB_Object::zebScanI(zeb_s32 *out) {
    *out = 0;
    return 0;
}
/*  46 */ zeb_s32 ZEB_Object::zebScanF32(zeb_f32 *out) {
    *out = 0.0f;
    return 0;
}
/*  47 */ zeb_s32 ZEB_Object::zebScanF64(zeb_f64 *out) {
    *out = 0.0;
    return 0;
}
/*  49 */ zeb_s32 ZEB_Object::zebScanI64(zeb_s64 *) { return 0; }
// clang-format on
