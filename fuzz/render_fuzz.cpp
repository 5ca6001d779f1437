// Both renderers on objects whose tag, class, element size, storage, shape, band and
// points come from the input, with the kernel variant the input picks. A call that
// the checks refuse must leave the destination as it was; an accepted call must write
// exactly its rows, pixel for pixel as the scalar reference kernel draws them.
#include <bit>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "host/arrays.h"
#include "host/recording_host.h"
#include "render/kernel.h"
#include "render/render.h"
#include "render/testing.h"

using vornix::fuzz::Input;
using namespace vornix::host;

namespace {

constexpr zeb_u32 kSentinel = 0x5A5A5A5Au;
constexpr zeb_u64 kMaxPixels = 4096;
constexpr zeb_u32 kLooseClass = 77;  // a class the input may make usable as the float array
// Coordinates for a few chunks of pairs of the tiled kernels, so that sums carry from chunk to chunk.
constexpr zeb_u32 kMaxCoordinates = 520;

zeb_u32 dimension(Input &in) {
    switch (in.below(8)) {
    case 0: return 0;
    case 1: return in.u32();  // kept only when the other side is 0
    default: return 1 + in.below(64);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static RecordingHost *host = new RecordingHost;
    Input in(data, size);

    // A variant by its place in the table, or past its end the processor's own choice.
    const auto variants = vornix::render::field_kernel_variants();
    const zeb_u32 pick = in.below(static_cast<zeb_u32>(variants.size()) + 1);
    if (pick == variants.size() || !vornix::render::testing::force_variant(variants[pick].name))
        vornix::render::testing::force_variant(nullptr);
    const bool band = in.flag();
    host->set_compatible(kLooseClass, ZEB_CLASS_FLOAT_ARRAY, in.flag());

    // Destination.
    const zeb_u32 dest_kind = in.below(16);
    zeb_u32 width = dimension(in), height = dimension(in);
    if (zeb_u64{width} * height > kMaxPixels) {
        width = 1 + width % 64;
        height = 1 + height % 64;
    }
    const zeb_u64 pixels = zeb_u64{width} * height;
    std::vector<zeb_u32> storage(pixels + 1, kSentinel);  // one spare pixel that nothing may touch
    TestArray destination(in.below(4) == 0 ? in.u32() : kPixelArrayClass);
    switch (in.below(8)) {
    case 0: destination.validation_tag = ZEB_TAG_DESTROYED; break;
    case 1: destination.validation_tag = in.u32(); break;
    default: break;
    }
    destination.element_size = in.below(4) == 0 ? in.below(10) : 4;
    destination.width = width;
    destination.height = height;
    destination.elements = in.u32();  // not consulted
    destination.storage = in.below(10) == 0 ? nullptr : storage.data();

    // Points.
    const zeb_u32 points_kind = in.below(16);
    zeb_u32 count;
    switch (in.below(8)) {
    case 0: count = in.below(3); break;
    case 1: count = in.below(kMaxCoordinates + 1); break;
    default: count = in.below(65); break;
    }
    std::vector<zeb_f32> coordinates(count + 1);
    for (zeb_f32 &c : coordinates) c = in.below(8) == 0 ? in.f32() : static_cast<zeb_f32>(in.u16()) / 65536.0f;
    zeb_u32 points_class = ZEB_CLASS_FLOAT_ARRAY;
    switch (in.below(8)) {
    case 0: points_class = in.u32(); break;
    case 1: points_class = kLooseClass; break;
    case 2: points_class = 256 + in.u16(); break;
    default: break;
    }
    TestArray points(points_class);
    points.elements = count;
    points.storage = in.below(12) == 0 ? nullptr : coordinates.data();
    points.validation_tag = in.below(4) == 0 ? in.u32() : ZEB_TAG_ALIVE;  // not consulted
    points.element_size = in.below(6);                                    // not consulted

    zeb_u32 first_row = 0, row_count = 0;
    if (band) {
        if (in.below(4) == 0) {
            first_row = in.u32();
            row_count = in.u32();
        } else {
            first_row = in.upto(height);
            row_count = in.upto(height - first_row);
        }
    }
    ZEB_Object *dest_arg = dest_kind == 0 ? nullptr : &destination;
    ZEB_Object *points_arg = points_kind == 0 ? nullptr : &points;

    // The checks, in their order, as the renderers must make them.
    const zeb_u64 pairs = count / 2;
    const bool accepted = dest_arg != nullptr && destination.validation_tag == ZEB_TAG_ALIVE && points_arg != nullptr &&
                          host->isCompatible(points_class, ZEB_CLASS_FLOAT_ARRAY) && pairs >= 1 &&
                          destination.element_size == 4 && destination.storage != nullptr &&
                          points.storage != nullptr && (!band || zeb_u64{first_row} + row_count <= height);

    if (band)
        vornix_render_threaded(dest_arg, points_arg, first_row, row_count);
    else
        vornix_render(dest_arg, points_arg);
    vornix::render::testing::force_variant(nullptr);

    std::vector<zeb_u32> expected(pixels + 1, kSentinel);
    const zeb_u32 rows = band ? row_count : height;
    if (accepted && width != 0 && height != 0 && rows != 0) {
        vornix::render::FieldJob job{};
        job.a = std::bit_cast<zeb_f32>(band ? 0x411D40B6u : 0x40BEDB8Bu);
        job.b = std::bit_cast<zeb_f32>(band ? 0x413DC06Fu : 0x40B367F8u);
        job.points = coordinates.data();
        job.pairs = pairs;
        job.width = width;
        job.rows = rows;
        job.out = expected.data();
        vornix::render::field_job_place(job, height, band ? first_row : 0);
        vornix::render::field_kernel_scalar(job);
    }
    for (zeb_u64 p = 0; p <= pixels; ++p)
        if (storage[p] != expected[p])
            vornix::fuzz::fail(__LINE__, accepted ? "pixel differs from the reference" : "refused call wrote a pixel",
                               long(p), long(storage[p]));
    return 0;
}
