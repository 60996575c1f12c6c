#include "hold.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#endif

#include "dlportio.h"
#ifndef _WIN32
#include "ending_signals.h"
#endif
#include "i2c_master.h"
#include "port_io.h"

namespace probe {

namespace {

uint8_t lines_value(bool scl_low, bool sda_low)
{
    return static_cast<uint8_t>(DATA_IDLE | (scl_low ? scl_mask : 0) | (sda_low ? sda_mask : 0));
}

const char* line_state(bool low)
{
    return low ? "held low" : "released";
}

// The signal that ended the wait: SIGINT or SIGTERM is the hold's own end.
int stopped_by = 0;

#ifdef _WIN32
volatile sig_atomic_t stop_asked = 0;
void on_stop(int sig)
{
    stop_asked = 1;
    stopped_by = sig;
}

void start_waiting()
{
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
}

// true when interrupted within the time.
bool interrupted_within(uint64_t us)
{
    for (uint64_t waited = 0; !stop_asked && (us == 0 || waited < us); waited += 1000)
        Sleep(1);
    return stop_asked != 0;
}
#else
sigset_t stop_signals;

// The signals stay blocked and are taken when waited for: nothing runs in
// a handler, and one that comes early is kept for the first wait. Every
// signal that would end the process ends the hold the same way, with both
// lines released (a closed terminal, a reader gone, kill); one left ignored
// by whoever started the probe (nohup) stays ignored, but for SIGINT and
// SIGTERM, the hold's own ends, which a shell's background job gets too.
void start_waiting()
{
    sigemptyset(&stop_signals);
    for (int sig : ENDING_SIGNALS) {
        struct sigaction old {};
        if (sig == SIGINT || sig == SIGTERM || (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN))
            sigaddset(&stop_signals, sig);
    }
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
}

// us 0: until interrupted.
bool interrupted_within(uint64_t us)
{
    if (us == 0) {
        while ((stopped_by = sigwaitinfo(&stop_signals, nullptr)) < 0 && errno == EINTR) {
        }
        return true;
    }
    timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000 * 1000)};
    for (;;) {
        int sig = sigtimedwait(&stop_signals, nullptr, &left);
        stopped_by = sig;
        if (sig > 0)
            return true;
        if (errno == EAGAIN)
            return false;
        // EINTR from another signal: wait again; the half period starts anew.
    }
}
#endif

// Both lines released, and what the data register reads back to show it.
// SIGINT and SIGTERM end the hold as asked; any other signal then ends the
// probe as it would have, so that whoever sent it sees it in the status.
int release_both()
{
    port_write(DATA_IDLE, data_port);
    uint8_t back = DlPortReadPortUchar(data_port);
    printf("released: both lines, the data register reads back 0x%02X\n", back);
    fflush(stdout);
#ifndef _WIN32
    if (stopped_by > 0 && stopped_by != SIGINT && stopped_by != SIGTERM) {
        signal(stopped_by, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, stopped_by);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        raise(stopped_by);
    }
#endif
    return 0;
}

}  // namespace

int hold_lines(Hold hold)
{
    const bool scl_low = hold == Hold::scl_low || hold == Hold::both_low;
    const bool sda_low = hold == Hold::sda_low || hold == Hold::both_low;
    start_waiting();
    if (hold == Hold::both_low)
        printf("warning: a DS27xx goes to sleep when both lines stay low for about 1.5 to 2.2 s; the program's "
               "START, STOP, START at the next reading wakes it\n");
    port_write(lines_value(scl_low, sda_low), data_port);
    printf("holding: SCL %s, SDA %s (data register 0x%02X) until interrupted\n", line_state(scl_low),
           line_state(sda_low), lines_value(scl_low, sda_low));
    fflush(stdout);
    interrupted_within(0);
    return release_both();
}

int toggle_line(Toggle line, uint64_t period_us)
{
    start_waiting();
    const uint64_t half_us = period_us / 2;
    printf("toggling: %s low and released, %" PRIu64 " us each, the other line released, until interrupted\n",
           line == Toggle::scl ? "SCL" : "SDA", half_us);
    fflush(stdout);
    for (bool low = true;; low = !low) {
        port_write(lines_value(line == Toggle::scl && low, line == Toggle::sda && low), data_port);
        if (interrupted_within(half_us))
            break;
    }
    return release_both();
}

}  // namespace probe
