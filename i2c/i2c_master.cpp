#include "i2c_master.h"

#include "port_io.h"

const uint8_t scl_mask = 0x01;
const uint8_t sda_mask = 0x02;
const uint32_t sda_sense_mask = 0x20;

// What the master does to each line; both start released.
static bool scl_held_low = false;
static bool sda_held_low = false;

// The one place that turns the line state into a data-register value; a
// change of one line never disturbs the other.
static void lines_write()
{
    uint8_t value = DATA_IDLE;
    if (scl_held_low)
        value |= scl_mask;
    if (sda_held_low)
        value |= sda_mask;
    port_write(value, data_port);
}

// Status reads whose values are thrown away. They are the only timing on the
// bus: each phase of the clock lasts as long as its port accesses.
static void settle(int reads)
{
    for (int i = 0; i < reads; i++)
        (void)port_read(status_port);
}

// One further read, after the settle reads: true when SDA is high.
static bool sda_sample_high()
{
    return (port_read(status_port) & sda_sense_mask) == 0;
}

// Line helpers: one write of the data register, then the settle reads.
static void line_hold_scl_low(int reads)
{
    scl_held_low = true;
    lines_write();
    settle(reads);
}

static void line_release_scl(int reads)
{
    scl_held_low = false;
    lines_write();
    settle(reads);
}

static void line_hold_sda_low(int reads)
{
    sda_held_low = true;
    lines_write();
    settle(reads);
}

static void line_release_sda(int reads)
{
    sda_held_low = false;
    lines_write();
    settle(reads);
}

static void line_set_sda(bool high, int reads)
{
    if (high)
        line_release_sda(reads);
    else
        line_hold_sda_low(reads);
}

void i2c_bus_reset()
{
    scl_held_low = false;
    sda_held_low = false;
    lines_write();
    settle(1);
    lines_write();
    settle(2);
    lines_write();
    settle(2);
    i2c_start();
    i2c_stop();
}

// assert: any line state; a repeated START comes with SCL held low
void i2c_start()
{
    line_release_sda(2);
    line_release_scl(2);
    line_hold_sda_low(2);  // SDA falls while SCL is high: START
    line_hold_scl_low(2);
}

// assert: SCL held low
void i2c_stop()
{
    line_hold_sda_low(2);
    line_release_scl(2);
    line_release_sda(2);  // SDA rises while SCL is high: STOP
}

// assert: SCL held low
uint8_t i2c_write_byte(uint8_t b)
{
    for (int bit = 7; bit >= 0; bit--) {
        line_set_sda(((b >> bit) & 1) != 0, 1);  // data changes only while SCL is low
        line_release_scl(1);                     // device samples while SCL is high
        line_hold_scl_low(1);
    }
    line_release_sda(1);  // stop driving, so the device can acknowledge
    line_release_scl(2);
    uint8_t nack = sda_sample_high() ? 1 : 0;
    line_hold_scl_low(1);
    return nack;
}

// assert: SCL held low
uint8_t i2c_read_byte(uint8_t ack)
{
    uint8_t b = 0;
    line_release_sda(1);  // the device drives SDA for eight clocks
    for (int bit = 0; bit < 8; bit++) {
        line_release_scl(2);
        b = static_cast<uint8_t>((b << 1) | (sda_sample_high() ? 1 : 0));
        line_hold_scl_low(1);
    }
    line_set_sda(ack == 0, 1);  // low: acknowledge, one more byte wanted
    line_release_scl(2);
    line_hold_scl_low(1);
    line_release_sda(1);
    return b;
}
