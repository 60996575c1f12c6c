// A picture of the wire: SCL and SDA over a run, with the monitor's
// decode written above them, as an SVG file.
#ifndef INSTRUMENTS_WAVEFORM_SVG_H
#define INSTRUMENTS_WAVEFORM_SVG_H

#include <cstdint>
#include <cstdio>

#include "bus_monitor.h"
#include "line_trace.h"

namespace bench {

// The picture draws 3 px per port access; a record too long for that is
// drawn to fit MAX_DRAWN_PX (well inside what SVG renderers accept, 32767)
// and says so under the lines. The one place that decides the time scale.
constexpr double MAX_DRAWN_PX = 16000;
struct PictureScale {
    double px_per_ns;
    bool compressed;  // squeezed to fit MAX_DRAWN_PX
};
PictureScale picture_scale(uint64_t end_ns, uint64_t access_ns);

// On RC lines the picture shows each line's voltage with VIL and VIH and,
// given the port log, every status read at its instant.
void write_waveform_svg(FILE* out, const LineTrace& trace, const BusMonitor& monitor, uint64_t end_ns,
                        uint64_t access_ns, const Recorder* reads = nullptr);

}  // namespace bench

#endif
