// Bit-banged I2C master on the parallel port.
//
// Both lines are open-drain: the master holds a line low or releases it to
// its pull-up. SCL and SDA are driven through two data-register bits, SDA is
// sensed through one status-register bit, SCL is never read back. There are
// no time-outs, retries or stuck-bus recovery: only the nack flag comes back.
#ifndef I2C_MASTER_H
#define I2C_MASTER_H

#include <cstdint>

// Wiring of the adapter.
extern const uint8_t scl_mask;         // data bit 0: set = SCL held low
extern const uint8_t sda_mask;         // data bit 1: set = SDA held low
extern const uint32_t sda_sense_mask;  // status bit 5: set = SDA is low

// Bits 2 to 7 of the data register are 1 in every write; with both bus bits
// clear this is the value for both lines released.
constexpr uint8_t DATA_IDLE = 0xFC;

// Three idle writes, then a START and a STOP with nothing between.
// leaves: both lines released
void i2c_bus_reset();

// START, or a repeated START inside a transaction.
// leaves: both lines held low
void i2c_start();

// leaves: both lines released
void i2c_stop();

// Sends b, most significant bit first, then clocks the acknowledge.
// returns: 1 if SDA was high in the acknowledge clock (not acknowledged),
//          0 if the device held it low.
// leaves: SCL held low, SDA released
uint8_t i2c_write_byte(uint8_t b);

// Clocks in eight bits, most significant first; then acknowledges (ack
// nonzero: asks for a further byte) or not (ack 0: the last byte).
// returns: the byte, a released (high) SDA reading as 1.
// leaves: SCL held low, SDA released
uint8_t i2c_read_byte(uint8_t ack);

#endif
