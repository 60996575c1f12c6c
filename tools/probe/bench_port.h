// ds2782-probe-sim's port library: the simulated bench behind an adapter
// that may be faulty, so that each finding of the probe can be shown. The
// faults stay out of the bench, whose reads the program's runs pay for.
#ifndef TOOLS_PROBE_BENCH_PORT_H
#define TOOLS_PROBE_BENCH_PORT_H

#include "bench.h"

namespace probe_bench {

enum class Adapter {
    sound,
    no_port,     // nothing at the address: every read floats to 0xFF
    sense_open,  // status bit 5 never follows SDA
};

// The bench the probe's port accesses go to, behind that adapter.
void attach(bench::Bench* bench, Adapter adapter = Adapter::sound);
bench::Bench& attached();

}  // namespace probe_bench

#endif
