// Port I/O library on the simulated bench: every access goes to the
// attached bench, by default a healthy DS2782 at 25.375 degrees C.
#include "bench.h"
#include "dlportio.h"

namespace {
bench::Bench& builtin_bench()
{
    static bench::Bench builtin;
    return builtin;
}
bench::Bench* attached_bench = nullptr;
}  // namespace

namespace bench {

void attach(Bench* b)
{
    attached_bench = b;
}

Bench& attached()
{
    return attached_bench != nullptr ? *attached_bench : builtin_bench();
}

}  // namespace bench

extern "C" void DLPORT_CALL DlPortWritePortUchar(uint32_t port, uint8_t value)
{
    bench::attached().write(port, value);
}

extern "C" uint8_t DLPORT_CALL DlPortReadPortUchar(uint32_t port)
{
    return bench::attached().read(port);
}
