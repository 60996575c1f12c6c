#include "bus_text.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

namespace bench {

std::string BusError::text() const
{
    char out[96];
    switch (kind) {
    case line_stuck:
        snprintf(out, sizeof out, "%s %s for the whole run", sda ? "SDA" : "SCL", level ? "high" : "low");
        break;
    case no_start:
        snprintf(out, sizeof out, "no START seen");
        break;
    case cut_off:
        snprintf(out, sizeof out, "byte cut off after %d bit%s by %s", bits, bits == 1 ? "" : "s",
                 by == BusEvent::stop ? "STOP" : by == BusEvent::start ? "START" : "repeated START");
        break;
    case open_at_end:
        if (bits > 0)
            snprintf(out, sizeof out, "transaction open at the end, no STOP (byte cut off after %d bit%s)", bits,
                     bits == 1 ? "" : "s");
        else
            snprintf(out, sizeof out, "transaction open at the end, no STOP");
        break;
    }
    return out;
}

std::vector<std::string> transfer_summaries(const std::vector<BusEvent>& events)
{
    std::vector<std::string> out;
    std::string line, bytes_written, read_bytes, nacks;
    int address = -1, previous_address = -1, count = 0;
    bool reading = false;
    auto flush_message = [&]() {
        if (address < 0)
            return;
        char head[32];
        if (address == previous_address)
            snprintf(head, sizeof head, "%c%d", reading ? 'r' : 'w', count);
        else
            snprintf(head, sizeof head, "%c%d@0x%02x", reading ? 'r' : 'w', count, static_cast<unsigned>(address));
        line += (line.empty() ? "" : " ") + std::string(head) + bytes_written;
        bytes_written.clear();
        previous_address = address;
        address = -1;
    };
    auto flush_transaction = [&]() {
        flush_message();
        if (!line.empty()) {
            if (!read_bytes.empty())
                line += " =" + read_bytes;
            if (!nacks.empty())
                line += "; not acknowledged:" + nacks;
            out.push_back(line);
        }
        line.clear();
        read_bytes.clear();
        nacks.clear();
        previous_address = -1;
    };
    for (const BusEvent& e : events) {
        char text[24];
        switch (e.kind) {
        case BusEvent::start:
        case BusEvent::stop:
            flush_transaction();
            break;
        case BusEvent::repeated_start:
            flush_message();
            break;
        case BusEvent::address:
            flush_message();
            address = e.value >> 1;
            reading = (e.value & 1) != 0;
            count = 0;
            if (!e.ack) {
                snprintf(text, sizeof text, " address 0x%02x (%s)", e.value >> 1, reading ? "read" : "write");
                nacks += text;
            }
            break;
        case BusEvent::data:
            if (address < 0)
                break;  // bytes with no address seen: nothing to say in this notation
            count++;
            snprintf(text, sizeof text, " 0x%02x", e.value);
            if (reading) {
                read_bytes += text;
            } else {
                bytes_written += text;
                if (!e.ack)
                    nacks += text;
            }
            break;
        }
    }
    flush_transaction();
    return out;
}

std::string error_summary(const std::vector<BusEvent>& events, const std::vector<BusError>& errors)
{
    std::string out, stuck;
    bool no_start = false;
    for (const BusError& e : errors) {
        if (e.kind == BusError::line_stuck)
            stuck += (stuck.empty() ? "" : ", ") + e.text();
        else if (e.kind == BusError::no_start)
            no_start = true;
    }
    // With no START, the stuck lines are the reason for it.
    if (no_start)
        out = "no START seen" + (stuck.empty() ? "" : ": " + stuck);
    else
        out = stuck;
    for (const BusError& e : errors)
        if (e.kind == BusError::cut_off || e.kind == BusError::open_at_end)
            out += (out.empty() ? "" : "; ") + e.text();
    if (out.empty() && transfer_summaries(events).empty())
        out = "no byte moved";
    return out;
}

void print_decode(FILE* out, const std::vector<BusEvent>& events, const std::vector<BusError>& errors)
{
    // Events and errors merged by time; at one instant the error first, as
    // it explains what follows (a cut-off byte before the STOP that cut it).
    size_t next_error = 0;
    auto print_errors_until = [&](uint64_t t) {
        for (; next_error < errors.size() && errors[next_error].time_ns <= t; next_error++)
            fprintf(out, "%10" PRIu64 " ns  bus error: %s\n", errors[next_error].time_ns,
                    errors[next_error].text().c_str());
    };
    for (const BusEvent& e : events) {
        print_errors_until(e.time_ns);
        fprintf(out, "%10" PRIu64 " ns  ", e.time_ns);
        switch (e.kind) {
        case BusEvent::start:
            fputs("START\n", out);
            break;
        case BusEvent::repeated_start:
            fputs("repeated START\n", out);
            break;
        case BusEvent::stop:
            fputs("STOP\n", out);
            break;
        case BusEvent::address:
            fprintf(out, "address 0x%02x %s, %s\n", e.value >> 1, (e.value & 1) != 0 ? "read" : "write",
                    e.ack ? "ACK" : "NACK");
            break;
        case BusEvent::data:
            fprintf(out, "data 0x%02x, %s\n", e.value, e.ack ? "ACK" : "NACK");
            break;
        }
    }
    print_errors_until(UINT64_MAX);
    for (const std::string& s : transfer_summaries(events))
        fprintf(out, "transfer: %s\n", s.c_str());
    std::string problems = error_summary(events, errors);
    if (!problems.empty())
        fprintf(out, "summary: %s\n", problems.c_str());
}

namespace {

// A value as the report shows it: whole ns on ideal lines, where every
// instant is a whole access; on RC lines to 0.01 ns, rounded away from the
// run's favour (a minimum down, a maximum up), so that a value shown within
// its limit is within it. A value within a millionth of a hundredth of a
// step is on it: the last bits of the logarithms, not the run.
std::string shown_ns(double v, bool rc, bool maximum)
{
    char out[32];
    if (!rc) {
        snprintf(out, sizeof out, "%8.0f", v);
        return out;
    }
    const double hundredths = v * 100;
    const double nearest = std::round(hundredths);
    const double step = std::fabs(hundredths - nearest) < 1e-6 ? nearest
                        : maximum                              ? std::ceil(hundredths)
                                                               : std::floor(hundredths);
    snprintf(out, sizeof out, "%8.2f", step / 100);
    return out;
}

void print_count(FILE* out, unsigned n, const char* edge, const char* what)
{
    if (n > 0)
        fprintf(out, "  %u %s%s %s\n", n, edge, n == 1 ? "" : "s", what);
}

}  // namespace

void print_timing(FILE* out, const BusTiming& t, uint64_t access_ns)
{
    fprintf(out, "timing at %" PRIu64 " ns per port access (smallest seen; UM10204 minimum):\n", access_ns);
    print_timing_where(out, t);
}

// The rows of the timing report, each with both modes' limits and where
// its value begins, then the modes' verdicts.
void print_timing_where(FILE* out, const BusTiming& t)
{
    const bool rc = t.edges_measured;
    // Each value with the place it was taken: where it begins in the run.
    auto at = [&](const TimingPlace& place, bool line) {
        if (!place.seen)
            return std::string();
        char text[48];
        snprintf(text, sizeof text, "  at %" PRIu64 " ns%s", place.from_ns, !line ? "" : place.sda ? " on SDA" : " on SCL");
        return std::string(text);
    };
    // A limit as the rows show it: whole ns or pF, volts to 0.01.
    auto limit = [](const TimingRow& row, double value, int width) {
        char text[32];
        snprintf(text, sizeof text, "%*.*f %s", width, row.decimals, value, row.unit);
        return std::string(text);
    };
    const std::vector<TimingRow> all = timing_rows(t);
    // The rows of one kind, each with its value, both modes' limits and its
    // place; a frequency has a line of its own.
    auto rows = [&](auto wanted) {
        for (const TimingRow& row : all) {
            if (!wanted(row) || strcmp(row.unit, "kHz") == 0)
                continue;
            const std::string limits =
                "(standard " + limit(row, row.standard_limit, 5) + ", fast " + limit(row, row.fast_limit, 4) + ")";
            if (row.never)
                fprintf(out, "  %-8s %8s    %s\n", row.name, "never", limits.c_str());
            else if (!row.seen)
                fprintf(out, "  %-8s not seen    %s\n", row.name, limits.c_str());
            else
                fprintf(out, "  %-8s %s %-2s  %s%s\n", row.name, shown_ns(row.value, rc, row.maximum).c_str(), row.unit,
                        limits.c_str(), at(row.place, row.edge).c_str());
        }
    };
    rows([](const TimingRow& r) { return !r.maximum && !r.edge && !r.level; });
    for (const TimingRow& row : all) {
        if (strcmp(row.unit, "kHz") != 0)
            continue;
        if (!row.seen)
            fprintf(out, "  %-8s not seen    (standard <= %.0f kHz, fast <= %.0f kHz)\n", row.name, row.standard_limit,
                    row.fast_limit);
        else  // the highest frequency: shown rounded up
            fprintf(out, "  %-8s %8.1f kHz (standard <= %.0f kHz, fast <= %.0f kHz)%s\n", row.name,
                    rc ? std::ceil(row.value * 10) / 10 : row.value, row.standard_limit, row.fast_limit,
                    at(row.place, false).c_str());
    }
    fputs("the chip's answers, SCL falling to its SDA there (largest seen; UM10204 maximum):\n", out);
    rows([](const TimingRow& r) { return r.maximum && !r.edge && !r.level; });
    if (rc) {
        fputs("edges of SCL and SDA, 30 % to 70 % of VDD (largest seen; UM10204 maximum):\n", out);
        rows([](const TimingRow& r) { return r.maximum && r.edge; });
        print_count(out, t.rises_cut_short, "rise", "pulled low again before reaching 70 %");
        print_count(out, t.falls_cut_short, "fall", "released again before reaching 30 %");
        print_count(out, t.rises_never_arrive, "rise", "headed for a level below 70 % and never reached it");
        print_count(out, t.falls_never_arrive, "fall", "headed for a level above 30 % and never reached it");
        print_count(out, t.rises_unfinished, "rise", "still under way when the record ended");
        print_count(out, t.falls_unfinished, "fall", "still under way when the record ended");
        fputs("the fastest edges (smallest seen; UM10204 minimum, fast mode only):\n", out);
        rows([](const TimingRow& r) { return !r.maximum && r.edge; });
        fputs("the bus: a held line's highest low level, the capacitance (UM10204 maximum):\n", out);
        rows([](const TimingRow& r) { return r.level; });
    }
    fprintf(out, "tSP: %s\n", spike_summary(t).c_str());
    for (const SpeedMode* mode : {&FAST_MODE, &STANDARD_MODE})
        fprintf(out, "%s\n", timing_verdict(t, *mode).c_str());
}

}  // namespace bench
