#include "timing_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bench {

namespace {

int index_of(Instant kind)
{
    return static_cast<int>(kind);
}

// An edge that never reached its level is too slow for any mode (and too
// slow for no minimum).
bool never(const TimingParameter& p, const BusTiming& t)
{
    if (p.rule != Rule::edge || !p.maximum)
        return false;
    return p.to == Instant::reached_high ? !t.rises_whole() : !t.falls_whole();
}

bool applies(const TimingParameter& p, const BusTiming& t)
{
    return (!p.rc_lines_only() || t.edges_measured) && !(p.chips_answer() && t.drive_only);
}

bool seen(const TimingParameter& p, const BusTiming& t)
{
    return t.*p.value != BusTiming::NOT_SEEN;
}

// The value as it is shown and judged: ns, or kHz for a frequency. Of a
// value seen.
double shown(const TimingParameter& p, const BusTiming& t)
{
    return p.frequency ? 1e6 / (t.*p.value) : t.*p.value;
}

// Past the limit by any amount, however small.
bool violated(const TimingParameter& p, const BusTiming& t, const SpeedMode& m)
{
    if (never(p, t))
        return true;
    if (!seen(p, t))
        return false;
    return p.maximum ? shown(p, t) > p.limit_in(m) : shown(p, t) < p.limit_in(m);
}

}  // namespace

const TimingParameter& timing_parameter(const char* name)
{
    for (const TimingParameter& p : TIMING_PARAMETERS)
        if (strcmp(p.name, name) == 0)
            return p;
    return TIMING_PARAMETERS[0];
}

std::vector<std::string> timing_violations(const BusTiming& t, const SpeedMode& m)
{
    std::vector<std::string> out;
    for (const TimingParameter& p : TIMING_PARAMETERS)
        if (applies(p, t) && violated(p, t, m))
            out.push_back(p.name);
    return out;
}

std::vector<std::string> timing_not_seen(const BusTiming& t, const SpeedMode&)
{
    // Every speed mode constrains all eight times and the SCL frequency,
    // and on RC lines tr and tf.
    std::vector<std::string> out;
    for (const TimingParameter& p : TIMING_PARAMETERS)
        if (applies(p, t) && !seen(p, t) && !never(p, t))
            out.push_back(p.name);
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

// A place from where a value was seen (the later edge's start, see
// BusTiming) back over the value itself; an interval of negative length runs
// the other way. An edge's place is its own span, from where it began.
TimingPlace place_of(double value, double at, Rule rule)
{
    if (value == BusTiming::NOT_SEEN || at == BusTiming::NOT_SEEN || !std::isfinite(value))
        return {};
    const bool edge = rule == Rule::edge;
    double from = edge ? at : at - value, to = edge ? at + value : at;
    if (rule == Rule::low_level)  // a level: where the held line began heading there
        from = to = at;
    if (from > to)
        std::swap(from, to);
    auto ns = [](double t) { return t <= 0 ? uint64_t{0} : static_cast<uint64_t>(std::llround(t)); };
    return {true, ns(from), ns(to), false};
}

}  // namespace

std::vector<TimingRow> timing_rows(const BusTiming& t)
{
    std::vector<TimingRow> out;
    for (const TimingParameter& p : TIMING_PARAMETERS) {
        if (!applies(p, t))
            continue;
        const bool fails_standard = violated(p, t, STANDARD_MODE), fails_fast = violated(p, t, FAST_MODE);
        const bool judged = seen(p, t) || never(p, t);
        TimingPlace place = place_of(t.*p.value, t.*p.at, p.rule);
        if (p.on_sda != nullptr)
            place.sda = t.*p.on_sda;
        const double value = seen(p, t) ? shown(p, t) : BusTiming::NOT_SEEN;
        const bool level = p.rule == Rule::low_level || p.rule == Rule::told;
        const int decimals = unit_decimals(p.unit);
        out.push_back({p.name, p.id, p.unit, p.maximum, p.rule == Rule::edge, level, decimals, seen(p, t), value,
                       t.*p.at, never(p, t),
                       p.limit_in(STANDARD_MODE), p.limit_in(FAST_MODE), judged && !fails_standard,
                       judged && !fails_fast, fails_standard, fails_fast, place});
    }
    return out;
}

std::string spike_summary(const BusTiming& t)
{
    char text[160];
    if (t.spike_filter_ns <= 0 && t.spikes == 0)
        return "the chip has no input filter: it sees every pulse";
    if (t.spikes == 0)
        snprintf(text, sizeof text, "no pulse shorter than the chip's %g ns filter", t.spike_filter_ns);
    else  // the narrowest shown rounded down: never wider than it was
        snprintf(text, sizeof text,
                 "%u pulse%s shorter than the chip's %g ns filter, which ignores them: the first at %.0f ns on %s, "
                 "the narrowest %.2f ns",
                 t.spikes, t.spikes == 1 ? "" : "s", t.spike_filter_ns, std::max(0.0, t.spike_at),
                 t.spike_on_sda ? "SDA" : "SCL", std::floor(t.spike_narrowest * 100) / 100);
    return text;
}

void TimingCheck::begin(uint64_t, bool scl, bool sda)
{
    decoder_ = LineDecoder(scl, sda);
    held_[0] = !scl;
    held_[1] = !sda;
}

void TimingCheck::finish()
{
    // An edge still between the thresholds when the record ends never
    // reached its level in it; counted, it is under way no more (a second
    // finish adds nothing).
    for (int i = 0; i < 2; i++) {
        if (under_way_[i] == 1)
            timing_.rises_unfinished++;
        else if (under_way_[i] == -1)
            timing_.falls_unfinished++;
        under_way_[i] = 0;
    }
}

void TimingCheck::keep_edge(bool rising, double value, double when, bool sda)
{
    // Every edge row of that direction: the slowest and the fastest.
    const Instant to = rising ? Instant::reached_high : Instant::reached_low;
    for (const TimingParameter& p : TIMING_PARAMETERS)
        if (p.rule == Rule::edge && p.to == to && keep(p, value, when))
            timing_.*p.on_sda = sda;
}

void TimingCheck::threshold(uint64_t time_ns, Line line, bool rising, bool at_vih, double exact_ns)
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
            keep_edge(true, t - left_low_[i], left_low_[i], i == 1);
        else if (under_way_[i] == -1)
            timing_.falls_cut_short++;
        under_way_[i] = 0;
    } else {  // low at 30 %
        arrived_[i] = t;
        if (under_way_[i] == -1 && !timing_.curves_known)
            keep_edge(false, t - left_high_[i], left_high_[i], i == 1);
        else if (under_way_[i] == 1)
            timing_.rises_cut_short++;
        under_way_[i] = 0;
    }
}

// A line's drive changed. A release from below 70 % is a rise, a hold from
// above 30 % a fall; either takes the time its curve takes from one
// threshold to the other, or never gets there when the curve heads for a
// level short of the far threshold.
void TimingCheck::segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns, bool held_low)
{
    const int i = line == Line::scl ? 0 : 1;
    timing_.curves_known = true;
    const bool was_held = held_[i];
    held_[i] = held_low;
    if (held_low && target < VIL)  // where a held line settles, however many hold it
        for (const TimingParameter& p : TIMING_PARAMETERS)
            if (p.rule == Rule::low_level)
                keep(p, target * VDD_VOLTS, static_cast<double>(time_ns));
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
    keep_edge(rising, edge, begins, i == 1);
}

// The instants of one change of the levels. Each time is taken from where
// the later edge began and the earlier one ended (UM10204's figure of the
// timing definitions), at the curve's own instants on RC lines.
void TimingCheck::lines(uint64_t t, bool scl, bool sda)
{
    const bool sda_changed = sda != decoder_.sda();
    const bool scl_changed = scl != decoder_.scl();
    double scl_began = static_cast<double>(t), sda_began = static_cast<double>(t);
    double scl_at = static_cast<double>(t), sda_at = static_cast<double>(t);
    if (timing_.edges_measured) {
        scl_began = scl ? left_low_[0] : left_high_[0];
        sda_began = sda ? left_low_[1] : left_high_[1];
        scl_at = arrived_[0];
        sda_at = arrived_[1];
    }
    // A level that lasted less than the chip's filter: a pulse it ignores.
    // The record's first level began before it and is no pulse.
    const bool changed[2] = {scl_changed, sda_changed};
    const double began[2] = {scl_began, sda_began}, at[2] = {scl_at, sda_at};
    for (int i = 0; i < 2; i++) {
        if (!changed[i])
            continue;
        const double width = began[i] - level_since_[i];
        if (level_seen_[i] && width < timing_.spike_filter_ns) {
            if (timing_.spikes++ == 0) {
                timing_.spike_at = level_since_[i];
                timing_.spike_on_sda = i == 1;
            }
            timing_.spike_narrowest = std::min(timing_.spike_narrowest, width);
        }
        level_since_[i] = at[i];
        level_seen_[i] = true;
    }
    switch (decoder_.update(scl, sda)) {
    case LineEvent::start:
        passed(in_transaction_ ? Instant::repeated_start : Instant::start, sda_began, sda_at);
        passed(Instant::any_start, sda_began, sda_at);
        in_transaction_ = true;
        bits_ = 0;
        reading_ = false;
        answered_ = true;
        break;
    case LineEvent::stop:
        passed(Instant::stop, sda_began, sda_at);
        in_transaction_ = false;
        bits_ = -1;
        break;
    case LineEvent::scl_rise:
        passed(Instant::scl_rise, scl_began, scl_at);
        if (bits_ == 7)  // the address's eighth bit: high asks to read
            reading_ = sda;
        else if (bits_ == 8 && sda)  // no device acknowledged the address: none answers until the next START
            answered_ = false;
        else if (reading_ && bits_ % 9 == 8 && sda)  // the master's NACK: the chip sends no more
            reading_ = false;
        if (bits_ >= 0)
            bits_++;
        break;
    case LineEvent::scl_fall:
        passed(Instant::scl_fall, scl_began, scl_at);
        break;
    case LineEvent::none:
        if (sda_changed && !scl) {
            passed(Instant::data_change, sda_began, sda_at);
            // SDA set for the bit the next clock takes: the chip sends the
            // acknowledge of the address and of what is written to it, and
            // the data of a read.
            if (bits_ >= 0 && answered_) {
                const int bit = bits_ % 9, byte = bits_ / 9;
                if (bit == 8 && (byte == 0 || !reading_) && !sda)  // an acknowledge is SDA low
                    passed(Instant::chip_ack, sda_began, sda_at);
                else if (bit < 8 && byte >= 1 && reading_)
                    passed(Instant::chip_data, sda_began, sda_at);
            }
        }
        break;
    }
    if (sda_changed)
        passed(Instant::sda_change, sda_began, sda_at);
}

void TimingCheck::passed(Instant kind, double began, double arrived)
{
    for (const TimingParameter& p : TIMING_PARAMETERS)
        if (p.to == kind)
            measure(p, began, arrived);
    last_[index_of(kind)] = arrived;
    order_[index_of(kind)] = ++count_;
}

// The rules. A value is negative when the later edge began before the
// earlier one ended: data that changed while the clock was still on its
// edge had less than no setup.
void TimingCheck::measure(const TimingParameter& p, double began, double arrived)
{
    const int from = index_of(p.from), to = index_of(p.to);
    if (order_[from] == 0)
        return;  // nothing in the record to time it from
    const double since = began - last_[from];
    switch (p.rule) {
    case Rule::since_last:
        keep(p, since, began);
        break;
    case Rule::first_before_stop:  // a START's hold ends at its first clock, or never when a STOP comes first
        if (order_[to] < order_[from] && order_[index_of(Instant::stop)] < order_[from])
            keep(p, since, began);
        break;
    case Rule::in_low: {
        const int fall = index_of(Instant::scl_fall);
        if (order_[fall] != 0 && last_[from] >= last_[fall])
            keep(p, since, began);
        break;
    }
    case Rule::period:
    case Rule::until_arrived:
        keep(p, arrived - last_[from], arrived);
        break;
    case Rule::edge:
    case Rule::low_level:
    case Rule::told:
        break;  // taken from the thresholds, the curves or the source, not from the levels
    }
}

}  // namespace bench
