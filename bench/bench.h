// The simulated bench: a parallel-port I2C adapter with a DS2782 on the
// bus, and a recorder of every port access. It stands where a real port and
// a real chip would be.
//
// Adapter: data-register bit 0 / bit 1 set means the PC holds SCL / SDA
// low. Both lines are open-drain with pull-ups, so a line is low when any
// side holds it low (wired-AND). Status-register bit 5 is set exactly when
// SDA is low; the other status bits read as fixed levels, as on a real port.
// The data register reads back what was last written, as a port's latch
// does (the program never reads it; a probe of the port does).
#ifndef BENCH_BENCH_H
#define BENCH_BENCH_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ds2782.h"
#include "line_model.h"
#include "line_observer.h"
#include "port_record.h"

namespace bench {

constexpr uint8_t STATUS_FIXED = 0xD8;  // bits 7, 6, 4 and 3 read as set

// What is on the bus.
struct Scenario {
    DeviceConfig device;
    bool device_present = true;
    bool sda_stuck_low = false;  // something else holds SDA low for the whole run
    // What the status register's other bits read; bit 5 is always SDA.
    uint8_t status_other_bits = STATUS_FIXED;
};

// A level or a drive that takes effect later: what the chip's input filter
// has not yet let through, or an answer not yet on its pin.
struct Pending {
    bool waiting = false;
    double at_ns = 0;  // its own instant, between the bench's whole ns
    bool value = false;
};

// Both lines with their pull-ups and the bus capacitance.
struct RcLines {
    LineModel model;
    AnalogLine scl, sda;
    uint8_t driving = 0x00;  // the data register the master's drive comes from, until the next write reaches the lines
    // The chip: the levels its filter has let through, and its SDA output
    // as on the pin (it answers some time after it decided).
    bool chip_scl = true, chip_sda = true;
    bool chip_holds_sda = false;
    Pending chip_input[2];  // SCL, SDA
    // Answers on their way to the pin, oldest first: each takes its own
    // time, so a port faster than the chip sees every one of them late.
    static constexpr std::size_t ANSWERS_IN_FLIGHT = 64;
    Pending chip_outputs[ANSWERS_IN_FLIGHT];
    std::size_t outputs_first = 0, outputs_count = 0;
    double scl_left_chip_vih_ns = 0;  // SCL last passed the chip's VIH falling
    bool cut_at_cap = false;          // the record stopped with a line still moving
};

// The longest a record goes on after the last access while the lines
// settle (to within 1 % of VDD of their final levels).
constexpr uint64_t SETTLE_CAP_NS = 1000000000;  // 1 s
constexpr double SETTLED_FRACTION = 0.01;

// What the lines' static levels do to the receivers: each entry says what
// a receiver can never see, and why. Empty when every level is in reach.
std::vector<std::string> level_problems(const LineModel& model);

class Bench {
public:
    explicit Bench(const Scenario& scenario = {}, bool keep_log = true);

    // The two port operations, as the port library calls them. The wire
    // changes at the instant of a write, which is the count of the accesses
    // before it times the access time; a write that moves neither line
    // leaves the wire as it is. Two paths: the plain one here, for a bench
    // that keeps nothing and has nobody watching, and the observed one
    // (a log, the port log's text, observers, RC lines), out of line so
    // that the plain path stays a handful of instructions.
    void write(uint32_t port, uint8_t value)
    {
        if (observed_) {
            write_observed(port, value);
            return;
        }
        recorder_.count_write(port);
        if (port != DATA_REGISTER)
            return;
        const bool lines_moved = moves_lines(value);
        data_register_ = value;
        if (lines_moved)
            update_wire(0, 0);  // nobody watches
    }

    uint8_t read(uint32_t port)
    {
        if (observed_)
            return read_observed(port);
        recorder_.count_read(port);
        return value_read(port);
    }

    // Wire levels, after the wired-AND: true = high. On RC lines, as of the
    // last status read or line change.
    bool scl() const { return wire_scl_; }
    bool sda() const { return wire_sda_; }
    uint8_t data_register() const { return data_register_; }

    const Recorder& recorder() const { return recorder_; }
    Ds2782& device() { return device_; }
    const Ds2782& device() const { return device_; }

    // Time advances by one access time per port access, so the clock is the
    // count of accesses; set the access time before the run.
    void set_access_ns(uint64_t ns) { access_ns_ = ns; }
    uint64_t access_ns() const { return access_ns_; }
    uint64_t now_ns() const { return recorder_.accesses() * access_ns_; }
    // The port log as text, kept as the run goes (see PortLogText).
    void keep_port_log_text(PortLogText* text)
    {
        recorder_.write_text_to(text);
        observed_ = true;
    }
    // The observer starts from the wire as it stands now, not from an idle
    // bus: a line held low from power-up was never high.
    void add_observer(LineObserver* observer)
    {
        if (observer_count_ == MAX_OBSERVERS)
            too_many_observers();
        observer->begin(now_ns(), wire_scl_, wire_sda_);
        if (rc_) {
            observer->rc_lines();
            observer->bus(rc_->model.bus_pf, rc_->model.chip.filter_ns);
            tell_holders(*observer, now_ns());
        }
        observers_[observer_count_++] = observer;
        observed_ = true;
    }

    // Pull-ups and bus capacitance, before the first access. Without them
    // the lines are ideal: a released line is high at the instant of the
    // write. RC lines take the observed path.
    void set_line_model(const LineModel& model);
    // A line's voltage as a fraction of VDD (ideal lines: 0 or 1).
    double volts(Line line) const;

    // After the last access. On RC lines the lines go on rising or falling
    // to where their drives take them, and everyone sees that too. Returns
    // the end of the record: the last access's end, or the last crossing
    // after it.
    uint64_t finish() { return rc_ ? finish_rc_lines() : now_ns(); }
    // RC lines: the record stopped SETTLE_CAP_NS after the last access with
    // a line still on its way.
    bool record_cut_at_cap() const { return rc_ && rc_->cut_at_cap; }

private:
    // What a read of port returns.
    uint8_t value_read(uint32_t port) const
    {
        if (port == STATUS_REGISTER)
            return wire_sda_ ? status_other_bits_ : status_other_bits_ | STATUS_SDA_LOW;
        if (port == DATA_REGISTER)
            return data_register_;  // a port's data latch reads back; only a probe of the port asks
        return 0xFF;  // an undecoded port floats high
    }

    bool moves_lines(uint8_t value) const
    {
        return ((data_register_ ^ value) & (DATA_SCL_LOW | DATA_SDA_LOW)) != 0;
    }

    // The observed path: every access recorded, then the wire moved and
    // shown to whoever watches it.
    [[gnu::noinline]] void write_observed(uint32_t port, uint8_t value);
    [[gnu::noinline]] uint8_t read_observed(uint32_t port);

    // Re-evaluates the wired-AND until it stands still: the chip may answer
    // a clock edge by moving SDA, which it then sees too. Each step of the
    // wire goes to the first watchers observers at the time of the write,
    // now: on the plain path none, and the loop is gone.
    void update_wire(uint64_t now, std::size_t watchers)
    {
        const bool scl_high = (data_register_ & DATA_SCL_LOW) == 0;
        const bool master_sda = ((data_register_ | sda_stuck_) & DATA_SDA_LOW) == 0;
        bool sda_high = master_sda && !device_.sda_low();  // an absent chip never drives
        if (scl_high == wire_scl_ && sda_high == wire_sda_)
            return;
        do {
            wire_scl_ = scl_high;
            wire_sda_ = sda_high;
            if (device_present_)
                device_.lines(scl_high, sda_high);
            for (std::size_t i = 0; i < watchers; i++)
                observers_[i]->lines(now, scl_high, sda_high);
            sda_high = master_sda && !device_.sda_low();
        } while (sda_high != wire_sda_);  // from here on only the chip moves a line, and only SDA
    }

    // RC lines (bench_electrical.cpp). Crossings are delivered, each at its
    // own instant, before anything that depends on them: a status read, a
    // write that moves a line, the end of the run.
    // Out of line, so that the observed path on ideal lines calls nothing
    // on a read and has nothing to save: the RC lines are a tail call.
    [[gnu::noinline]] void write_rc_lines(uint64_t now);
    [[gnu::noinline]] uint8_t read_rc_lines(uint32_t port);
    void deliver_crossings_until(uint64_t t);
    // At their own instants: a write's whole ns, or a crossing's, the
    // chip's filter's and its answer's, between them.
    void drive_rc_lines(double t);
    void chip_sees(double t, Line line, bool level);
    void chip_answers(double t);
    uint64_t finish_rc_lines();
    void tell_holders(LineObserver& observer, double t) const;

    // What an access needs, first.
    uint8_t data_register_ = 0x00;  // no master holds a line until it writes
    bool wire_scl_ = true;
    bool wire_sda_ = true;
    bool observed_;  // a log or its text kept, observers attached, or RC lines
    uint8_t sda_stuck_;  // DATA_SDA_LOW when something else holds SDA low
    uint8_t status_other_bits_;  // bit 5 clear
    bool device_present_;
    Recorder recorder_;
    Ds2782 device_;
    uint64_t access_ns_ = 1000;
    static constexpr std::size_t MAX_OBSERVERS = 8;
    [[noreturn]] static void too_many_observers();
    LineObserver* observers_[MAX_OBSERVERS] = {};  // a fixed few: attaching allocates nothing
    std::size_t observer_count_ = 0;
    std::optional<RcLines> rc_;
};

// Leaves the chip as a run cut off mid-read leaves it: a read of register
// 0x0A begun and abandoned with SCL released, while the chip drives the
// first bit of its byte. With the model's 0x19 there, bits 7 to 5 are 0 and
// bit 4 is 1, so the chip holds SDA low until the third clock lets it go.
void leave_chip_in_a_byte(Bench& bench);

}  // namespace bench

#endif
