// ds2782-probe-sim's port library: the simulated bench behind an adapter
// that may be faulty, so that each finding of the probe can be shown. The
// faults stay out of the bench, whose reads the program's runs pay for.
#ifndef TOOLS_PROBE_BENCH_PORT_H
#define TOOLS_PROBE_BENCH_PORT_H

#include "bench.h"

namespace probe_bench {

enum class Adapter {
    sound,
    no_port,         // nothing at the address: every read floats to 0xFF
    sense_open,      // status bit 5 never follows SDA
    sense_inverted,  // SDA reaches pin 12 without its inverter: bit 5 set while SDA is high
    scl_open,        // SCL's open-drain stage never pulls: data bit 0 reaches no line
    no_adapter,      // a port with nothing plugged in: its status inputs float
};

// What a PC parallel port's status register reads with nothing on its
// inputs: pins 10 to 13 and 15 float high, BUSY (bit 7) is read inverted,
// bits 2 to 0 are on no pin and read set on most ports.
constexpr uint8_t STATUS_UNCONNECTED = 0x7F;

// The bench the probe's port accesses go to, behind that adapter.
void attach(bench::Bench* bench, Adapter adapter = Adapter::sound);
bench::Bench& attached();

}  // namespace probe_bench

#endif
