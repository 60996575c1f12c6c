// ds2782-probe: a bring-up engineer's first questions about the adapter,
// answered before any reading. Is there a port? Is the bus idle, and does
// SDA follow the data register? How long does one access take, and what
// will the program's bus look like at that speed?
#ifndef TOOLS_PROBE_PROBE_H
#define TOOLS_PROBE_PROBE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "line_observer.h"

namespace probe {

// One port access of a recorded run, with the clock read just before it.
struct RecordedAccess {
    uint64_t time_ns;
    uint16_t port;
    uint8_t value;  // written, or read
    bool write;
};

// The program's transaction on the port: 348 accesses, kept without
// allocating while it runs.
struct Recording {
    static constexpr std::size_t CAPACITY = 1024;
    RecordedAccess accesses[CAPACITY];
    std::size_t count = 0;
    uint64_t end_ns = 0;  // the end of the last access
};

// Where the program's port operations go: the port (each access recorded
// when a recording is given), or a bench model of the bus.
void route_to_port(Recording* to_record);
void route_to_model(bench::Bench* bench_model);

// Driven SCL with SDA as each status read sampled it (or, with sampled_sda
// false, as the data register drove it), to an observer from time 0 at the
// record's first access.
void replay_record(const Recording& r, bench::LineObserver& observer, bool sampled_sda = true);

// The files that take the recorded run with the findings: an HTML report,
// JSON for scripts; nullptr for either not asked for.
struct ReportFiles {
    FILE* html = nullptr;
    FILE* json = nullptr;
};
struct Finding;
// What the program printed in the recorded run, and the status it returned.
struct ProgramRun {
    std::string output;
    int status = 0;
};
void write_probe_reports(const ReportFiles& files, const Recording& r, const std::vector<Finding>& findings,
                         const ProgramRun& program);

// How much a finding weighs (docs/probe.md, "Findings"):
// - error: the program will not read right with it, or a limit of the
//   DS2782's mode (UM10204 fast mode) that bears on the reading is broken;
//   "Error [ID]: ..." on stderr, and the run fails;
// - warning: a limit of standard mode only, an edge faster than UM10204's
//   least rise or fall time (ringing and crosstalk), or a margin under the
//   wiring table's; "Warning [ID]: ..." on stderr, and the run still passes;
// - note: something the probe saw and dealt with (a stuck bus it freed), a
//   line of the report.
enum class Severity : uint8_t { error, warning, note };
const char* severity_name(Severity severity);  // "error", "warning", "note"

// What a run found, in the order found. The id stays the same from release
// to release, for whatever reads the findings by machine.
struct Finding {
    std::string id;
    bool problem;  // an error: the run fails
    std::string text;
    Severity severity = Severity::error;
};
const std::vector<Finding>& findings();

// The bus's pull-ups and capacitance, for a prediction on RC lines.
struct Wiring {
    bool given = false;
    double pullup_ohms = 2200;  // meets fast mode's 300 ns rise on up to about 160 pF
    double bus_pf = 100;
};

struct Options {
    Wiring wiring;
    bool scan = false;  // address every 7-bit address, not only the DS2782's
    FILE* record = nullptr;  // then run the program's transaction and write it here as a VCD
    const char* record_path = "";
    ReportFiles reports;  // with record: the run and the findings, for a ticket and for scripts
};

// Asks every question in turn and prints the answers on stdout, each
// problem as "Error: ..." on stderr, after the report lines it belongs to.
// returns: 0 when the adapter looks sound, 1 when something is wrong.
int run_probe(const Options& options);
int run_probe(FILE* record, const char* record_path);

}  // namespace probe

#endif
