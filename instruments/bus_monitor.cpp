#include "bus_monitor.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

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
    double BusTiming::*seen;
    double BusTiming::*at;
    double SpeedMode::*limit;
    bool maximum = false;

    bool applies(const BusTiming& t) const { return !maximum || t.edges_measured; }
    // An edge that never reached its level is too slow for any mode.
    bool never(const BusTiming& t) const
    {
        return seen == &BusTiming::t_r ? !t.rises_whole() : seen == &BusTiming::t_f ? !t.falls_whole() : false;
    }
    // Past the limit by any amount, however small.
    bool violated(const BusTiming& t, const SpeedMode& m) const
    {
        if (never(t))
            return true;
        if (t.*seen == BusTiming::NOT_SEEN)
            return false;
        return maximum ? t.*seen > m.*limit : t.*seen < m.*limit;
    }
};

const Parameter PARAMETERS[] = {
    {"tLOW", &BusTiming::t_low, &BusTiming::t_low_at, &SpeedMode::t_low},
    {"tHIGH", &BusTiming::t_high, &BusTiming::t_high_at, &SpeedMode::t_high},
    {"tHD;STA", &BusTiming::t_hd_sta, &BusTiming::t_hd_sta_at, &SpeedMode::t_hd_sta},
    {"tSU;STA", &BusTiming::t_su_sta, &BusTiming::t_su_sta_at, &SpeedMode::t_su_sta},
    {"tSU;STO", &BusTiming::t_su_sto, &BusTiming::t_su_sto_at, &SpeedMode::t_su_sto},
    {"tBUF", &BusTiming::t_buf, &BusTiming::t_buf_at, &SpeedMode::t_buf},
    {"tSU;DAT", &BusTiming::t_su_dat, &BusTiming::t_su_dat_at, &SpeedMode::t_su_dat},
    {"tHD;DAT", &BusTiming::t_hd_dat, &BusTiming::t_hd_dat_at, &SpeedMode::t_hd_dat},
    {"tr", &BusTiming::t_r, &BusTiming::t_r_at, &SpeedMode::t_r, true},
    {"tf", &BusTiming::t_f, &BusTiming::t_f_at, &SpeedMode::t_f, true},
};

// From b to a, negative when a came first: data that changed while the
// clock was still on its edge had less than no setup.
double since(double a, double b)
{
    return a - b;
}

}  // namespace

std::vector<std::string> timing_violations(const BusTiming& t, const SpeedMode& m)
{
    std::vector<std::string> out;
    for (const Parameter& p : PARAMETERS) {
        if (p.applies(t) && p.violated(t, m))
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
        if (p.applies(t) && t.*p.seen == BusTiming::NOT_SEEN && !p.never(t))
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

namespace {

// Each parameter's place, and its name where a ';' will not do (an id in a
// picture, a key for scripts).
struct Where {
    const char* name;
    const char* id;
    TimingPlace BusTimingPlaces::*place;
};

const Where WHERE[] = {
    {"tLOW", "tLOW", &BusTimingPlaces::t_low},          {"tHIGH", "tHIGH", &BusTimingPlaces::t_high},
    {"tHD;STA", "tHD-STA", &BusTimingPlaces::t_hd_sta}, {"tSU;STA", "tSU-STA", &BusTimingPlaces::t_su_sta},
    {"tSU;STO", "tSU-STO", &BusTimingPlaces::t_su_sto}, {"tBUF", "tBUF", &BusTimingPlaces::t_buf},
    {"tSU;DAT", "tSU-DAT", &BusTimingPlaces::t_su_dat}, {"tHD;DAT", "tHD-DAT", &BusTimingPlaces::t_hd_dat},
    {"tr", "tr", &BusTimingPlaces::t_r},                {"tf", "tf", &BusTimingPlaces::t_f},
};

const Where& where(const char* name)
{
    for (const Where& w : WHERE)
        if (strcmp(w.name, name) == 0)
            return w;
    return WHERE[0];  // every parameter has a row above
}

// A place from where a value was seen (the later edge's start, see
// BusTiming) back over the value itself; an interval of negative length runs
// the other way. An edge's place is its own span, from where it began.
TimingPlace place_of(double value, double at, bool edge)
{
    if (value == BusTiming::NOT_SEEN || at == BusTiming::NOT_SEEN || !std::isfinite(value))
        return {};
    double from = edge ? at : at - value, to = edge ? at + value : at;
    if (from > to)
        std::swap(from, to);
    auto ns = [](double t) { return t <= 0 ? uint64_t{0} : static_cast<uint64_t>(std::llround(t)); };
    return {true, ns(from), ns(to), false};
}

}  // namespace

BusTimingPlaces timing_places(const BusTiming& t)
{
    BusTimingPlaces places;
    for (const Parameter& p : PARAMETERS)
        places.*where(p.name).place = place_of(t.*p.seen, t.*p.at, p.maximum);
    places.scl_period = place_of(t.scl_period, t.scl_period_at, false);
    places.t_r.sda = t.t_r_on_sda;
    places.t_f.sda = t.t_f_on_sda;
    return places;
}

std::vector<TimingRow> timing_rows(const BusTiming& t)
{
    const BusTimingPlaces places = timing_places(t);
    std::vector<TimingRow> out;
    for (const Parameter& p : PARAMETERS) {
        if (!p.applies(t))
            continue;
        const Where& w = where(p.name);
        const bool seen = t.*p.seen != BusTiming::NOT_SEEN;
        const bool fails_standard = p.violated(t, STANDARD_MODE), fails_fast = p.violated(t, FAST_MODE);
        const bool judged = seen || p.never(t);
        out.push_back({p.name, w.id, "ns", p.maximum, seen, t.*p.seen, t.*p.at, p.never(t), STANDARD_MODE.*p.limit,
                       FAST_MODE.*p.limit, judged && !fails_standard, judged && !fails_fast, fails_standard,
                       fails_fast, places.*w.place});
    }
    const bool seen = t.scl_period != BusTiming::NOT_SEEN;
    const double khz = seen ? t.scl_khz() : BusTiming::NOT_SEEN;
    const bool fails_standard = seen && khz > STANDARD_MODE.max_scl_khz, fails_fast = seen && khz > FAST_MODE.max_scl_khz;
    out.push_back({"fSCL", "fSCL", "kHz", true, seen, khz, t.scl_period_at, false, STANDARD_MODE.max_scl_khz,
                   FAST_MODE.max_scl_khz, seen && !fails_standard, seen && !fails_fast, fails_standard, fails_fast,
                   places.scl_period});
    return out;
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
    held_[0] = !scl;
    held_[1] = !sda;
}

void BusMonitor::finish(uint64_t end_ns)
{
    if (finished_)
        return;
    finished_ = true;
    // An edge still between the thresholds when the record ends never
    // reached its level in it.
    for (int i = 0; i < 2; i++) {
        if (under_way_[i] == 1)
            timing_.rises_unfinished++;
        else if (under_way_[i] == -1)
            timing_.falls_unfinished++;
        under_way_[i] = 0;
    }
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

void BusMonitor::threshold(uint64_t time_ns, Line line, bool rising, bool at_vih, double exact_ns)
{
    (void)time_ns;  // measured at the curve's own instant
    const double t = exact_ns;
    const int i = line == Line::scl ? 0 : 1;
    timing_.edges_measured = true;
    if (rising && !at_vih) {  // leaves low
        left_low_[i] = t;
        under_way_[i] = 1;
    } else if (!rising && at_vih) {  // leaves high
        left_high_[i] = t;
        under_way_[i] = -1;
    } else if (rising) {  // high at 70 %
        arrived_[i] = t;
        if (under_way_[i] == 1 && !timing_.curves_known)  // else the curve gave it, without rounding
            keep_max(&BusTiming::t_r, &BusTiming::t_r_at, &BusTiming::t_r_on_sda, t - left_low_[i], left_low_[i], i == 1);
        else if (under_way_[i] == -1)
            timing_.falls_cut_short++;
        under_way_[i] = 0;
    } else {  // low at 30 %
        arrived_[i] = t;
        if (under_way_[i] == -1 && !timing_.curves_known)
            keep_max(&BusTiming::t_f, &BusTiming::t_f_at, &BusTiming::t_f_on_sda, t - left_high_[i], left_high_[i], i == 1);
        else if (under_way_[i] == 1)
            timing_.rises_cut_short++;
        under_way_[i] = 0;
    }
}

// A line's drive changed. A release from below 70 % is a rise, a hold from
// above 30 % a fall; either takes the time its curve takes from one
// threshold to the other, or never gets there when the curve heads for a
// level short of the far threshold.
void BusMonitor::segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns, bool held_low)
{
    const int i = line == Line::scl ? 0 : 1;
    timing_.curves_known = true;
    const bool was_held = held_[i];
    held_[i] = held_low;
    if (held_low == was_held)
        return;  // another sink joined or left: no new edge
    const bool rising = !held_low;
    if (rising ? v0 >= VIH : v0 <= VIL)
        return;  // already past the far threshold: no edge to time
    if (rising ? target <= VIH : target >= VIL) {
        (rising ? timing_.rises_never_arrive : timing_.falls_never_arrive)++;
        return;
    }
    // v = target - (target - v0) e^(-t/tau) passes a and b apart by
    // tau ln((target - a) / (target - b)), wherever it starts.
    const double edge = rising ? tau_ns * std::log((target - VIL) / (target - VIH))
                               : tau_ns * std::log((VIH - target) / (VIL - target));
    // It begins where it passes the near threshold (at once when it starts
    // beyond it).
    const double near = rising ? VIL : VIH;
    const bool before_near = rising ? v0 < near : v0 > near;
    const double begins = static_cast<double>(time_ns) + (before_near ? tau_ns * std::log((target - v0) / (target - near)) : 0.0);
    if (rising)
        keep_max(&BusTiming::t_r, &BusTiming::t_r_at, &BusTiming::t_r_on_sda, edge, begins, i == 1);
    else
        keep_max(&BusTiming::t_f, &BusTiming::t_f_at, &BusTiming::t_f_on_sda, edge, begins, i == 1);
}

void BusMonitor::lines(uint64_t t, bool scl, bool sda)
{
    bool sda_changed = sda != decoder_.sda();
    scl_moved_ = scl_moved_ || scl != decoder_.scl();
    sda_moved_ = sda_moved_ || sda_changed;
    // Each time is taken from where the later edge began and the earlier
    // one ended (UM10204's figure of the timing definitions), at the
    // curve's own instants.
    double scl_began = static_cast<double>(t), sda_began = static_cast<double>(t);
    double scl_at = static_cast<double>(t), sda_at = static_cast<double>(t);
    if (timing_.edges_measured) {
        scl_began = scl ? left_low_[0] : left_high_[0];
        sda_began = sda ? left_low_[1] : left_high_[1];
        scl_at = arrived_[0];
        sda_at = arrived_[1];
    }
    switch (decoder_.update(scl, sda)) {
    case LineEvent::start:
        on_start(t, sda_at, sda_began);
        break;
    case LineEvent::stop:
        if (in_transaction_)
            cut_off(t, BusEvent::stop);
        if (seen_scl_rise_)
            keep_min(&BusTiming::t_su_sto, &BusTiming::t_su_sto_at, since(sda_began, last_scl_rise_), sda_began);
        events_.push_back({BusEvent::stop, t});
        in_transaction_ = false;
        bits_ = 0;
        last_stop_ = sda_at;
        seen_stop_ = true;
        break;
    case LineEvent::scl_rise:
        if (seen_scl_fall_)
            keep_min(&BusTiming::t_low, &BusTiming::t_low_at, since(scl_began, last_scl_fall_), scl_began);
        if (seen_scl_rise_)
            keep_min(&BusTiming::scl_period, &BusTiming::scl_period_at, scl_at - last_scl_rise_, scl_at);
        // Data set up since its last change while SCL was low.
        if (seen_sda_change_ && seen_scl_fall_ && last_sda_change_ >= last_scl_fall_)
            keep_min(&BusTiming::t_su_dat, &BusTiming::t_su_dat_at, since(scl_began, last_sda_change_), scl_began);
        last_scl_rise_ = scl_at;
        seen_scl_rise_ = true;
        on_bit(t, sda);
        break;
    case LineEvent::scl_fall:
        if (bit_in_high_ && bits_ == 8)
            bits_to_ = t;
        bit_in_high_ = false;
        if (seen_scl_rise_)
            keep_min(&BusTiming::t_high, &BusTiming::t_high_at, since(scl_began, last_scl_rise_), scl_began);
        if (pending_hd_sta_) {
            keep_min(&BusTiming::t_hd_sta, &BusTiming::t_hd_sta_at, since(scl_began, start_time_), scl_began);
            pending_hd_sta_ = false;
        }
        last_scl_fall_ = scl_at;
        seen_scl_fall_ = true;
        break;
    case LineEvent::none:
        if (sda_changed && !scl && seen_scl_fall_)
            keep_min(&BusTiming::t_hd_dat, &BusTiming::t_hd_dat_at, since(sda_began, last_scl_fall_), sda_began);
        break;
    }
    if (sda_changed) {
        last_sda_change_ = sda_at;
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

// SDA fell while SCL was high; on RC lines it began to fall at began and
// was low at arrived.
void BusMonitor::on_start(uint64_t t, double arrived, double began)
{
    seen_start_ = true;
    if (in_transaction_) {
        cut_off(t, BusEvent::repeated_start);
        if (seen_scl_rise_)
            keep_min(&BusTiming::t_su_sta, &BusTiming::t_su_sta_at, since(began, last_scl_rise_), began);
        events_.push_back({BusEvent::repeated_start, t});
    } else {
        if (seen_stop_)
            keep_min(&BusTiming::t_buf, &BusTiming::t_buf_at, since(began, last_stop_), began);
        events_.push_back({BusEvent::start, t});
    }
    in_transaction_ = true;
    expect_address_ = true;
    bits_ = 0;
    bit_in_high_ = false;
    shift_ = 0;
    pending_hd_sta_ = true;
    start_time_ = arrived;
}

// A rising SCL inside a transaction: a data bit, or the ninth (ACK) bit.
void BusMonitor::on_bit(uint64_t t, bool sda)
{
    if (!in_transaction_)
        return;
    if (bits_ < 8) {
        if (bits_ == 0)
            bits_from_ = t;
        shift_ = static_cast<uint8_t>((shift_ << 1) | (sda ? 1 : 0));
        bits_++;
        bit_in_high_ = true;
        return;
    }
    events_.push_back({expect_address_ ? BusEvent::address : BusEvent::data, t, shift_, !sda, bits_from_, bits_to_});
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

void BusMonitor::print_timing(FILE* out, uint64_t access_ns) const
{
    const BusTiming& t = timing_;
    const bool rc = t.edges_measured;
    // Each value with the place it was taken: where it begins in the run.
    auto at = [&](const TimingPlace& place, bool line) {
        if (!place.seen)
            return std::string();
        char text[48];
        snprintf(text, sizeof text, "  at %" PRIu64 " ns%s", place.from_ns, !line ? "" : place.sda ? " on SDA" : " on SCL");
        return std::string(text);
    };
    const std::vector<TimingRow> all = bench::timing_rows(t);  // fSCL last
    auto rows = [&](bool maxima) {
        for (const TimingRow& row : all) {
            if (row.maximum != maxima || std::string(row.name) == "fSCL")
                continue;
            const auto standard = static_cast<uint64_t>(row.standard_limit);
            const auto fast = static_cast<uint64_t>(row.fast_limit);
            if (row.never)
                fprintf(out, "  %-8s %8s    (standard %5" PRIu64 " ns, fast %4" PRIu64 " ns)\n", row.name, "never",
                        standard, fast);
            else if (row.value == BusTiming::NOT_SEEN)
                fprintf(out, "  %-8s not seen    (standard %5" PRIu64 " ns, fast %4" PRIu64 " ns)\n", row.name,
                        standard, fast);
            else
                fprintf(out, "  %-8s %s ns  (standard %5" PRIu64 " ns, fast %4" PRIu64 " ns)%s\n", row.name,
                        shown_ns(row.value, rc, row.maximum).c_str(), standard, fast, at(row.place, maxima).c_str());
        }
    };
    fprintf(out, "timing at %" PRIu64 " ns per port access (smallest seen; UM10204 minimum):\n", access_ns);
    rows(false);
    if (t.scl_period == BusTiming::NOT_SEEN)
        fprintf(out, "  %-8s not seen    (standard <= 100 kHz, fast <= 400 kHz)\n", "fSCL");
    else  // the highest frequency: shown rounded up
        fprintf(out, "  %-8s %8.1f kHz (standard <= 100 kHz, fast <= 400 kHz)%s\n", "fSCL",
                rc ? std::ceil(t.scl_khz() * 10) / 10 : t.scl_khz(), at(all.back().place, false).c_str());
    if (rc) {
        fputs("edges of SCL and SDA, 30 % to 70 % of VDD (largest seen; UM10204 maximum):\n", out);
        rows(true);
        print_count(out, t.rises_cut_short, "rise", "pulled low again before reaching 70 %");
        print_count(out, t.falls_cut_short, "fall", "released again before reaching 30 %");
        print_count(out, t.rises_never_arrive, "rise", "headed for a level below 70 % and never reached it");
        print_count(out, t.falls_never_arrive, "fall", "headed for a level above 30 % and never reached it");
        print_count(out, t.rises_unfinished, "rise", "still under way when the record ended");
        print_count(out, t.falls_unfinished, "fall", "still under way when the record ended");
    }
    for (const SpeedMode* mode : {&FAST_MODE, &STANDARD_MODE})
        fprintf(out, "%s\n", timing_verdict(t, *mode).c_str());
}

void BusMonitor::print_timing_where(FILE* out) const
{
    for (const Parameter& p : PARAMETERS) {
        if (p.maximum)
            continue;
        if (timing_.*p.seen == BusTiming::NOT_SEEN)
            fprintf(out, "  %-8s not seen\n", p.name);
        else
            fprintf(out, "  %-8s %8.0f ns  at %.0f ns\n", p.name, timing_.*p.seen, timing_.*p.at);
    }
    for (const SpeedMode* mode : {&FAST_MODE, &STANDARD_MODE})
        fprintf(out, "%s\n", timing_verdict(timing_, *mode).c_str());
}

}  // namespace bench
