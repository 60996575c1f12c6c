// A picture of the wire: SCL and SDA over a run, with the monitor's
// decode written above them, as an SVG file.
#ifndef INSTRUMENTS_WAVEFORM_SVG_H
#define INSTRUMENTS_WAVEFORM_SVG_H

#include <cstdint>
#include <cstdio>

#include "bus_monitor.h"
#include "line_trace.h"

namespace bench {

// On RC lines the picture shows each line's voltage with VIL and VIH and,
// given the port log, every status read at its instant.
void write_waveform_svg(FILE* out, const LineTrace& trace, const BusMonitor& monitor, uint64_t end_ns,
                        uint64_t access_ns, const Recorder* reads = nullptr);

}  // namespace bench

#endif
