// Is there a port, is the bus idle, and does SDA follow the data register?
// The first checks, on the lines alone: no device is addressed.
#include <cstdio>
#include <string>

#include "dlportio.h"
#include "i2c_master.h"
#include "port_io.h"
#include "probe_checks.h"

namespace probe {

namespace {

// The data-register value for the lines as given, as the bus master makes it.
uint8_t lines_value(bool scl_low, bool sda_low)
{
    return static_cast<uint8_t>(DATA_IDLE | (scl_low ? scl_mask : 0) | (sda_low ? sda_mask : 0));
}

}  // namespace

bool sda_reads_low(uint8_t status)
{
    return (status & sda_sense_mask) != 0;
}

namespace {

// A line change and its settle reads, as the bus master makes them; then
// one sample of the status register.
uint8_t write_then_sample(uint8_t value)
{
    DlPortWritePortUchar(data_port, value);
    (void)DlPortReadPortUchar(status_port);
    (void)DlPortReadPortUchar(status_port);
    return DlPortReadPortUchar(status_port);
}

// --- Is there a port? ---------------------------------------------------

struct StatusBit {
    uint8_t mask;
    const char* name;
    const char* pin;
};

// The status register as the PC's parallel port defines it.
const StatusBit STATUS_BITS[] = {
    {0x80, "BUSY", "pin 11, inverted"}, {0x40, "ACK", "pin 10"}, {0x20, "PAPER OUT", "pin 12"},
    {0x10, "SELECT", "pin 13"},         {0x08, "ERROR", "pin 15"},
};

void print_status(uint8_t status)
{
    printf("status register 0x%03X reads 0x%02X:\n", static_cast<unsigned>(status_port), status);
    for (const StatusBit& b : STATUS_BITS) {
        printf("  bit %d     %-9s  %-16s  %d", __builtin_ctz(b.mask), b.name, b.pin, (status & b.mask) != 0 ? 1 : 0);
        if (b.mask == sda_sense_mask)
            printf("  SDA sense: SDA %s", sda_reads_low(status) ? "low" : "high");
        putchar('\n');
    }
    printf("  bits 2-0  (no pin)                   %d%d%d\n", (status >> 2) & 1, (status >> 1) & 1, status & 1);
}

}  // namespace

// A port latches its data register and reads it back; with none at the
// address the bus floats and every read gives 0xFF.
bool port_answers()
{
    DlPortWritePortUchar(data_port, DATA_IDLE);
    uint8_t back = DlPortReadPortUchar(data_port);
    if (back != DATA_IDLE) {
        char text[160];
        snprintf(text, sizeof text,
                 "no port answers at 0x%03X: the data register reads 0x%02X after writing 0x%02X (none fitted, "
                 "disabled in the firmware, or at another address)",
                 static_cast<unsigned>(data_port), back, DATA_IDLE);
        finding("no-port", text);
        return false;
    }
    printf("port 0x%03X: the data register reads back 0x%02X: a port answers\n", static_cast<unsigned>(data_port),
           back);
    print_status(DlPortReadPortUchar(status_port));
    return true;
}

namespace {

// --- Is the bus idle, and does SDA follow? --------------------------------

// The PC parallel port's status inputs with nothing plugged in (bits 7 to
// 3; bits 2 to 0 are on no pin): pins 10 to 13 and 15 float high, and BUSY
// on pin 11 is read inverted.
constexpr uint8_t UNCONNECTED_MASK = 0xF8;
constexpr uint8_t UNCONNECTED_INPUTS = 0x78;

// UM10204 3.1.16: a device cut off in the middle of a byte it sends holds
// SDA low for its 0 bits and lets go at a 1 or at the acknowledge; nine
// clocks always reach one.
constexpr int BUS_CLEAR_CLOCKS = 9;

// Clocks SCL with SDA released until SDA reads high, then a STOP.
// returns: the clocks it took, or 0 when SDA stayed low through all nine.
int bus_clear()
{
    for (int clock = 1; clock <= BUS_CLEAR_CLOCKS; clock++) {
        write_then_sample(lines_value(true, false));
        if (!sda_reads_low(write_then_sample(lines_value(false, false)))) {
            // STOP: SDA low while SCL is low, SCL released, then SDA.
            write_then_sample(lines_value(true, false));
            write_then_sample(lines_value(true, true));
            write_then_sample(lines_value(false, true));
            write_then_sample(lines_value(false, false));
            return clock;
        }
    }
    return 0;
}

// SDA reads low with both lines released: the sense, the adapter, or SDA
// itself. Holding SDA low tells an inverted sense; the bus clear frees a
// device stuck in a byte. false when SDA cannot be used.
bool sda_low_when_released(uint8_t released)
{
    bool held_reads_high = !sda_reads_low(write_then_sample(lines_value(false, true)));
    write_then_sample(lines_value(false, false));
    if (held_reads_high) {
        finding("sense-inverted", "the SDA sense is inverted: status bit 5 reads SDA low with both lines released "
                                  "and SDA high while the probe holds SDA low; the sense needs its inverter into "
                                  "pin 12");
        return false;
    }
    int clocks = bus_clear();
    if (clocks > 0) {
        note("bus-cleared", "bus clear: SDA was held by a device stuck in a byte; freed after " +
                                std::to_string(clocks) + " clock" + (clocks == 1 ? "" : "s") + ", then a STOP");
        return true;
    }
    char text[320];
    if ((released & UNCONNECTED_MASK) == UNCONNECTED_INPUTS)
        snprintf(text, sizeof text,
                 "no adapter on the port: the status register reads 0x%02X, as a parallel port's unconnected inputs "
                 "float (pins 10 to 13 and 15 high, BUSY on pin 11 read inverted as 0), and nine clocks do not "
                 "change it; or an adapter that leaves those pins open, with SDA shorted to ground",
                 released);
    else
        snprintf(text, sizeof text,
                 "SDA stays low after nine clocks: a short to ground or a device that holds it (or no pull-up on "
                 "SDA, or the adapter unpowered)");
    finding(UNCONNECTED_INPUTS == (released & UNCONNECTED_MASK) ? "no-adapter" : "sda-held", text);
    return false;
}

}  // namespace

// Pulling SDA low with SCL released and letting it go is a START and a
// STOP, which no device answers. false when the bus cannot be used.
bool check_bus()
{
    uint8_t released = write_then_sample(lines_value(false, false));
    if (sda_reads_low(released)) {
        if (!sda_low_when_released(released)) {
            printf("SDA path: not tried, since SDA reads low with both lines released\n");
            return false;
        }
    } else {
        printf("bus idle: SDA reads high with both lines released\n");
    }
    bool followed_low = sda_reads_low(write_then_sample(lines_value(false, true)));
    bool came_back = !sda_reads_low(write_then_sample(lines_value(false, false)));
    if (!followed_low)
        finding("sda-path", "SDA held low but status bit 5 still reads SDA high: the SDA path through the adapter "
                            "does not work (data bit 1 to SDA, SDA to status bit 5 on pin 12), or nothing is "
                            "connected");
    else if (!came_back)
        finding("sda-stays-low", "SDA stays low after it was released: no pull-up on SDA, or a device holds it");
    else
        printf("SDA path: status bit 5 follows SDA held low and released (a START and a STOP)\n");
    return followed_low && came_back;
}

}  // namespace probe
