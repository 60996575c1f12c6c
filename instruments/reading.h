// What the program read, judged from the wire and from its own lines: the
// two bytes and the temperature it printed, and one verdict, the answer to
// "did the program read the chip right?". Every report opens with it; the
// timing against the DS2782's mode comes after, on its own line.
#ifndef INSTRUMENTS_READING_H
#define INSTRUMENTS_READING_H

#include <cstdint>
#include <string>
#include <vector>

#include "i2c_decoder.h"
#include "timing_check.h"

namespace bench {

// The DS2782 at its shipped address, and the two bytes the program asks for.
constexpr uint8_t READING_CHIP_ADDRESS = 0x32;

// What the program printed on standard output, and its exit status; known
// only where the tool ran the program itself.
struct ProgramOutput {
    bool known = false;
    std::string text;
    int exit_status = 0;
};

// The chip's temperature registers 0x0A and 0x0B where they are known: on
// the bench, as the simulated chip holds them. present false: no chip.
struct ChipRegisters {
    bool known = false;
    bool present = true;
    uint8_t high = 0, low = 0;
};

// The verdicts, in the order they are tried; all but read_right are bad.
enum class ReadingVerdict : uint8_t {
    read_right,    // every byte acknowledged, the read ended by the master's NACK
    no_device,     // nobody acknowledged the address 0x32
    byte_refused,  // a byte the master sent was not acknowledged
    bytes_differ,  // the bytes read are not the chip's registers (bench only)
    bus_errors,    // the decode marked the bus
    no_reading,    // no transaction to the chip on the wire, and no bus error
};

struct Reading {
    ReadingVerdict verdict = ReadingVerdict::no_reading;
    bool bad = true;
    std::string key;   // for scripts: "read_right", "no_device", ...
    std::string text;  // one sentence
    std::string brief;  // the verdict in a few words, for the picture's title
    bool bytes_known = false;
    uint8_t high = 0, low = 0;  // as the program printed them, else as decoded
    bool bytes_printed = false;  // from the program's lines, not the decode
    std::string printed;         // the temperature as printed ("50.750000"); empty: none
    double datasheet_degrees = 0;  // the two bytes as the datasheet reads them, signed
};

// The DS2782's temperature register: an 11-bit two's complement count of
// 0.125 degrees C in bits 15 to 5, so 0xFF 0xE0 is -0.125 degrees C.
double datasheet_degrees(uint8_t high, uint8_t low);

// The verdict from the decode (events and bus errors), what the program
// printed, and the chip's registers where known.
Reading judge_reading(const std::vector<BusEvent>& events, const std::vector<BusError>& errors,
                      const ProgramOutput& program, const ChipRegisters& chip);

// "read 0x19 0x60, printed 50.750000 degrees C: read right, every byte
// acknowledged", the line each report opens with.
std::string reading_line(const Reading& reading);
// "0x19 0x60, 25.375000 °C: read right", for the picture's title.
std::string reading_brief(const Reading& reading);

// The DS2782's mode (fast) and the other, for the text.
constexpr SpeedMode DS2782_MODE = FAST_MODE;
// "timing against the DS2782's fast mode (400 kHz): meets ...".
std::string reading_timing_line(const BusTiming& timing, const SpeedMode& mode = DS2782_MODE);

// The timing's weight, row by row of the timing check's table, so that a
// new row is judged with no change here. An error: a limit of the DS2782's
// mode broken (an edge that never reached its level among them). A
// warning: a limit of standard mode only, or an edge faster than a least
// rise or fall time (a minimum on an edge: a ringing and crosstalk risk,
// not a misread).
bool warning_only(const TimingParameter& parameter);
struct TimingFindings {
    std::vector<std::string> errors, warnings;  // parameter names, in the table's order
};
TimingFindings timing_findings(const BusTiming& timing, const SpeedMode& mode = DS2782_MODE);

}  // namespace bench

#endif
