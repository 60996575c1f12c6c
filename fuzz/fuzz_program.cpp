// The whole program against a bus whose SDA reads as arbitrary bits at every
// sample: always 144 writes and 204 reads, exit status 0, and output lines
// of the right form. The port library here is the fuzzer's own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "check.h"
#include "dlportio.h"
#include "run_counts.h"
#include "stdout_buffer.h"

namespace {

const uint8_t* bits;
size_t bit_count;
size_t next_bit;
size_t writes;
size_t reads;

// Lines in order: the banner, acknowledge messages (a subsequence of the
// three, in order), the raw bytes, and the temperature they give.
void check_output(const char* text)
{
    const char* p = text;
    const char banner[] = "DS2782 I2C Test Routine \n";
    check(strncmp(p, banner, strlen(banner)) == 0);
    p += strlen(banner);
    for (const char* message : {"no address acknowledge \n", "no register acknowledge \n", "no read acknowledge \n"})
        if (strncmp(p, message, strlen(message)) == 0)
            p += strlen(message);
    const char raw_prefix[] = "temp byte high ";
    check(strncmp(p, raw_prefix, strlen(raw_prefix)) == 0);
    char* end = nullptr;
    unsigned long high = strtoul(p + strlen(raw_prefix), &end, 16);
    check(strncmp(end, ", low ", 6) == 0);
    unsigned long low = strtoul(end + 6, nullptr, 16);
    check(high < 256 && low < 256);
    // Both lines exactly: lower-case high, upper-case low, no padding, and
    // the temperature of the 11-bit count.
    char expected[96];
    snprintf(expected, sizeof expected, "temp byte high %lx, low %lX \ntemp is %f degrees C \n", high, low,
             static_cast<double>(high * 8 + (low >> 5)) * 0.125);
    check(strcmp(p, expected) == 0);
}

}  // namespace

extern "C" void DLPORT_CALL DlPortWritePortUchar(uint32_t port, uint8_t)
{
    check(port == 0x378);
    writes++;
}

extern "C" uint8_t DLPORT_CALL DlPortReadPortUchar(uint32_t port)
{
    check(port == 0x379);
    reads++;
    bool sda_low = false;
    if (bit_count > 0) {
        size_t i = next_bit++ % bit_count;
        sda_low = ((bits[i / 8] >> (i % 8)) & 1) != 0;
    }
    return sda_low ? 0xF8 : 0xD8;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static StdoutBuffer output;
    bits = data;
    bit_count = size * 8;
    next_bit = 0;
    writes = 0;
    reads = 0;

    int status = output.run_program();
    check(status == 0);
    check(writes == DATA_WRITES && reads == STATUS_READS);
    check_output(output.text());
    return 0;
}
