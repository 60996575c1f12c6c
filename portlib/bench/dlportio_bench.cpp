// Port I/O library on the simulated bench: every access goes to the
// attached bench, by default a healthy DS2782 at 25.375 degrees C.
#include "dlportio_bench.h"
#include "dlportio.h"

namespace {
bench::Bench builtin_bench({}, false);  // counts accesses, keeps no log
bench::Bench* attached_bench = &builtin_bench;
}  // namespace

namespace bench {

void attach(Bench* b)
{
    attached_bench = b != nullptr ? b : &builtin_bench;
}

}  // namespace bench

extern "C" void DLPORT_CALL DlPortWritePortUchar(uint32_t port, uint8_t value)
{
    attached_bench->write(port, value);
}

extern "C" uint8_t DLPORT_CALL DlPortReadPortUchar(uint32_t port)
{
    return attached_bench->read(port);
}

// The bench's own clock, for a tool that times the port (the probe): on
// the bench an access takes the bench's simulated access time, which the
// host's clock cannot see. The Windows bench DLL exports it; a real
// DlPortIO.dll has no such function.
extern "C" uint64_t DlPortBenchNowNs(void)
{
    return attached_bench->now_ns();
}
