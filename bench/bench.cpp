#include "bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace bench {

namespace {

// One master byte on the bench's lines, SCL left low, SDA released; then
// the ninth clock, the device's to answer.
void clock_byte(Bench& b, uint8_t byte)
{
    for (int bit = 7; bit >= 0; bit--) {
        uint8_t sda = ((byte >> bit) & 1) != 0 ? 0 : DATA_SDA_LOW;
        b.write(DATA_REGISTER, static_cast<uint8_t>(0xFC | DATA_SCL_LOW | sda));
        b.write(DATA_REGISTER, static_cast<uint8_t>(0xFC | sda));
        b.write(DATA_REGISTER, static_cast<uint8_t>(0xFC | DATA_SCL_LOW | sda));
    }
    b.write(DATA_REGISTER, 0xFC | DATA_SCL_LOW);
    b.write(DATA_REGISTER, 0xFC);
    b.write(DATA_REGISTER, 0xFC | DATA_SCL_LOW);
}

void start(Bench& b)
{
    b.write(DATA_REGISTER, 0xFC);
    b.write(DATA_REGISTER, 0xFC | DATA_SDA_LOW);
    b.write(DATA_REGISTER, 0xFC | DATA_SDA_LOW | DATA_SCL_LOW);
}

}  // namespace

Bench::Bench(const Scenario& scenario, bool keep_log)
    : recording_(keep_log),
      sda_stuck_(scenario.sda_stuck_low ? DATA_SDA_LOW : 0),
      status_other_bits_(static_cast<uint8_t>(scenario.status_other_bits & ~STATUS_SDA_LOW)),
      device_present_(scenario.device_present),
      recorder_(keep_log),
      device_(scenario.device)
{
    // Power-up: the wire takes its levels before anything watches it, and
    // the chip starts from them too, so a line held low from the start is
    // no edge to anyone. The chip drives nothing yet.
    wire_scl_ = (data_register_ & DATA_SCL_LOW) == 0;
    wire_sda_ = ((data_register_ | sda_stuck_) & DATA_SDA_LOW) == 0;
    device_.begin(wire_scl_, wire_sda_);
}

void Bench::too_many_observers()
{
    fprintf(stderr, "bench: more than %u line observers\n", static_cast<unsigned>(MAX_OBSERVERS));
    abort();
}

// Recorded first, so the write is already counted when the wire moves. A
// write of the data register with the text log alone is the quick case.
void Bench::write_recorded(uint32_t port, uint8_t value)
{
    PortLogText* text = recorder_.text_only();
    if (text != nullptr && port == DATA_REGISTER && text->prepared(Access::write, DATA_REGISTER)) {
        recorder_.count_write(DATA_REGISTER);
        text->add_prepared(Access::write, value);
    } else if (!recorder_.try_record(Access::write, port, value)) {
        write_recorded_slowly(port, value);
        return;
    }
    write_recorded_wire(port, value);
}

void Bench::write_recorded_slowly(uint32_t port, uint8_t value)
{
    recorder_.record(Access::write, port, value);
    write_recorded_wire(port, value);
}

void Bench::write_recorded_wire(uint32_t port, uint8_t value)
{
    if (port != DATA_REGISTER)
        return;
    bool lines_moved = ((data_register_ ^ value) & (DATA_SCL_LOW | DATA_SDA_LOW)) != 0;
    data_register_ = value;
    if (!lines_moved)
        return;
    if (observed_)
        update_observed_wire((recorder_.accesses() - 1) * access_ns_);
    else
        update_wire_out_of_line();
}

uint8_t Bench::read_recorded(uint32_t port)
{
    if (rc_)
        return read_rc_lines(port);  // a tail call: the recorded path saves nothing for it
    PortLogText* text = recorder_.text_only();
    if (text != nullptr && port == STATUS_REGISTER && text->prepared(Access::read, STATUS_REGISTER)) {
        uint8_t value = value_read(STATUS_REGISTER);
        recorder_.count_read(STATUS_REGISTER);
        text->add_prepared(Access::read, value);
        return value;
    }
    uint8_t value = value_read(port);
    if (!recorder_.try_record(Access::read, port, value))
        return read_recorded_slowly(port, value);
    return value;
}

uint8_t Bench::read_recorded_slowly(uint32_t port, uint8_t value)
{
    recorder_.record(Access::read, port, value);
    return value;
}

void Bench::update_observed_wire(uint64_t now)
{
    if (rc_) {
        write_rc_lines(now);
        return;
    }
    const bool scl_high = (data_register_ & DATA_SCL_LOW) == 0;
    const bool master_sda = ((data_register_ | sda_stuck_) & DATA_SDA_LOW) == 0;
    bool sda_high = master_sda && !device_.sda_low();
    if (scl_high == wire_scl_ && sda_high == wire_sda_)
        return;
    do {
        wire_scl_ = scl_high;
        wire_sda_ = sda_high;
        if (device_present_)
            device_.lines(scl_high, sda_high);
        for (std::size_t i = 0; i < observer_count_; i++)
            observers_[i]->lines(now, scl_high, sda_high);
        sda_high = master_sda && !device_.sda_low();
    } while (sda_high != wire_sda_);  // from here on only the chip moves a line, and only SDA
}

void leave_chip_in_a_byte(Bench& b)
{
    start(b);
    clock_byte(b, 0x64);  // write: the register pointer follows
    clock_byte(b, 0x0A);
    start(b);             // repeated START
    clock_byte(b, 0x65);  // read: the chip drives bit 7 at the falling edge after its ACK
    b.write(DATA_REGISTER, 0xFC);  // the master is gone: both lines released
}

}  // namespace bench
