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

void record(uint16_t port, uint8_t value, bool write, uint64_t time_ns)
{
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
    if (recording != nullptr)
        record(port, value, true, probe_clock_ns());
    DlPortWritePortUchar(port, value);
}

uint8_t port_read(uint16_t port)
{
    if (model != nullptr)
        return model->read(port);
    uint64_t time_ns = recording != nullptr ? probe_clock_ns() : 0;
    uint8_t value = DlPortReadPortUchar(port);
    if (recording != nullptr)
        record(port, value, false, time_ns);
    return value;
}
