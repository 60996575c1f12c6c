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

namespace bench {

// The JSON's "schema_version": raised whenever a field changes meaning or
// goes away (new fields may come without it).
constexpr int REPORT_SCHEMA_VERSION = 1;

struct RunReport {
    const char* tool;    // "ds2782-sim", "ds2782-probe"
    std::string title;   // the run's settings in one line, as the picture's title
    std::vector<std::pair<std::string, std::string>> settings;  // name, value as a user reads them
    uint64_t access_ns;
    uint64_t end_ns;
    const BusMonitor* monitor;  // finished
    const LineTrace* trace;     // for the picture
    const Recorder* log;        // every port access, in order; nullptr: none kept
    std::vector<std::string> findings;  // the probe's; empty elsewhere
};

void write_json_report(FILE* out, const RunReport& report);
void write_html_report(FILE* out, const RunReport& report);

}  // namespace bench

#endif
