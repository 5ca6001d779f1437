// The wrappers' definitions, generated from contract/wrapper_list.inc: each member
// form runs its row's body of wrapper_bodies.inc on `this`; each plain form calls the
// member form.
#include "../contract/wrappers.h"

#include "support.h"

using namespace vornix::wrappers;

zeb_s32 ZEB_Object::zebInstanceOf(ZEB_Object *other) {
    if (other == nullptr || zeb_host == nullptr || class_id >= ZEB_CLASS_LIMIT || other->class_id >= ZEB_CLASS_LIMIT)
        return 0;
    return zeb_host->class_compat_map[class_id][other->class_id];
}

#include "wrapper_bodies.inc"

// The member form's body from its row's ZEB_BODY_<name>: the shape, then the
// shape's own arguments after the row's name and passes.
#define ZEB_SHAPE_FORWARD(name, passes, ...) return name passes;
#define ZEB_SHAPE_TESTED(name, passes, test, refused, call) \
    if (!(test)) return refused;                            \
    return call;
#define ZEB_SHAPE_SINGLE_STRING(name, passes, text) single_string(result, [&] { return text; });
#define ZEB_SHAPE_FLAT_ARRAY(name, passes, array, count, element, ...) \
    flat_array<array>(this, result, &ZEB_Object::count, element, [&] { return std::tuple{__VA_ARGS__}; });
#define ZEB_SHAPE_NESTED_ARRAY(name, passes, inner, element, lists) \
    nested_array<inner>(                                            \
        this, result, element, [&] { return lists; },               \
        "[---] zeb_object_" #name ": cannot allocate inner array %i/%i.\n");
#define ZEB_UNPACK(...) __VA_ARGS__
#define ZEB_APPLY(shape, arguments) shape arguments
#define ZEB_BODY_OF_(name, passes, shape, arguments) ZEB_APPLY(ZEB_SHAPE_##shape, (name, passes, ZEB_UNPACK arguments))
#define ZEB_BODY_OF(name, passes, ...) ZEB_BODY_OF_(name, passes, __VA_ARGS__)

#define ZEB_WRAPPER(qualifier, name, result, takes, passes) \
    result ZEB_Object::_##name takes qualifier {            \
        [[maybe_unused]] zeb_f64 f64 = 0.0;                 \
        [[maybe_unused]] zeb_s64 s64 = 0;                   \
        ZEB_BODY_OF(name, passes, ZEB_BODY_##name)          \
    }
#include "../contract/wrapper_list.inc"

#define ZEB_WRAPPER(qualifier, name, result, takes, passes) \
    result zeb_object_##name ZEB_OBJECT_FIRST takes { return self->_##name passes; }
#include "../contract/wrapper_list.inc"
