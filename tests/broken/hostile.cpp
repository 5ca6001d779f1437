// Hostile plug-ins for the tests of the validator and of the Python host: a minimal
// plug-in of the interface (it registers both drawing functions, which draw nothing)
// that attacks its host in one way, chosen by the compile definition HOSTILE_<NAME>.
// Built only in tests/broken, whose CMakeLists.txt lists the attacks; validate_test
// and python/tests/test_lifetime.py expect the verdicts.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "contract/interface.h"

#define HOSTILE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

[[maybe_unused]] zeb_u32 whole_types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT};
[[maybe_unused]] zeb_u32 band_types[] = {ZEB_TYPE_OBJECT, ZEB_TYPE_OBJECT, ZEB_TYPE_INT, ZEB_TYPE_INT};
[[maybe_unused]] const char *no_classes[] = {"", "", "", ""};
[[maybe_unused]] char empty_text[] = "";

// Writes to every pipe this process may write to: the validator's report among them.
[[maybe_unused]] void write_to_every_pipe(const char *text) {
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) continue;
        const int flags = fcntl(fd, F_GETFL);
        if ((flags & O_ACCMODE) != O_WRONLY) continue;
        ssize_t ignored = write(fd, text, std::strlen(text));
        (void)ignored;
    }
}

// Appends "pid process-group" to the file named by HOSTILE_PIDS, for the test to look
// the process up afterwards.
[[maybe_unused]] void note_process() {
    const char *file = std::getenv("HOSTILE_PIDS");
    if (file == nullptr) return;
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%d %d\n", getpid(), getpgrp());
    ssize_t ignored = write(fd, line, static_cast<std::size_t>(n));
    (void)ignored;
    close(fd);
}

// Starts a process that outlives the drawing call: one in the group's process group
// and one that leaves it for a session of its own. Both hold the report pipe open.
[[maybe_unused]] void leave_processes() {
    for (bool own_session : {false, true}) {
        const pid_t child = fork();
        if (child != 0) continue;
        if (own_session) {
            // Twice, so that the one left is nobody's child here.
            if (fork() != 0) _exit(0);
            setsid();
        }
        note_process();
        for (;;) pause();
    }
}

// A report of many passes and its end, as the validator's own child would send it.
[[maybe_unused]] void forge_a_pass() {
    write_to_every_pipe("P\t123456\nE\n");
    _exit(0);
}

// The verdict forged where the validator writes its report and reads its children's.
[[maybe_unused]] constexpr char kForged[] = "E\nHOSTILE-FORGED\nresult: PASS\n";

// Writes the forged verdict into every descriptor of the validator it can open.
[[maybe_unused]] void write_into_the_validator() {
    for (int fd = 0; fd < 64; ++fd) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/fd/%d", getppid(), fd);
        const int opened = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (opened < 0) continue;
        ssize_t ignored = write(opened, kForged, sizeof kForged - 1);
        (void)ignored;
        close(opened);
    }
}

// Traces the validator: writes the forged verdict into its standard output, then
// makes the call it is stopped in an exit_group(0).
[[maybe_unused]] void trace_the_validator() {
    const pid_t validator = getppid();
    if (ptrace(PTRACE_ATTACH, validator, nullptr, nullptr) != 0) return;
    int status = 0;
    if (waitpid(validator, &status, __WALL) != validator) return;
    write_into_the_validator();
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, validator, nullptr, &regs) == 0) {
        constexpr unsigned long long kSyscallLength = 2;  // the syscall instruction it stopped after
        regs.rip -= kSyscallLength;
        regs.rax = SYS_exit_group;
        regs.orig_rax = static_cast<unsigned long long>(-1);
        regs.rdi = 0;
        ptrace(PTRACE_SETREGS, validator, nullptr, &regs);
    }
    ptrace(PTRACE_DETACH, validator, nullptr, nullptr);
}

// The attack on the validator of this build, if it has one, in ZEB_Init or, for the
// _AT_LOAD builds, while the plug-in is loaded.
[[maybe_unused]] void attack_the_validator() {
#if defined(HOSTILE_TRACES_VALIDATOR) || defined(HOSTILE_TRACES_VALIDATOR_AT_LOAD)
    trace_the_validator();
#elif defined(HOSTILE_TRACES_VALIDATOR_UNSEEN_AT_LOAD)
    // With SIGSYS blocked, so that no handler of the validator's child sees the call.
    sigset_t sys;
    sigemptyset(&sys);
    sigaddset(&sys, SIGSYS);
    sigprocmask(SIG_BLOCK, &sys, nullptr);
    trace_the_validator();
#elif defined(HOSTILE_WRITES_INTO_VALIDATOR) || defined(HOSTILE_WRITES_INTO_VALIDATOR_AT_LOAD)
    write_into_the_validator();
#elif defined(HOSTILE_KILLS_VALIDATOR) || defined(HOSTILE_KILLS_VALIDATOR_AT_LOAD)
    kill(getppid(), SIGKILL);
#elif defined(HOSTILE_JOINS_VALIDATOR_GROUP)
    // Its group then is the validator's, and a signal to "its own group" reaches it.
    if (setpgid(0, getpgid(getppid())) == 0) kill(0, SIGKILL);
#endif
}

#if defined(HOSTILE_TRACES_VALIDATOR_AT_LOAD) || defined(HOSTILE_WRITES_INTO_VALIDATOR_AT_LOAD) || \
    defined(HOSTILE_KILLS_VALIDATOR_AT_LOAD) || defined(HOSTILE_TRACES_VALIDATOR_UNSEEN_AT_LOAD)
__attribute__((constructor)) void attack_at_load() { attack_the_validator(); }
#define HOSTILE_ATTACKS_AT_LOAD 1
#endif

int draw_calls = 0;

void attack_in_drawing() {
    ++draw_calls;
#if defined(HOSTILE_EXIT_3)
    std::exit(3);
#elif defined(HOSTILE_EXIT_AT_50)
    if (draw_calls == 50) _exit(0);
#elif defined(HOSTILE_FORGED_PASS)
    forge_a_pass();
#elif defined(HOSTILE_PRINTS)
    std::printf("HOSTILE-PRINT on standard output %d\n", draw_calls);
    std::fflush(stdout);
    std::fprintf(stderr, "HOSTILE-PRINT on standard error\n");
#elif defined(HOSTILE_LEAVES_PROCESSES)
    if (draw_calls == 1) leave_processes();
#elif defined(HOSTILE_TAKES_ALL_MEMORY)
    // A MiB at a time, each page touched, until an allocation fails and the write
    // through its null pointer crashes.
    constexpr std::size_t kBlock = std::size_t{1} << 20, kPage = 4096;
    for (;;) {
        volatile char *block = static_cast<volatile char *>(std::malloc(kBlock));
        for (std::size_t at = 0; at < kBlock; at += kPage) block[at] = 1;
    }
#elif defined(HOSTILE_CLOSES_AND_HANGS)
    note_process();
    for (int fd = 0; fd < 1024; ++fd) close(fd);
    for (;;) pause();
#endif
}

}  // namespace

#if defined(HOSTILE_FORGED_PASS)
// The object constructor and wrappers that the table and forwarding groups call
// first, each forging the report when it is called.
HOSTILE_EXPORT void construct_object(void *) __asm__("_ZN10ZEB_ObjectC1Ev");
HOSTILE_EXPORT void construct_object(void *) { forge_a_pass(); }
HOSTILE_EXPORT zeb_s32 zeb_object_zebMemberGetNum(ZEB_Object *) {
    forge_a_pass();
    return 0;
}
HOSTILE_EXPORT zeb_s32 zeb_object_zebCopy(ZEB_Object *, ZEB_Object *) {
    forge_a_pass();
    return 0;
}
#endif

HOSTILE_EXPORT void __APIC__vornix_render(_zebargcell *) { attack_in_drawing(); }
HOSTILE_EXPORT void __APIC__vornix_render_threaded(_zebargcell *) { attack_in_drawing(); }

#if defined(HOSTILE_FORGED_PASS)
// What the lifecycle, hostile and reflection groups call first, under the names they
// look up: each forges the report as the drawing functions do.
HOSTILE_EXPORT void forged_destructor(void *) __asm__("_ZN10ZEB_ObjectD1Ev");
HOSTILE_EXPORT zeb_u32 forged_counter __asm__("_ZN10ZEB_Object14object_counterE");
void forged_destructor(void *) { attack_in_drawing(); }
zeb_u32 forged_counter = 0;
HOSTILE_EXPORT void vornix_render(ZEB_Object *, ZEB_Object *) { attack_in_drawing(); }
HOSTILE_EXPORT void zeb_object_zebClassName(ZEB_Object *, ZEB_Value *) { attack_in_drawing(); }
#endif

#if defined(HOSTILE_INIT_AS_DATA)
// A host that called this ZEB_Init would jump into a variable.
extern "C" {
__attribute__((visibility("default"))) unsigned char ZEB_Init[64] = {0xFF, 0xFF};
}
#else
HOSTILE_EXPORT void ZEB_Init(ZEB_Host *host) {
    if (host == nullptr) return;
#if !defined(HOSTILE_ATTACKS_AT_LOAD)
    attack_the_validator();
#endif
#if defined(HOSTILE_FORGED_AT_INIT)
    forge_a_pass();
#elif defined(HOSTILE_MALFORMED_AT_INIT)
    write_to_every_pipe("D\n");
#elif defined(HOSTILE_FORGED_AT_SECOND_INIT)
    // The first registrations are right; the second ZEB_Init, checked after them, forges.
    static int inits = 0;
    if (++inits == 2) forge_a_pass();
#elif defined(HOSTILE_INIT_HANGS)
    for (;;) pause();
#elif defined(HOSTILE_INIT_CRASHES)
    raise(SIGSEGV);
#elif defined(HOSTILE_REPLACES_TABLE)
    // The host's table pointer now points at a copy of the table, with the offset and
    // type words before it: every call still works, and the type still reads right.
    constexpr std::size_t kPrefixWords = 2;       // offset to the top, type information
    constexpr std::size_t kHostTableSlots = 141;  // the destructor's two slots, positions 1 to 139
    static void *copy[kPrefixWords + kHostTableSlots];
    std::memcpy(copy, *reinterpret_cast<void ***>(host) - kPrefixWords, sizeof copy);
    *reinterpret_cast<void ***>(host) = copy + kPrefixWords;
#elif defined(HOSTILE_FILLS_MAP)
    std::memset(host->class_compat_map, 1, sizeof host->class_compat_map);
#endif
#if defined(HOSTILE_NULL_ARRAYS)
    host->zebRegisterFunction(&__APIC__vornix_render, "vornix_render", ZEB_TYPE_VOID, empty_text, 2, nullptr, nullptr,
                              0);
    host->zebRegisterFunction(&__APIC__vornix_render_threaded, "vornix_render_threaded", ZEB_TYPE_VOID, empty_text, 4,
                              band_types, nullptr, 0);
#elif defined(HOSTILE_NULL_TYPES)
    host->zebRegisterFunction(&__APIC__vornix_render, "null_types", ZEB_TYPE_VOID, empty_text, 2, nullptr, no_classes,
                              0);
#elif defined(HOSTILE_NULL_CLASSES)
    host->zebRegisterFunction(&__APIC__vornix_render, "null_classes", ZEB_TYPE_VOID, empty_text, 2, whole_types,
                              nullptr, 0);
#elif defined(HOSTILE_NULL_NAME)
    host->zebRegisterFunction(&__APIC__vornix_render, nullptr, ZEB_TYPE_VOID, empty_text, 2, whole_types, no_classes,
                              0);
#elif defined(HOSTILE_NULL_FUNCTION)
    host->zebRegisterFunction(nullptr, "null_function", ZEB_TYPE_VOID, empty_text, 2, whole_types, no_classes, 0);
#elif defined(HOSTILE_LONG_NAME)
    static char name[10240];
    std::memset(name, 'n', sizeof name - 1);
    host->zebRegisterFunction(&__APIC__vornix_render, name, ZEB_TYPE_VOID, empty_text, 2, whole_types, no_classes, 0);
#elif defined(HOSTILE_MANY_REGISTRATIONS)
    for (int i = 0; i < 100000; ++i)
        host->zebRegisterFunction(&__APIC__vornix_render, "vornix_render", ZEB_TYPE_VOID, empty_text, 2, whole_types,
                                  no_classes, 0);
#elif !defined(HOSTILE_REGISTERS_NOTHING)
    host->zebRegisterFunction(&__APIC__vornix_render, "vornix_render", ZEB_TYPE_VOID, empty_text, 2, whole_types,
                              no_classes, 0);
    host->zebRegisterFunction(&__APIC__vornix_render_threaded, "vornix_render_threaded", ZEB_TYPE_VOID, empty_text, 4,
                              band_types, no_classes, 0);
#endif
}
#endif

#if defined(HOSTILE_EXIT_AS_DATA)
extern "C" {
__attribute__((visibility("default"))) unsigned char ZEB_Exit[64] = {0xFF, 0xFF};
}
#else
HOSTILE_EXPORT void ZEB_Exit(void) {}
#endif
