// Validation and set-up of both renderers; the pixels come from the field kernels.
#include "render.h"

#include "../objects/object.h"
#include "../plugin/entry.h"
#include "kernel.h"

namespace vornix {
namespace {

// The shared checks, in their fixed order. Fills job and height; false refuses the call.
bool prepare(ZEB_Object *destination, ZEB_Object *points, const FieldConstants &k, FieldJob &job, zeb_u32 &height) {
    if (!zeb_is_live(destination)) return false;
    if (points == nullptr || zeb_host == nullptr) return false;
    if (!zeb_host->isCompatible(points->class_id, ZEB_CLASS_FLOAT_ARRAY)) return false;
    const zeb_u64 pairs = points->zebArrayGetNumElements() / 2;
    if (pairs < 1) return false;
    if (destination->zebArrayGetElementByteSize() != sizeof(zeb_u32)) return false;  // 32-bit pixels
    void *pixels = destination->zebArrayGetPointer();
    if (pixels == nullptr) return false;
    const void *coordinates = points->zebArrayGetPointer();
    if (coordinates == nullptr) return false;
    job.width = destination->zebArrayGetWidth();
    height = destination->zebArrayGetHeight();
    job.a = k.a;
    job.b = k.b;
    job.points = static_cast<const zeb_f32 *>(coordinates);
    job.pairs = pairs;
    job.out = static_cast<zeb_u32 *>(pixels);
    return true;
}

void draw(FieldJob &job, zeb_u32 height, zeb_u32 first_row) {
    // An empty image writes nothing and uses no division result.
    if (job.width == 0 || height == 0 || job.rows == 0) return;
    field_job_place(job, height, first_row);
    field_kernel()(job);
}

}  // namespace
}  // namespace vornix

void vornix_render(ZEB_Object *destination, ZEB_Object *points) {
    vornix::FieldJob job;
    zeb_u32 height;
    if (!vornix::prepare(destination, points, vornix::kWholeConstants, job, height)) return;
    job.rows = height;
    vornix::draw(job, height, 0);
}

void vornix_render_threaded(ZEB_Object *destination, ZEB_Object *points, zeb_u32 first_row, zeb_u32 row_count) {
    vornix::FieldJob job;
    zeb_u32 height;
    if (!vornix::prepare(destination, points, vornix::kBandConstants, job, height)) return;
    if (static_cast<zeb_u64>(first_row) + row_count > height) return;
    job.rows = row_count;
    vornix::draw(job, height, first_row);
}
