/*
 * Carries the port library's byte reads and writes to the attached bench, altering them as the
 * chosen adapter fault requires. Only an open SCL stage changes a write; the other faults change
 * what a read returns. The bench, the fault and the latched bit are shared state, so attach() must
 * precede the accesses meant for it.
 */
#include "bench_port.h"

#include "dlportio.h"

namespace {
bench::Bench builtin_bench({}, false);
bench::Bench* attached_bench = &builtin_bench;
probe_bench::Adapter adapter = probe_bench::Adapter::sound;
bool scl_latched = false;  // with SCL's stage open: the data register's bit 0 as last written
}  // namespace

namespace probe_bench {

void attach(bench::Bench* b, Adapter a)
{
    // Null selects the built-in bench; a caller's bench is not owned and must outlive its use
    // here.
    attached_bench = b != nullptr ? b : &builtin_bench;
    adapter = a;
}

bench::Bench& attached()
{
    return *attached_bench;
}


}  // namespace probe_bench

extern "C" void DLPORT_CALL DlPortWritePortUchar(uint32_t port, uint8_t value)
{
    if (adapter == probe_bench::Adapter::scl_open && port == bench::DATA_REGISTER) {
        // The latch keeps the bit (a read-back shows it); the line never sees it.
        attached_bench->write(port, static_cast<uint8_t>(value & ~bench::DATA_SCL_LOW));
        scl_latched = (value & bench::DATA_SCL_LOW) != 0;
        return;
    }
    attached_bench->write(port, value);
}

extern "C" uint8_t DLPORT_CALL DlPortReadPortUchar(uint32_t port)
{
    // Read even when a fault replaces the value, so the access still takes its time on the bench's
    // clock.
    uint8_t value = attached_bench->read(port);
    switch (adapter) {
    case probe_bench::Adapter::no_port:
        return 0xFF;
    case probe_bench::Adapter::sense_open:
        return port == bench::STATUS_REGISTER ? static_cast<uint8_t>(value & ~bench::STATUS_SDA_LOW) : value;
    case probe_bench::Adapter::sense_inverted:
        return port == bench::STATUS_REGISTER ? static_cast<uint8_t>(value ^ bench::STATUS_SDA_LOW) : value;
    case probe_bench::Adapter::no_adapter:
        return port == bench::STATUS_REGISTER ? probe_bench::STATUS_UNCONNECTED : value;
    case probe_bench::Adapter::scl_open:
        // After a write of 0x01 the bench was given 0x00, yet bit 0 reads back set.
        return port == bench::DATA_REGISTER && scl_latched ? static_cast<uint8_t>(value | bench::DATA_SCL_LOW)
                                                           : value;
    case probe_bench::Adapter::sound:
        break;
    }
    return value;
}
