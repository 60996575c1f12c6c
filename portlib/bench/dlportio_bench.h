// The port I/O library on the simulated bench: DlPortWritePortUchar and
// DlPortReadPortUchar go to the attached bench.
#ifndef PORTLIB_BENCH_DLPORTIO_BENCH_H
#define PORTLIB_BENCH_DLPORTIO_BENCH_H

#include "bench.h"

namespace bench {

// The bench that the port library talks to. nullptr brings back the
// built-in one: the default scenario.
void attach(Bench* bench);

}  // namespace bench

// The attached bench's time in ns: what its accesses took.
extern "C" uint64_t DlPortBenchNowNs(void);

#endif
