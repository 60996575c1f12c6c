// On the bench an access advances the bench's clock by its access time.
#include "bench_port.h"
#include "probe_clock.h"

uint64_t probe_clock_ns()
{
    return probe_bench::attached().now_ns();
}

bool probe_clock_simulated()
{
    return true;
}
