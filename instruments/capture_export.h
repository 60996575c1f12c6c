// The run in the forms logic-analyser users already read: the decode as
// CSV, in the columns an analyser's protocol export has, and a GTKWave
// save file for the VCD, with the analog traces drawn as analog and
// markers at the conditions and the worst timing.
#ifndef INSTRUMENTS_CAPTURE_EXPORT_H
#define INSTRUMENTS_CAPTURE_EXPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bus_monitor.h"
#include "line_trace.h"

namespace bench {

// One row a line, a header first: time_ns,event,address,read_write,data,ack.
// event: start, repeated_start, stop, address, data, or "bus error: ...";
// address and data in 0x-hex; read_write "read" or "write" for a byte;
// ack "ACK", "NACK", or "NACK (end of read)" for the master's NACK after
// the last byte it read. Fields quoted as RFC 4180 wants.
void write_decode_csv(FILE* out, const std::vector<BusEvent>& events, const std::vector<BusError>& errors);

// A marker of the save file: where, and what it marks.
struct CaptureMarker {
    uint64_t time_ns;
    std::string name;
};
// The START, repeated START and STOP instants, then the place of each
// timing parameter that fails the DS2782's mode (or, with none, of the one
// nearest its limit), at most 26 (GTKWave's named markers A to Z).
std::vector<CaptureMarker> capture_markers(const BusMonitor& monitor);

// GTKWave's save file for the VCD at vcd_path (as given: GTKWave takes it
// relative to where it is started): SCL and SDA, and on RC lines SCL_V
// and SDA_V as interpolated analog traces three rows tall; the markers.
void write_gtkw(FILE* out, const std::string& vcd_path, bool analog, uint64_t end_ns,
                const std::vector<CaptureMarker>& markers);

// A path as a shell takes it back: as it is when plain, else in single
// quotes; one with bytes a terminal would act on is "FILE".
std::string shell_word(const char* path);

// sigrok-cli's command that decodes the VCD at path: its i2c decoder
// misreads the first address after the bus reset (a START and a STOP with
// no clock between), so it skips to halfway between the reset's STOP and
// the transaction's START. Empty when the record has no such reset.
std::string sigrok_command(const std::vector<BusEvent>& events, const char* path, const char* scl, const char* sda);
// The same from the levels alone, for a run that kept no decode: the first
// three conditions, a START and a STOP with no byte clocked between, then
// a START.
std::string sigrok_command(const LineChanges& changes, const char* path, const char* scl, const char* sda);

}  // namespace bench

#endif
