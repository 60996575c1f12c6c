// Arbitrary line levels on the bench: the adapter's wired-AND, the DS2782
// and the bus monitor must never crash nor reach an invalid state, and a
// bus clear, a START and a well-formed read always bring the chip back.
//
// Each input byte is one data-register write (bits 0 and 1: SCL and SDA held
// low); bit 7 set adds a status read, so time moves on unevenly. Every input
// runs twice: on ideal lines, and on RC lines whose pull-up, capacitance and
// fall time come from the input's first bytes (R * C up to 0.5 us, so that
// the checks' own one-access clock phases still get through).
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
// bus clear: at most nine clocks). Each look at the lines is a status read,
// so that RC lines have passed their thresholds by then.
void bus_clear(bench::Bench& b)
{
    for (int clock = 0; clock < 10; clock++) {
        (void)b.read(bench::STATUS_REGISTER);
        if (b.scl() && b.sda())
            break;
        b.write(bench::DATA_REGISTER, 0xFD);
        b.write(bench::DATA_REGISTER, 0xFC);
    }
    check(b.scl() && b.sda());
}

// On RC lines: time never runs backwards, every level change comes with
// the threshold that makes it (VIH rising, VIL falling), and no level
// changes without one.
class EdgeCheck : public bench::LineObserver {
public:
    void begin(uint64_t t, bool scl, bool sda) override
    {
        last_ns_ = t;
        level_[0] = scl;
        level_[1] = sda;
    }

    void threshold(uint64_t t, bench::Line line, bool rising, bool at_vih) override
    {
        check(t >= last_ns_);
        last_ns_ = t;
        pending_[line == bench::Line::scl ? 0 : 1] = rising == at_vih ? (rising ? 1 : -1) : 0;
    }

    void lines(uint64_t t, bool scl, bool sda) override
    {
        check(t >= last_ns_);
        last_ns_ = t;
        const bool now[2] = {scl, sda};
        for (int i = 0; i < 2; i++) {
            if (now[i] != level_[i])
                check(pending_[i] == (now[i] ? 1 : -1));
            level_[i] = now[i];
            pending_[i] = 0;
        }
    }

private:
    uint64_t last_ns_ = 0;
    int pending_[2] = {0, 0};  // +1: just passed VIH rising, -1: VIL falling
    bool level_[2] = {true, true};
};

bench::LineModel lines_from(const uint8_t* data, size_t size)
{
    bench::LineModel m;
    m.pullup_ohms = 100.0 + 19.0 * (size > 0 ? data[0] : 0);  // 100 ohm to 4.95 kohm
    m.bus_pf = 10.0 + (size > 1 ? data[1] % 91 : 0);           // 10 to 100 pF
    m.fall_ns = 1.0 + (size > 2 ? data[2] % 50 : 0);           // 1 to 50 ns
    return m;
}

void run_input(const uint8_t* data, size_t size, const bench::LineModel* lines)
{
    bench::Bench b({}, false);
    bench::BusMonitor monitor;
    EdgeCheck edges;
    b.add_observer(&monitor);
    if (lines != nullptr) {
        b.set_line_model(*lines);
        b.add_observer(&edges);
    }
    for (size_t i = 0; i < size; i++) {
        b.write(bench::DATA_REGISTER, data[i]);
        if ((data[i] & 0x80) != 0)
            (void)b.read(bench::STATUS_REGISTER);
        check(b.device().state_valid());
        check(monitor.bits_pending() >= 0 && monitor.bits_pending() <= 8);
        for (bench::Line line : {bench::Line::scl, bench::Line::sda})
            check(b.volts(line) >= 0.0 && b.volts(line) <= 1.0);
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
    const uint64_t end_ns = b.finish();  // on RC lines the STOP's rise ends after the last access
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
    monitor.finish(end_ns);
    check(monitor.errors().empty() || !monitor.error_summary().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    run_input(data, size, nullptr);
    const bench::LineModel lines = lines_from(data, size);
    run_input(data, size, &lines);
    return 0;
}
