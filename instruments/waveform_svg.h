// A picture of the wire: SCL and SDA over a run, with the monitor's
// decode written above them, as an SVG file.
#ifndef INSTRUMENTS_WAVEFORM_SVG_H
#define INSTRUMENTS_WAVEFORM_SVG_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "bus_monitor.h"
#include "line_trace.h"

namespace bench {

// Text for an XML (SVG, HTML) text node or attribute: & < > " escaped.
std::string escaped_xml(const std::string& text);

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
// given the port log, every status read at its instant. Over the lines:
// the reading (what the program read and the verdict, red when bad) and
// the title (the run's settings), when given, each condition at its edge
// and each byte over its eight bits; on them, every bus error where it
// happened; under them, a mark at the place of each timing parameter's
// value (red where it fails a mode) and a time axis.
void write_waveform_svg(FILE* out, const LineTrace& trace, const BusMonitor& monitor, uint64_t end_ns,
                        uint64_t access_ns, const Recorder* reads = nullptr, const std::string& title = "",
                        const std::string& reading = "", bool reading_bad = false);

// The id of a parameter's mark in the picture ("mark-tHD-STA"), and of the
// i-th bus error's ("bus-error-0"), for links into it.
std::string timing_mark_id(const TimingRow& row);
std::string bus_error_id(std::size_t i);

}  // namespace bench

#endif
