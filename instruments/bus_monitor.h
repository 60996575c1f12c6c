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

#include "bus_text.h"
#include "i2c_events.h"
#include "line_decoder.h"
#include "line_observer.h"
#include "port_record.h"
#include "timing_check.h"

namespace bench {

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

    // The text writers (bus_text.h) on this record. After finish().
    void print_decode(FILE* out) const { bench::print_decode(out, events_, errors_); }
    void print_timing(FILE* out, uint64_t access_ns) const { bench::print_timing(out, timing_, access_ns); }
    void print_timing_where(FILE* out) const { bench::print_timing_where(out, timing_); }
    std::vector<std::string> summaries() const { return transfer_summaries(events_); }
    std::string error_summary() const { return bench::error_summary(events_, errors_); }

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
