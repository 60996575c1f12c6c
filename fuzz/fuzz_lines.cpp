// Arbitrary line levels on the bench: the adapter's wired-AND, the DS2782
// and the bus monitor must never crash nor reach an invalid state, and a
// bus clear, a START and a well-formed read always bring the chip back.
//
// Each input byte is one data-register write (bits 0 and 1: SCL and SDA held
// low); bit 7 set adds a status read, so time moves on unevenly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "bus_monitor.h"
#include "check.h"
#include "dlportio_bench.h"
#include "i2c_master.h"

namespace {

// Clocks SCL with SDA released until the chip lets go of SDA (UM10204's
// bus clear: at most nine clocks).
void bus_clear(bench::Bench& b)
{
    for (int clock = 0; clock < 10 && !(b.scl() && b.sda()); clock++) {
        b.write(bench::DATA_REGISTER, 0xFD);
        b.write(bench::DATA_REGISTER, 0xFC);
    }
    check(b.scl() && b.sda());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bench::Bench b({}, false);
    bench::BusMonitor monitor;
    b.add_observer(&monitor);
    for (size_t i = 0; i < size; i++) {
        b.write(bench::DATA_REGISTER, data[i]);
        if ((data[i] & 0x80) != 0)
            (void)b.read(bench::STATUS_REGISTER);
        check(b.device().state_valid());
        check(monitor.bits_pending() >= 0 && monitor.bits_pending() <= 8);
    }

    bus_clear(b);
    bench::attach(&b);
    i2c_start();
    check(i2c_write_byte(0x64) == 0);
    check(i2c_write_byte(0x0A) == 0);
    i2c_start();
    check(i2c_write_byte(0x65) == 0);
    const bench::Ds2782Registers& regs = b.device().registers();
    uint8_t high = regs.reg(0x0A);  // what earlier writes may have left there
    uint8_t low = regs.reg(0x0B);
    check(i2c_read_byte(1) == high);
    check(i2c_read_byte(0) == low);
    i2c_stop();
    bench::attach(nullptr);
    check(b.device().phase() == bench::Ds2782::Phase::idle && b.device().state_valid());

    // The monitor saw the read as it was; its START may count as a repeated
    // one when the input left a transfer open.
    const std::vector<bench::BusEvent>& e = monitor.events();
    check(e.size() >= 8);
    const bench::BusEvent* last = &e[e.size() - 8];
    check(last[0].kind == bench::BusEvent::start || last[0].kind == bench::BusEvent::repeated_start);
    check(last[1].kind == bench::BusEvent::address && last[1].value == 0x64 && last[1].ack);
    check(last[2].kind == bench::BusEvent::data && last[2].value == 0x0A && last[2].ack);
    check(last[3].kind == bench::BusEvent::repeated_start);
    check(last[4].kind == bench::BusEvent::address && last[4].value == 0x65 && last[4].ack);
    check(last[5].kind == bench::BusEvent::data && last[5].value == high && last[5].ack);
    check(last[6].kind == bench::BusEvent::data && last[6].value == low && !last[6].ack);
    check(last[7].kind == bench::BusEvent::stop);
    (void)monitor.summaries();  // and its summary copes with whatever came before
    monitor.finish(b.now_ns());
    check(monitor.errors().empty() || !monitor.error_summary().empty());
    return 0;
}
