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

// Sets handler, with flags and with every signal blocked while it runs, on every ending signal
// but those ignored: nohup and the like keep their choice.
inline void handle_ending_signals(void (*handler)(int), int flags) {
    const sigset_t set = ending_signal_set();
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&set, s) != 1) continue;
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigfillset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

}  // namespace vornix::common

#endif
