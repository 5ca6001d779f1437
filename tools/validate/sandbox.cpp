#include "sandbox.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#if defined(VORNIX_HAVE_SECCOMP)
#include <seccomp.h>
#endif

#include "checks.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORNIX_SANITIZER_RESERVES 1  // the runtime reserves terabytes it never uses
#endif

namespace vornix::tools::validate {
namespace {

#if defined(VORNIX_HAVE_SECCOMP)
// The calls denied to the plug-in outright: tracing another process, reading or
// writing its memory, reaching it through a process descriptor.
constexpr int kDenied[] = {
    SCMP_SYS(ptrace),     SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
    SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd),      SCMP_SYS(pidfd_send_signal),
    SCMP_SYS(kcmp),       SCMP_SYS(process_madvise),
};
// The calls allowed only with the arguments below: a signal only towards the child's
// own process group, and a process group only of a process's own making, so that no
// process of the plug-in joins the validator's group and signals it as its own.
constexpr int kConditional[] = {
    SCMP_SYS(kill),   SCMP_SYS(tkill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo),
    SCMP_SYS(setpgid)};
// Numbers below this are the system calls of x86-64; every one not denied is allowed.
constexpr int kSystemCallNumbers = 512;

// The failure record of each denied call, written from the SIGSYS handler, which may
// not allocate. Filled before the filter is installed; read only afterwards.
struct DeniedRecord {
    int number;
    char text[160];
    std::size_t length;
};
DeniedRecord denied_records[std::size(kDenied) + std::size(kConditional) + 1];
std::size_t denied_count = 0;
int report_fd = -1;

void add_record(int number) {
    char *name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, number);
    const std::string detail =
        std::string("called ") + (name != nullptr ? name : "an unknown call") + ", which the sandbox denies";
    std::free(name);
    const std::string record =
        std::string(1, kRecordFailure) + "\t" + escape_field(kSandboxCheck) + "\t" + escape_field(detail) + "\n";
    DeniedRecord &r = denied_records[denied_count++];
    r.number = number;
    r.length = std::min(record.size(), sizeof r.text);
    std::memcpy(r.text, record.data(), r.length);
}

void on_denied_call(int, siginfo_t *info, void *) {
    for (std::size_t i = 0; i < denied_count; ++i)
        if (denied_records[i].number == info->si_syscall) {
            ssize_t ignored = write(report_fd, denied_records[i].text, denied_records[i].length);
            (void)ignored;
            break;
        }
    // The handler was reset on entry: this ends the process by SIGSYS, or, where the
    // signal itself is denied (a process the plug-in started), the system does.
    raise(SIGSYS);
    _exit(128 + SIGSYS);
}

// libseccomp takes one comparison per argument and lets a rule without arguments
// override those with, so "deny unless it names the own group" cannot be a denial
// under an allowing default. The filter therefore denies by default and allows every
// call but the denied ones, the signalling calls only towards the group.
std::string install_filter() {
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_TRAP);
    if (filter == nullptr) return "seccomp_init failed";
    struct Release {
        scmp_filter_ctx f;
        ~Release() { seccomp_release(f); }
    } release{filter};
    // A tree of comparisons, not a chain of 500: every call of the plug-in passes it.
    seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
    seccomp_attr_set(filter, SCMP_FLTATR_API_SYSRAWRC, 1);  // the system's own errno, not ECANCELED
    const auto special = [](int number) {
        for (int n : kDenied)
            if (n == number) return true;
        for (int n : kConditional)
            if (n == number) return true;
        return number == SCMP_SYS(rt_sigaction);
    };
    auto failed = [](const char *what, int rc) { return std::string(what) + ": " + std::strerror(-rc); };
    for (int number = 0; number < kSystemCallNumbers; ++number) {
        if (special(number)) continue;
        // Numbers libseccomp has no name for are taken too: calls newer than it stay allowed.
        if (const int rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0); rc != 0)
            return failed("seccomp_rule_add", rc);
    }
    // The process group and its leader, as the kernel reads them: the low 32 bits.
    const pid_t group = getpid();
    const scmp_datum_t own = static_cast<std::uint32_t>(group), whole = static_cast<std::uint32_t>(-group);
    struct Allowed {
        int number;
        scmp_datum_t value;
    };
    const Allowed allowed[] = {
        {SCMP_SYS(kill), 0},
        {SCMP_SYS(kill), own},
        {SCMP_SYS(kill), whole},
        {SCMP_SYS(rt_sigqueueinfo), own},
        {SCMP_SYS(rt_sigqueueinfo), whole},
        {SCMP_SYS(tgkill), own},
        {SCMP_SYS(rt_tgsigqueueinfo), own},
        {SCMP_SYS(tkill), own},
        {SCMP_SYS(setpgid), 0},  // a new group led by the process named: setpgid(pid, 0)
#if defined(VORNIX_SANITIZER_RESERVES)
        // The leak checker stops the process by tracing its own threads.
        {SCMP_SYS(ptrace), own},
#endif
    };
    for (const Allowed &a : allowed) {
        // ptrace names its process, and setpgid the group, in the second argument; the
        // others name the process or group in their first.
        const unsigned argument = a.number == SCMP_SYS(ptrace) || a.number == SCMP_SYS(setpgid) ? 1 : 0;
        const int rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, a.number, 1,
                                        scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, a.value});
        if (rc != 0) return failed("seccomp_rule_add", rc);
    }
    // The handler that names a denied call stays in place: SIGSYS may only be queried.
    for (const scmp_arg_cmp &c : {scmp_arg_cmp{0, SCMP_CMP_NE, SIGSYS, 0}, scmp_arg_cmp{1, SCMP_CMP_EQ, 0, 0}}) {
        const int rc = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction), 1, c);
        if (rc != 0) return failed("seccomp_rule_add", rc);
    }
    for (int n : kDenied) add_record(n);
    for (int n : kConditional) add_record(n);
    add_record(SCMP_SYS(rt_sigaction));
    const int rc = seccomp_load(filter);
    if (rc != 0) return failed("seccomp_load", rc);
    return "";
}
#endif

// Gives up every capability, also those root would get back from a program it runs.
std::string drop_capabilities() {
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);  // needs CAP_SETPCAP: only root's child has it
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, none) != 0) return std::string("capset: ") + std::strerror(errno);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::string("PR_SET_NO_NEW_PRIVS: ") + std::strerror(errno);
    return "";
}

// A field of /proc/self/status in bytes ("VmSize", "VmData"), or 0.
std::uint64_t status_bytes(const char *field) {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    char key[32];
    std::snprintf(key, sizeof key, "\n%s:", field);
    const char *at = std::strstr(text, key);
    return at != nullptr ? std::strtoull(at + std::strlen(key), nullptr, 10) * 1024 : 0;
}

}  // namespace

std::string enter_sandbox(int report_descriptor, bool filter) {
    if (std::string why = drop_capabilities(); !why.empty()) return why;
    if (!filter) return "";
#if defined(VORNIX_HAVE_SECCOMP)
    report_fd = report_descriptor;
    struct sigaction action {};
    action.sa_sigaction = on_denied_call;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, nullptr) != 0) return std::string("sigaction: ") + std::strerror(errno);
    return install_filter();
#else
    (void)report_descriptor;
    return "this vornix-validate was built without libseccomp";
#endif
}

std::string sandbox_unavailable() {
    int reason[2];
    if (pipe2(reason, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
    const pid_t child = fork();
    if (child < 0) {
        close(reason[0]);
        close(reason[1]);
        return std::string("cannot start a process: ") + std::strerror(errno);
    }
    if (child == 0) {
        close(reason[0]);
        setpgid(0, 0);
        const std::string why = enter_sandbox(-1, true);
        ssize_t ignored = write(reason[1], why.data(), why.size());
        (void)ignored;
        _exit(why.empty() ? 0 : 1);
    }
    close(reason[1]);
    std::string why;
    char buffer[256];
    ssize_t n;
    while ((n = read(reason[0], buffer, sizeof buffer)) != 0)
        if (n > 0)
            why.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    close(reason[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        why = "the test of the sandbox ended abnormally";
    return why;
}

void limit_memory(std::uint64_t bytes) {
#if defined(VORNIX_SANITIZER_RESERVES)
    const std::uint64_t held = status_bytes("VmData");
    constexpr int kResource = RLIMIT_DATA;
#else
    const std::uint64_t held = status_bytes("VmSize");
    constexpr int kResource = RLIMIT_AS;
#endif
    const rlimit limit{held + bytes, held + bytes};
    setrlimit(kResource, &limit);
}

std::string size_text(std::uint64_t bytes) {
    static const char *const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (unit + 1 < std::size(kUnits) && bytes != 0 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + " " + kUnits[unit];
}

}  // namespace vornix::tools::validate
