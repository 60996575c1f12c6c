/*
 * Scales performance counter ticks to nanoseconds, with the frequency cached.
 */
#include <windows.h>

#include "probe_clock.h"

uint64_t probe_clock_ns()
{
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    const uint64_t hz = static_cast<uint64_t>(frequency.QuadPart);
    // Dividing first avoids overflow: at 10 MHz, ticks * 1000000000 exceeds 64 bits after 1844 s.
    return ticks / hz * 1000000000u + ticks % hz * 1000000000u / hz;
}

bool probe_clock_simulated()
{
    return false;
}
