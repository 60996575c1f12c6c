/*
 * Turns a bus record into forms that other tools take: CSV rows, a GTKWave save file and a
 * sigrok-cli command line. The CSV and one form of the command read the decoder's events; the
 * other form runs a LineDecoder over the raw levels and stops at the third condition. The marker
 * list is picked from a BusMonitor, sorted by time and cut to length, and the save file then
 * letters it by position. Nothing is kept between calls.
 */
#include "capture_export.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <iterator>

#include "line_decoder.h"
#include "reading.h"

namespace bench {

namespace {

// RFC 4180: a field with a comma, a quote or a line break goes in quotes,
// its quotes doubled.
std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    // a"b becomes "a""b".
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string hex(unsigned value)
{
    char text[8];
    snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Every kind but the two starts comes out as "stop", so callers pass only conditions.
const char* condition_name(BusEvent::Kind kind)
{
    return kind == BusEvent::start ? "start" : kind == BusEvent::repeated_start ? "repeated_start" : "stop";
}

}  // namespace

// Merges the two lists in one forward pass, so both must already be in time order.
void write_decode_csv(FILE* out, const std::vector<BusEvent>& events, const std::vector<BusError>& errors)
{
    fputs("time_ns,event,address,read_write,data,ack\n", out);
    std::size_t next_error = 0;
    // next_error lives outside the lambda, so each error is written once. The <= puts an error
    // ahead of an event at the same instant.
    auto errors_until = [&](uint64_t t) {
        for (; next_error < errors.size() && errors[next_error].time_ns <= t; next_error++)
            fprintf(out, "%" PRIu64 ",%s,,,,\n", errors[next_error].time_ns,
                    csv_field("bus error: " + errors[next_error].text()).c_str());
    };
    // Data rows take their address and direction columns from the last address event, so both
    // outlive the loop's turn.
    unsigned address = 0;
    bool reading = false;
    for (std::size_t i = 0; i < events.size(); i++) {
        const BusEvent& e = events[i];
        errors_until(e.time_ns);
        switch (e.kind) {
        case BusEvent::start:
        case BusEvent::repeated_start:
        case BusEvent::stop:
            fprintf(out, "%" PRIu64 ",%s,,,,\n", e.time_ns, condition_name(e.kind));
            break;
        case BusEvent::address:
            // The byte 0x65 gives address 0x32 and "read"; its data column still shows the whole
            // 0x65.
            address = e.value >> 1U;
            reading = (e.value & 1U) != 0;
            fprintf(out, "%" PRIu64 ",address,%s,%s,%s,%s\n", e.time_ns, hex(address).c_str(),
                    reading ? "read" : "write", hex(e.value).c_str(), e.ack ? "ACK" : "NACK");
            break;
        case BusEvent::data: {
            // The master's NACK after the last byte it reads is the read's end.
            const char* ack = e.ack ? "ACK" : ends_read(events, i) ? "NACK (end of read)" : "NACK";
            fprintf(out, "%" PRIu64 ",data,%s,%s,%s,%s\n", e.time_ns, hex(address).c_str(),
                    reading ? "read" : "write", hex(e.value).c_str(), csv_field(ack).c_str());
            break;
        }
        }
    }
    // Writes the errors later than the last event, or all of them when there are no events.
    errors_until(UINT64_MAX);
}

std::vector<CaptureMarker> capture_markers(const BusMonitor& monitor)
{
    std::vector<CaptureMarker> out;
    for (const BusEvent& e : monitor.events())
        if (e.kind == BusEvent::start || e.kind == BusEvent::repeated_start || e.kind == BusEvent::stop)
            out.push_back({e.time_ns, e.kind == BusEvent::start ? "START" : e.kind == BusEvent::stop ? "STOP" : "Sr"});
    // The worst of the timing: what fails the DS2782's mode, else the
    // parameter with the least room to its limit, relative to the limit.
    const std::vector<TimingRow> rows = monitor.timing_rows();
    // These point into rows, which must stay unchanged until the markers are built.
    std::vector<const TimingRow*> worst;
    const TimingRow* nearest = nullptr;
    double least = INFINITY;
    for (const TimingRow& r : rows) {
        if (!r.place.seen)
            continue;
        const bool fails = DS2782_MODE.column == FAST_MODE.column ? r.fails_fast : r.fails_standard;
        if (fails)
            worst.push_back(&r);
        const double limit = DS2782_MODE.column == FAST_MODE.column ? r.fast_limit : r.standard_limit;
        if (r.seen && limit > 0) {
            // Room is a share of the limit, so long and short parameters compare: 5170 against a
            // minimum of 4700 and 270 against a maximum of 300 both leave 0.1. The test for a
            // positive limit keeps the division valid.
            const double room = (r.maximum ? limit - r.value : r.value - limit) / limit;
            if (room < least) {
                least = room;
                nearest = &r;
            }
        }
    }
    if (worst.empty() && nearest != nullptr)
        worst.push_back(nearest);
    std::transform(worst.begin(), worst.end(), std::back_inserter(out), [](const TimingRow* r) {
        return CaptureMarker{r->place.from_ns, std::string(r->name) + (r->fails_fast ? " fails" : " nearest its limit")};
    });
    // Stable, so at one instant a condition stays ahead of a timing marker, having been added
    // first.
    std::stable_sort(out.begin(), out.end(),
                     [](const CaptureMarker& a, const CaptureMarker& b) { return a.time_ns < b.time_ns; });
    // Cut after the sort, so the earliest 26 remain.
    if (out.size() > 26)
        out.resize(26);
    return out;
}

void write_gtkw(FILE* out, const std::string& vcd_path, bool analog, uint64_t end_ns,
                const std::vector<CaptureMarker>& markers)
{
    std::string quoted;
    for (char c : vcd_path)
        quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    fprintf(out, "[*] GTKWave save file for the DS2782 bench's VCD\n[dumpfile] \"%s\"\n[timestart] 0\n[size] 1400 600\n",
            quoted.c_str());
    // The zoom that shows the whole record in about 1200 px: GTKWave's zoom
    // is a power of two, ns per pixel = 2^-zoom.
    const double zoom = -std::ceil(std::log2(std::max<double>(1.0, static_cast<double>(end_ns) / 1200.0)));
    // A record of 1,200,000 ns needs 1000 ns per pixel; log2 is 9.97, rounded up to 10, so the
    // zoom is -10 and a pixel covers 1024 ns. Under 1200 ns the ratio is held at 1.
    fprintf(out, "*%.6f -1", zoom);
    // The line has a fixed slot for each letter, so unused ones are filled with -1.
    for (std::size_t i = 0; i < 26; i++) {
        if (i < markers.size())
            fprintf(out, " %" PRIu64, markers[i].time_ns);
        else
            fputs(" -1", out);
    }
    fputc('\n', out);
    // Relies on at most 26 markers, as capture_markers returns: index 25 is Z, and beyond it there
    // is no letter.
    for (std::size_t i = 0; i < markers.size(); i++)
        fprintf(out, "[markername] %c%s\n", static_cast<char>('A' + i), markers[i].name.c_str());
    // 0x28: binary, right-justified; 0x10020 + 0x40000: a real value drawn
    // interpolated; 0x20000: the blank rows that make it taller.
    fputs("@28\nbench.SCL\nbench.SDA\n", out);
    if (analog) {
        for (const char* name : {"bench.SCL_V", "bench.SDA_V"})
            fprintf(out, "@50020\n%s\n@20000\n-\n-\n", name);
    }
    fputs("[pattern_trace] 1\n[pattern_trace] 0\n", out);
}

std::string shell_word(const char* path)
{
    const std::string plain = "+,-./:=@_%";
    // An empty path must be quoted, or the shell would see no argument at all.
    bool quote = *path == '\0';
    // Read as unsigned char because isalnum is undefined for negative values, which plain char may
    // give.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != 0; p++) {
        if (*p < 0x20 || *p >= 0x7F)
            return "FILE";
        if (isalnum(*p) == 0 && plain.find(static_cast<char>(*p)) == std::string::npos)
            quote = true;
    }
    if (!quote)
        return path;
    std::string out = "'";
    // A single quote can't stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens: it's becomes 'it'\''s'.
    for (const char* p = path; *p != 0; p++)
        out += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return out + "'";
}

namespace {

std::string sigrok_command_skipping(uint64_t skip, const char* path, const char* scl, const char* sda)
{
    char text[96];
    // Only the fixed text and the number pass through the buffer; the path is appended as a
    // string, so its length doesn't matter.
    snprintf(text, sizeof text, "sigrok-cli -I vcd:skip=%" PRIu64 " -i ", skip);
    return text + shell_word(path) + " -P i2c:scl=" + scl + ":sda=" + sda + " -A i2c=addr-data";
}

}  // namespace

std::string sigrok_command(const std::vector<BusEvent>& events, const char* path, const char* scl, const char* sda)
{
    // The size is tested first, which makes the three indexes valid. START directly followed by
    // STOP means no byte was decoded between them.
    if (events.size() < 3 || events[0].kind != BusEvent::start || events[1].kind != BusEvent::stop ||
        events[2].kind != BusEvent::start)
        return "";
    // With the STOP at 1000 ns and the next START at 3000 ns, the skip is 2000.
    return sigrok_command_skipping((events[1].time_ns + events[2].time_ns) / 2, path, scl, sda);
}

std::string sigrok_command(const LineChanges& changes, const char* path, const char* scl, const char* sda)
{
    if (changes.empty())
        return "";
    // Starts from the first entry's own levels, so the loop's first update compares that entry
    // with itself.
    LineDecoder decoder(changes.begin()->scl, changes.begin()->sda);
    uint64_t at[3] = {};
    std::size_t conditions = 0;
    int clocks = 0;  // SCL rises between the first START and the STOP
    for (const LineLevels& c : changes) {
        const LineEvent e = decoder.update(c.scl, c.sda);
        if (e == LineEvent::scl_rise && conditions == 1)
            clocks++;
        if (e != LineEvent::start && e != LineEvent::stop)
            continue;
        // Only the second condition may be a STOP: a STOP at index 0 or 2, or a START at index 1,
        // ends the search.
        if ((e == LineEvent::stop) != (conditions == 1))
            return "";  // not START, STOP, START
        at[conditions++] = c.time_ns;
        if (conditions == 3)
            break;
    }
    // Eight rises would clock a whole byte. Fewer are allowed, since SCL may have to rise once
    // just to make the STOP.
    if (conditions < 3 || clocks >= 8)
        return "";
    return sigrok_command_skipping((at[1] + at[2]) / 2, path, scl, sda);
}

}  // namespace bench
