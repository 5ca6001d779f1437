/*
 * Prints the figures of a finished run as labelled lines of text on a stdio stream. The work done
 * is width times height times points; dividing it by each run's seconds gives the rates, and a
 * bench report puts both its times and its rates through the same median.
 */
#include "common/render_report.h"

#include <algorithm>

#include "common/message_text.h"

namespace vornix::common {

double median(std::vector<double> values) {
    // values is a copy, so sorting it leaves the caller's runs in the order they were made.
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void write_report(std::FILE *out, const Report &r) {
    // The first cast makes the whole product floating point: in 32 bits, 65536 x 65536 pixels
    // would wrap to 0.
    const double evaluations = static_cast<double>(r.width) * r.height * static_cast<double>(r.pairs);
    auto rate_of = [&](double seconds) { return seconds > 0 ? evaluations / seconds : 0.0; };
    std::fprintf(out, "size     %ux%u\n", r.width, r.height);
    std::fprintf(out, "points   %llu (%s)\n", static_cast<unsigned long long>(r.pairs),
                 vornix::common::escaped(r.source).c_str());
    std::fprintf(out, "kernel   %s (\"%s\")\n", r.band ? "band" : "whole", r.function);
    if (r.ranks) std::fprintf(out, "ranks    %u (MPI started in %.6f s)\n", r.ranks->count, r.ranks->start_seconds);
    std::fprintf(out, "threads  %u%s\n", r.threads, r.ranks ? " per rank" : "");
    if (!r.bench) {
        std::fprintf(out, "draw     %.6f s\n", r.times[0]);
        std::fprintf(out, "rate     %.4g pixel-point evaluations per second\n", rate_of(r.times[0]));
    } else {
        std::vector<double> rates;
        std::fprintf(out, "runs     %zu:", r.times.size());
        for (double t : r.times) {
            rates.push_back(rate_of(t));
            std::fprintf(out, " %.4g", rates.back());
        }
        std::fprintf(out, " pixel-point evaluations per second\n");
        std::fprintf(out, "draw     %.6f s (median)\n", median(r.times));
        // The median of the rates can differ from the rate at the median time: 12 evaluations in 2
        // s and in 4 s give rates 6 and 3, so 4.5 here, not 12 / 3 = 4.
        std::fprintf(out, "rate     %.4g pixel-point evaluations per second (median of %zu runs)\n", median(rates),
                     r.times.size());
    }
    std::fprintf(out, "encode   %.6f s (%llu bytes of PNG)\n", r.encode_seconds,
                 static_cast<unsigned long long>(r.bytes));
    std::fprintf(out, "wall     %.6f s\n", r.wall_seconds);
    if (r.target)
        std::fprintf(out, "wrote    %s\n", vornix::common::escaped(*r.target).c_str());
    else
        std::fprintf(out, "wrote    nothing (--bench without -o)\n");
}

}  // namespace vornix::common
