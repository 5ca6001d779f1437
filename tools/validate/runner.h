// Runs one check group in a child process with a time limit and collects what it
// reported. A crash, an abort, an early exit or a hang ends only that child: the
// group fails with the signal or the time, and the caller goes on with the next.
#ifndef VORNIX_TOOLS_VALIDATE_RUNNER_H
#define VORNIX_TOOLS_VALIDATE_RUNNER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "checks.h"

namespace vornix_validate {

struct Failure {
    std::string check;
    std::string detail;
};

// Failures kept in detail per group; the rest are only counted.
constexpr std::size_t kKeptFailures = 20;

struct GroupOutcome {
    enum class Status { Pass, Fail, Absent };
    Status status = Status::Pass;
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;       // failed checks, not counting an abnormal end
    std::vector<Failure> failures;  // the first kKeptFailures
    std::string absent_reason;
    std::string last_step;  // what the group was doing last
    // How the child ended when it did not finish by itself: "" when it did.
    std::string abnormal;
    int signal = 0;  // the signal that ended it, or 0
    bool timed_out = false;
    double seconds = 0;  // wall time of the child
};

// Runs body in a child process. The child reports through a PipeChecks; it is killed
// after timeout_seconds.
GroupOutcome run_isolated(const std::function<void(PipeChecks &)> &body, double timeout_seconds);

// "SIGSEGV" for 11, and so on; "signal N" for one without a name.
std::string signal_name(int signal);

}  // namespace vornix_validate

#endif
