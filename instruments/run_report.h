// What a run showed, in two forms: one HTML file to attach to a ticket
// (the verdict first, the picture, the decode, the timing with margins and
// links to the marks, the port log folded away), and JSON for scripts,
// described by docs/report.schema.json.
#ifndef INSTRUMENTS_RUN_REPORT_H
#define INSTRUMENTS_RUN_REPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bus_monitor.h"
#include "line_trace.h"
#include "port_record.h"
#include "reading.h"
#include "waveform_svg.h"

namespace bench {

// The JSON's "schema_version": raised whenever a field changes meaning or
// goes away (new fields may come without it).
// 2: findings became objects with their id and severity; the reading,
// the program's output and the source came in.
constexpr int REPORT_SCHEMA_VERSION = 2;

// One of the probe's findings: its stable id, "error", "warning" or
// "note", and the sentence the probe printed.
struct ReportFinding {
    std::string id;
    std::string severity;
    std::string text;
};

struct RunReport {
    const char* tool = "";    // "ds2782-sim", "ds2782-probe", "ds2782-probe-sim"
    std::string source;       // where the lines came from: "the simulated bench", "the port at 0x378"
    std::string title;        // the run's settings in one line, after the reading in the picture's title
    std::vector<std::pair<std::string, std::string>> settings;  // name, value as a user reads them
    uint64_t access_ns = 1;
    uint64_t end_ns = 0;
    const BusMonitor* monitor = nullptr;  // finished
    const LineTrace* trace = nullptr;     // for the picture
    const Recorder* log = nullptr;        // every port access, in order; nullptr: none kept
    ProgramOutput program;               // what the program printed, where the tool ran it
    ChipRegisters chip;                  // the simulated chip's registers, on the bench
    std::vector<PictureLevel> levels;    // the receivers' input levels, for the picture of RC lines
    std::vector<ReportFinding> findings;  // the probe's; empty elsewhere
};

// The run's reading, judged (reading.h).
Reading report_reading(const RunReport& report);
// The picture's first line: "Read 0x19 0x60, 25.375000 °C: read right".
std::string picture_reading(const Reading& reading);

void write_json_report(FILE* out, const RunReport& report);
void write_html_report(FILE* out, const RunReport& report);

}  // namespace bench

#endif
