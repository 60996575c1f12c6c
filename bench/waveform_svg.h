// A picture of the wire: SCL and SDA over a run, with the monitor's
// decode written above them, as an SVG file.
#ifndef BENCH_WAVEFORM_SVG_H
#define BENCH_WAVEFORM_SVG_H

#include <cstdint>
#include <cstdio>

#include "bus_monitor.h"
#include "line_trace.h"

namespace bench {

void write_waveform_svg(FILE* out, const LineTrace& trace, const BusMonitor& monitor, uint64_t end_ns,
                        uint64_t access_ns);

}  // namespace bench

#endif
