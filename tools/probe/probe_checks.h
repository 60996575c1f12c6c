// The probe's checks, a file for each thing they check: the port and its
// lines (probe_lines.cpp), the chip and the scan (probe_chip.cpp), the
// access time and the prediction (probe_timing.cpp), the recorded run
// (probe_record.cpp). run_probe (probe.cpp) asks them in turn and keeps
// what they find.
#ifndef TOOLS_PROBE_PROBE_CHECKS_H
#define TOOLS_PROBE_PROBE_CHECKS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "probe.h"

namespace probe {

// --- What every check shares (probe.cpp) ----------------------------------

// A problem: an Error line on stderr, and the run fails.
void finding(const char* id, const std::string& text);
// Something seen and dealt with: a line of the report.
void note(const char* id, const std::string& text);
// A risk that does not stop the program reading right: a Warning line of
// the report; the run still passes.
void warning(const char* id, const std::string& text);
// Names in one line, a blank between each.
std::string joined(const std::vector<std::string>& names);


// --- Is there a port, is the bus idle, does SDA follow? (probe_lines.cpp) --

// Status bit 5 as the adapter's sense shows SDA.
bool sda_reads_low(uint8_t status);
// false when no port answers at the address.
bool port_answers();
// false when the bus cannot be used.
bool check_bus();

// --- Is the chip there? (probe_chip.cpp) ---------------------------------

constexpr uint8_t CHIP_ADDRESS = 0x32;  // the DS2782 as shipped
void check_chip(bool scan);

// --- How fast is this port, and what will the bus look like? --------------
// (probe_timing.cpp)

// returns: the time one access takes, for the prediction.
uint64_t measure_access_time();
void predict(uint64_t access_ns, const Wiring& wiring);

// --- --record (probe_record.cpp) -----------------------------------------

// The program's transaction on the port, written to out as a VCD and
// decoded on stdout.
const Recording& record_transaction(FILE* out, const char* path);
// What the program printed in the last recorded run, and its exit status.
extern std::string recorded_output;
extern int recorded_status;

}  // namespace probe

#endif
