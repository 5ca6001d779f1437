// vornix-render's command line: the options, their limits and defaults, and
// the text of --help.
#ifndef VORNIX_COMMON_RENDER_OPTIONS_H
#define VORNIX_COMMON_RENDER_OPTIONS_H

#include <string>

#include "contract/interface.h"
#include "common/limits.h"
#include "common/png_writer.h"
#include "common/point_sets.h"
#include "common/render_request.h"

namespace vornix::common {

constexpr zeb_u32 kDefaultRepeat = 5;
constexpr zeb_u32 kMaxRepeat = 1000;
// The file name that means standard input (--points) or standard output (-o).
constexpr char kStandardStream[] = "-";

// The text of --help, in the layout help2man reads.
const std::string &help_text();

struct Options {
    vornix::common::RenderRequest request;  // --size, --kernel, --threads
    std::string size_text;                  // --size as given, for its message
    std::string points_file;
    zeb_u64 random_points = 0;  // 0: not random
    zeb_u64 seed = vornix::common::kDefaultSeed;
    bool seed_given = false;
    int compression_level = vornix::common::kDefaultLevel;
    std::string output = "vornix.png";
    bool output_given = false;  // --bench writes the picture only to a -o given
    std::string library;
    bool bench = false;
    zeb_u32 repeat = 0;  // 0: not given
    bool quiet = false;  // no report on success
    bool help = false;
    bool version = false;
};

// Whether the run writes its picture: always, but for --bench without -o.
inline bool writes_picture(const Options &options) { return !options.bench || options.output_given; }

// The options of argv, whose --kernel is kernel when not given; a vornix::common::UsageError
// says what is wrong with them. With --help or --version the rest is not read.
Options parse_arguments(int argc, char **argv, vornix::common::Kernel kernel = vornix::common::Kernel::whole);

}  // namespace vornix::common

#endif
