// Test support for running the vornix-render binary as a user runs it: through
// real pipes, files, devices and a pseudo-terminal, with whatever the child
// should change about itself (user, limits, affinity, input) before it starts.
#ifndef VORNIX_TESTS_TOOL_PROCESS_H
#define VORNIX_TESTS_TOOL_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tool_support.h"

namespace tool_test {

struct Outcome {
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;   // the signal that killed it, else 0
    std::string out;
    std::string err;
};

// Where the child's standard output goes (standard error is always a pipe).
enum class Sink { pipe, closed, readerless_pipe, null_device, full_device };

struct Launch {
    Sink out = Sink::pipe;
    // Runs in the child just before exec: a place to drop privileges, set
    // limits, an affinity or standard input. It may only call async-signal-safe
    // functions and must _exit on failure.
    std::function<void()> in_child;
};

[[noreturn]] inline void child_exec(const fs::path &dir, const std::vector<std::string> &arguments,
                                    const std::function<void()> &in_child) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (in_child) in_child();
    std::vector<char *> argv{const_cast<char *>(VORNIX_TOOL_PATH)};
    for (const auto &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(VORNIX_TOOL_PATH, argv.data());
    _exit(127);
}

inline void wait_for(pid_t pid, Outcome &outcome) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Reads both pipes to their end at once, so neither child stream can block.
inline void drain(int out_fd, int err_fd, std::string &out, std::string &err) {
    std::vector<pollfd> fds;
    if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
    if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
    char buffer[65536];
    while (!fds.empty()) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            return;
        }
        for (std::size_t i = 0; i < fds.size();) {
            if (fds[i].revents == 0) {
                ++i;
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (fds[i].fd == out_fd ? out : err).append(buffer, static_cast<std::size_t>(n));
                ++i;
            } else if (n < 0 && errno == EINTR) {
                ++i;
            } else {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

// Runs the tool in dir with standard error on a pipe and standard output as launch says.
inline Outcome run_tool(const fs::path &dir, const std::vector<std::string> &arguments, const Launch &launch = {}) {
    const bool out_on_pipe = launch.out == Sink::pipe || launch.out == Sink::readerless_pipe;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2];
    if (pipe(err_pipe) != 0 || (out_on_pipe && pipe(out_pipe) != 0)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    // No reader at all: the tool's first write to standard output fails with EPIPE.
    if (launch.out == Sink::readerless_pipe) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err_pipe[1], STDERR_FILENO);
        if (launch.out == Sink::closed) {
            close(STDOUT_FILENO);
        } else if (launch.out == Sink::null_device || launch.out == Sink::full_device) {
            const int fd = open(launch.out == Sink::null_device ? "/dev/null" : "/dev/full", O_WRONLY);
            dup2(fd, STDOUT_FILENO);
        } else {
            dup2(out_pipe[1], STDOUT_FILENO);
        }
        child_exec(dir, arguments, launch.in_child);
    }
    close(err_pipe[1]);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    Outcome run;
    drain(out_pipe[0], err_pipe[0], run.out, run.err);
    wait_for(pid, run);
    return run;
}

// Starts the tool in dir with its standard output and error on /dev/null and
// returns at once; wait_for collects it.
inline pid_t start_tool(const fs::path &dir, const std::vector<std::string> &arguments,
                        const std::function<void()> &in_child = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        child_exec(dir, arguments, in_child);
    }
    return pid;
}

// Runs the tool with standard error (and input) on a pseudo-terminal; standard
// output goes into out_file, or with an empty out_file onto the terminal too.
// Returns everything the terminal received.
inline Outcome run_on_terminal(const fs::path &dir, const std::vector<std::string> &arguments,
                               const fs::path &out_file) {
    int master = -1;
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return {};
    }
    if (pid == 0) {
        if (!out_file.empty()) {
            const int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out_fd < 0) _exit(125);
            dup2(out_fd, STDOUT_FILENO);
        }
        child_exec(dir, arguments, {});
    }
    Outcome run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            run.err.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the child's side of the terminal is closed
    }
    close(master);
    wait_for(pid, run);
    return run;
}

inline std::string joined(const std::vector<std::string> &arguments) {
    std::string text;
    for (const auto &a : arguments) text += a + " ";
    return text;
}

// A fixture that gives each test a fresh directory of its own.
class ToolDirectoryTest : public ToolPictures {
public:
    void SetUp() override {
        ToolPictures::SetUp();
        std::string pattern = (fs::temp_directory_path() / "vornix-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    fs::path dir;
};

}  // namespace tool_test

#endif
