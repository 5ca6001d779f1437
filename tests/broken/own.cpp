// Plug-ins of their own for the validator's tests: each carries the object
// interface (vornix_add_plugin) and registers a function that is none of the
// drawing functions, "count_cells", with one fault in its registration chosen by
// the compile definition OWN_<NAME> (none: a correct plug-in of its own). The
// faults are the registration group's rules; tests/broken/CMakeLists.txt lists
// them with the groups that must fail.
#include "contract/interface.h"
#include "plugin/entry.h"

namespace {

const zeb_u32 types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_INT};
#if defined(OWN_BAD_TYPE)
const zeb_u32 bad_types[] = {ZEB_TYPE_OBJECT, 7};
#endif
const char *classes[] = {"", ""};

#if defined(OWN_HIDDEN_WRAPPER)
// The call wrapper kept local: a host cannot find it by its name.
void __APIC__count_cells(_zebargcell *) {}
#endif

}  // namespace

#if !defined(OWN_HIDDEN_WRAPPER)
ZEB_CALL_WRAPPER(count_cells) { (void)arguments; }
#endif
#if defined(OWN_BAND_ONLY)
ZEB_CALL_WRAPPER(vornix_render_threaded) { (void)arguments; }
#endif

namespace {

void register_functions(ZEB_Host *host, const char *name) {
#if defined(OWN_BAD_TYPE)
    host->zebRegisterFunction(&__APIC__count_cells, name, ZEB_TYPE_VOID, "", 2, bad_types, classes, 0);
#else
    host->zebRegisterFunction(&__APIC__count_cells, name, ZEB_TYPE_VOID, "", 2, types, classes, 0);
#endif
#if defined(OWN_DUPLICATE_NAME)
    host->zebRegisterFunction(&__APIC__count_cells, name, ZEB_TYPE_VOID, "", 2, types, classes, 0);
#endif
#if defined(OWN_BAND_ONLY)
    // The band function without the whole-image one.
    static const zeb_u32 band_types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT, ZEB_TYPE_INT, ZEB_TYPE_INT};
    static const char *band_classes[] = {"", "", "", ""};
    host->zebRegisterFunction(&__APIC__vornix_render_threaded, "vornix_render_threaded", ZEB_TYPE_VOID, "", 4,
                              band_types, band_classes, 0);
#endif
}

int inits = 0;

}  // namespace

void ZEB_Init(ZEB_Host *host) {
    zeb_host = host;
    if (host == nullptr) return;
    ++inits;
#if defined(OWN_CHANGES_AT_SECOND_INIT)
    register_functions(host, inits == 1 ? "count_cells" : "count_cells_again");
#elif defined(OWN_BLANK_NAME)
    register_functions(host, "count cells");
#elif defined(OWN_TERMINAL_NAME)
    register_functions(host, "count_cells\033[2J");  // a terminal's command to clear its screen
#else
    register_functions(host, "count_cells");
#endif
}

void ZEB_Exit(void) {}
