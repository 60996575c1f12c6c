// The bench with pull-ups and bus capacitance. A write changes a line's
// drive at the instant of the write; what follows on the wire (the line
// passing VIL and VIH, the chip answering a clock edge) happens later, each
// thing at its own instant, and reaches the chip and the observers in time
// order before anything that depends on it. The ideal lines never come here.
#include "bench.h"

namespace bench {

void Bench::set_line_model(const LineModel& model)
{
    // Powered up long before the program starts: both lines have settled.
    RcLines& rc = rc_.emplace();
    rc.model = model;
    rc.driving = data_register_;
    rc.scl.settle(!wire_scl_, now_ns());
    rc.sda.settle(!wire_sda_, now_ns());
    for (std::size_t i = 0; i < observer_count_; i++)
        observers_[i]->rc_lines();
    observed_ = true;   // a write that moves a line comes to update_observed_wire
    recording_ = true;  // and a status read to read_recorded
}

// A write that moved a line, at its instant. What happened on the wire
// before it, up to that instant, happened under the drive before it.
void Bench::write_rc_lines(uint64_t now)
{
    deliver_crossings_until(now);
    rc_->driving = data_register_;
    drive_rc_lines(now);
}

// The status port samples SDA at the instant of the read: a line still
// rising reads low until it passes VIH.
uint8_t Bench::read_rc_lines(uint32_t port)
{
    deliver_crossings_until(now_ns());
    const uint8_t value = value_read(port);
    recorder_.record(Access::read, port, value);
    return value;
}

// Each line is held low when anyone holds it (wired-AND) and rises through
// its pull-up otherwise.
void Bench::drive_rc_lines(uint64_t t)
{
    RcLines& rc = *rc_;
    const bool scl_held = (rc.driving & DATA_SCL_LOW) != 0;
    const bool sda_held = ((rc.driving | sda_stuck_) & DATA_SDA_LOW) != 0 || device_.sda_low();
    if (rc.scl.drive(scl_held, t, rc.model))
        for (std::size_t i = 0; i < observer_count_; i++)
            observers_[i]->segment(t, Line::scl, rc.scl.start_volts(), rc.scl.target(), rc.scl.tau_ns());
    if (rc.sda.drive(sda_held, t, rc.model))
        for (std::size_t i = 0; i < observer_count_; i++)
            observers_[i]->segment(t, Line::sda, rc.sda.start_volts(), rc.sda.target(), rc.sda.tau_ns());
}

// Every threshold crossing up to and including t, earliest first (SCL
// first at the same instant). A crossing that flips a level goes to the
// chip, which may answer by moving SDA: a new segment from that instant,
// whose own crossings join the queue.
void Bench::deliver_crossings_until(uint64_t t)
{
    RcLines& rc = *rc_;
    for (;;) {
        const uint64_t scl_ns = rc.scl.next_crossing_ns();
        const uint64_t sda_ns = rc.sda.next_crossing_ns();
        const bool scl_first = scl_ns <= sda_ns;
        const uint64_t at = scl_first ? scl_ns : sda_ns;
        if (at > t)
            return;
        const AnalogLine::Crossing c = (scl_first ? rc.scl : rc.sda).cross();
        rc.last_crossing_ns = at;
        for (std::size_t i = 0; i < observer_count_; i++)
            observers_[i]->threshold(at, scl_first ? Line::scl : Line::sda, c.rising, c.at_vih);
        if (!c.level_changed)
            continue;
        wire_scl_ = rc.scl.level();
        wire_sda_ = rc.sda.level();
        if (device_present_)
            device_.lines(wire_scl_, wire_sda_);
        for (std::size_t i = 0; i < observer_count_; i++)
            observers_[i]->lines(at, wire_scl_, wire_sda_);
        drive_rc_lines(at);
    }
}

uint64_t Bench::finish_rc_lines()
{
    // Nothing drives the lines any more, so they settle after a few crossings.
    deliver_crossings_until(AnalogLine::NEVER - 1);
    const uint64_t now = now_ns();
    return rc_->last_crossing_ns > now ? rc_->last_crossing_ns : now;
}

double Bench::volts(Line line) const
{
    if (rc_)
        return (line == Line::scl ? rc_->scl : rc_->sda).volts_at(now_ns());
    return (line == Line::scl ? wire_scl_ : wire_sda_) ? 1.0 : 0.0;
}

}  // namespace bench
