/*
 * Brackets a tool's run: standard output is buffered before the first print and closed after the
 * last, which settles the exit status. Option numbers are parsed in between, sharing no state with
 * that.
 */
#include "cli.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace vornix::common {

bool parse_unsigned(const std::string &text, std::uint64_t &value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x" stops at the x and fails, though value is already 12; 18446744073709551616 overflows
    // and leaves value as it was.
    return error == std::errc() && end == text.data() + text.size();
}

std::uint64_t parse_count(const std::string &option, const std::string &text, std::uint64_t low, std::uint64_t high) {
    std::uint64_t value = 0;
    if (!parse_unsigned(text, value) || value < low || value > high)
        throw UsageError{option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not \"" + text + "\""};
    return value;
}

void open_standard_output() {
    std::signal(SIGPIPE, SIG_IGN);
    // Static because stdout uses it until fclose, long after this function returns.
    static char buffer[std::size_t{64} << 10];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

int close_standard_output(const char *program, int status) {
    // A write that failed already (output longer than the stream's buffer) left its
    // error in errno; flushing what is left may then report none.
    const int earlier = errno;
    const bool failed = std::ferror(stdout) != 0;
    // Cleared so that a nonzero errno below comes from the flush or the close, not from earlier
    // calls.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    int error = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (error == 0) error = errno;
    if (error == 0 && failed) error = earlier;
    if (status != 0 || (flushed && closed && !failed)) return status;
    std::fprintf(stderr, "%s: write error on standard output%s%s\n", program, error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    return kExitRuntime;
}

}  // namespace vornix::common
