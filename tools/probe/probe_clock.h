// The clock the probe times port accesses with: the platform's monotonic
// clock, or the bench's simulated one. Chosen at link time.
#ifndef TOOLS_PROBE_CLOCK_H
#define TOOLS_PROBE_CLOCK_H

#include <cstdint>

// Nanoseconds since some fixed point; never goes back.
uint64_t probe_clock_ns();

// true where a port access takes no real time and the clock is the bench's:
// the access time then is the bench's setting, not a measurement.
bool probe_clock_simulated();

#endif
