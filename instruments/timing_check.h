// The bus timing against the I2C-bus specification (UM10204): what a run
// showed of each parameter, each speed mode's limits, and the verdicts.
#ifndef INSTRUMENTS_TIMING_CHECK_H
#define INSTRUMENTS_TIMING_CHECK_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "line_decoder.h"
#include "line_observer.h"

namespace bench {

// Timing parameters as UM10204 names them, smallest seen in a run (tr and
// tf: largest), in ns, with their sign: an interval whose later edge began
// before the earlier one ended is negative. A parameter that never occurred
// stays at NOT_SEEN. On RC lines each is taken between the thresholds
// UM10204 draws it at: a line has left low when it passes 30 % of VDD and is
// high at 70 %, has left high at 70 % and is low at 30 %; the instants are
// the curve's own, not the bench's 1 ns clock. Ideal lines pass both at
// once.
struct BusTiming {
    static constexpr double NOT_SEEN = INFINITY;
    double t_low = NOT_SEEN;     // SCL low
    double t_high = NOT_SEEN;    // SCL high
    double t_hd_sta = NOT_SEEN;  // START to SCL falling
    double t_su_sta = NOT_SEEN;  // SCL rising to repeated START
    double t_su_sto = NOT_SEEN;  // SCL rising to STOP
    double t_buf = NOT_SEEN;     // STOP to next START
    double t_su_dat = NOT_SEEN;  // SDA change to SCL rising
    double t_hd_dat = NOT_SEEN;  // SCL falling to SDA change
    double scl_period = NOT_SEEN;  // SCL rising to rising
    // The chip's answers, largest seen: SCL's fall (30 %) to where the SDA
    // the chip sends arrived (30 % falling, 70 % rising), in a data bit the
    // chip sends (a read's data) and in an acknowledge it gives (the
    // address's, a written byte's).
    double t_vd_dat = NOT_SEEN;
    double t_vd_ack = NOT_SEEN;
    // Where each value above was seen, in ns of the record: where the later
    // edge of its interval began (an edge's own time: where it began);
    // NOT_SEEN with it.
    double t_low_at = NOT_SEEN, t_high_at = NOT_SEEN, t_hd_sta_at = NOT_SEEN, t_su_sta_at = NOT_SEEN,
           t_su_sto_at = NOT_SEEN, t_buf_at = NOT_SEEN, t_su_dat_at = NOT_SEEN, t_hd_dat_at = NOT_SEEN,
           scl_period_at = NOT_SEEN, t_r_at = NOT_SEEN, t_f_at = NOT_SEEN, t_vd_dat_at = NOT_SEEN,
           t_vd_ack_at = NOT_SEEN, t_r_min_at = NOT_SEEN, t_f_min_at = NOT_SEEN, vol_at = NOT_SEEN,
           bus_pf_at = NOT_SEEN;
    bool t_r_on_sda = false, t_f_on_sda = false;  // the slowest edge's line (false: SCL)
    bool t_r_min_on_sda = false, t_f_min_on_sda = false;  // the fastest edge's line
    // RC lines only: the edges themselves, SCL and SDA. Each edge's time is
    // its curve's, 30 % to 70 % (falling: 70 % to 30 %), whether or not the
    // line got there before its drive changed again.
    bool edges_measured = false;
    double t_r = NOT_SEEN;  // 30 % to 70 %, rising
    double t_f = NOT_SEEN;  // 70 % to 30 %, falling
    double t_r_min = NOT_SEEN;  // the fastest rise and fall (fast mode has minima)
    double t_f_min = NOT_SEEN;
    // RC lines: the bus itself. The highest level a held line heads for, in
    // volts (from the curves: a pull-up stronger than the sink lifts it),
    // and the bus capacitance as the source tells it, in pF.
    double vol = NOT_SEEN;
    double bus_pf = NOT_SEEN;
    unsigned rises_cut_short = 0;  // left 30 % and fell back before 70 %
    unsigned falls_cut_short = 0;  // left 70 % and rose back before 30 %
    unsigned rises_never_arrive = 0;  // headed for a level below 70 %
    unsigned falls_never_arrive = 0;  // headed for a level above 30 %
    unsigned rises_unfinished = 0;    // left 30 % and the record ended before 70 %
    unsigned falls_unfinished = 0;

    // The curves themselves were seen (the bench's segments), so an edge cut
    // short has its time all the same; without them it has none.
    bool curves_known = false;
    // The record holds the master's drive alone (a port's record of what it
    // wrote): the chip's answers are not in it, so tVD is not asked of it.
    bool drive_only = false;

    // tSP: levels held for less than the chip's input filter, which it
    // ignores (UM10204's tSP, at most 50 ns, unless the source tells the
    // chip's own). Counted, with the first one's place and line and the
    // narrowest; a finding, not a limit of the bus. Each is taken at the
    // analyser's thresholds: a high level from 70 % rising to 70 % falling,
    // a low one from 30 % to 30 %.
    double spike_filter_ns = 50;
    unsigned spikes = 0;
    double spike_at = NOT_SEEN, spike_narrowest = NOT_SEEN;
    bool spike_on_sda = false;

    double scl_khz() const { return scl_period == NOT_SEEN ? 0.0 : 1e6 / scl_period; }
    // Every rise (fall) has a time within reach: none short of its level,
    // none open at the end, and none cut short unless its curve was seen.
    bool rises_whole() const
    {
        return (curves_known || rises_cut_short == 0) && rises_never_arrive == 0 && rises_unfinished == 0;
    }
    bool falls_whole() const
    {
        return (curves_known || falls_cut_short == 0) && falls_never_arrive == 0 && falls_unfinished == 0;
    }
};

// Where in the run a parameter took the value the report gives, the first
// time it did: from the end of the earlier edge to the start of the later
// one (the SCL period: rise to rise; tr, tf: the edge itself, 30 % to 70 %,
// on the line named).
struct TimingPlace {
    bool seen = false;
    uint64_t from_ns = 0, to_ns = 0;
    bool sda = false;  // tr, tf: the edge is SDA's (false: SCL's)
};

// A UM10204 speed mode: its name, and which of each parameter's limits is
// its own.
struct SpeedMode {
    const char* name;
    int column;  // TimingParameter::limit[column]
};

constexpr SpeedMode STANDARD_MODE = {"standard mode (100 kHz)", 0};
constexpr SpeedMode FAST_MODE = {"fast mode (400 kHz)", 1};

// The instants on the wire that a parameter's interval runs between, as the
// check tells them apart from the levels of SCL and SDA.
enum class Instant : uint8_t {
    scl_rise,
    scl_fall,
    start,           // a START on a free bus (after a STOP, or the first)
    repeated_start,  // a START inside a transaction
    any_start,       // either of the two
    stop,
    data_change,     // SDA moved while SCL was low
    sda_change,      // SDA moved, whatever it meant
    chip_data,       // ... in a data bit the chip sends (a read's data)
    chip_ack,        // ... in the acknowledge the chip gives (address, written byte)
    left_low,        // a line passed 30 % of VDD rising (RC lines)
    reached_high,    // ... and 70 %
    left_high,       // a line passed 70 % falling
    reached_low,     // ... and 30 %
};

// How a parameter's value is taken, each time the instant that ends it
// comes (TimingCheck::measure has one case per rule).
enum class Rule : uint8_t {
    since_last,   // from where the last `from` ended to where this `to` began
    first_before_stop,  // the same, only for the first `to` after each `from`,
                        // and none for that `from` when a STOP came between
    in_low,       // the same, when `from` ended in the SCL low phase `to` ends
    period,       // from where the last `from` ended to where this `to` ended
    until_arrived,  // the same, from the last `from` only (tVD: SDA there)
    edge,         // the edge itself, from `from` to `to` on one line (RC lines)
    low_level,    // a level, not a time: where a held line heads (RC lines)
    told,         // a figure of the bus the source tells (RC lines)
};

// One UM10204 parameter as data (UM10204 rev. 7, table 10): its names, its
// limit in each mode, what starts and ends it and how it is measured, and
// where the check keeps what it saw. A minimum is met when no value was
// below it; a maximum (tr, tf, fSCL) when none was above it and, for an
// edge, every edge reached its level. The check keeps the value worst for
// the limit: the smallest interval, the largest edge, the shortest period
// (fSCL's value is 1 / the period, in kHz).
struct TimingParameter {
    const char* name;   // UM10204's: "tLOW", "tHD;STA", "fSCL"
    const char* id;     // the same as a name for files and links: "tLOW", "tHD-STA"
    const char* unit;   // "ns" or "kHz"
    double limit[2];    // standard mode, fast mode (SpeedMode::column)
    bool maximum;       // the limit is an upper bound
    Instant from, to;
    Rule rule;
    double BusTiming::*value;  // in ns (fSCL: the period)
    double BusTiming::*at;     // where it was seen (see BusTiming)
    bool frequency = false;    // the value shown and judged is 1e6 / value, in kHz
    bool BusTiming::*on_sda = nullptr;  // an edge's: whether it was SDA's

    double limit_in(const SpeedMode& mode) const { return limit[mode.column]; }
    bool rc_lines_only() const { return rule == Rule::edge || rule == Rule::low_level || rule == Rule::told; }
    bool chips_answer() const { return to == Instant::chip_data || to == Instant::chip_ack; }
};

// UM10204's fast-mode tf minimum, 20 ns x VDD / 5.5 V: 12 ns at 3.3 V.
constexpr double TF_MIN_FAST_NS = 20.0 * VDD_VOLTS / 5.5;

// The table, in the report's order. tHD;DAT's minimum is 0 for I2C-bus
// devices. Standard mode has no tr or tf minimum (0 here). VOL is at 3 mA
// sink current: the bus must not ask more of a sink than that. Cb's limit
// holds whatever the times are.
inline constexpr TimingParameter TIMING_PARAMETERS[] = {
    {"tLOW", "tLOW", "ns", {4700, 1300}, false, Instant::scl_fall, Instant::scl_rise, Rule::since_last,
     &BusTiming::t_low, &BusTiming::t_low_at},
    {"tHIGH", "tHIGH", "ns", {4000, 600}, false, Instant::scl_rise, Instant::scl_fall, Rule::since_last,
     &BusTiming::t_high, &BusTiming::t_high_at},
    {"tHD;STA", "tHD-STA", "ns", {4000, 600}, false, Instant::any_start, Instant::scl_fall, Rule::first_before_stop,
     &BusTiming::t_hd_sta, &BusTiming::t_hd_sta_at},
    {"tSU;STA", "tSU-STA", "ns", {4700, 600}, false, Instant::scl_rise, Instant::repeated_start, Rule::since_last,
     &BusTiming::t_su_sta, &BusTiming::t_su_sta_at},
    {"tSU;STO", "tSU-STO", "ns", {4000, 600}, false, Instant::scl_rise, Instant::stop, Rule::since_last,
     &BusTiming::t_su_sto, &BusTiming::t_su_sto_at},
    {"tBUF", "tBUF", "ns", {4700, 1300}, false, Instant::stop, Instant::start, Rule::since_last, &BusTiming::t_buf,
     &BusTiming::t_buf_at},
    {"tSU;DAT", "tSU-DAT", "ns", {250, 100}, false, Instant::sda_change, Instant::scl_rise, Rule::in_low,
     &BusTiming::t_su_dat, &BusTiming::t_su_dat_at},
    {"tHD;DAT", "tHD-DAT", "ns", {0, 0}, false, Instant::scl_fall, Instant::data_change, Rule::since_last,
     &BusTiming::t_hd_dat, &BusTiming::t_hd_dat_at},
    {"tVD;DAT", "tVD-DAT", "ns", {3450, 900}, true, Instant::scl_fall, Instant::chip_data, Rule::until_arrived,
     &BusTiming::t_vd_dat, &BusTiming::t_vd_dat_at},
    {"tVD;ACK", "tVD-ACK", "ns", {3450, 900}, true, Instant::scl_fall, Instant::chip_ack, Rule::until_arrived,
     &BusTiming::t_vd_ack, &BusTiming::t_vd_ack_at},
    {"tr", "tr", "ns", {1000, 300}, true, Instant::left_low, Instant::reached_high, Rule::edge, &BusTiming::t_r,
     &BusTiming::t_r_at, false, &BusTiming::t_r_on_sda},
    {"tf", "tf", "ns", {300, 300}, true, Instant::left_high, Instant::reached_low, Rule::edge, &BusTiming::t_f,
     &BusTiming::t_f_at, false, &BusTiming::t_f_on_sda},
    {"tr(min)", "tr-min", "ns", {0, 20}, false, Instant::left_low, Instant::reached_high, Rule::edge,
     &BusTiming::t_r_min, &BusTiming::t_r_min_at, false, &BusTiming::t_r_min_on_sda},
    {"tf(min)", "tf-min", "ns", {0, TF_MIN_FAST_NS}, false, Instant::left_high, Instant::reached_low, Rule::edge,
     &BusTiming::t_f_min, &BusTiming::t_f_min_at, false, &BusTiming::t_f_min_on_sda},
    {"fSCL", "fSCL", "kHz", {100, 400}, true, Instant::scl_rise, Instant::scl_rise, Rule::period,
     &BusTiming::scl_period, &BusTiming::scl_period_at, true},
    {"VOL", "VOL", "V", {0.4, 0.4}, true, Instant::reached_low, Instant::reached_low, Rule::low_level,
     &BusTiming::vol, &BusTiming::vol_at},
    {"Cb", "Cb", "pF", {400, 400}, true, Instant::reached_low, Instant::reached_low, Rule::told, &BusTiming::bus_pf,
     &BusTiming::bus_pf_at},
};

// How many decimals a writer shows of a value in that unit: kHz 1, V 2,
// ns and pF none.
inline int unit_decimals(const char* unit)
{
    return unit[0] == 'k' ? 1 : unit[0] == 'V' ? 2 : 0;
}

// The row of that name (a name not in the table is a mistake: the first row).
const TimingParameter& timing_parameter(const char* name);

// Names of the parameters that the timing violates in that mode.
std::vector<std::string> timing_violations(const BusTiming& timing, const SpeedMode& mode);
// Names of the parameters that the mode constrains and the run never showed.
std::vector<std::string> timing_not_seen(const BusTiming& timing, const SpeedMode& mode);

// "meets MODE" only when every parameter was seen and met; otherwise
// "fails MODE: ..." or "cannot show MODE: not seen: ...".
std::string timing_verdict(const BusTiming& timing, const SpeedMode& mode);

// One parameter's verdicts as the writers show them, in the table's order
// (tr and tf only on RC lines): what the run showed, with its sign, each
// mode's limit, and whether it is met there. A parameter not seen is met in
// neither mode, and fails neither. The values are in ns, fSCL's in kHz.
struct TimingRow {
    const char* name;
    const char* id;
    const char* unit;
    bool maximum;
    bool edge;         // tr, tf: an edge of one line (place.sda names it)
    bool level;        // VOL, Cb: a figure of the bus, not a time
    int decimals;      // how many a writer shows of the value: kHz 1, V 2, else 0
    bool seen;         // a value was measured
    double value;      // NOT_SEEN when not seen
    double at_ns;      // where it was seen (see BusTiming), NOT_SEEN if never
    bool never;        // tr, tf: some edge never reached its level
    double standard_limit, fast_limit;
    bool standard_met, fast_met;
    bool fails_standard, fails_fast;
    TimingPlace place;
};
std::vector<TimingRow> timing_rows(const BusTiming& timing);

// tSP in a sentence: "none shorter than the chip's 50 ns filter", or how
// many, where the first was and the narrowest.
std::string spike_summary(const BusTiming& timing);

// The timing check: listens to the lines (from the bench, a real port's
// record or a capture: anything that speaks LineObserver) and keeps, for
// every row of TIMING_PARAMETERS, the worst value seen and where.
class TimingCheck : public LineObserver {
public:
    // Until begun, the record starts at 0 on an idle bus.
    void begin(uint64_t time_ns, bool scl, bool sda) override;
    void lines(uint64_t time_ns, bool scl, bool sda) override;
    // RC lines: where each edge starts, and tr and tf.
    void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih) override
    {
        threshold(time_ns, line, rising, at_vih, static_cast<double>(time_ns));
    }
    void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih, double exact_ns) override;
    // RC lines: every edge's time from its curve, and tr and tf from the start.
    void rc_lines() override { timing_.edges_measured = true; }
    void bus(double pf, double chip_filter_ns) override
    {
        timing_.bus_pf = pf;
        timing_.spike_filter_ns = chip_filter_ns;
    }
    // What follows is the master's drive alone (see BusTiming::drive_only).
    void drive_only() { timing_.drive_only = true; }
    using LineObserver::segment;
    void segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns, bool held_low) override;
    // The end of the record: an edge still under way never arrived.
    void finish();

    const BusTiming& timing() const { return timing_; }

private:
    // An instant came: every row it ends is measured, then it is the last
    // of its kind. began, arrived: where its edge began and ended.
    void passed(Instant kind, double began, double arrived);
    void measure(const TimingParameter& p, double began, double arrived);
    // The worst value so far, and where it was seen; whether this was it.
    bool keep(const TimingParameter& p, double value, double when)
    {
        double& slot = timing_.*p.value;
        const bool worse = p.maximum != p.frequency ? slot == BusTiming::NOT_SEEN || value > slot : value < slot;
        if (worse) {
            slot = value;
            timing_.*p.at = when;
        }
        return worse;
    }
    // An edge's time (tr, tf) on the line it was seen on.
    void keep_edge(bool rising, double value, double when, bool sda);

    static constexpr int INSTANTS = static_cast<int>(Instant::reached_low) + 1;
    LineDecoder decoder_;
    BusTiming timing_;
    bool in_transaction_ = false;
    // Of each kind of instant: where the last ended, and the order it came in
    // (0: never).
    double last_[INSTANTS] = {};
    uint64_t order_[INSTANTS] = {};
    uint64_t count_ = 0;
    // The bits since the transaction's START (-1: none under way), and
    // whether the chip sends the data (its address asked to read, and the
    // master has not yet answered a byte with NACK): who sends the bit SDA
    // is set for.
    int bits_ = -1;
    bool reading_ = false;
    bool answered_ = true;  // a device acknowledged the address: it is the one that answers

    // Per line (SCL, SDA): the last 30 % passed rising, 70 % falling, and
    // the edge under way: +1 rising past 30 %, -1 falling past 70 %, 0 none
    // seen (an edge begun before the record is neither measured nor cut short).
    double left_low_[2] = {0, 0}, left_high_[2] = {0, 0};
    double arrived_[2] = {0, 0};  // the last 70 % passed rising or 30 % falling
    int under_way_[2] = {0, 0};
    bool held_[2] = {false, false};  // the drive of each line's last segment
    double level_since_[2] = {0, 0};  // where each line's present level arrived
    bool level_seen_[2] = {false, false};  // ... within the record
};

}  // namespace bench

#endif
