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
    : observed_(keep_log),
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

// Recorded first, so the write is already counted when the wire moves,
// at the write's own instant.
void Bench::write_observed(uint32_t port, uint8_t value)
{
    recorder_.record(Access::write, port, value);
    if (port != DATA_REGISTER)
        return;
    const bool lines_moved = moves_lines(value);
    data_register_ = value;
    if (!lines_moved)
        return;
    const uint64_t now = (recorder_.accesses() - 1) * access_ns_;
    if (rc_)
        write_rc_lines(now);
    else
        update_wire(now, observer_count_);
}

// On RC lines a read first lets the wire catch up to its instant.
uint8_t Bench::read_observed(uint32_t port)
{
    if (rc_)
        return read_rc_lines(port);
    const uint8_t value = value_read(port);
    recorder_.record(Access::read, port, value);
    return value;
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
