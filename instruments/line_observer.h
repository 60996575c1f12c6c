// What watches the wire: an observer is told the line levels as they
// change, with the time of each change, and on RC lines the voltages too.
#ifndef INSTRUMENTS_LINE_OBSERVER_H
#define INSTRUMENTS_LINE_OBSERVER_H

#include <cmath>
#include <cstdint>

namespace bench {

// UM10204's input thresholds, as fractions of VDD: below VIL a receiver
// reads low, above VIH high, and between them it keeps the level it had
// (the hysteresis fast-mode inputs must have). tr and tf are measured
// between the same two points.
constexpr double VIL = 0.3;
constexpr double VIH = 0.7;
// The supply the pull-ups go to, only to show voltages in volts.
constexpr double VDD_VOLTS = 3.3;

enum class Line : uint8_t { scl, sda };

// Sees the wire: first the levels standing when it is attached, where its
// record starts, then every change, with its time. The one feed every
// source gives (the bench with its clock, a real port's record, a capture)
// and every instrument listens to (the I2C decoder, the timing check, the
// line trace): a source pushes, the instruments never ask.
class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void begin(uint64_t time_ns, bool scl, bool sda) = 0;
    // The levels the receivers see changed.
    virtual void lines(uint64_t time_ns, bool scl, bool sda) = 0;
    // RC lines only. A line passed VIL or VIH; when the receivers' level
    // flips there, lines() follows at the same instant.
    virtual void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih)
    {
        (void)time_ns, (void)line, (void)rising, (void)at_vih;
    }
    // The same, with the instant the curve passed the threshold before it
    // was rounded up to the bench's 1 ns clock (time_ns), for measuring.
    virtual void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih, double exact_ns)
    {
        (void)exact_ns;
        threshold(time_ns, line, rising, at_vih);
    }
    // RC lines only, before the run: segments and thresholds will come.
    virtual void rc_lines() {}
    // RC lines only: each line's capacitance, in pF, and the chip's input
    // filter (pulses shorter than it it does not see), in ns, as the source
    // knows them.
    virtual void bus(double pf, double chip_filter_ns) { (void)pf, (void)chip_filter_ns; }
    // RC lines only. A line's drive changed: from v0 (a fraction of VDD) it
    // now heads for target with time constant tau_ns.
    virtual void segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns)
    {
        (void)time_ns, (void)line, (void)v0, (void)target, (void)tau_ns;
    }
    // The same, with whether someone holds the line now (its edge falls)
    // or nobody does (it rises).
    virtual void segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns, bool held_low)
    {
        (void)held_low;
        segment(time_ns, line, v0, target, tau_ns);
    }
    // The same, for a drive that changed at exact_ns, between the bench's
    // whole ns (time_ns, the next one): v0_exact is the voltage then. By
    // default told from time_ns, with the voltage the curve has there.
    virtual void segment_at(uint64_t time_ns, double exact_ns, Line line, double v0_exact, double target,
                            double tau_ns, bool held_low)
    {
        const double v0 = target - (target - v0_exact) * std::exp(-(static_cast<double>(time_ns) - exact_ns) / tau_ns);
        segment(time_ns, line, v0, target, tau_ns, held_low);
    }
    // RC lines only. Who holds the lines from time_ns on: the port's sink
    // on SCL and on SDA (with whatever holds SDA stuck low, which the bench
    // draws as the port's sink) and the chip's SDA output. Told when the
    // observer first sees RC lines, then at each write and each answer of
    // the chip that reaches the lines; the same holders may be told again.
    virtual void holders(uint64_t time_ns, bool port_scl, bool port_sda, bool chip_sda)
    {
        (void)time_ns, (void)port_scl, (void)port_sda, (void)chip_sda;
    }
    // The same at the change's own instant (the chip answers between the
    // bench's whole ns); by default told on the next whole ns.
    virtual void holders_at(double exact_ns, bool port_scl, bool port_sda, bool chip_sda)
    {
        holders(static_cast<uint64_t>(std::ceil(exact_ns)), port_scl, port_sda, chip_sda);
    }
};

}  // namespace bench

#endif
