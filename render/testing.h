// Internal to the kernels: not installed, not exported.
// The kernels' one control point for tests: which kernel variant chosen_variant() hands out. It
// exists only in the test build of the kernels (compiled with VORNIX_TESTING, the library
// vornix_render_testing that the tests and fuzz targets link); the plug-in is built
// without it and always runs the kernel it chose for the processor.
#ifndef VORNIX_RENDER_TESTING_H
#define VORNIX_RENDER_TESTING_H

#if !defined(VORNIX_TESTING)
#error "render/testing.h is for the test build of the kernels (VORNIX_TESTING)"
#endif

namespace vornix::render::testing {

// Makes chosen_variant() return the named variant ("scalar", "sse2", "avx2", "avx512") from
// now on; nullptr restores the automatic choice. Returns false, changing nothing, for a
// name that is not built in or that this processor cannot run. Renders running meanwhile
// may use either variant.
bool force_variant(const char *name);

}  // namespace vornix::render::testing

#endif
