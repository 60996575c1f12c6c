// DS2782 stand-in: the chip's registers behind an I2C slave interface that
// sees only the line levels, as the silicon does.
#ifndef BENCH_DS2782_H
#define BENCH_DS2782_H

#include <array>
#include <cstdint>

#include "line_decoder.h"

namespace bench {

// What the simulated chip does; the defaults are a healthy DS2782 at
// 25.375 degrees C.
struct DeviceConfig {
    uint8_t temp_high = 0x19;  // register 0x0A
    uint8_t temp_low = 0x60;   // register 0x0B
    bool refuse_write_address = false;  // no ACK for its address with R/W 0
    bool refuse_register = false;       // no ACK for a write's first data byte
    bool refuse_read_address = false;   // no ACK for its address with R/W 1
    uint8_t address = 0x32;  // 7-bit slave address: the factory's, reprogrammable in the EEPROM
};

// Register file and pointer: what the chip does with whole bytes.
class Ds2782Registers {
public:
    static constexpr uint8_t ADDRESS = 0x32;  // 7-bit slave address as shipped
    static constexpr uint8_t TEMP_HIGH_REGISTER = 0x0A;

    explicit Ds2782Registers(const DeviceConfig& config = {});

    void begin_transfer() { expect_pointer_ = true; }  // after START or STOP
    bool address(uint8_t byte) const;                  // true: acknowledge
    bool write(uint8_t byte);                          // true: acknowledge
    uint8_t read() { return registers_[pointer_++]; }  // auto-increment

    uint8_t pointer() const { return pointer_; }
    uint8_t reg(uint8_t index) const { return registers_[index]; }

private:
    DeviceConfig config_;
    std::array<uint8_t, 256> registers_{};
    uint8_t pointer_ = 0x00;
    bool expect_pointer_ = true;  // the first data byte of a write sets the pointer
};

// The chip's I2C interface. Bits are sampled while SCL is high; the chip's
// own ACK and data bits go onto SDA only while SCL is low, right after the
// falling edge.
class Ds2782 {
public:
    enum class Phase {
        idle,      // off the bus until the next START or STOP
        receive,   // shifting in an address or data byte
        ack_out,   // holding SDA low through the ninth clock
        transmit,  // putting a data byte on SDA
        ack_in,    // waiting for the master's ACK or NACK
    };

    explicit Ds2782(const DeviceConfig& config = {}) : registers_(config) {}

    // The wire levels at power-up: what the chip sees first is no edge.
    void begin(bool scl, bool sda) { decoder_ = LineDecoder(scl, sda); }
    // The wire levels after a change; may change sda_low().
    // Out of line: the wire settles in a step or two, and its loop need not
    // carry the whole chip.
    [[gnu::noinline]] void lines(bool scl, bool sda);

    bool sda_low() const { return sda_low_; }  // what the chip drives onto SDA
    // The chip holds SDA only for its ACK or a data bit, with a bit count
    // that fits the phase.
    bool state_valid() const;
    Phase phase() const { return phase_; }
    Ds2782Registers& registers() { return registers_; }
    const Ds2782Registers& registers() const { return registers_; }

private:
    void on_scl_rise(bool sda);
    void on_scl_fall();
    void drive_bit();

    Ds2782Registers registers_;
    LineDecoder decoder_;
    Phase phase_ = Phase::idle;
    bool sda_low_ = false;
    bool address_byte_ = false;  // the byte being received is an address
    bool reading_ = false;       // the acknowledged address asked for a read
    bool master_ack_ = false;
    uint8_t shift_ = 0;
    int bits_ = 0;  // received so far, or still to send
};

}  // namespace bench

#endif
