// A bus monitor: decodes the transaction from the line levels alone, as a
// logic analyser would, and measures the bus timing against the I2C-bus
// specification (UM10204). It knows nothing of the master or the device.
#ifndef INSTRUMENTS_BUS_MONITOR_H
#define INSTRUMENTS_BUS_MONITOR_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "line_decoder.h"
#include "line_observer.h"
#include "port_record.h"

namespace bench {

struct BusEvent {
    enum Kind : uint8_t { start, repeated_start, stop, address, data };
    Kind kind;
    uint64_t time_ns;
    uint8_t value = 0;  // address byte (with R/W) or data byte
    bool ack = false;   // SDA low in the ninth clock
    // address, data: the eight bits, from SCL rising for the first to SCL
    // falling after the eighth (time_ns is the ninth clock's rise).
    uint64_t bits_from_ns = 0, bits_to_ns = 0;
};

// What a logic analyser marks as a bus error: what the monitor could not
// decode, or never saw at all.
struct BusError {
    enum Kind : uint8_t {
        line_stuck,   // a line never left one level in the whole record
        no_start,     // no START in the whole record
        cut_off,      // a byte ended early by a START or STOP
        open_at_end,  // the record ended inside a transaction: no STOP
    };
    Kind kind;
    uint64_t time_ns;
    bool sda = false;    // line_stuck: which line (false: SCL)
    bool level = false;  // line_stuck: the level it kept
    int bits = 0;        // cut_off, open_at_end: bits of the byte in progress
    BusEvent::Kind by = BusEvent::stop;  // cut_off: the condition that cut it

    static BusError stuck(uint64_t t, bool sda_line, bool kept)
    {
        BusError e{line_stuck, t};
        e.sda = sda_line;
        e.level = kept;
        return e;
    }
    static BusError cut(uint64_t t, int bits_clocked, BusEvent::Kind condition)
    {
        BusError e{cut_off, t};
        e.bits = bits_clocked;
        e.by = condition;
        return e;
    }
    static BusError open(uint64_t t, int bits_clocked)
    {
        BusError e{open_at_end, t};
        e.bits = bits_clocked;
        return e;
    }

    std::string text() const;
};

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
    // Where each value above was seen, in ns of the record: where the later
    // edge of its interval began (an edge's own time: where it began);
    // NOT_SEEN with it.
    double t_low_at = NOT_SEEN, t_high_at = NOT_SEEN, t_hd_sta_at = NOT_SEEN, t_su_sta_at = NOT_SEEN,
           t_su_sto_at = NOT_SEEN, t_buf_at = NOT_SEEN, t_su_dat_at = NOT_SEEN, t_hd_dat_at = NOT_SEEN,
           scl_period_at = NOT_SEEN, t_r_at = NOT_SEEN, t_f_at = NOT_SEEN;
    bool t_r_on_sda = false, t_f_on_sda = false;  // the slowest edge's line (false: SCL)
    // RC lines only: the edges themselves, SCL and SDA. Each edge's time is
    // its curve's, 30 % to 70 % (falling: 70 % to 30 %), whether or not the
    // line got there before its drive changed again.
    bool edges_measured = false;
    double t_r = NOT_SEEN;  // 30 % to 70 %, rising
    double t_f = NOT_SEEN;  // 70 % to 30 %, falling
    unsigned rises_cut_short = 0;  // left 30 % and fell back before 70 %
    unsigned falls_cut_short = 0;  // left 70 % and rose back before 30 %
    unsigned rises_never_arrive = 0;  // headed for a level below 70 %
    unsigned falls_never_arrive = 0;  // headed for a level above 30 %
    unsigned rises_unfinished = 0;    // left 30 % and the record ended before 70 %
    unsigned falls_unfinished = 0;

    // The curves themselves were seen (the bench's segments), so an edge cut
    // short has its time all the same; without them it has none.
    bool curves_known = false;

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

struct BusTimingPlaces {
    TimingPlace t_low, t_high, t_hd_sta, t_su_sta, t_su_sto, t_buf, t_su_dat, t_hd_dat, scl_period, t_r, t_f;
};

// Minimums (and the maximums of the SCL frequency, tr and tf) of one
// UM10204 speed mode.
struct SpeedMode {
    const char* name;
    double max_scl_khz;
    double t_low, t_high, t_hd_sta, t_su_sta, t_su_sto, t_buf, t_su_dat, t_hd_dat;
    double t_r, t_f;
};

extern const SpeedMode STANDARD_MODE;  // 100 kHz
extern const SpeedMode FAST_MODE;      // 400 kHz

// Names of the parameters that the timing violates in that mode.
std::vector<std::string> timing_violations(const BusTiming& timing, const SpeedMode& mode);
// Names of the parameters that the mode constrains and the run never showed.
std::vector<std::string> timing_not_seen(const BusTiming& timing, const SpeedMode& mode);

// "meets MODE" only when every parameter was seen and met; otherwise
// "fails MODE: ..." or "cannot show MODE: not seen: ...".
std::string timing_verdict(const BusTiming& timing, const SpeedMode& mode);

// One parameter of the timing check as data, in the report's order (tr
// and tf only on RC lines, fSCL last): what the run showed, with its sign,
// each mode's limit, and whether it is met there. A maximum (tr, tf, fSCL)
// is met when nothing exceeds it and every edge reached its level; a
// minimum when nothing is below it. A parameter not seen is met in neither
// mode, and fails neither. The values are in ns, fSCL's in kHz.
struct TimingRow {
    const char* name;  // UM10204's: "tLOW", "tHD;STA", "fSCL"
    const char* id;    // the same as a name for files and links: "tLOW", "tHD-STA"
    const char* unit;  // "ns" or "kHz"
    bool maximum;      // the limit is an upper bound: tr, tf, fSCL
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
// Where in the record each value of the timing was taken.
BusTimingPlaces timing_places(const BusTiming& timing);

class BusMonitor : public LineObserver {
public:
    BusMonitor()  // a run has about ten events: none allocated while it runs
    {
        events_.reserve(64);
        errors_.reserve(16);
    }

    // Until begun, the record starts at 0 on an idle bus.
    void begin(uint64_t time_ns, bool scl, bool sda) override;
    void lines(uint64_t time_ns, bool scl, bool sda) override;
    // RC lines: where each edge starts, and tr and tf.
    void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih) override
    {
        threshold(time_ns, line, rising, at_vih, static_cast<double>(time_ns));
    }
    void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih, double exact_ns) override;
    // RC lines: every edge's time from its curve, and the tr and tf section
    // from the start.
    void rc_lines() override { timing_.edges_measured = true; }
    using LineObserver::segment;
    void segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns, bool held_low) override;
    // The end of the record: adds what only the whole run can show (a line
    // that never moved, no START, a transaction left open). Once.
    void finish(uint64_t end_ns);

    const std::vector<BusEvent>& events() const { return events_; }
    // Bus errors in time order; the end-of-record ones after finish().
    const std::vector<BusError>& errors() const { return errors_; }
    const BusTiming& timing() const { return timing_; }
    std::vector<TimingRow> timing_rows() const { return bench::timing_rows(timing_); }
    bool in_transaction() const { return in_transaction_; }
    int bits_pending() const { return bits_; }

    // One line per event and bus error in time order, then the transfers in
    // i2ctransfer's notation and, when there were bus errors or no bytes
    // moved, a "summary:" line that says so. After finish().
    void print_decode(FILE* out) const;
    // Each parameter's smallest value, the SCL frequency, on RC lines tr and
    // tf, and the modes met.
    void print_timing(FILE* out, uint64_t access_ns) const;
    // Each parameter's smallest value and where it ended, then the modes met.
    void print_timing_where(FILE* out) const;

    // "w1@0x32 0x0a r2 = 0x19 0x60" for each transaction that moved bytes.
    std::vector<std::string> summaries() const;
    // The bus errors in one line ("no START seen: SDA low for the whole
    // run"), "no byte moved" for a clean run without bytes, or empty.
    std::string error_summary() const;

private:
    void on_start(uint64_t t, double arrived, double began);
    void on_bit(uint64_t t, bool sda);
    void cut_off(uint64_t t, BusEvent::Kind by);
    int whole_bits() const { return bits_ - (bit_in_high_ ? 1 : 0); }

    // The smallest (largest) value so far, and where it was seen.
    void keep_min(double BusTiming::*slot, double BusTiming::*at, double value, double when)
    {
        if (value < timing_.*slot) {
            timing_.*slot = value;
            timing_.*at = when;
        }
    }
    void keep_max(double BusTiming::*slot, double BusTiming::*at, bool BusTiming::*on_sda, double value, double when,
                  bool sda)
    {
        if (timing_.*slot == BusTiming::NOT_SEEN || value > timing_.*slot) {
            timing_.*slot = value;
            timing_.*at = when;
            timing_.*on_sda = sda;
        }
    }

    LineDecoder decoder_;
    std::vector<BusEvent> events_;
    std::vector<BusError> errors_;
    BusTiming timing_;
    bool in_transaction_ = false;
    bool expect_address_ = false;
    int bits_ = 0;  // of the byte in progress; the ninth is the ACK
    bool bit_in_high_ = false;  // bits_ counts the one sampled in this SCL high
    uint8_t shift_ = 0;
    uint64_t bits_from_ = 0, bits_to_ = 0;  // of the byte in progress

    uint64_t begin_ns_ = 0;
    bool begin_scl_ = true, begin_sda_ = true;
    bool scl_moved_ = false, sda_moved_ = false, seen_start_ = false, finished_ = false;

    // Per line (SCL, SDA): the last 30 % passed rising, 70 % falling, and
    // the edge under way: +1 rising past 30 %, -1 falling past 70 %, 0 none
    // seen (an edge begun before the record is neither measured nor cut short).
    double left_low_[2] = {0, 0}, left_high_[2] = {0, 0};
    double arrived_[2] = {0, 0};  // the last 70 % passed rising or 30 % falling
    int under_way_[2] = {0, 0};
    bool held_[2] = {false, false};  // the drive of each line's last segment

    double last_scl_rise_ = 0, last_scl_fall_ = 0, last_sda_change_ = 0, last_stop_ = 0;
    bool seen_scl_rise_ = false, seen_scl_fall_ = false, seen_sda_change_ = false, seen_stop_ = false;
    bool pending_hd_sta_ = false;  // a START waits for SCL to fall
    double start_time_ = 0;
};

}  // namespace bench

#endif
