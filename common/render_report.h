// vornix-render's report: what was drawn, how, and how fast, one fact a line.
#ifndef VORNIX_COMMON_RENDER_REPORT_H
#define VORNIX_COMMON_RENDER_REPORT_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "contract/interface.h"

namespace vornix::common {

struct Report {
    zeb_u32 width;
    zeb_u32 height;
    zeb_u64 pairs;       // points drawn
    std::string source;  // where they came from, as given (escaped when written)
    bool band;           // the band kernel, else whole
    const char *function;
    zeb_u32 threads;
    bool bench;                 // times holds every run, else the one run
    std::vector<double> times;  // seconds of each run's drawing
    double encode_seconds;
    std::uint64_t bytes;                // of PNG
    double wall_seconds;                // since the program started
    std::optional<std::string> target;  // where the picture went, as given; none when not written
    // Of a picture that the ranks of an MPI job drew: their number (threads are then each
    // rank's), and the seconds MPI took to start on rank 0, which wall holds.
    struct Ranks {
        zeb_u32 count;
        double start_seconds;
    };
    std::optional<Ranks> ranks = std::nullopt;
};

// The middle value, or the mean of the two middle ones; values is not empty.
double median(std::vector<double> values);

// Writes report to out. Its write errors are the caller's to check.
void write_report(std::FILE *out, const Report &report);

}  // namespace vornix::common

#endif
