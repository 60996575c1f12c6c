// A bus monitor: decodes the transaction from the line levels alone, as a
// logic analyser would, and measures the bus timing against the I2C-bus
// specification (UM10204). It knows nothing of the master or the device.
#ifndef INSTRUMENTS_BUS_MONITOR_H
#define INSTRUMENTS_BUS_MONITOR_H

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
// tf: largest), in ns. A parameter that never occurred stays at NOT_SEEN.
// On RC lines each is taken between the thresholds UM10204 draws it at: a
// line has left low when it passes 30 % of VDD and is high at 70 %, has
// left high at 70 % and is low at 30 %. Ideal lines pass both at once.
struct BusTiming {
    static constexpr uint64_t NOT_SEEN = UINT64_MAX;
    uint64_t t_low = NOT_SEEN;     // SCL low
    uint64_t t_high = NOT_SEEN;    // SCL high
    uint64_t t_hd_sta = NOT_SEEN;  // START to SCL falling
    uint64_t t_su_sta = NOT_SEEN;  // SCL rising to repeated START
    uint64_t t_su_sto = NOT_SEEN;  // SCL rising to STOP
    uint64_t t_buf = NOT_SEEN;     // STOP to next START
    uint64_t t_su_dat = NOT_SEEN;  // SDA change to SCL rising
    uint64_t t_hd_dat = NOT_SEEN;  // SCL falling to SDA change
    uint64_t scl_period = NOT_SEEN;  // SCL rising to rising
    // RC lines only: the edges themselves, SCL and SDA.
    bool edges_measured = false;
    uint64_t t_r = NOT_SEEN;  // 30 % to 70 %, rising
    uint64_t t_f = NOT_SEEN;  // 70 % to 30 %, falling
    unsigned rises_cut_short = 0;  // left 30 % and fell back before 70 %
    unsigned falls_cut_short = 0;  // left 70 % and rose back before 30 %

    double scl_khz() const { return scl_period == NOT_SEEN ? 0.0 : 1e6 / static_cast<double>(scl_period); }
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
    uint64_t t_low, t_high, t_hd_sta, t_su_sta, t_su_sto, t_buf, t_su_dat, t_hd_dat;
    uint64_t t_r, t_f;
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

// One parameter of the timing report with its limits, verdicts and place,
// in the report's order (tr and tf only on RC lines, fSCL last). The
// values are in ns, fSCL's in kHz.
struct TimingRow {
    const char* name;  // UM10204's: "tLOW", "tHD;STA", "fSCL"
    const char* id;    // the same as a name for files and links: "tLOW", "tHD-STA"
    const char* unit;  // "ns" or "kHz"
    bool maximum;      // the limit is an upper bound: tr, tf, fSCL
    bool seen;
    double value;      // 0 when not seen
    double standard_limit, fast_limit;
    bool fails_standard, fails_fast;  // not seen is no failure
    TimingPlace place;
};
std::vector<TimingRow> timing_rows(const BusTiming& timing, const BusTimingPlaces& places);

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
    void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih) override;
    // The end of the record: adds what only the whole run can show (a line
    // that never moved, no START, a transaction left open). Once.
    void finish(uint64_t end_ns);

    const std::vector<BusEvent>& events() const { return events_; }
    // Bus errors in time order; the end-of-record ones after finish().
    const std::vector<BusError>& errors() const { return errors_; }
    const BusTiming& timing() const { return timing_; }
    // Where each of timing()'s values was taken.
    const BusTimingPlaces& timing_places() const { return places_; }
    std::vector<TimingRow> timing_rows() const { return bench::timing_rows(timing_, places_); }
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
    void on_start(uint64_t t, uint64_t began);
    void on_bit(uint64_t t, bool sda);
    void cut_off(uint64_t t, BusEvent::Kind by);
    int whole_bits() const { return bits_ - (bit_in_high_ ? 1 : 0); }
    // After a line change: the place of each value it made smaller.
    void note_places(const BusTiming& before, uint64_t t, uint64_t scl_began, uint64_t sda_began);

    static void keep_min(uint64_t& slot, uint64_t value)
    {
        if (value < slot)
            slot = value;
    }

    LineDecoder decoder_;
    std::vector<BusEvent> events_;
    std::vector<BusError> errors_;
    BusTiming timing_;
    BusTimingPlaces places_;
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
    uint64_t left_low_[2] = {0, 0}, left_high_[2] = {0, 0};
    int under_way_[2] = {0, 0};

    uint64_t last_scl_rise_ = 0, last_scl_fall_ = 0, last_sda_change_ = 0, last_stop_ = 0;
    bool seen_scl_rise_ = false, seen_scl_fall_ = false, seen_sda_change_ = false, seen_stop_ = false;
    bool pending_hd_sta_ = false;  // a START waits for SCL to fall
    uint64_t start_time_ = 0;
};

}  // namespace bench

#endif
