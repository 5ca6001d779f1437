// Why a drawing call draws nothing: one line naming the check that refuses it,
// or "" when the drawing functions accept their arguments. The library refuses
// silently; the host explains.
#ifndef VORNIX_PYTHON_REFUSAL_H
#define VORNIX_PYTHON_REFUSAL_H

#include <string>

#include "objects/interface.h"

namespace vornix_python {

std::string diagnose_render(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points);
std::string diagnose_render_threaded(const ZEB_Host &host, ZEB_Object *destination, ZEB_Object *points,
                                     zeb_u32 first_row, zeb_u32 row_count);

}  // namespace vornix_python

#endif
