// Validation and set-up of both renderers; the pixels come from the field kernels.
#include "render.h"

#include "../contract/object.h"
#include "../contract/zeb_host.h"
#include "kernel.h"
#include "refusal.h"

namespace vornix::render {
namespace {

// The refusal rules, silently. Fills job and height; false refuses the call.
bool prepare(ZEB_Object *destination, ZEB_Object *points, const RowRange *rows, const FieldConstants &k, FieldJob &job,
             zeb_u32 &height) {
    DrawingCall call;
    if (!check_drawing_call(zeb_host, destination, points, rows, call,
                            [](Refusal, const DrawingCall &) { return false; }))
        return false;
    job.width = call.width;
    height = call.height;
    job.a = k.a;
    job.b = k.b;
    job.points = static_cast<const zeb_f32 *>(call.coordinates);
    job.pairs = call.pairs();
    job.out = static_cast<zeb_u32 *>(call.pixels);
    return true;
}

void draw(FieldJob &job, zeb_u32 height, zeb_u32 first_row) {
    // An empty image writes nothing and uses no division result.
    if (job.width == 0 || height == 0 || job.rows == 0) return;
    field_job_place(job, height, first_row);
    chosen_variant()(job);
}

}  // namespace
}  // namespace vornix::render

void vornix_render(ZEB_Object *destination, ZEB_Object *points) {
    vornix::render::FieldJob job;
    zeb_u32 height;
    if (!vornix::render::prepare(destination, points, nullptr, vornix::render::kWholeConstants, job, height)) return;
    job.rows = height;
    vornix::render::draw(job, height, 0);
}

void vornix_render_threaded(ZEB_Object *destination, ZEB_Object *points, zeb_u32 first_row, zeb_u32 row_count) {
    vornix::render::FieldJob job;
    zeb_u32 height;
    const vornix::render::RowRange rows{first_row, row_count};
    if (!vornix::render::prepare(destination, points, &rows, vornix::render::kBandConstants, job, height)) return;
    job.rows = row_count;
    vornix::render::draw(job, height, first_row);
}
