// The electrical side of an open-drain line: a released line rises through
// its pull-up into the bus capacitance (an RC curve), a held line falls
// through the driver's sink. Each receiver on the line (the chip's pin, the
// adapter's sense input, an analyser at UM10204's 30 % and 70 %) sees a
// logic level of its own, with hysteresis.
#ifndef BENCH_LINE_MODEL_H
#define BENCH_LINE_MODEL_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "line_observer.h"

namespace bench {

// A receiver's input levels in volts: below vil it reads low, above vih
// high, between them it keeps what it had.
struct InputLevels {
    double vil_volts;
    double vih_volts;
};

// The adapter's sense input (status bit 5, through its inverter): a CMOS
// gate switches at 0.3 and 0.7 of its supply, taken as the bus's VDD; a
// TTL-compatible one at 0.8 and 2.0 V. The adapter's recommended inverter,
// a 74LVC06, is TTL-compatible: VIH at least 2.0 V and VIL at most 0.8 V
// at VCC 2.7 to 3.6 V (74LVC06A datasheets), the default.
constexpr InputLevels SENSE_CMOS = {0.3 * VDD_VOLTS, 0.7 * VDD_VOLTS};
constexpr InputLevels SENSE_TTL = {0.8, 2.0};

// The chip's SCL and SDA pins as its datasheet draws them. The defaults
// are the DS27xx battery monitors' figures (DS2745, DS2782, DS2786
// datasheets, electrical characteristics and I2C timing): fixed input
// levels, a 50 ns spike filter, an internal SDA hold of at least 100 ns
// after SCL passes VIH falling, data valid at most 0.9 us after SCL falls,
// and an SDA output of VOL 0.4 V at 4 mA. The input pull-down (IPD, which
// the chips use to see a removed pack) differs between datasheets: none
// unless given.
struct ChipPins {
    InputLevels levels = {0.6, 1.5};
    double pulldown_ua = 0;  // into each of SCL and SDA while the line is above 0 V
    double filter_ns = 50;   // a level held for less than this is not seen
    double hold_ns = 100;    // its SDA never moves sooner after SCL passes VIH falling
    double valid_ns = 900;   // its SDA moves this long after SCL passes VIH falling
    double sink_ma = 4;      // its SDA output sinks this much at vol_volts
    double vol_volts = 0.4;
};

// Today's generic receiver: UM10204's 0.3 and 0.7 VDD, no filter, and an
// answer at the instant it sees SCL fall.
constexpr ChipPins UM10204_PINS = {{0.3 * VDD_VOLTS, 0.7 * VDD_VOLTS}, 0, 0, 0, 0, 4, 0.4};

// Pull-up and bus capacitance, the same on SCL and SDA; the master's
// open-drain sink (UM10204: VOL at most 0.4 V at 3 mA), or a fixed fall
// time (70 % to 30 %) in its place.
struct LineModel {
    double pullup_ohms = 4700;
    double bus_pf = 100;
    double fall_ns = 0;  // 0: the fall follows from the sink and the load
    double sink_ma = 3;
    double vol_volts = 0.4;
    ChipPins chip = {};
    InputLevels sense = SENSE_TTL;  // the 74LVC06's

    double rise_tau_ns() const { return pullup_ohms * bus_pf * 1e-3; }  // ohm * pF = 1e-3 ns
    // An exponential discharge passes 70 % to 30 % in tau * ln(7/3).
    double fall_tau_ns() const { return fall_ns / std::log(VIH / VIL); }
    // The sink drawn as the resistance that passes its current at VOL: a
    // first-order model, so every edge stays one RC curve, and a pull-up
    // of (VDD - VOL) / IOL leaves the low level at exactly VOL.
    double sink_ohms() const { return vol_volts / (sink_ma * 1e-3); }
    double chip_sink_ohms() const { return chip.vol_volts / (chip.sink_ma * 1e-3); }
    // Smallest pull-up the master's sink pulls down to VOL.
    double min_pullup_ohms() const { return (VDD_VOLTS - vol_volts) / (sink_ma * 1e-3); }

    // Where a line heads, as a fraction of VDD, and how fast: the pull-up
    // and the chip's pull-down against whichever sinks hold it.
    struct Drive {
        double target, tau_ns;
    };
    Drive drive(bool master_holds, bool chip_holds) const
    {
        if ((master_holds || chip_holds) && fall_ns > 0)
            return {0.0, fall_tau_ns()};
        double siemens = 1.0 / pullup_ohms;
        if (master_holds)
            siemens += 1.0 / sink_ohms();
        if (chip_holds)
            siemens += 1.0 / chip_sink_ohms();
        const double amps = VDD_VOLTS / pullup_ohms - chip.pulldown_ua * 1e-6;
        // Between ground and VDD, whatever the rounding of the division: a
        // released line's target is VDD itself, not a hair above it.
        return {std::clamp(amps / siemens / VDD_VOLTS, 0.0, 1.0), bus_pf * 1e-3 / siemens};
    }
};

// The receivers on each line: the analyser's (UM10204's 30 % and 70 %,
// what the instruments see), the chip's pin, and on SDA the adapter's
// sense input.
enum Receiver : uint8_t { ANALYSER, CHIP, SENSE, RECEIVERS };

// One line's voltage (a fraction of VDD) as a chain of exponential
// segments, each starting where the line's drive changed, and the next
// instant it passes a receiver's threshold.
class AnalogLine {
public:
    static constexpr uint64_t NEVER = UINT64_MAX;

    enum class Zone : uint8_t { low, between, high };  // below VIL, between, above VIH

    struct Crossing {
        Receiver receiver;
        bool rising;
        bool at_vih;         // the threshold passed: VIH, else VIL
        bool level_changed;  // that receiver's level flipped here
        double exact_ns;     // the instant the curve passes it, before the 1 ns clock
    };

    // Each receiver's thresholds as fractions of VDD (the analyser's are
    // UM10204's, fixed).
    void set_levels(Receiver r, const InputLevels& levels)
    {
        vil_[r] = levels.vil_volts / VDD_VOLTS;
        vih_[r] = levels.vih_volts / VDD_VOLTS;
    }

    // Settled long ago: at VDD when released, at 0 V when held.
    void settle(bool held_low, uint64_t t) { settle({held_low ? 0.0 : 1.0, 1.0}, held_low, t); }
    // Settled long ago, at its drive's level.
    void settle(LineModel::Drive d, bool held_low, uint64_t t)
    {
        held_low_ = held_low;
        start_ns_ = static_cast<double>(t);
        start_v_ = d.target;
        target_ = d.target;
        tau_ns_ = d.tau_ns;
        for (int r = 0; r < RECEIVERS; r++) {
            zone_[r] = start_v_ >= vih_[r] ? Zone::high : start_v_ <= vil_[r] ? Zone::low : Zone::between;
            level_[r] = zone_[r] == Zone::high;
        }
        schedule();
    }

    // The drive at t; a change starts a new segment from the voltage the
    // line has then. Returns true when it changed.
    bool drive(LineModel::Drive d, bool held_low, uint64_t t) { return drive_at(d, held_low, static_cast<double>(t)); }
    // The same at an instant of its own, between the bench's whole ns (the
    // chip's answer, timed from a crossing).
    bool drive_at(LineModel::Drive d, bool held_low, double t)
    {
        if (held_low == held_low_ && d.target == target_ && d.tau_ns == tau_ns_)
            return false;
        start_v_ = volts_at_exact(t);
        start_ns_ = t;
        held_low_ = held_low;
        target_ = d.target;
        tau_ns_ = d.tau_ns;
        schedule();
        return true;
    }

    bool drive(bool held_low, uint64_t t, const LineModel& model)
    {
        return drive(model.drive(held_low, false), held_low, t);
    }

    // The fraction of VDD at t (not before the segment's start).
    double volts_at(uint64_t t) const { return volts_at_exact(static_cast<double>(t)); }
    double volts_at_exact(double t) const
    {
        double decay = std::exp(-std::max(0.0, t - start_ns_) / tau_ns_);
        return target_ - (target_ - start_v_) * decay;
    }

    uint64_t next_crossing_ns() const { return next_ns_; }
    // Its own instant (NEVER's: infinity).
    double next_crossing_exact_ns() const { return next_ns_ == NEVER ? INFINITY : next_exact_ns_; }

    // Passes the next threshold (at next_crossing_ns()).
    Crossing cross()
    {
        const Receiver r = next_receiver_;
        const bool rising = target_ > start_v_;
        const bool at_vih = rising ? zone_[r] == Zone::between : zone_[r] == Zone::high;
        if (rising)
            zone_[r] = at_vih ? Zone::high : Zone::between;
        else
            zone_[r] = at_vih ? Zone::between : Zone::low;
        const bool was = level_[r];
        if (zone_[r] != Zone::between)
            level_[r] = zone_[r] == Zone::high;
        const double exact = next_exact_ns_;
        schedule();
        return {r, rising, at_vih, level_[r] != was, exact};
    }

    bool level(Receiver r = ANALYSER) const { return level_[r]; }  // true: high
    bool held_low() const { return held_low_; }
    Zone zone(Receiver r = ANALYSER) const { return zone_[r]; }
    double start_volts() const { return start_v_; }
    uint64_t start_ns() const { return static_cast<uint64_t>(std::ceil(start_ns_)); }  // on the bench's clock
    double start_exact_ns() const { return start_ns_; }
    double target() const { return target_; }
    double tau_ns() const { return tau_ns_; }
    // When the line is within fraction of VDD of where it heads.
    double settled_ns(double fraction) const
    {
        const double gap = std::fabs(target_ - start_v_);
        return start_ns_ + (gap > fraction ? tau_ns_ * std::log(gap / fraction) : 0.0);
    }

private:
    // The next threshold any receiver passes in the segment's direction,
    // the earliest first (the analyser first at the same instant), and its
    // instant rounded up to the bench's 1 ns clock.
    void schedule()
    {
        next_ns_ = NEVER;
        double best = INFINITY;
        const bool rising = target_ > start_v_;
        const bool falling = target_ < start_v_;
        for (int r = 0; r < RECEIVERS; r++) {
            double threshold;
            if (rising && zone_[r] != Zone::high)
                threshold = zone_[r] == Zone::low ? vil_[r] : vih_[r];
            else if (falling && zone_[r] != Zone::low)
                threshold = zone_[r] == Zone::high ? vih_[r] : vil_[r];
            else
                continue;
            // Heading for a level short of the threshold: never passes it.
            if (rising ? target_ <= threshold : target_ >= threshold)
                continue;
            // v(t) = target - (target - v0) e^(-t/tau): solve for v(t) = threshold.
            double remaining = (target_ - start_v_) / (target_ - threshold);
            double after = remaining > 1.0 ? tau_ns_ * std::log(remaining) : 0.0;
            if (after < best) {
                best = after;
                next_receiver_ = static_cast<Receiver>(r);
            }
        }
        if (best == INFINITY)
            return;
        next_exact_ns_ = start_ns_ + best;
        next_ns_ = static_cast<uint64_t>(std::ceil(next_exact_ns_));
    }

    bool held_low_ = false;
    double start_ns_ = 0;  // its own instant: a write's whole ns, or the chip's answer's
    double start_v_ = 1.0;
    double target_ = 1.0;
    double tau_ns_ = 1.0;
    double vil_[RECEIVERS] = {VIL, VIL, VIL};
    double vih_[RECEIVERS] = {VIH, VIH, VIH};
    Zone zone_[RECEIVERS] = {Zone::high, Zone::high, Zone::high};
    bool level_[RECEIVERS] = {true, true, true};
    Receiver next_receiver_ = ANALYSER;
    uint64_t next_ns_ = NEVER;
    double next_exact_ns_ = 0;
};

}  // namespace bench

#endif
