// Internal: the signals on which a front end removes the temporary file it is writing before
// it dies of them, as vornix-render and vornix.distributed.save_png do.
#ifndef VORNIX_COMMON_ENDING_SIGNALS_H
#define VORNIX_COMMON_ENDING_SIGNALS_H

#include <csignal>

namespace vornix::common {

// Every signal whose default action ends the process, but those of a fault in the program
// itself (SIGSEGV and the like), whose core should show the fault as it happened; and the
// real-time signals.
inline sigset_t ending_signal_set() {
    constexpr int kEnding[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGSTKFLT, SIGPWR};
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEnding) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}

}  // namespace vornix::common

#endif
