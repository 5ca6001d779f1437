// Runs a program as on a system without seccomp: the program and everything it
// starts find seccomp(2) missing and prctl's PR_SET_SECCOMP refused, as such a
// system answers. Usage: no_seccomp PROGRAM [ARGUMENT]...
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: no_seccomp PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr || seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(seccomp), 0) != 0 ||
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)) !=
            0 ||
        seccomp_load(filter) != 0) {
        std::fprintf(stderr, "no_seccomp: cannot install the filter\n");
        return 125;
    }
    seccomp_release(filter);
    execv(argv[1], argv + 1);
    std::perror("no_seccomp: execv");
    return 127;
}
