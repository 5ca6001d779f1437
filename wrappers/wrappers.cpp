// The wrappers' definitions, generated from contract/wrapper_list.inc: each member
// form runs its row's test and call on `this`; each plain form calls the member form.
#include "../contract/wrappers.h"

#include "support.h"

using namespace vornix::wrappers;

zeb_s32 ZEB_Object::zebInstanceOf(ZEB_Object *other) {
    if (other == nullptr || zeb_host == nullptr || class_id >= ZEB_CLASS_LIMIT || other->class_id >= ZEB_CLASS_LIMIT)
        return 0;
    return zeb_host->class_compat_map[class_id][other->class_id];
}

#define ZEB_WRAPPER(qualifier, name, result, takes, passes, test, refused, call) \
    result ZEB_Object::_##name takes qualifier {                                 \
        [[maybe_unused]] zeb_f64 f64 = 0.0;                                      \
        [[maybe_unused]] zeb_s64 s64 = 0;                                        \
        if (!(test)) return refused;                                             \
        return call;                                                             \
    }
#include "../contract/wrapper_list.inc"

#define ZEB_WRAPPER(qualifier, name, result, takes, passes, test, refused, call) \
    result zeb_object_##name ZEB_OBJECT_FIRST takes { return self->_##name passes; }
#include "../contract/wrapper_list.inc"
