/*
 * Turns parsed options into the points to draw, the path of the plug-in and the registration of
 * its drawing function. Each step gives a result or throws: UsageError for bad points,
 * RuntimeError for what the system or the plug-in fails at. load_plugin works on a Host and a
 * Plugin that the caller made.
 */
#include "common/render_inputs.h"

#include "common/cli.h"
#include "common/points_file.h"

namespace vornix::common {

using vornix::common::RuntimeError;
using vornix::common::UsageError;

namespace {
constexpr char kStandardInputName[] = "standard input";
}  // namespace

PointSource load_points(const Options &options) {
    if (!options.points_file.empty()) {
        // The name is settled first because the reader is handed it; "-" becomes "standard input"
        // there, while the path itself stays "-".
        PointSource points{{}, options.points_file == kStandardStream ? kStandardInputName : options.points_file};
        try {
            points.values = read_points_file(options.points_file, points.name);
        } catch (const PointsInputError &e) {
            throw UsageError{e.message};
        } catch (const PointsReadError &e) {
            throw RuntimeError{e.message};
        }
        return points;
    }
    // Zero means --random was not given, as the parser accepts no count below 1.
    if (options.random_points != 0)
        return {vornix::common::random_points(options.random_points, options.seed),
                "random, seed " + std::to_string(options.seed)};
    return {vornix::common::kBuiltIn, "built-in"};
}

std::string plugin_path(const Options &options) {
    std::string path;
    if (!options.library.empty())
        path = vornix::host::named_plugin_path(options.library);
    else
#ifdef VORNIX_PLUGIN_FROM_BINDIR
        path = vornix::host::default_plugin_path(VORNIX_PLUGIN_FROM_BINDIR);  // also the installed prefix's
#else
        path = vornix::host::default_plugin_path();
#endif
    if (path.empty()) throw RuntimeError{"cannot find libvornix.so next to this program (use --library PATH)"};
    return path;
}

const vornix::host::Registration &load_plugin(vornix::host::Host &host, vornix::host::Plugin &plugin,
                                              const std::string &library, const char *function) {
    // The order is fixed: init needs a loaded library, and the function is looked up only after
    // init has let the plug-in register.
    if (!plugin.loaded()) throw RuntimeError{"cannot load the plug-in: " + plugin.error()};
    if (!plugin.init(host)) throw RuntimeError{library + " is not a vornix plug-in (it has no ZEB_Init)"};
    const vornix::host::Registration *registration = host.find(function);
    if (registration == nullptr) throw RuntimeError{library + " did not register \"" + function + "\""};
    return *registration;
}

}  // namespace vornix::common
