// Test support for running a program as a user runs it, without a shell (so nothing
// is quoted): its standard streams on real pipes, files, devices or a pseudo-terminal,
// and whatever the child should change about itself (folder, environment, limits,
// user, affinity) before exec. Each child leads a process group of its own; a run
// that outlives its time limit is killed with that whole group.
#ifndef VORNIX_TESTS_TEST_PROCESS_H
#define VORNIX_TESTS_TEST_PROCESS_H

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char **environ;

namespace test_process {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;         // exit status, or -1 when killed by a signal
    int signal = 0;          // the signal that killed it, else 0
    bool timed_out = false;  // killed with its process group at the time limit
    std::string out;         // standard output, when on a pipe
    std::string err;         // standard error, when on a pipe
    std::string terminal;    // everything the pseudo-terminal received
};

// Where a standard stream of the child goes.
enum class Sink {
    pipe,             // captured into the outcome
    closed,           // no descriptor at all
    readerless_pipe,  // a pipe without a reader: the first write fails with EPIPE
    null_device,
    full_device,  // every write fails with ENOSPC
    file,         // Child::out_file, created or emptied (standard output only)
    append,       // Child::out_file in append mode, as a shell's >> (standard output only)
    terminal,     // a pseudo-terminal, which is then standard input too
};

struct Child {
    fs::path program{};
    std::vector<std::string> arguments{};    // after the program's name
    fs::path cwd{};                          // empty: the test's own
    std::vector<std::string> environment{};  // NAME=VALUE, over the test's own
    fs::path input{};                        // opened as standard input; empty: /dev/null, or the terminal
    Sink out = Sink::pipe;
    Sink err = Sink::pipe;
    fs::path out_file{};                           // for Sink::file and Sink::append
    std::vector<std::pair<int, rlim_t>> limits{};  // setrlimit(resource, {value, value})
    std::vector<int> ignored_signals{};            // set to SIG_IGN, which exec keeps
    std::function<void()> in_child{};              // the last step before exec, see below
    std::chrono::seconds timeout{600};             // then the process group is killed
};
// in_child runs in the forked child after its streams, folder and limits are set:
// a place to drop privileges, set a umask or an affinity. It may only call
// async-signal-safe functions and must _exit(124) on failure.

namespace detail {

// Exit statuses of a child that never reached exec.
constexpr int kStreamFailed = 125;
constexpr int kFolderFailed = 126;
constexpr int kExecFailed = 127;

// The child's environment: the test's own, each NAME=VALUE of extra over it.
inline std::vector<std::string> environment_with(const std::vector<std::string> &extra) {
    std::vector<std::string> entries;
    auto name_of = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto &e : extra) replaced = replaced || name_of(e) == name_of(text);
        if (!replaced) entries.push_back(text);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

inline std::vector<char *> pointers(std::vector<std::string> &words) {
    std::vector<char *> list;
    for (auto &w : words) list.push_back(w.data());
    list.push_back(nullptr);
    return list;
}

// In the child: puts the device or file a sink names at fd.
inline void open_sink(Sink sink, int fd, const fs::path &file) {
    int opened = -1;
    switch (sink) {
    case Sink::closed: close(fd); return;
    case Sink::null_device: opened = open("/dev/null", O_WRONLY); break;
    case Sink::full_device: opened = open("/dev/full", O_WRONLY); break;
    case Sink::file: opened = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); break;
    case Sink::append: opened = open(file.c_str(), O_WRONLY | O_APPEND); break;
    default: return;  // pipes and the terminal are set by the caller
    }
    if (opened < 0 || dup2(opened, fd) < 0) _exit(kStreamFailed);
    if (opened != fd) close(opened);
}

// The pipes of the parent's side, -1 where a stream is not on a pipe.
struct Pipes {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
};

// In the child: everything the launch asks for, then exec. argv and envp are built
// before the fork, so that nothing here allocates.
[[noreturn]] inline void become_child(const Child &child, const Pipes &pipes, char *const *argv, char *const *envp) {
    if (child.out != Sink::terminal && child.err != Sink::terminal) setpgid(0, 0);  // forkpty made a session
    if (pipes.out[1] >= 0 && dup2(pipes.out[1], STDOUT_FILENO) < 0) _exit(kStreamFailed);
    if (pipes.err[1] >= 0 && dup2(pipes.err[1], STDERR_FILENO) < 0) _exit(kStreamFailed);
    open_sink(child.out, STDOUT_FILENO, child.out_file);
    open_sink(child.err, STDERR_FILENO, {});
    const bool on_terminal = child.out == Sink::terminal || child.err == Sink::terminal;
    if (!child.input.empty() || !on_terminal) {
        const int in = open(child.input.empty() ? "/dev/null" : child.input.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(kStreamFailed);
        if (in != STDIN_FILENO) close(in);
    }
    if (!child.cwd.empty() && chdir(child.cwd.c_str()) != 0) _exit(kFolderFailed);
    for (const auto &[resource, value] : child.limits) {
        const rlimit limit{value, value};
        if (setrlimit(resource, &limit) != 0) _exit(124);
    }
    for (int s : child.ignored_signals) signal(s, SIG_IGN);
    if (child.in_child) child.in_child();
    close_range(3, ~0u, 0);  // the test's own descriptors, pipes included, stay with the test
    execve(child.program.c_str(), argv, envp);
    _exit(kExecFailed);
}

inline void note_status(int status, Outcome &outcome) {
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

inline void kill_group(pid_t pid, Outcome &outcome) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);  // in case it left its group
    outcome.timed_out = true;
}

// Reads every capturing descriptor to its end at once, so that no stream of the
// child can block, until the deadline; closes them.
inline void drain(std::vector<std::pair<int, std::string *>> sources, pid_t pid,
                  std::chrono::steady_clock::time_point deadline, Outcome &outcome) {
    char buffer[65536];
    while (!sources.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill_group(pid, outcome);
            for (auto &s : sources) close(s.first);
            return;
        }
        std::vector<pollfd> fds;
        for (auto &s : sources) fds.push_back({s.first, POLLIN, 0});
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) continue;
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            kill_group(pid, outcome);
            for (auto &s : sources) close(s.first);
            return;
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sources[i].second->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {  // EIO on a terminal whose child side is closed
                close(fds[i].fd);
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

// Waits for the child until the deadline, then kills its process group.
inline void reap(pid_t pid, std::chrono::steady_clock::time_point deadline, Outcome &outcome) {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill_group(pid, outcome);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    note_status(status, outcome);
}

inline bool is_pipe(Sink sink) { return sink == Sink::pipe || sink == Sink::readerless_pipe; }

}  // namespace detail

// Starts the child and returns its process id at once; wait_for collects it. Streams
// on pipes or the terminal go to /dev/null instead, as nobody reads them.
inline pid_t start(Child child) {
    for (Sink *sink : {&child.out, &child.err})
        if (detail::is_pipe(*sink) || *sink == Sink::terminal) *sink = Sink::null_device;
    std::vector<std::string> words{child.program.string()};
    words.insert(words.end(), child.arguments.begin(), child.arguments.end());
    std::vector<std::string> environment = detail::environment_with(child.environment);
    const auto argv = detail::pointers(words);
    const auto envp = detail::pointers(environment);
    const pid_t pid = fork();
    if (pid == 0) detail::become_child(child, {}, argv.data(), envp.data());
    if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    return pid;
}

// Collects a child of start, killing its process group after timeout.
inline Outcome wait_for(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(600)) {
    Outcome outcome;
    detail::reap(pid, std::chrono::steady_clock::now() + timeout, outcome);
    if (outcome.timed_out) ADD_FAILURE() << "process " << pid << " did not end within " << timeout.count() << " s";
    return outcome;
}

// Runs the child to its end and returns what it wrote to the streams it was given
// on pipes or the terminal, and how it ended.
inline Outcome run(const Child &child) {
    std::vector<std::string> words{child.program.string()};
    words.insert(words.end(), child.arguments.begin(), child.arguments.end());
    std::vector<std::string> environment = detail::environment_with(child.environment);
    const auto argv = detail::pointers(words);
    const auto envp = detail::pointers(environment);
    const auto deadline = std::chrono::steady_clock::now() + child.timeout;

    detail::Pipes pipes;
    if ((detail::is_pipe(child.out) && pipe2(pipes.out, O_CLOEXEC) != 0) ||
        (detail::is_pipe(child.err) && pipe2(pipes.err, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    // No reader at all: not even this process keeps one.
    if (child.out == Sink::readerless_pipe) {
        close(pipes.out[0]);
        pipes.out[0] = -1;
    }
    if (child.err == Sink::readerless_pipe) {
        close(pipes.err[0]);
        pipes.err[0] = -1;
    }
    int terminal = -1;
    pid_t pid = -1;
    if (child.out == Sink::terminal || child.err == Sink::terminal) {
        winsize size{};
        size.ws_col = 120;
        size.ws_row = 40;
        pid = forkpty(&terminal, nullptr, nullptr, &size);
    } else {
        pid = fork();
    }
    if (pid == 0) detail::become_child(child, pipes, argv.data(), envp.data());
    Outcome outcome;
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        for (int fd : {pipes.out[0], pipes.out[1], pipes.err[0], pipes.err[1]})
            if (fd >= 0) close(fd);
        return outcome;
    }
    std::vector<std::pair<int, std::string *>> sources;
    for (int fd : {pipes.out[1], pipes.err[1]})
        if (fd >= 0) close(fd);
    if (pipes.out[0] >= 0) sources.emplace_back(pipes.out[0], &outcome.out);
    if (pipes.err[0] >= 0) sources.emplace_back(pipes.err[0], &outcome.err);
    if (terminal >= 0) sources.emplace_back(terminal, &outcome.terminal);
    detail::drain(sources, pid, deadline, outcome);
    const bool killed = outcome.timed_out;
    detail::reap(pid, deadline, outcome);
    outcome.timed_out = outcome.timed_out || killed;
    if (outcome.timed_out)
        ADD_FAILURE() << child.program << " did not end within " << child.timeout.count()
                      << " s; its process group was killed";
    return outcome;
}

inline std::string joined(const std::vector<std::string> &arguments) {
    std::string text;
    for (const auto &a : arguments) text.append(a).append(" ");
    return text;
}

}  // namespace test_process

#endif
