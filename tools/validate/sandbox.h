// What a group's child gives up before it loads the plug-in, so that nothing the
// plug-in does reaches the validator or its verdict: a system-call filter that
// denies tracing, reading or writing another process's memory, and signals outside
// the child's own process group; as root, every capability. And the child's memory
// limit. The validator itself is made non-dumpable (contain_groups in runner.h), so
// a process of its own user cannot trace it or open its descriptors through /proc.
#ifndef VORNIX_TOOLS_VALIDATE_SANDBOX_H
#define VORNIX_TOOLS_VALIDATE_SANDBOX_H

#include <cstdint>
#include <string>

namespace vornix::tools::validate {

// The check a child fails when it makes a call the filter denies; its detail names
// the call ("called ptrace, which the sandbox denies").
inline constexpr const char *kSandboxCheck = "the plug-in keeps to the system calls its sandbox allows";

// In a group's child, the leader of its process group, before any plug-in code
// runs: gives up the capabilities and sets no-new-privileges, so that a child of
// root cannot trace the validator or open its descriptors either; with filter, also
// installs the system-call filter. A denied call ends the process that made it by
// SIGSYS, after a failure record of kSandboxCheck on report_descriptor. Gives "" or
// why the sandbox cannot be entered.
std::string enter_sandbox(int report_descriptor, bool filter);

// Whether a child could enter the sandbox here (the system has seccomp, this build has
// libseccomp): "" or why not. Runs the attempt in a short-lived child process.
std::string sandbox_unavailable();

// In a group's child: limits what it may allocate to bytes more than it holds now
// (its address space, or under the sanitizers, which reserve large ranges
// unused, its data segment).
void limit_memory(std::uint64_t bytes);

// "4 GiB", "512 MiB", "100 KiB" or "1000 bytes": the largest unit that is exact.
std::string size_text(std::uint64_t bytes);

}  // namespace vornix::tools::validate

#endif
