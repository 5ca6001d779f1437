// vornix-render's progress line on a terminal, and the ticker that keeps it
// while either kernel draws.
#ifndef VORNIX_COMMON_PROGRESS_LINE_H
#define VORNIX_COMMON_PROGRESS_LINE_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "contract/interface.h"

namespace vornix::common {

// One line on standard error, rewritten in place; only when standard error is a terminal.
class ProgressLine {
public:
    // The line appears once a render has run this long, then changes this often.
    static constexpr std::chrono::milliseconds kDelay{1000};
    static constexpr std::chrono::milliseconds kInterval{250};

    ProgressLine();

    bool enabled() const { return enabled_; }

    // The band kernel: strips done of all strips, and the rate and time left
    // from the evaluations done of all evaluations.
    void show(zeb_u32 strips_done, zeb_u32 strips, double evaluations_done, double evaluations, double seconds);
    // The whole kernel, one call: only the time elapsed.
    void show_elapsed(double seconds);
    void clear();

private:
    bool enabled_;
    bool shown_ = false;
};

// Calls show on a thread of its own with the seconds since it was made, first
// after ProgressLine::kDelay, then every ProgressLine::kInterval, until it is
// stopped or destroyed; show is never called after stop() returns.
class Ticker {
public:
    explicit Ticker(std::function<void(double seconds)> show);
    ~Ticker();
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;

    void stop();

private:
    std::function<void(double)> show_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;  // guarded by lock_
    std::thread thread_;
};

}  // namespace vornix::common

#endif
