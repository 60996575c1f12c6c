// The DS2782 temperature read: one fixed transaction on the I2C bus,
// reported on standard output.
#ifndef TEMPERATURE_READ_H
#define TEMPERATURE_READ_H

#include <cstdint>

constexpr uint8_t DEV_WRITE_ADDRESS = 0x64;  // 7-bit address 0x32, write
constexpr uint8_t TEMP_REGISTER = 0x0A;      // temperature high byte; low byte follows
constexpr uint8_t DEV_READ_ADDRESS = 0x65;   // 7-bit address 0x32, read
constexpr double TEMP_LSB_DEGREES = 0.125;   // degrees Celsius per count

// Runs the whole test once and prints what it finds. Bus problems are only
// reported in the text; the result is always 0.
int run_temperature_test();

#endif
