#include <windows.h>

#include <cstring>

#include "probe_clock.h"

namespace {

// The bench's DlPortIO.dll exports its own clock: there an access takes
// the bench's simulated access time, while the host's clock sees a call of
// a few ns. A real DlPortIO.dll has no such function.
using BenchClock = uint64_t (*)();

BenchClock bench_clock()
{
    static const BenchClock clock = [] {
        BenchClock found = nullptr;
        HMODULE dll = GetModuleHandleA("DlPortIO.dll");
        FARPROC proc = dll != nullptr ? GetProcAddress(dll, "DlPortBenchNowNs") : nullptr;
        static_assert(sizeof found == sizeof proc, "function pointers of one size");
        if (proc != nullptr)
            std::memcpy(&found, &proc, sizeof found);  // no cast between unrelated function types
        return found;
    }();
    return clock;
}

}  // namespace

uint64_t probe_clock_ns()
{
    if (BenchClock clock = bench_clock())
        return clock();
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    const uint64_t hz = static_cast<uint64_t>(frequency.QuadPart);
    return ticks / hz * 1000000000u + ticks % hz * 1000000000u / hz;
}

bool probe_clock_simulated()
{
    return bench_clock() != nullptr;
}
