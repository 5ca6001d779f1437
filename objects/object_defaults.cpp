// Constant defaults of the object table: what a class answers unless it replaces
// the operation. Each row of operations.inc gives its answer; the computed defaults
// are in object_behaviours.cpp.
#include "../contract/object.h"

// A default answers without looking at its arguments.
#pragma GCC diagnostic ignored "-Wunused-parameter"

#define ZEB_OPERATION(position, qualifier, result, name, takes, passes, answer) \
    result ZEB_Object::name takes qualifier { return answer; }
#define ZEB_OPERATION_COMPUTED(position, qualifier, result, name, takes, passes)
#include "../contract/operations.inc"
