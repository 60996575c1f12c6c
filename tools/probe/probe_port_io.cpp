// The probe's own port operations, linked in place of the program's: the
// program's bus master and transaction run unchanged through them, on the
// port (each access timestamped for a recording) or on a bench model of the
// bus (to predict its timing).
#include "dlportio.h"
#include "port_io.h"
#include "probe.h"
#include "probe_clock.h"

const uint16_t data_port = 0x378;
const uint16_t status_port = 0x379;

namespace {
bench::Bench* model = nullptr;
probe::Recording* recording = nullptr;

// One clock reading per access, taken after it: it ends that access and
// starts the next, and the last one ends the record at the last access,
// not after whatever the program does once it is done with the port.
uint64_t access_starts()
{
    return recording->count == 0 ? probe_clock_ns() : recording->end_ns;
}

void record(uint16_t port, uint8_t value, bool write, uint64_t time_ns)
{
    recording->end_ns = probe_clock_ns();
    if (recording->count < probe::Recording::CAPACITY)
        recording->accesses[recording->count++] = {time_ns, port, value, write};
}
}  // namespace

namespace probe {

void route_to_port(Recording* to_record)
{
    model = nullptr;
    recording = to_record;
}

void route_to_model(bench::Bench* bench_model)
{
    model = bench_model;
    recording = nullptr;
}

}  // namespace probe

void port_write(uint8_t value, uint16_t port)
{
    if (model != nullptr) {
        model->write(port, value);
        return;
    }
    if (recording == nullptr) {
        DlPortWritePortUchar(port, value);
        return;
    }
    uint64_t time_ns = access_starts();
    DlPortWritePortUchar(port, value);
    record(port, value, true, time_ns);
}

uint8_t port_read(uint16_t port)
{
    if (model != nullptr)
        return model->read(port);
    uint64_t time_ns = recording != nullptr ? access_starts() : 0;
    uint8_t value = DlPortReadPortUchar(port);
    if (recording != nullptr)
        record(port, value, false, time_ns);
    return value;
}
