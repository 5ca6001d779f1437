// The reference field kernel: one pixel at a time, each sum in point order.
#include "kernel.h"

namespace vornix::render {

void field_kernel_scalar(const FieldJob &job) {
    zeb_u32 *out = job.out;
    zeb_f32 y = job.y0;
    for (zeb_u32 row = 0; row < job.rows; ++row) {
        zeb_f32 x = 0.0f;
        for (zeb_u32 column = 0; column < job.width; ++column) {
            zeb_f32 s = 0.0f;
            const zeb_f32 *p = job.points;
            // Without pairs, s stays 0 and the pixel is still written.
            for (zeb_u64 k = 0; k < job.pairs; ++k, p += 2) {
                const zeb_f32 dx = x - p[0];
                const zeb_f32 dy = y - p[1];
                // For dx = 1 and dy = 2, d is 5 and t is 25, so the point adds (a - 5b) * 25.
                const zeb_f32 d = dy * dy + dx * dx;
                const zeb_f32 t = d * d;
                const zeb_f32 u = job.a - d * job.b;
                s = s + u * t;
            }
            *out++ = field_pixel(s);
            // x grows by repeated addition, as in field_tiles; column * job.xs could round
            // differently and make the kernels' pixels disagree.
            x = x + job.xs;
        }
        y = y + job.ys;
    }
}

}  // namespace vornix::render
