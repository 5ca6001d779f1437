#include "runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "heap_account.h"
#include "sandbox.h"

namespace vornix::tools::validate {
namespace {

using Clock = std::chrono::steady_clock;

// The signals that stop the validator; while a group runs they are read from a
// descriptor, so the group's processes can be killed first.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// What the child printed is kept up to this many bytes, and shown up to this many lines.
constexpr std::size_t kKeptOutputBytes = 4096;
constexpr std::size_t kShownOutputLines = 5;
constexpr std::size_t kShownLineBytes = 160;
// How often the parent looks whether the child ended while its pipe stays open.
constexpr int kPollMilliseconds = 20;
// Rounds of killing what a group left: each round takes the processes orphaned by the last.
constexpr int kReapRounds = 1000;
// The child's report pipe is this descriptor, and its only one but the standard three.
constexpr int kReportDescriptor = 3;
// A child that failed with a peak resident size of at least this share of its memory
// limit is taken to have met it: the limit is on address space, whose failures
// (mmap, brk) come to no allocation function that could say so.
constexpr std::uint64_t kPeakNumerator = 3, kPeakDenominator = 4;

Containment containment{true, 0};

int stop_descriptor = -1;
sigset_t stop_set;
sigset_t mask_before;

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals) sigaddset(&set, s);
    return set;
}

[[noreturn]] void die_by(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// The processes whose parent is this one, read from /proc.
std::vector<pid_t> children_of_this_process() {
    std::vector<pid_t> found;
    const pid_t self = getpid();
    DIR *proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent *entry = readdir(proc)) {
        pid_t pid = 0;
        const char *name = entry->d_name, *end = name + std::strlen(name);
        if (std::from_chars(name, end, pid).ptr != end || pid <= 0) continue;
        char path[64], text[512];
        std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n <= 0) continue;
        text[n] = 0;
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        const char *after = std::strrchr(text, ')');
        char state = 0;
        int parent = 0;
        if (after != nullptr && std::sscanf(after + 1, " %c %d", &state, &parent) == 2 && parent == self)
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// Kills the group's process group and every process it left behind, however it
// left them (its own process groups, sessions, orphans reparented here), and reaps
// them all, so that no process of the group outlives it.
void kill_everything(pid_t group) {
    kill(-group, SIGKILL);
    for (int round = 0; round < kReapRounds; ++round) {
        const std::vector<pid_t> left = children_of_this_process();
        if (left.empty() && kill(-group, 0) != 0) return;
        kill(-group, SIGKILL);
        for (pid_t pid : left) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
        for (pid_t pid : left)
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        if (left.empty()) usleep(1000);  // members of the group not yet handed to this process
    }
}

std::vector<std::string> split_fields(const std::string &line) {
    std::vector<std::string> fields;
    if (line.size() < 2) return fields;
    std::size_t start = 2;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(unescape_field(line.substr(start, tab == std::string::npos ? tab : tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// The records as the parent reads them; done once the done record came.
struct Reading {
    GroupOutcome &outcome;
    std::vector<Observed> observed;
    std::string malformed;  // the first record that is not one of the kinds, or ""
    std::uint64_t records = 0;
    bool done = false;
    bool memory = false;  // an allocation failed

    void apply(const std::string &line) {
        ++records;
        const auto fields = split_fields(line);
        auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
        const bool separated = line.size() == 1 || line[1] == '\t';
        switch (separated ? line[0] : 0) {
        case kRecordStep: outcome.last_step = field(0); return;
        case kRecordPasses: {
            std::uint64_t n = 0;
            const std::string text = field(0);
            const char *end = text.data() + text.size();
            if (fields.size() == 1 && std::from_chars(text.data(), end, n).ptr == end && !text.empty()) {
                outcome.passed += n;
                return;
            }
            break;
        }
        case kRecordFailure: add_failure(outcome, field(0), field(1)); return;
        case kRecordAbsent: outcome.absent_reason = field(0); return;
        case kRecordObserved:
            if (fields.size() >= 2) {
                observed.push_back({field(0), field(1), field(2)});
                return;
            }
            break;
        case kRecordDone:
            if (line.size() == 1) {
                done = true;
                return;
            }
            break;
        case kRecordMemory:
            if (line.size() == 1) {
                memory = true;
                return;
            }
            break;
        default: break;
        }
        if (malformed.empty()) malformed = "record " + std::to_string(records) + ": \"" + line.substr(0, 80) + "\"";
    }
};

std::string format_seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

// The first lines of what a group printed, each cut.
std::string shown_output(const std::string &text, bool cut) {
    std::string shown;
    std::size_t start = 0, lines = 0;
    while (start < text.size() && lines < kShownOutputLines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, std::min(end - start, kShownLineBytes));
        for (char &c : line)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = '?';
        shown += (lines ? "\n" : "") + line + (end - start > kShownLineBytes ? " ..." : "");
        start = end + 1;
        ++lines;
    }
    if (start < text.size() || cut) shown += "\n...";
    return shown;
}

// Called where an allocation fails in a child; may not allocate.
void note_exhausted() {
    static const char record[] = {kRecordMemory, '\n'};
    ssize_t ignored = write(kReportDescriptor, record, sizeof record);
    (void)ignored;
}

void on_new_failure() {
    note_exhausted();
    std::set_new_handler(nullptr);  // operator new now throws std::bad_alloc
}

void set_failed_start(GroupOutcome &outcome, const char *what) {
    outcome.status = GroupOutcome::Status::Fail;
    outcome.abnormal = std::string(what) + std::strerror(errno);
}

}  // namespace

std::string signal_name(int signal) {
    const char *abbrev = sigabbrev_np(signal);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

void contain_groups(const Containment &held_to) {
    containment = held_to;
    // Before any child exists: a child inherits the flag, and is as closed to its peers.
    prctl(PR_SET_DUMPABLE, 0);
    // Processes a plug-in starts and orphans come to this process, to be killed.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    stop_set = stop_signals();
    sigprocmask(SIG_BLOCK, &stop_set, &mask_before);
    stop_descriptor = signalfd(-1, &stop_set, SFD_CLOEXEC | SFD_NONBLOCK);
}

void raise_pending_stop() {
    if (stop_descriptor < 0) return;
    signalfd_siginfo info;
    if (read(stop_descriptor, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        die_by(static_cast<int>(info.ssi_signo));
}

GroupOutcome run_isolated(const std::function<void(PipeChecks &)> &body, double timeout_seconds,
                          const Expectations *expected) {
    GroupOutcome outcome;
    int report[2], output[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        set_failed_start(outcome, "cannot make a pipe: ");
        return outcome;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        set_failed_start(outcome, "cannot make a pipe: ");
        close(report[0]);
        close(report[1]);
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const auto started = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        set_failed_start(outcome, "cannot start a process: ");
        for (int fd : {report[0], report[1], output[0], output[1]}) close(fd);
        return outcome;
    }
    if (child == 0) {
        setpgid(0, 0);
        sigprocmask(SIG_SETMASK, stop_descriptor >= 0 ? &mask_before : nullptr, nullptr);
        close(report[0]);
        close(output[0]);
        // What the plug-in prints goes to the parent, never into the report.
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing >= 0) dup2(nothing, STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        // The report pipe and nothing else: no descriptor the validator inherited
        // reaches plug-in code.
        if (report[1] != kReportDescriptor) {
            dup2(report[1], kReportDescriptor);
            report[1] = kReportDescriptor;
        }
        close_range(kReportDescriptor + 1, ~0u, 0);
        // A crash on purpose is the group's result, not a core file.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // A fault ends the child with its signal, also where a sanitizer would turn it
        // into a report and an exit status: the signal is what the group reports.
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(fault, SIG_DFL);
        if (containment.memory_limit != 0) limit_memory(containment.memory_limit);
        std::set_new_handler(on_new_failure);
        heap_account::on_exhausted(note_exhausted);
        {
            PipeChecks checks(report[1]);
            const std::string unsandboxed = enter_sandbox(report[1], containment.sandbox);
            if (!unsandboxed.empty()) {
                checks.failed("the child enters its sandbox", unsandboxed);
            } else {
                try {
                    body(checks);
                } catch (const std::exception &e) {
                    checks.failed("the group ran to its end", std::string("exception: ") + e.what());
                }
            }
            checks.done();
        }
        // No exit handlers: whatever the plug-in left behind is not this process's to tidy.
        _exit(0);
    }
    // Both sides set the process group, so it exists before either goes on.
    setpgid(child, child);
    close(report[1]);
    close(output[1]);

    const auto deadline = started + std::chrono::duration<double>(timeout_seconds);
    Reading reading{outcome, {}, {}, 0, false};
    std::string pending;
    bool report_open = true, output_open = true, exited = false, output_cut = false;
    int status = 0, stop = 0;
    rusage usage{};
    auto read_output = [&] {
        char buffer[4096];
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n <= 0) {
            if (n == 0 || errno != EINTR) output_open = false;
            return;
        }
        const std::size_t room = kKeptOutputBytes - std::min(kKeptOutputBytes, outcome.output.size());
        outcome.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        output_cut = output_cut || static_cast<std::size_t>(n) > room;
    };
    while (!reading.done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            outcome.timed_out = true;
            break;
        }
        if (!exited) {
            const pid_t got = wait4(child, &status, WNOHANG, &usage);
            exited = got == child;
        }
        pollfd p[3] = {{report_open ? report[0] : -1, POLLIN, 0},
                       {output_open ? output[0] : -1, POLLIN, 0},
                       {stop_descriptor, POLLIN, 0}};
        // Once the child is gone, what it wrote is all in the pipes: read it, then stop.
        const int ready = poll(p, 3, exited ? 0 : static_cast<int>(std::min<long long>(left, kPollMilliseconds)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (exited) break;
            continue;
        }
        if (p[2].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(stop_descriptor, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                stop = static_cast<int>(info.ssi_signo);
                break;
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP)) read_output();
        if (p[0].revents & (POLLIN | POLLHUP)) {
            char buffer[65536];
            const ssize_t n = read(report[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                report_open = false;
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t newline;
            while (!reading.done && (newline = pending.find('\n')) != std::string::npos) {
                reading.apply(pending.substr(0, newline));
                pending.erase(0, newline + 1);
            }
        }
    }
    // What the child printed just before its done record.
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    while (output_open && !stop) read_output();
    if (!exited) {
        // A finished child ends at once; anything else still running is killed.
        if (reading.done)
            for (int i = 0; i < 50 && wait4(child, &status, WNOHANG, &usage) == 0; ++i) usleep(1000);
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
        }
    }
    kill_everything(child);
    close(report[0]);
    close(output[0]);
    if (stop != 0) die_by(stop);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();

    const std::string during = outcome.last_step.empty() ? "" : " during \"" + outcome.last_step + "\"";
    const bool ended_badly = outcome.timed_out || !reading.done || outcome.failed != 0;
    const std::uint64_t peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    outcome.memory_stopped = containment.memory_limit != 0 && ended_badly &&
                             (reading.memory || peak >= containment.memory_limit / kPeakDenominator * kPeakNumerator);
    if (outcome.memory_stopped) {
        outcome.abnormal =
            "stopped at the memory limit (" + size_text(containment.memory_limit) + ", --memory-limit)" + during;
        if (!reading.done && WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    } else if (outcome.timed_out) {
        outcome.abnormal = "did not finish within " + format_seconds(timeout_seconds) + during;
    } else if (!reading.done && WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        outcome.abnormal = "crashed: " + signal_name(outcome.signal) + " (" + strsignal(outcome.signal) + ")" + during;
    } else if (!reading.done) {
        outcome.abnormal = "ended early";
        if (WIFEXITED(status)) outcome.abnormal += " with exit status " + std::to_string(WEXITSTATUS(status));
        outcome.abnormal += ", without its done record" + during;
    }
    if (!reading.malformed.empty()) add_failure(outcome, kWellFormedCheck, reading.malformed);
    conclude(outcome, reading.observed, expected);
    if (!outcome.output.empty()) outcome.output = shown_output(outcome.output, output_cut);
    return outcome;
}

}  // namespace vornix::tools::validate
