// A bus monitor: the I2C decoder and the UM10204 timing check listening to
// the same lines side by side, with the text writers on their record. What
// a tool attaches when it wants both; either can listen alone.
#ifndef INSTRUMENTS_BUS_MONITOR_H
#define INSTRUMENTS_BUS_MONITOR_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bus_text.h"
#include "i2c_decoder.h"
#include "line_observer.h"
#include "timing_check.h"

namespace bench {

class BusMonitor : public LineObserver {
public:
    void begin(uint64_t time_ns, bool scl, bool sda) override
    {
        decoder_.begin(time_ns, scl, sda);
        check_.begin(time_ns, scl, sda);
    }
    void lines(uint64_t time_ns, bool scl, bool sda) override
    {
        decoder_.lines(time_ns, scl, sda);
        check_.lines(time_ns, scl, sda);
    }
    // RC lines: only the timing check reads the thresholds and the curves.
    void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih) override
    {
        check_.threshold(time_ns, line, rising, at_vih);
    }
    void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih, double exact_ns) override
    {
        check_.threshold(time_ns, line, rising, at_vih, exact_ns);
    }
    void rc_lines() override { check_.rc_lines(); }
    void bus(double pf, double chip_filter_ns) override { check_.bus(pf, chip_filter_ns); }
    using LineObserver::segment;
    void segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns, bool held_low) override
    {
        check_.segment(time_ns, line, v0, target, tau_ns, held_low);
    }
    // The record is the master's drive alone: the chip's answers are not in it.
    void drive_only() { check_.drive_only(); }
    // The end of the record. Once.
    void finish(uint64_t end_ns)
    {
        decoder_.finish(end_ns);
        check_.finish();
    }

    const I2cDecoder& decoder() const { return decoder_; }
    const std::vector<BusEvent>& events() const { return decoder_.events(); }
    const std::vector<BusError>& errors() const { return decoder_.errors(); }
    const BusTiming& timing() const { return check_.timing(); }
    std::vector<TimingRow> timing_rows() const { return bench::timing_rows(check_.timing()); }
    bool in_transaction() const { return decoder_.in_transaction(); }
    int bits_pending() const { return decoder_.bits_pending(); }

    // The text writers (bus_text.h) on this record. After finish().
    void print_decode(FILE* out) const { bench::print_decode(out, events(), errors()); }
    void print_timing(FILE* out, uint64_t access_ns) const { bench::print_timing(out, timing(), access_ns); }
    void print_timing_where(FILE* out) const { bench::print_timing_where(out, timing()); }
    std::vector<std::string> summaries() const { return transfer_summaries(events()); }
    std::string error_summary() const { return bench::error_summary(events(), errors()); }

private:
    I2cDecoder decoder_;
    TimingCheck check_;
};

}  // namespace bench

#endif
