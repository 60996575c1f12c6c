#include "bus_monitor.h"

#include <algorithm>
#include <cinttypes>

namespace bench {

// UM10204 rev. 7, table 10: minimums in ns (tHD;DAT is 0 for I2C-bus
// devices), then the maximum rise and fall times of SDA and SCL.
const SpeedMode STANDARD_MODE = {"standard mode (100 kHz)", 100.0, 4700, 4000, 4000, 4700, 4000, 4700, 250, 0, 1000, 300};
const SpeedMode FAST_MODE = {"fast mode (400 kHz)", 400.0, 1300, 600, 600, 600, 600, 1300, 100, 0, 300, 300};

namespace {

// Each time parameter: its UM10204 name, what the run showed, and the
// mode's limit: a minimum, or for the edges (RC lines only) a maximum.
struct Parameter {
    const char* name;
    uint64_t BusTiming::*seen;
    uint64_t SpeedMode::*limit;
    bool maximum = false;

    bool applies(const BusTiming& t) const { return !maximum || t.edges_measured; }
    bool violated(const BusTiming& t, const SpeedMode& m) const
    {
        return maximum ? t.*seen > m.*limit : t.*seen < m.*limit;
    }
};

const Parameter PARAMETERS[] = {
    {"tLOW", &BusTiming::t_low, &SpeedMode::t_low},
    {"tHIGH", &BusTiming::t_high, &SpeedMode::t_high},
    {"tHD;STA", &BusTiming::t_hd_sta, &SpeedMode::t_hd_sta},
    {"tSU;STA", &BusTiming::t_su_sta, &SpeedMode::t_su_sta},
    {"tSU;STO", &BusTiming::t_su_sto, &SpeedMode::t_su_sto},
    {"tBUF", &BusTiming::t_buf, &SpeedMode::t_buf},
    {"tSU;DAT", &BusTiming::t_su_dat, &SpeedMode::t_su_dat},
    {"tHD;DAT", &BusTiming::t_hd_dat, &SpeedMode::t_hd_dat},
    {"tr", &BusTiming::t_r, &SpeedMode::t_r, true},
    {"tf", &BusTiming::t_f, &SpeedMode::t_f, true},
};

// b before a counts as no time at all: data that changed while the clock
// was still on its edge had no setup.
uint64_t since(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

}  // namespace

std::vector<std::string> timing_violations(const BusTiming& t, const SpeedMode& m)
{
    std::vector<std::string> out;
    for (const Parameter& p : PARAMETERS) {
        if (!p.applies(t))
            continue;
        // An edge cut short never reached its level: too slow for any mode.
        bool cut_short = p.seen == &BusTiming::t_r ? t.rises_cut_short > 0
                         : p.seen == &BusTiming::t_f ? t.falls_cut_short > 0
                                                       : false;
        if ((t.*p.seen != BusTiming::NOT_SEEN && p.violated(t, m)) || cut_short)
            out.push_back(p.name);
    }
    if (t.scl_period != BusTiming::NOT_SEEN && t.scl_khz() > m.max_scl_khz)
        out.push_back("fSCL");
    return out;
}

std::vector<std::string> timing_not_seen(const BusTiming& t, const SpeedMode&)
{
    // Every speed mode constrains all eight times and the SCL frequency,
    // and on RC lines tr and tf.
    std::vector<std::string> out;
    for (const Parameter& p : PARAMETERS)
        if (p.applies(t) && t.*p.seen == BusTiming::NOT_SEEN)
            out.push_back(p.name);
    if (t.scl_period == BusTiming::NOT_SEEN)
        out.push_back("fSCL");
    return out;
}

namespace {

std::string names(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& name : list)
        out += " " + name;
    return out;
}

}  // namespace

std::string timing_verdict(const BusTiming& t, const SpeedMode& m)
{
    std::vector<std::string> violated = timing_violations(t, m);
    std::vector<std::string> missing = timing_not_seen(t, m);
    if (!violated.empty())
        return std::string("fails ") + m.name + ":" + names(violated) +
               (missing.empty() ? "" : "; not seen:" + names(missing));
    if (!missing.empty())
        return std::string("cannot show ") + m.name + " is met: not seen:" + names(missing);
    return std::string("meets ") + m.name;
}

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

void BusMonitor::begin(uint64_t t, bool scl, bool sda)
{
    decoder_ = LineDecoder(scl, sda);
    begin_ns_ = t;
    begin_scl_ = scl;
    begin_sda_ = sda;
}

void BusMonitor::finish(uint64_t end_ns)
{
    if (finished_)
        return;
    finished_ = true;
    // A line that never moved is marked where the record starts.
    std::vector<BusError> at_start;
    if (!scl_moved_)
        at_start.push_back(BusError::stuck(begin_ns_, false, begin_scl_));
    if (!sda_moved_)
        at_start.push_back(BusError::stuck(begin_ns_, true, begin_sda_));
    errors_.insert(errors_.begin(), at_start.begin(), at_start.end());
    if (!seen_start_)
        errors_.push_back({BusError::no_start, end_ns});
    if (in_transaction_)
        errors_.push_back(BusError::open(end_ns, whole_bits()));
}

void BusMonitor::threshold(uint64_t t, Line line, bool rising, bool at_vih)
{
    const int i = line == Line::scl ? 0 : 1;
    timing_.edges_measured = true;
    if (rising && !at_vih) {  // leaves low
        left_low_[i] = t;
        under_way_[i] = 1;
    } else if (!rising && at_vih) {  // leaves high
        left_high_[i] = t;
        under_way_[i] = -1;
    } else if (rising) {  // high at 70 %
        if (under_way_[i] == 1)
            timing_.t_r = timing_.t_r == BusTiming::NOT_SEEN ? t - left_low_[i] : std::max(timing_.t_r, t - left_low_[i]);
        else if (under_way_[i] == -1)
            timing_.falls_cut_short++;
        under_way_[i] = 0;
    } else {  // low at 30 %
        if (under_way_[i] == -1)
            timing_.t_f = timing_.t_f == BusTiming::NOT_SEEN ? t - left_high_[i] : std::max(timing_.t_f, t - left_high_[i]);
        else if (under_way_[i] == 1)
            timing_.rises_cut_short++;
        under_way_[i] = 0;
    }
}

void BusMonitor::lines(uint64_t t, bool scl, bool sda)
{
    bool sda_changed = sda != decoder_.sda();
    scl_moved_ = scl_moved_ || scl != decoder_.scl();
    sda_moved_ = sda_moved_ || sda_changed;
    // Each time is taken from where the later edge began and the earlier
    // one ended (UM10204's figure of the timing definitions).
    uint64_t scl_began = t, sda_began = t;
    if (timing_.edges_measured) {
        scl_began = scl ? left_low_[0] : left_high_[0];
        sda_began = sda ? left_low_[1] : left_high_[1];
    }
    switch (decoder_.update(scl, sda)) {
    case LineEvent::start:
        on_start(t, sda_began);
        break;
    case LineEvent::stop:
        if (in_transaction_)
            cut_off(t, BusEvent::stop);
        if (seen_scl_rise_)
            keep_min(timing_.t_su_sto, since(sda_began, last_scl_rise_));
        events_.push_back({BusEvent::stop, t});
        in_transaction_ = false;
        bits_ = 0;
        last_stop_ = t;
        seen_stop_ = true;
        break;
    case LineEvent::scl_rise:
        if (seen_scl_fall_)
            keep_min(timing_.t_low, since(scl_began, last_scl_fall_));
        if (seen_scl_rise_)
            keep_min(timing_.scl_period, t - last_scl_rise_);
        // Data set up since its last change while SCL was low.
        if (seen_sda_change_ && seen_scl_fall_ && last_sda_change_ >= last_scl_fall_)
            keep_min(timing_.t_su_dat, since(scl_began, last_sda_change_));
        last_scl_rise_ = t;
        seen_scl_rise_ = true;
        on_bit(t, sda);
        break;
    case LineEvent::scl_fall:
        bit_in_high_ = false;
        if (seen_scl_rise_)
            keep_min(timing_.t_high, since(scl_began, last_scl_rise_));
        if (pending_hd_sta_) {
            keep_min(timing_.t_hd_sta, since(scl_began, start_time_));
            pending_hd_sta_ = false;
        }
        last_scl_fall_ = t;
        seen_scl_fall_ = true;
        break;
    case LineEvent::none:
        if (sda_changed && !scl && seen_scl_fall_)
            keep_min(timing_.t_hd_dat, since(sda_began, last_scl_fall_));
        break;
    }
    if (sda_changed) {
        last_sda_change_ = t;
        seen_sda_change_ = true;
    }
}

// A START or STOP while a byte had bits: the byte is lost. The bit sampled
// in the SCL high that carries the condition is no bit: SCL never fell.
void BusMonitor::cut_off(uint64_t t, BusEvent::Kind by)
{
    if (whole_bits() > 0)
        errors_.push_back(BusError::cut(t, whole_bits(), by));
}

// SDA fell while SCL was high; on RC lines it began to fall at began.
void BusMonitor::on_start(uint64_t t, uint64_t began)
{
    seen_start_ = true;
    if (in_transaction_) {
        cut_off(t, BusEvent::repeated_start);
        if (seen_scl_rise_)
            keep_min(timing_.t_su_sta, since(began, last_scl_rise_));
        events_.push_back({BusEvent::repeated_start, t});
    } else {
        if (seen_stop_)
            keep_min(timing_.t_buf, since(began, last_stop_));
        events_.push_back({BusEvent::start, t});
    }
    in_transaction_ = true;
    expect_address_ = true;
    bits_ = 0;
    bit_in_high_ = false;
    shift_ = 0;
    pending_hd_sta_ = true;
    start_time_ = t;
}

// A rising SCL inside a transaction: a data bit, or the ninth (ACK) bit.
void BusMonitor::on_bit(uint64_t t, bool sda)
{
    if (!in_transaction_)
        return;
    if (bits_ < 8) {
        shift_ = static_cast<uint8_t>((shift_ << 1) | (sda ? 1 : 0));
        bits_++;
        bit_in_high_ = true;
        return;
    }
    events_.push_back({expect_address_ ? BusEvent::address : BusEvent::data, t, shift_, !sda});
    expect_address_ = false;
    bits_ = 0;
    shift_ = 0;
}

std::vector<std::string> BusMonitor::summaries() const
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
    for (const BusEvent& e : events_) {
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

std::string BusMonitor::error_summary() const
{
    std::string out, stuck;
    bool no_start = false;
    for (const BusError& e : errors_) {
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
    for (const BusError& e : errors_)
        if (e.kind == BusError::cut_off || e.kind == BusError::open_at_end)
            out += (out.empty() ? "" : "; ") + e.text();
    if (out.empty() && summaries().empty())
        out = "no byte moved";
    return out;
}

void BusMonitor::print_decode(FILE* out) const
{
    // Events and errors merged by time; at one instant the error first, as
    // it explains what follows (a cut-off byte before the STOP that cut it).
    size_t next_error = 0;
    auto print_errors_until = [&](uint64_t t) {
        for (; next_error < errors_.size() && errors_[next_error].time_ns <= t; next_error++)
            fprintf(out, "%10" PRIu64 " ns  bus error: %s\n", errors_[next_error].time_ns,
                    errors_[next_error].text().c_str());
    };
    for (const BusEvent& e : events_) {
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
    for (const std::string& s : summaries())
        fprintf(out, "transfer: %s\n", s.c_str());
    std::string problems = error_summary();
    if (!problems.empty())
        fprintf(out, "summary: %s\n", problems.c_str());
}

void BusMonitor::print_timing(FILE* out, uint64_t access_ns) const
{
    const BusTiming& t = timing_;
    auto rows = [&](bool maxima) {
        for (const Parameter& p : PARAMETERS) {
            if (p.maximum != maxima)
                continue;
            uint64_t standard = STANDARD_MODE.*p.limit;
            uint64_t fast = FAST_MODE.*p.limit;
            if (t.*p.seen == BusTiming::NOT_SEEN)
                fprintf(out, "  %-8s not seen    (standard %5" PRIu64 " ns, fast %4" PRIu64 " ns)\n", p.name,
                        standard, fast);
            else
                fprintf(out, "  %-8s %8" PRIu64 " ns  (standard %5" PRIu64 " ns, fast %4" PRIu64 " ns)\n", p.name,
                        t.*p.seen, standard, fast);
        }
    };
    fprintf(out, "timing at %" PRIu64 " ns per port access (smallest seen; UM10204 minimum):\n", access_ns);
    rows(false);
    if (t.scl_period == BusTiming::NOT_SEEN)
        fprintf(out, "  %-8s not seen    (standard <= 100 kHz, fast <= 400 kHz)\n", "fSCL");
    else
        fprintf(out, "  %-8s %8.1f kHz (standard <= 100 kHz, fast <= 400 kHz)\n", "fSCL", t.scl_khz());
    if (t.edges_measured) {
        fputs("edges of SCL and SDA, 30 % to 70 % of VDD (largest seen; UM10204 maximum):\n", out);
        rows(true);
        if (t.rises_cut_short > 0)
            fprintf(out, "  %u rise%s pulled low again before reaching 70 %%\n", t.rises_cut_short,
                    t.rises_cut_short == 1 ? "" : "s");
        if (t.falls_cut_short > 0)
            fprintf(out, "  %u fall%s released again before reaching 30 %%\n", t.falls_cut_short,
                    t.falls_cut_short == 1 ? "" : "s");
    }
    for (const SpeedMode* mode : {&FAST_MODE, &STANDARD_MODE})
        fprintf(out, "%s\n", timing_verdict(t, *mode).c_str());
}

}  // namespace bench
