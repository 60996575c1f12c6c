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
    uint64_t end_ns = 0;
};

// Where the program's port operations go: the port (each access recorded
// when a recording is given), or a bench model of the bus.
void route_to_port(Recording* to_record);
void route_to_model(bench::Bench* bench_model);

// Driven SCL with sampled SDA, as the program made and saw them, to an
// observer from time 0 at the record's first access.
void replay_record(const Recording& r, bench::LineObserver& observer);

// The files that take the recorded run with the findings: an HTML report,
// JSON for scripts; nullptr for either not asked for.
struct ReportFiles {
    FILE* html = nullptr;
    FILE* json = nullptr;
};
void write_probe_reports(const ReportFiles& files, const Recording& r, const std::vector<std::string>& findings);

// Asks every question in turn and prints the answers on stdout, each
// problem as "Error: ..." on stderr. With record, then runs the program's
// transaction once on the port and writes it there as a VCD, and to the
// report files given.
// returns: 0 when the adapter looks sound, 1 when something is wrong.
int run_probe(FILE* record, const char* record_path, const ReportFiles& reports = {});

}  // namespace probe

#endif
