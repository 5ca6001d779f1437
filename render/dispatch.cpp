#include "kernel.h"

namespace vornix {

FieldKernel field_kernel() { return field_kernel_scalar; }

}  // namespace vornix
