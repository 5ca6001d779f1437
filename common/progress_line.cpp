/*
 * Draws a status line over itself on standard error and runs the thread that refreshes it. The
 * drawing methods do not test enabled_, so a caller has to ask enabled() first. Ticker's thread
 * holds lock_ except while it waits, so stop() gets the lock only between two calls of show_.
 */
#include "common/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace vornix::common {

ProgressLine::ProgressLine() : enabled_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::show(zeb_u32 strips_done, zeb_u32 strips, double evaluations_done, double evaluations,
                        double seconds) {
    const double rate = seconds > 0 ? evaluations_done / seconds : 0.0;
    // Stays "?" while there is no rate, so nothing is divided by zero.
    char left[32] = "?";
    if (rate > 0) std::snprintf(left, sizeof left, "%.1f s", (evaluations - evaluations_done) / rate);
    std::fprintf(stderr, "\r\033[Kstrips %u/%u  %.3g pixel-point evaluations per second  %s left", strips_done, strips,
                 rate, left);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::show_elapsed(double seconds) {
    std::fprintf(stderr, "\r\033[Kdrawing  %.1f s elapsed", seconds);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::clear() {
    if (shown_) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

Ticker::Ticker(std::function<void(double seconds)> show) : show_(std::move(show)) {
    const auto start = std::chrono::steady_clock::now();
    thread_ = std::thread([this, start] {
        std::unique_lock guard(lock_);
        auto wake = start + ProgressLine::kDelay;
        // The predicate is tested before the wait, so a stop that comes before the thread first
        // waits is not lost; a timeout gives false and draws.
        while (!changed_.wait_until(guard, wake, [&] { return done_; })) {
            // Runs with lock_ held, so show_ must not call stop(), which takes the same lock.
            show_(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            wake = std::chrono::steady_clock::now() + ProgressLine::kInterval;
        }
    });
}

Ticker::~Ticker() { stop(); }

void Ticker::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard guard(lock_);
        done_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

}  // namespace vornix::common
