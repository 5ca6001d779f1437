// Plug-in entry, registration of the script functions and their call wrappers.
#include "entry.h"

#include "../render/render.h"
#include "../contract/script.h"
#include "drawing.h"

namespace {
// Function descriptions: static, valid while the plug-in is loaded.
const char empty_text[] = "";
const zeb_u32 render_types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT};
const zeb_u32 render_threaded_types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT, ZEB_TYPE_INT, ZEB_TYPE_INT};
const char *argument_classes[] = {empty_text, empty_text, empty_text, empty_text};
}  // namespace

void ZEB_Init(ZEB_Host *host) {
    zeb_host = host;
    if (host == nullptr) return;
    host->zebRegisterFunction(&__APIC__vornix_render, ZEB_FUNCTION_RENDER, ZEB_TYPE_VOID, empty_text, 2, render_types,
                              argument_classes, 0);
    host->zebRegisterFunction(&__APIC__vornix_render_threaded, ZEB_FUNCTION_RENDER_THREADED, ZEB_TYPE_VOID, empty_text,
                              4, render_threaded_types, argument_classes, 0);
}

void ZEB_Exit(void) {}

// The wrappers check nothing: the renderer validates what it is given.
ZEB_CALL_WRAPPER(vornix_render) { vornix_render(arguments[0].o, arguments[1].o); }

ZEB_CALL_WRAPPER(vornix_render_threaded) {
    vornix_render_threaded(arguments[0].o, arguments[1].o, static_cast<zeb_u32>(arguments[2].i),
                           static_cast<zeb_u32>(arguments[3].i));
}
