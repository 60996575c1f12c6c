#include "reading.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bus_text.h"

namespace bench {

namespace {

std::string hex(uint8_t value)
{
    char text[8];
    snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// The hexadecimal number right after prefix in line, where prefix is.
bool hex_after(const std::string& line, const char* prefix, unsigned& value)
{
    const std::size_t at = line.find(prefix);
    if (at == std::string::npos)
        return false;
    const char* first = line.data() + at + strlen(prefix);
    const auto [last, error] = std::from_chars(first, line.data() + line.size(), value, 16);
    return error == std::errc{} && last != first;
}

// The program's own lines: "temp byte high 19, low 60 " and
// "temp is 50.750000 degrees C ".
void read_printed(const std::string& text, Reading& r)
{
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        unsigned high = 0, low = 0;
        if (line.rfind("temp byte high ", 0) == 0 && hex_after(line, "temp byte high ", high) &&
            hex_after(line, ", low ", low) && high <= 0xFF && low <= 0xFF) {
            r.bytes_known = r.bytes_printed = true;
            r.high = static_cast<uint8_t>(high);
            r.low = static_cast<uint8_t>(low);
        } else if (line.rfind("temp is ", 0) == 0 && line.find(" degrees C") != std::string::npos) {
            r.printed = line.substr(8, line.find(" degrees C") - 8);
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
}

// The program's own arithmetic: an unsigned 11-bit count of 0.125 degrees C.
double program_degrees(uint8_t high, uint8_t low)
{
    return (high * 8U + (low >> 5U)) * 0.125;
}

const char* verdict_key(ReadingVerdict v)
{
    switch (v) {
    case ReadingVerdict::read_right:
        return "read_right";
    case ReadingVerdict::no_device:
        return "no_device";
    case ReadingVerdict::byte_refused:
        return "byte_refused";
    case ReadingVerdict::bytes_differ:
        return "bytes_differ";
    case ReadingVerdict::bus_errors:
        return "bus_errors";
    case ReadingVerdict::no_reading:
        return "no_reading";
    }
    return "no_reading";
}

}  // namespace

double datasheet_degrees(uint8_t high, uint8_t low)
{
    const auto word = static_cast<int16_t>(static_cast<uint16_t>(high << 8U | low));
    return static_cast<double>(word & ~0x1F) / 256;  // the low five bits are not part of the count
}

Reading judge_reading(const std::vector<BusEvent>& events, const std::vector<BusError>& errors,
                      const ProgramOutput& program, const ChipRegisters& chip)
{
    Reading r;
    if (program.known)
        read_printed(program.text, r);
    // The decode: which addresses to the chip were answered, which byte the
    // master sent went unacknowledged, and the bytes read after the read
    // address (the last one's NACK is the master's: the normal end).
    bool addressed = false, answered = false, reading = false;
    std::string refused;
    std::vector<uint8_t> read;
    for (const BusEvent& e : events) {
        if (e.kind == BusEvent::address) {
            reading = (e.value & 1U) != 0;
            if (e.value >> 1U == READING_CHIP_ADDRESS) {
                addressed = true;
                answered = answered || e.ack;
            }
            if (!e.ack && refused.empty())
                refused = std::string(reading ? "the read address " : "the write address ") + hex(e.value);
            if (!e.ack)
                reading = false;
        } else if (e.kind == BusEvent::data) {
            if (reading)
                read.push_back(e.value);
            else if (!e.ack && refused.empty())
                refused = "the register number " + hex(e.value);
        }
    }
    if (!r.bytes_known && read.size() >= 2) {
        r.bytes_known = true;
        r.high = read[0];
        r.low = read[1];
    }
    if (r.bytes_known)
        r.datasheet_degrees = datasheet_degrees(r.high, r.low);
    std::string bus;
    for (const BusError& e : errors)
        bus += (bus.empty() ? "" : "; ") + e.text();
    const bool differ = chip.known && chip.present && r.bytes_known && (r.high != chip.high || r.low != chip.low);

    std::string differ_text;
    if (differ) {
        char text[200];
        const double off = program_degrees(r.high, r.low) - program_degrees(chip.high, chip.low);
        snprintf(text, sizeof text,
                 "the bytes read differ from the simulated chip's registers %s %s: %+.3f degrees C off as the "
                 "program counts",
                 hex(chip.high).c_str(), hex(chip.low).c_str(), off);
        differ_text = text;
    }
    if (addressed && !answered) {
        r.verdict = ReadingVerdict::no_device;
        r.text = "no device answered at 0x32";
        r.brief = "NO DEVICE at 0x32";
    } else if (addressed && !refused.empty()) {
        r.verdict = ReadingVerdict::byte_refused;
        r.text = "a byte was refused: " + refused + " (no ACK)";
        r.brief = "REFUSED: " + refused;
    } else if (differ && (addressed || errors.empty())) {  // a bus never decoded: its errors first
        r.verdict = ReadingVerdict::bytes_differ;
        r.text = differ_text;
        r.brief = "WRONG BYTES: the chip holds " + hex(chip.high) + " " + hex(chip.low);
    } else if (!errors.empty()) {
        r.verdict = ReadingVerdict::bus_errors;
        r.text = "bus errors: " + bus;
        r.brief = "BUS ERRORS";
    } else if (!addressed) {
        r.verdict = ReadingVerdict::no_reading;
        r.text = "no transaction to 0x32 on the wire";
        r.brief = "NO TRANSACTION seen";
    } else if (!r.bytes_known) {
        r.verdict = ReadingVerdict::no_reading;
        r.text = "the chip answered but no two bytes were read";
        r.brief = "NO BYTES read";
    } else {
        r.verdict = ReadingVerdict::read_right;
        r.text = "read right, every byte acknowledged (the master's NACK after the last byte ends the read)";
        r.brief = "read right";
    }
    // What else holds, beside the verdict.
    if (differ && r.verdict != ReadingVerdict::bytes_differ)
        r.text += "; " + differ_text;
    if (!errors.empty() && r.verdict != ReadingVerdict::bus_errors)
        r.text += "; bus errors: " + bus;
    r.bad = r.verdict != ReadingVerdict::read_right;
    r.key = verdict_key(r.verdict);
    return r;
}

std::string reading_brief(const Reading& r)
{
    std::string out = r.bytes_known ? hex(r.high) + " " + hex(r.low) : std::string("no bytes");
    if (!r.printed.empty())
        out += ", " + r.printed + " \xC2\xB0" "C";
    return out + ": " + r.brief;
}

std::string reading_line(const Reading& r)
{
    std::string out = "reading: ";
    if (r.bytes_known)
        out += "bytes " + hex(r.high) + " " + hex(r.low);
    else
        out += "no bytes read";
    if (!r.printed.empty())
        out += ", printed " + r.printed + " degrees C";
    return out + ": " + r.text;
}

std::string reading_timing_line(const BusTiming& timing, const SpeedMode& mode)
{
    return std::string("timing against the DS2782's mode: ") + timing_verdict(timing, mode);
}

// A limit the probe says as a Warning, not an Error: an edge faster than
// UM10204's least (a ringing risk that strong drivers into a light bus
// show), and the chip's own data valid times. The simulated chip starts
// its answer at the latest its datasheet allows (--chip-valid-ns, counted
// to the start of SDA's move), so on any line that takes time to rise or
// fall its predicted tVD lies past 0.9 us: the model's worst case of the
// chip, not a fault of the adapter.
bool warning_only(const TimingParameter& p)
{
    return (p.rule == Rule::edge && !p.maximum) || p.rule == Rule::until_arrived;
}

TimingFindings timing_findings(const BusTiming& timing, const SpeedMode& mode)
{
    TimingFindings out;
    for (const TimingRow& row : timing_rows(timing)) {
        const TimingParameter& p = timing_parameter(row.name);
        const bool fails_mode = mode.column == FAST_MODE.column ? row.fails_fast : row.fails_standard;
        const bool fails_other = mode.column == FAST_MODE.column ? row.fails_standard : row.fails_fast;
        if (fails_mode && !warning_only(p))
            out.errors.emplace_back(row.name);
        else if (fails_mode || fails_other)
            out.warnings.emplace_back(row.name);
    }
    return out;
}

}  // namespace bench
