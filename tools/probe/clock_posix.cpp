/*
 * Reads the monotonic clock in nanoseconds, so setting the system time cannot skew intervals.
 */
#include <ctime>

#include "probe_clock.h"

uint64_t probe_clock_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

bool probe_clock_simulated()
{
    return false;
}
