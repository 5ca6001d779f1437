// Plug-ins that a host must survive loading: each registers one function the
// way its HOSTILE_* definition says, or exports its entry as data.
// The host interface alone: the entries here are declared their own way.
#include "contract/host.h"

namespace {

[[maybe_unused]] void draw_nothing(_zebargcell *) {}

[[maybe_unused]] const zeb_u32 two_objects[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT};
[[maybe_unused]] const char *two_classes[] = {"", ""};

}  // namespace

#if defined(HOSTILE_ENTRY_AS_DATA)
extern "C" {
__attribute__((visibility("default"))) unsigned char ZEB_Init[16] = {0};
}
#else
extern "C" __attribute__((visibility("default"))) void ZEB_Init([[maybe_unused]] ZEB_Host *host) {
#if defined(HOSTILE_NULL_TYPES)
    host->zebRegisterFunction(draw_nothing, "null_types", ZEB_TYPE_VOID, "", 2, nullptr, two_classes, 0);
#elif defined(HOSTILE_NULL_CLASSES)
    host->zebRegisterFunction(draw_nothing, "null_classes", ZEB_TYPE_VOID, "", 2, two_objects, nullptr, 0);
#elif defined(HOSTILE_NULL_NAME)
    host->zebRegisterFunction(draw_nothing, nullptr, ZEB_TYPE_VOID, "", 2, two_objects, two_classes, 0);
#elif defined(HOSTILE_NULL_FUNCTION)
    host->zebRegisterFunction(nullptr, "null_function", ZEB_TYPE_VOID, "", 2, two_objects, two_classes, 0);
#endif
}
#endif

#if defined(HOSTILE_EXIT_AS_DATA)
extern "C" {
__attribute__((visibility("default"))) unsigned char ZEB_Exit[16] = {0};
}
#endif
