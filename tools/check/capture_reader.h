// A logic analyser's or scope's capture of SCL and SDA, read through
// libsigrok's input modules (every format sigrok reads) and turned into the
// line changes, with their times, that the bus instruments listen to. The
// file is streamed: each packet is turned into changes as it comes, so
// memory does not grow with the number of samples.
#ifndef TOOLS_CHECK_CAPTURE_READER_H
#define TOOLS_CHECK_CAPTURE_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "line_observer.h"

namespace check {

// How an analog channel becomes a level: above vih_volts it is high, below
// vil_volts low, between them it keeps its level (hysteresis). tr and tf
// are taken at 30 % and 70 % of vdd_volts whatever the levels are.
struct AnalogLevels {
    double vdd_volts = 3.3;
    double vil_volts = 0.3 * 3.3;
    double vih_volts = 0.7 * 3.3;
};

struct ReadOptions {
    const char* path = nullptr;
    const char* format = nullptr;  // a libsigrok input module's id; nullptr: found from the file
    uint64_t samplerate = 0;       // Hz; 0: the file's own
    const char* scl = nullptr;     // channel names; nullptr: "SCL", "SDA" in any case
    const char* sda = nullptr;
    AnalogLevels levels;
    // A capture whose decode would keep more changes than this is refused
    // as too long rather than filling memory.
    uint64_t max_changes = 20000000;
};

// What the capture turned out to be.
struct CaptureInfo {
    std::string format;             // the input module's id, "srzip" for a session file
    uint64_t samplerate = 0;        // Hz
    std::vector<std::string> channels;  // every channel in the file, in its order
    std::string scl, sda;           // the channels used
    bool scl_analog = false, sda_analog = false;
    bool vcd_real = false;          // read by our own VCD reader (analog real variables)
    uint64_t samples = 0;           // of the lines, the fewer of the two
    uint64_t changes = 0;           // line changes passed on
    uint64_t end_ns = 0;            // the last sample's time

    double period_ns() const { return samplerate == 0 ? 0 : 1e9 / static_cast<double>(samplerate); }
    bool analog() const { return scl_analog || sda_analog; }
};

// exit_status 0: read; 2: the capture cannot be read as one (error says
// why, one line without "Error: ").
struct ReadResult {
    int exit_status = 0;
    std::string error;
};

// Reads the whole capture into out: begin() with the first sample's
// levels, then every change; on analog channels the 30 % and 70 %
// crossings as threshold()s. The caller finishes the instruments.
ReadResult read_capture(const ReadOptions& options, bench::LineObserver& out, CaptureInfo& info);

}  // namespace check

#endif
