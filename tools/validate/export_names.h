// The names a plug-in of this interface exports for its object interface, written
// from the definition: the members of the object record, the free operator
// function, and the operations that have plain-function and member wrappers. The
// validator's exports group checks a plug-in against them; the export tests too.
#ifndef VORNIX_TOOLS_VALIDATE_EXPORT_NAMES_H
#define VORNIX_TOOLS_VALIDATE_EXPORT_NAMES_H

#include <iterator>

namespace vornix::tools::validate {

// The object interface's exported members, as the toolchain shows them.
inline const char *const kObjectMembers[] = {
    "ZEB_Object::ZEB_Object()",
    "ZEB_Object::ZEB_Object(ZEB_Object const&)",
    "ZEB_Object::operator=(ZEB_Object const&)",
    "ZEB_Object::~ZEB_Object()",
    "ZEB_Object::operator new(unsigned long)",
    "ZEB_Object::operator new(unsigned long, void*)",
    "ZEB_Object::operator delete(void*)",
    "ZEB_Object::zebNew(void*)",
    "ZEB_Object::zebNewPooled(void*, unsigned int)",
    "ZEB_Object::zebInstanceOf(ZEB_Object*)",
    "ZEB_Object::zebCanDeserializeClass(ZEB_Object*)",
    "ZEB_Object::object_counter",
    "vtable for ZEB_Object",
};
// The free operator function of the defaults, under its plain name.
inline constexpr const char *kObjectOperator = "Object__operator";
// The two members the groups call by name: the complete-object constructor, and the
// counter of live objects.
inline constexpr const char *kObjectConstructorName = "_ZN10ZEB_ObjectC1Ev";
inline constexpr const char *kObjectCounterName = "_ZN10ZEB_Object14object_counterE";
// Names a host links against or looks up directly: both constructor variants, all
// three destructor variants, the counter and the table.
inline const char *const kObjectMangled[] = {
    "_ZN10ZEB_ObjectC1Ev", "_ZN10ZEB_ObjectC2Ev", "_ZN10ZEB_ObjectC1ERKS_", "_ZN10ZEB_ObjectC2ERKS_",
    "_ZN10ZEB_ObjectD0Ev", "_ZN10ZEB_ObjectD1Ev", "_ZN10ZEB_ObjectD2Ev",    "_ZN10ZEB_Object14object_counterE",
    "_ZTV10ZEB_Object",
};

// The operations with plain-function wrappers zeb_object_<name> and members
// ZEB_Object::_<name>: 97 forwarding and 17 reflection wrappers.
inline const char *const kWrapped[] = {
    "zebArrayAlloc",
    "zebArrayCopySize",
    "zebArrayGet",
    "zebArrayGetDeref",
    "zebArrayGetElementByteSize",
    "zebArrayGetElementType",
    "zebArrayGetHeight",
    "zebArrayGetMaxElements",
    "zebArrayGetNumElements",
    "zebArrayGetPointer",
    "zebArrayGetStride",
    "zebArrayGetWidth",
    "zebArrayNew",
    "zebArrayRealloc",
    "zebArraySet",
    "zebArraySetTemplate",
    "zebArraySetWidth",
    "zebCanDeserializeClass",
    "zebClassName",
    "zebConstantGetNames",
    "zebConstantGetNum",
    "zebConstantGetTypes",
    "zebConstantGetValues",
    "zebCopy",
    "zebDeserialize",
    "zebEquals",
    "zebGetSignalStringList",
    "zebHashGet",
    "zebHashGetDeref",
    "zebHashSet",
    "zebInstanceOf",
    "zebIsStream",
    "zebMemberGetNames",
    "zebMemberGetNum",
    "zebMemberGetObjectTypes",
    "zebMemberGetOffsets",
    "zebMemberGetTypes",
    "zebMetaClassInstanceOf",
    "zebMetaClassMemberGet",
    "zebMetaClassMemberGetAccessKeyByIndex",
    "zebMetaClassMemberGetAccessKeyByName",
    "zebMetaClassMemberGetName",
    "zebMetaClassMemberGetNum",
    "zebMetaClassMemberGetType",
    "zebMetaClassMemberSet",
    "zebMetaClassName",
    "zebMethodGetAdr",
    "zebMethodGetNames",
    "zebMethodGetNum",
    "zebMethodGetNumParameters",
    "zebMethodGetParameterObjectTypes",
    "zebMethodGetParameterTypes",
    "zebMethodGetReturnObjectTypes",
    "zebMethodGetReturnTypes",
    "zebNew",
    "zebNewObject",
    "zebOperator",
    "zebOperatorAdd",
    "zebOperatorAssign",
    "zebOperatorClamp",
    "zebOperatorDiv",
    "zebOperatorF32",
    "zebOperatorF64",
    "zebOperatorI",
    "zebOperatorI64",
    "zebOperatorInit",
    "zebOperatorMul",
    "zebOperatorSub",
    "zebOperatorWrap",
    "zebScanF32",
    "zebScanF64",
    "zebScanI32",
    "zebScanI64",
    "zebSerialize",
    "zebSerializeClassName",
    "zebStreamClose",
    "zebStreamEOF",
    "zebStreamGetByteOrder",
    "zebStreamGetErrorCode",
    "zebStreamGetErrorStringByCode",
    "zebStreamGetOffset",
    "zebStreamGetSize",
    "zebStreamOpenLocal",
    "zebStreamOpenLogic",
    "zebStreamRead",
    "zebStreamReadBuffer",
    "zebStreamReadF32",
    "zebStreamReadF64",
    "zebStreamReadI16",
    "zebStreamReadI32",
    "zebStreamReadI64",
    "zebStreamReadI8",
    "zebStreamReadLine",
    "zebStreamReadObject",
    "zebStreamReadString",
    "zebStreamSeek",
    "zebStreamSetByteOrder",
    "zebStreamSetOffset",
    "zebStreamWrite",
    "zebStreamWriteBuffer",
    "zebStreamWriteF32",
    "zebStreamWriteF64",
    "zebStreamWriteI16",
    "zebStreamWriteI32",
    "zebStreamWriteI64",
    "zebStreamWriteI8",
    "zebStreamWriteObject",
    "zebStreamWriteString",
    "zebToParsableString",
    "zebToString",
    "zebValueOfF32",
    "zebValueOfF64",
    "zebValueOfI",
    "zebValueOfI64",
};
static_assert(std::size(kWrapped) == 114);

}  // namespace vornix::tools::validate

#endif
