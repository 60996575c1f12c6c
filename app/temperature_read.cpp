#include "temperature_read.h"

#include <cstdio>

#include "i2c_master.h"

int run_temperature_test()
{
    printf("DS2782 I2C Test Routine \n");

    i2c_bus_reset();
    i2c_start();
    if (i2c_write_byte(DEV_WRITE_ADDRESS) == 1)
        printf("no address acknowledge \n");
    if (i2c_write_byte(TEMP_REGISTER) == 1)
        printf("no register acknowledge \n");
    i2c_start();  // repeated START: no STOP between the write and the read
    if (i2c_write_byte(DEV_READ_ADDRESS) == 1)
        printf("no read acknowledge \n");
    uint8_t high = i2c_read_byte(1);
    uint8_t low = i2c_read_byte(0);  // not acknowledged: the last byte
    i2c_stop();

    printf("temp byte high %x, low %X \n", static_cast<unsigned>(high), static_cast<unsigned>(low));

    // 11-bit unsigned count: high is bits 10..3, low bits 7..5 are bits 2..0.
    unsigned count = high * 8u + (low >> 5);
    double degrees = count * TEMP_LSB_DEGREES;
    printf("temp is %f degrees C \n", degrees);
    return 0;
}
