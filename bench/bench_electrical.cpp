// The bench with pull-ups and bus capacitance. A write changes a line's
// drive at the instant of the write; what follows on the wire (the line
// passing each receiver's thresholds, the chip's filter letting a level
// through, the chip's answer reaching its pin) happens later, each thing at
// its own instant, and reaches the chip and the observers in time order
// before anything that depends on it. The ideal lines never come here.
#include <cmath>
#include <cstdio>

#include "bench.h"

namespace bench {

namespace {

constexpr double UM10204_VOL_VOLTS = 0.4;

uint64_t whole_ns_after(double t)
{
    return static_cast<uint64_t>(std::ceil(t));
}

}  // namespace

void Bench::set_line_model(const LineModel& model)
{
    // Powered up long before the program starts: both lines have settled.
    RcLines& rc = rc_.emplace();
    rc.model = model;
    if (!device_present_)
        rc.model.chip.pulldown_ua = 0;  // no chip, no pin pulling down
    rc.driving = data_register_;
    for (AnalogLine* line : {&rc.scl, &rc.sda}) {
        line->set_levels(CHIP, rc.model.chip.levels);
        line->set_levels(SENSE, rc.model.sense);
    }
    const bool scl_held = !wire_scl_, sda_held = !wire_sda_;
    rc.scl.settle(rc.model.drive(scl_held, false), scl_held, now_ns());
    rc.sda.settle(rc.model.drive(sda_held, false), sda_held, now_ns());
    // A line that settles short of a threshold reads as it settles.
    wire_scl_ = rc.scl.level(ANALYSER);
    wire_sda_ = rc.sda.level(ANALYSER);
    rc.chip_scl = rc.scl.level(CHIP);
    rc.chip_sda = rc.sda.level(CHIP);
    device_.begin(rc.chip_scl, rc.chip_sda);
    for (std::size_t i = 0; i < observer_count_; i++) {
        observers_[i]->rc_lines();
        observers_[i]->bus(rc.model.bus_pf, rc.model.chip.filter_ns);
        tell_holders(*observers_[i], now_ns());
    }
    observed_ = true;  // every access takes the observed path, which hands it on to the lines here
}

// A write that moved a line, at its instant. What happened on the wire
// before it, up to that instant, happened under the drive before it.
void Bench::write_rc_lines(uint64_t now)
{
    deliver_crossings_until(now);
    rc_->driving = data_register_;
    drive_rc_lines(static_cast<double>(now));
}

// The status port samples SDA at the instant of the read, at the sense
// input's own levels: a line still rising reads low until it passes them.
uint8_t Bench::read_rc_lines(uint32_t port)
{
    deliver_crossings_until(now_ns());
    uint8_t value = value_read(port);
    if (port == STATUS_REGISTER)
        value = rc_->sda.level(SENSE) ? status_other_bits_ : status_other_bits_ | STATUS_SDA_LOW;
    recorder_.record(Access::read, port, value);
    return value;
}

// Each line is held low when anyone holds it (wired-AND) and rises through
// its pull-up otherwise; where it heads depends on whose sink holds it.
void Bench::drive_rc_lines(double t)
{
    RcLines& rc = *rc_;
    // The observers' clock is the whole ns: a segment begun between two is
    // told from the next, with the voltage the same curve has there.
    const uint64_t whole = whole_ns_after(t);
    const bool scl_held = (rc.driving & DATA_SCL_LOW) != 0;
    const bool master_sda = ((rc.driving | sda_stuck_) & DATA_SDA_LOW) != 0;
    const bool chip_sda = rc.chip_holds_sda;
    for (std::size_t i = 0; i < observer_count_; i++)
        tell_holders(*observers_[i], t);
    if (rc.scl.drive_at(rc.model.drive(scl_held, false), scl_held, t))
        for (std::size_t i = 0; i < observer_count_; i++)
            observers_[i]->segment_at(whole, t, Line::scl, rc.scl.start_volts(), rc.scl.target(), rc.scl.tau_ns(),
                                       scl_held);
    if (rc.sda.drive_at(rc.model.drive(master_sda, chip_sda), master_sda || chip_sda, t))
        for (std::size_t i = 0; i < observer_count_; i++)
            observers_[i]->segment_at(whole, t, Line::sda, rc.sda.start_volts(), rc.sda.target(), rc.sda.tau_ns(),
                                       master_sda || chip_sda);
}

// Whose sinks hold the lines, as drive_rc_lines draws them.
void Bench::tell_holders(LineObserver& observer, double t) const
{
    const RcLines& rc = *rc_;
    observer.holders_at(t, (rc.driving & DATA_SCL_LOW) != 0, ((rc.driving | sda_stuck_) & DATA_SDA_LOW) != 0,
                     rc.chip_holds_sda);
}

// The chip's filter let a level through: the chip sees it, and may decide
// to move SDA.
void Bench::chip_sees(double t, Line line, bool level)
{
    RcLines& rc = *rc_;
    (line == Line::scl ? rc.chip_scl : rc.chip_sda) = level;
    if (!device_present_)
        return;
    device_.lines(rc.chip_scl, rc.chip_sda);
    chip_answers(t);
}

// What the chip decided reaches its pin no sooner than its hold time, and
// as late as its valid time, after SCL passed its VIH falling. Each answer
// takes that time on its own, in order: a second one decided before the
// first is on the pin follows it. Should more than ANSWERS_IN_FLIGHT be on
// their way at once, the newest replaces the one before it.
void Bench::chip_answers(double t)
{
    RcLines& rc = *rc_;
    const bool wants = device_.sda_low();
    const std::size_t n = RcLines::ANSWERS_IN_FLIGHT;
    const std::size_t last = (rc.outputs_first + rc.outputs_count + n - 1) % n;
    if (wants == (rc.outputs_count > 0 ? rc.chip_outputs[last].value : rc.chip_holds_sda))
        return;
    const ChipPins& pins = rc.model.chip;
    const double at = std::max(t, rc.scl_left_chip_vih_ns + std::max(pins.hold_ns, pins.valid_ns));
    if (at <= t && rc.outputs_count == 0) {
        rc.chip_holds_sda = wants;
        drive_rc_lines(t);
    } else if (rc.outputs_count == n) {
        rc.chip_outputs[last].value = wants;
    } else {
        rc.chip_outputs[(rc.outputs_first + rc.outputs_count) % n] = {true, at, wants};
        rc.outputs_count++;
    }
}

// Everything on the wire up to and including t, earliest first: threshold
// crossings (SCL first at the same instant), then levels the chip's filter
// lets through, then the chip's answer reaching its pin. A crossing that
// flips the analyser's level goes to the observers; one that flips the
// chip's goes through its filter to the chip, which may answer by moving
// SDA: a new segment, whose own crossings join the queue.
void Bench::deliver_crossings_until(uint64_t t)
{
    RcLines& rc = *rc_;
    const double until = static_cast<double>(t);
    for (;;) {
        // The earliest at its own instant: two crossings a fraction of a ns
        // apart come in their true order.
        const double scl_at = rc.scl.next_crossing_exact_ns();
        const double sda_at = rc.sda.next_crossing_exact_ns();
        double at = std::min(scl_at, sda_at);
        int pending = -1;  // 0, 1: the chip's SCL, SDA input; 2: its oldest answer on the way
        for (int i = 0; i < 3; i++) {
            const Pending& p = i < 2 ? rc.chip_input[i] : rc.chip_outputs[rc.outputs_first];
            if ((i < 2 ? p.waiting : rc.outputs_count > 0) && p.at_ns < at) {
                at = p.at_ns;
                pending = i;
            }
        }
        if (at > until)
            return;
        if (pending >= 0 && pending < 2) {
            rc.chip_input[pending].waiting = false;
            chip_sees(at, pending == 0 ? Line::scl : Line::sda, rc.chip_input[pending].value);
            continue;
        }
        if (pending == 2) {
            const bool value = rc.chip_outputs[rc.outputs_first].value;
            rc.outputs_first = (rc.outputs_first + 1) % RcLines::ANSWERS_IN_FLIGHT;
            rc.outputs_count--;
            if (value != rc.chip_holds_sda) {
                rc.chip_holds_sda = value;
                drive_rc_lines(at);
            }
            continue;
        }
        const bool scl_first = scl_at <= sda_at;
        const Line line = scl_first ? Line::scl : Line::sda;
        const uint64_t whole = (scl_first ? rc.scl : rc.sda).next_crossing_ns();  // the observers' clock
        const AnalogLine::Crossing c = (scl_first ? rc.scl : rc.sda).cross();
        if (c.receiver == ANALYSER) {
            for (std::size_t i = 0; i < observer_count_; i++)
                observers_[i]->threshold(whole, line, c.rising, c.at_vih, c.exact_ns);
            if (!c.level_changed)
                continue;
            wire_scl_ = rc.scl.level(ANALYSER);
            wire_sda_ = rc.sda.level(ANALYSER);
            for (std::size_t i = 0; i < observer_count_; i++)
                observers_[i]->lines(whole, wire_scl_, wire_sda_);
        } else if (c.receiver == CHIP) {
            if (line == Line::scl && !c.rising && c.at_vih)
                rc.scl_left_chip_vih_ns = c.exact_ns;
            if (!c.level_changed)
                continue;
            const int i = scl_first ? 0 : 1;
            const bool level = (scl_first ? rc.scl : rc.sda).level(CHIP);
            const bool seen = scl_first ? rc.chip_scl : rc.chip_sda;
            if (level == seen)
                rc.chip_input[i].waiting = false;  // back before the filter let it through: a spike, never seen
            else if (rc.model.chip.filter_ns <= 0)
                chip_sees(c.exact_ns, line, level);
            else
                rc.chip_input[i] = {true, c.exact_ns + rc.model.chip.filter_ns, level};
        }
        // The sense input's level is read by the next status read.
    }
}

uint64_t Bench::finish_rc_lines()
{
    // Nothing drives the lines any more but the chip, so they settle; the
    // record goes on until both are within 1 % of VDD of where they head,
    // and no later, or stops at the cap. What the chip still has on its way
    // (a level in its filter, an answer) happens first, and may start the
    // settling again.
    RcLines& rc = *rc_;
    const uint64_t now = now_ns();
    const uint64_t cap = now + SETTLE_CAP_NS;
    for (;;) {
        auto settled = [&] {
            const double at = std::max(rc.scl.settled_ns(SETTLED_FRACTION), rc.sda.settled_ns(SETTLED_FRACTION));
            return std::max(now, whole_ns_after(at));
        };
        const uint64_t until = settled();
        uint64_t next = until;
        for (int i = 0; i < 2; i++)
            if (rc.chip_input[i].waiting)
                next = std::max(next, whole_ns_after(rc.chip_input[i].at_ns));
        if (rc.outputs_count > 0)
            next = std::max(next, whole_ns_after(rc.chip_outputs[(rc.outputs_first + rc.outputs_count - 1) %
                                                                 RcLines::ANSWERS_IN_FLIGHT]
                                                     .at_ns));
        if (next > cap) {
            deliver_crossings_until(cap);
            rc.cut_at_cap = true;
            return cap;
        }
        deliver_crossings_until(next);
        const bool still_pending = rc.chip_input[0].waiting || rc.chip_input[1].waiting || rc.outputs_count > 0;
        if (!still_pending && settled() <= next)
            return next;
    }
}

double Bench::volts(Line line) const
{
    if (rc_)
        return (line == Line::scl ? rc_->scl : rc_->sda).volts_at(now_ns());
    return (line == Line::scl ? wire_scl_ : wire_sda_) ? 1.0 : 0.0;
}

std::vector<std::string> level_problems(const LineModel& m)
{
    std::vector<std::string> out;
    char text[256];
    const double high = m.drive(false, false).target * VDD_VOLTS;
    const double low = m.drive(true, false).target * VDD_VOLTS;
    const double chip_low = m.drive(false, true).target * VDD_VOLTS;
    if (high < m.chip.levels.vih_volts) {
        if (m.chip.pulldown_ua > 0)
            snprintf(text, sizeof text,
                     "a released line settles at %.2f V, below the chip's VIH of %.2f V, so the chip never sees it "
                     "high: its %g uA pull-down allows a pull-up of at most (VDD - VIH) / IPD = %.0f ohm",
                     high, m.chip.levels.vih_volts, m.chip.pulldown_ua,
                     (VDD_VOLTS - m.chip.levels.vih_volts) / (m.chip.pulldown_ua * 1e-6));
        else
            snprintf(text, sizeof text, "a released line settles at %.2f V, below the chip's VIH of %.2f V", high,
                     m.chip.levels.vih_volts);
        out.push_back(text);
    }
    if (high < m.sense.vih_volts) {
        snprintf(text, sizeof text,
                 "a released SDA settles at %.2f V, below the sense input's VIH of %.2f V: every status read sees "
                 "SDA low",
                 high, m.sense.vih_volts);
        out.push_back(text);
    }
    if (m.fall_ns <= 0 && low > m.chip.levels.vil_volts) {
        snprintf(text, sizeof text,
                 "a line the port holds low stays at %.2f V, above the chip's VIL of %.2f V, so the chip never sees "
                 "it low: a %g mA sink needs a pull-up of at least (VDD - VOL) / IOL = %.0f ohm",
                 low, m.chip.levels.vil_volts, m.sink_ma, m.min_pullup_ohms());
        out.push_back(text);
    }
    // UM10204 holds an output to VOL 0.4 V at 3 mA: a pull-up that draws
    // more than the sink is drawn for lifts the low level past it.
    if (m.fall_ns <= 0 && low > UM10204_VOL_VOLTS + 1e-9) {
        snprintf(text, sizeof text,
                 "a line the port holds low settles at %.2f V, above UM10204's VOL of %.1f V: the %g ohm pull-up "
                 "draws %.2f mA into a %g mA sink; a pull-up of at least (VDD - VOL) / IOL = %.0f ohm keeps it",
                 low, UM10204_VOL_VOLTS, m.pullup_ohms, (VDD_VOLTS - low) / m.pullup_ohms * 1e3, m.sink_ma,
                 (VDD_VOLTS - UM10204_VOL_VOLTS) / (m.sink_ma * 1e-3));
        out.push_back(text);
    }
    if (m.fall_ns <= 0 && low > m.sense.vil_volts) {
        snprintf(text, sizeof text,
                 "SDA held low by the port stays at %.2f V, above the sense input's VIL of %.2f V", low,
                 m.sense.vil_volts);
        out.push_back(text);
    }
    if (m.fall_ns <= 0 && chip_low > m.sense.vil_volts) {
        snprintf(text, sizeof text,
                 "SDA held low by the chip stays at %.2f V, above the sense input's VIL of %.2f V: every status "
                 "read sees its 0 bits and acknowledges as high",
                 chip_low, m.sense.vil_volts);
        out.push_back(text);
    }
    return out;
}

}  // namespace bench
