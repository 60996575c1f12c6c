#include "bench_port.h"

#include "dlportio.h"

namespace {
bench::Bench builtin_bench({}, false);
bench::Bench* attached_bench = &builtin_bench;
probe_bench::Adapter adapter = probe_bench::Adapter::sound;
}  // namespace

namespace probe_bench {

void attach(bench::Bench* b, Adapter a)
{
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
    attached_bench->write(port, value);
}

extern "C" uint8_t DLPORT_CALL DlPortReadPortUchar(uint32_t port)
{
    uint8_t value = attached_bench->read(port);
    if (adapter == probe_bench::Adapter::no_port)
        value = 0xFF;
    else if (adapter == probe_bench::Adapter::sense_open && port == bench::STATUS_REGISTER)
        value = static_cast<uint8_t>(value & ~bench::STATUS_SDA_LOW);
    return value;
}
