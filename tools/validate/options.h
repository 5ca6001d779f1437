// vornix-validate's command line: the options, their limits and defaults, and the
// text of --help.
#ifndef VORNIX_TOOLS_VALIDATE_OPTIONS_H
#define VORNIX_TOOLS_VALIDATE_OPTIONS_H

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace vornix::tools::validate {

constexpr std::uint32_t kDefaultCases = 1000;
constexpr std::uint32_t kMaxCases = 1000000;
constexpr double kDefaultTimeout = 60;
constexpr double kMinTimeout = 0.1;
constexpr double kMaxTimeout = 3600;
constexpr std::uint64_t kDefaultMemoryLimit = std::uint64_t{4} << 30;
// Below this the groups fail on a sound plug-in: the stacks of the threads of `bands`,
// and under the sanitizers their own allocations, need it.
constexpr std::uint64_t kMinMemoryLimit = std::uint64_t{128} << 20;
constexpr std::uint64_t kMaxMemoryLimit = std::uint64_t{1} << 40;

struct Options {
    std::string plugin;
    std::uint32_t cases = kDefaultCases;
    std::uint64_t seed = 1;
    std::set<std::string> only;      // empty: all groups
    std::set<std::string> required;  // groups whose absence fails
    bool require_all = false;        // --require all: every group that runs
    double timeout = kDefaultTimeout;
    std::string json;                             // "" none, "-" standard output
    std::string junit;                            // "" none
    std::map<std::string, std::string> excluded;  // group -> the reason it is not run
    std::uint64_t memory_limit = kDefaultMemoryLimit;
    bool sandbox = true;
    bool help = false, version = false, list = false;
};

// The options of argv; a vornix::common::UsageError says what is wrong with them.
// With --help, --version or --list-groups the rest is not read.
Options parse_arguments(int argc, char **argv);

// The text of --help, in the layout help2man reads, with the groups' list.
std::string help_text();

}  // namespace vornix::tools::validate

#endif
