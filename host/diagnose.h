// Why a drawing call would draw nothing. The plug-in refuses a call it cannot
// use silently; a host asks here, with the same arguments, which check refuses it.
//
// Each function runs the renderer's checks in the renderer's order and names the
// first that fails in one line, "<argument>: <what is wrong> (<what was read>)",
// for example "points: class 19 is not usable as class 20 (class_compat_map[19][20]
// is 0)"; "" when the call would be accepted. The map is read from `host`. The
// objects are only asked the questions the renderer asks, in its order, and a
// destroyed destination is asked nothing. Safe to call from any thread while the
// objects stay as they are.
#ifndef VORNIX_HOST_DIAGNOSE_H
#define VORNIX_HOST_DIAGNOSE_H

#include <string>

#include "../contract/interface.h"

namespace vornix::host {

std::string diagnose_render(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points);

std::string diagnose_render_threaded(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points,
                                     zeb_u32 first_row, zeb_u32 row_count);

}  // namespace vornix::host

#endif
