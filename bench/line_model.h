// The electrical side of an open-drain line: a released line rises through
// its pull-up into the bus capacitance (an RC curve), a held line falls
// through the driver, fast. Receivers see a logic level with hysteresis.
#ifndef BENCH_LINE_MODEL_H
#define BENCH_LINE_MODEL_H

#include <cmath>
#include <cstdint>

#include "line_observer.h"

namespace bench {

// Pull-up and bus capacitance, the same on SCL and SDA, and the fall time
// of a line being pulled low (70 % to 30 %).
struct LineModel {
    double pullup_ohms = 4700;
    double bus_pf = 100;
    double fall_ns = 10;

    double rise_tau_ns() const { return pullup_ohms * bus_pf * 1e-3; }  // ohm * pF = 1e-3 ns
    // An exponential discharge passes 70 % to 30 % in tau * ln(7/3).
    double fall_tau_ns() const { return fall_ns / std::log(VIH / VIL); }
};

// One line's voltage (a fraction of VDD) as a chain of exponential
// segments, each starting where the line's drive changed, and the next
// instant it passes a threshold.
class AnalogLine {
public:
    static constexpr uint64_t NEVER = UINT64_MAX;

    enum class Zone : uint8_t { low, between, high };  // below VIL, between, above VIH

    struct Crossing {
        bool rising;
        bool at_vih;         // the threshold passed: VIH, else VIL
        bool level_changed;  // the receivers' level flipped here
    };

    // Settled long ago: at VDD when released, at 0 V when held.
    void settle(bool held_low, uint64_t t)
    {
        held_low_ = held_low;
        start_ns_ = t;
        start_v_ = held_low ? 0.0 : 1.0;
        zone_ = held_low ? Zone::low : Zone::high;
        level_ = !held_low;
        next_ns_ = NEVER;
    }

    // The drive at t; a change starts a new segment from the voltage the
    // line has then. Returns true when it changed.
    bool drive(bool held_low, uint64_t t, const LineModel& model)
    {
        if (held_low == held_low_)
            return false;
        start_v_ = volts_at(t);
        start_ns_ = t;
        held_low_ = held_low;
        tau_ns_ = held_low ? model.fall_tau_ns() : model.rise_tau_ns();
        schedule();
        return true;
    }

    // The fraction of VDD at t (not before the segment's start).
    double volts_at(uint64_t t) const
    {
        double decay = std::exp(-static_cast<double>(t - start_ns_) / tau_ns_);
        return target() - (target() - start_v_) * decay;
    }

    uint64_t next_crossing_ns() const { return next_ns_; }

    // Passes the next threshold (at next_crossing_ns()).
    Crossing cross()
    {
        const bool rising = !held_low_;
        const bool at_vih = rising ? zone_ == Zone::between : zone_ == Zone::high;
        if (rising)
            zone_ = at_vih ? Zone::high : Zone::between;
        else
            zone_ = at_vih ? Zone::between : Zone::low;
        const bool was = level_;
        if (zone_ != Zone::between)
            level_ = zone_ == Zone::high;
        schedule();
        return {rising, at_vih, level_ != was};
    }

    bool level() const { return level_; }  // true: high
    bool held_low() const { return held_low_; }
    Zone zone() const { return zone_; }
    double start_volts() const { return start_v_; }
    double target() const { return held_low_ ? 0.0 : 1.0; }
    double tau_ns() const { return tau_ns_; }

private:
    // The instant the segment reaches the next threshold in its direction,
    // rounded up to the bench's 1 ns clock.
    void schedule()
    {
        double threshold;
        if (!held_low_ && zone_ != Zone::high)
            threshold = zone_ == Zone::low ? VIL : VIH;
        else if (held_low_ && zone_ != Zone::low)
            threshold = zone_ == Zone::high ? VIH : VIL;
        else {
            next_ns_ = NEVER;
            return;
        }
        // v(t) = target - (target - v0) e^(-t/tau): solve for v(t) = threshold.
        double remaining = (target() - start_v_) / (target() - threshold);
        double after = remaining > 1.0 ? tau_ns_ * std::log(remaining) : 0.0;
        next_ns_ = start_ns_ + static_cast<uint64_t>(std::ceil(after));
    }

    bool held_low_ = false;
    uint64_t start_ns_ = 0;
    double start_v_ = 1.0;
    double tau_ns_ = 1.0;
    Zone zone_ = Zone::high;
    bool level_ = true;
    uint64_t next_ns_ = NEVER;
};

}  // namespace bench

#endif
