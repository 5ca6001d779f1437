// What a library needs of a thread pool to share work out: run a count of items, each once,
// and return when all are done. The band pool is one; SerialRunner runs them on the caller.
#ifndef VORNIX_COMMON_TASK_RUNNER_H
#define VORNIX_COMMON_TASK_RUNNER_H

#include <cstdint>
#include <functional>

namespace vornix::common {

class TaskRunner {
public:
    // Runs item(0) to item(count - 1), each once, in any order and possibly several at once,
    // and returns when all have returned. item must not throw. Only one thread gives a runner
    // items at a time, and never from inside an item.
    virtual void each(std::uint32_t count, const std::function<void(std::uint32_t)> &item) = 0;

protected:
    ~TaskRunner() = default;
};

// Runs the items in order on the calling thread.
class SerialRunner final : public TaskRunner {
public:
    void each(std::uint32_t count, const std::function<void(std::uint32_t)> &item) override {
        for (std::uint32_t i = 0; i < count; ++i) item(i);
    }
};

}  // namespace vornix::common

#endif
