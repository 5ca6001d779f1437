// Runs one check group in a child process with a time limit and judges what it
// reported. A crash, an abort, an early exit or a hang ends only that child: the
// group fails with the signal or the time, and the caller goes on with the next.
//
// The child runs plug-in code, so nothing it sends is taken on trust: a group ends
// on its done record (never on an exit status, which a plug-in can give too), a
// failure it reports counts, and where the group observes values the parent
// compares them, in order, with the values it worked out itself. Each child is the
// leader of a process group of its own; when the group ends, that process group and
// every process the plug-in started are killed.
#ifndef VORNIX_TOOLS_VALIDATE_RUNNER_H
#define VORNIX_TOOLS_VALIDATE_RUNNER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "checks.h"
#include "judge.h"

namespace vornix::tools::validate {

// Runs body in a child process. The child reports through a PipeChecks; it is killed
// after timeout_seconds. With expected, every value the child observes is judged
// against it, and a PASS needs all of them.
GroupOutcome run_isolated(const std::function<void(PipeChecks &)> &body, double timeout_seconds,
                          const Expectations *expected = nullptr);

// What each child is held to.
struct Containment {
    bool sandbox;                // it also installs the system-call filter (enter_sandbox in sandbox.h)
    std::uint64_t memory_limit;  // bytes it may allocate (limit_memory)
};

// Sets this process up to run groups: it becomes non-dumpable, so that a child of
// the same user can neither trace it nor open its descriptors through /proc, and the
// reaper of every process its children leave behind; SIGINT, SIGTERM and SIGHUP are
// taken while a group runs, so that the group's processes are killed before this
// process ends by the signal. Call once, before the first group.
void contain_groups(const Containment &containment);

// The check a report fails when a record in it is not one of the kinds.
inline constexpr const char *kWellFormedCheck = "the report is well-formed";

// Ends this process by a stop signal that arrived while no group ran.
void raise_pending_stop();

// "SIGSEGV" for 11, and so on; "signal N" for one without a name.
std::string signal_name(int signal);

}  // namespace vornix::tools::validate

#endif
