// A picture of the wire: SCL and SDA over a run, with the monitor's
// decode written above them, as an SVG file.
#ifndef INSTRUMENTS_WAVEFORM_SVG_H
#define INSTRUMENTS_WAVEFORM_SVG_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
// value (red where it fails fast mode, the DS2782's; amber where it fails
// standard mode only; green where it meets both), a time axis and a
// legend. On RC lines each row is in volts, 0 V to VDD, with UM10204's
// 30 % and 70 % and every receiver's levels given.
// A receiver's input level, drawn across the rows of the lines it reads on
// an RC picture and named there: "chip VIH 1.5 V".
struct PictureLevel {
    std::string name;  // "chip VIH", "sense VIL"
    double volts;
    bool on_scl, on_sda;
};

// What the picture says beyond the wire: the reading, first (red when
// bad), and the receivers' levels.
struct PictureExtras {
    std::string reading;
    bool reading_bad = false;
    std::vector<PictureLevel> levels;
};

void write_waveform_svg(FILE* out, const LineTrace& trace, const BusMonitor& monitor, uint64_t end_ns,
                        uint64_t access_ns, const Recorder* reads = nullptr, const std::string& title = "",
                        const PictureExtras& extras = {});

// The id of a parameter's mark in the picture ("mark-tHD-STA"), and of the
// i-th bus error's ("bus-error-0"), for links into it.
std::string timing_mark_id(const TimingRow& row);
std::string bus_error_id(std::size_t i);

}  // namespace bench

#endif
