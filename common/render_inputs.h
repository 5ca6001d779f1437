// What a render run takes in before it draws, as vornix-render and vornix-render-mpi take it:
// the points of the options, the plug-in's path, and the plug-in loaded with the drawing
// function of the request found.
#ifndef VORNIX_COMMON_RENDER_INPUTS_H
#define VORNIX_COMMON_RENDER_INPUTS_H

#include <string>
#include <vector>

#include "host/kit_host.h"
#include "common/render_options.h"

namespace vornix::common {

// The points to draw, and where they came from for the report.
struct PointSource {
    std::vector<float> values;  // x, y pairs
    std::string name;
};

// The points of --points, --random or the built-in set. A bad points line is a
// vornix::common::UsageError, a file that cannot be read a vornix::common::RuntimeError.
PointSource load_points(const Options &options);

// The library of --library (a bare name is a file in the current folder, not one the loader
// searches for), or the plug-in where a build tree or an installed prefix puts it relative to
// this program; a vornix::common::RuntimeError when there is none.
std::string plugin_path(const Options &options);

// Loads library into plugin, calls its ZEB_Init with host, and returns the registration of
// function; a vornix::common::RuntimeError says what failed.
const vornix::host::Registration &load_plugin(vornix::host::Host &host, vornix::host::Plugin &plugin,
                                              const std::string &library, const char *function);

}  // namespace vornix::common

#endif
