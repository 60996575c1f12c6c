// The signals whose default action ends the process and that come from
// outside it: a closed terminal or SSH session (SIGHUP), a key (SIGINT,
// SIGQUIT), kill (SIGTERM, SIGUSR1, SIGUSR2), a reader gone (SIGPIPE), a
// timer or a limit (SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ), and the
// rarer ones. A program holds them off while it must not be cut short, and
// cleans up before it ends on one. The faults a process makes itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT) are not here:
// holding those off would only hang or kill it.
#ifndef APP_ENDING_SIGNALS_H
#define APP_ENDING_SIGNALS_H

#include <csignal>

constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

#endif
