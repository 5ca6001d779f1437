// What every command-line tool of the project does alike: the two kinds of
// failure and their exit status, whole numbers in a range, and the final
// check that standard output was written whole.
#ifndef VORNIX_COMMON_CLI_H
#define VORNIX_COMMON_CLI_H

#include <cstdint>
#include <string>

namespace vornix::common {

// Bad usage or bad input: exit 2.
struct UsageError {
    std::string message;
};
// Something failed while running: exit 1.
struct RuntimeError {
    std::string message;
};

constexpr int kExitUsage = 2;
constexpr int kExitRuntime = 1;

// Whether text is a decimal whole number that fits value (digits only: no
// sign, no blanks), and value is it.
bool parse_unsigned(const std::string &text, std::uint64_t &value);

// The whole number text from low to high; else a UsageError that names option.
std::uint64_t parse_count(const std::string &option, const std::string &text, std::uint64_t low, std::uint64_t high);

// What a tool does first, on its main thread: a reader that goes away becomes a write error
// to report (SIGPIPE is ignored), not a signal to die of; and standard output gets a buffer
// that everything the tool prints fits in, so all of it goes out at the final flush
// (close_standard_output), whose failure then carries its reason.
void open_standard_output();

// As GNU tools do: output (a report, --help, --version) that cannot be written
// whole (a full disk, a closed pipe) is a failure, said in one line on
// standard error after "program: ". Returns the exit status: status, or 1 when
// it was 0 and standard output failed. A run that failed has said why already,
// so one line is enough.
int close_standard_output(const char *program, int status);

}  // namespace vornix::common

#endif
