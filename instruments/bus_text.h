// The text writers of the bus instruments: the decode as a logic analyser
// lists it, the transfers in i2ctransfer's notation, and the timing report.
#ifndef INSTRUMENTS_BUS_TEXT_H
#define INSTRUMENTS_BUS_TEXT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "i2c_decoder.h"
#include "timing_check.h"

namespace bench {

// One line per event and bus error in time order, then the transfers in
// i2ctransfer's notation and, when there were bus errors or no bytes
// moved, a "summary:" line that says so. Of a finished record.
void print_decode(FILE* out, const std::vector<BusEvent>& events, const std::vector<BusError>& errors);
// "w1@0x32 0x0a r2 = 0x19 0x60" for each transaction that moved bytes.
std::vector<std::string> transfer_summaries(const std::vector<BusEvent>& events);
// The bus errors in one line ("no START seen: SDA low for the whole
// run"), "no byte moved" for a clean run without bytes, or empty.
std::string error_summary(const std::vector<BusEvent>& events, const std::vector<BusError>& errors);

// Each parameter's smallest value, the SCL frequency, on RC lines tr and
// tf, and the modes met.
void print_timing(FILE* out, const BusTiming& timing, uint64_t access_ns);
// The same without its heading, for a record whose accesses vary (the
// probe's): each parameter with both modes' limits and where its value
// begins ("at", as in print_timing), fSCL, then the modes' verdicts.
void print_timing_where(FILE* out, const BusTiming& timing);

}  // namespace bench

#endif
