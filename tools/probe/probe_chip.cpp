// Is the chip there? Its address alone, and with --scan every address a
// device may have.
#include <cstdio>
#include <string>
#include <vector>

#include "i2c_master.h"
#include "probe_checks.h"

namespace probe {

namespace {

constexpr uint8_t FIRST_ADDRESS = 0x08, LAST_ADDRESS = 0x77;  // the 7-bit addresses a device may have

// A write of no bytes: START, the address with R/W 0, STOP. A device that
// acknowledges has seen eight clocks; no register pointer is written, so
// nothing in the chip changes.
bool answers(uint8_t address)
{
    i2c_start();
    bool nack = i2c_write_byte(static_cast<uint8_t>(address << 1)) != 0;
    i2c_stop();
    return !nack;
}

// i2cdetect's table: a row of 16 per line, "--" where nobody answered,
// blank outside the range asked.
std::vector<uint8_t> scan_bus()
{
    std::vector<uint8_t> answered;
    printf("scan: a write of no bytes to each address from 0x%02x to 0x%02x\n", FIRST_ADDRESS, LAST_ADDRESS);
    printf("     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n");
    for (unsigned row = 0; row < 128; row += 16) {
        printf("%02x: ", row);
        for (unsigned a = row; a < row + 16; a++) {
            if (a < FIRST_ADDRESS || a > LAST_ADDRESS) {
                printf("   ");
            } else if (answers(static_cast<uint8_t>(a))) {
                answered.push_back(static_cast<uint8_t>(a));
                printf("%02x ", a);
            } else {
                printf("-- ");
            }
        }
        putchar('\n');
    }
    return answered;
}

std::string address_list(const std::vector<uint8_t>& addresses)
{
    std::string out;
    for (uint8_t a : addresses) {
        char one[8];
        snprintf(one, sizeof one, "0x%02x", a);
        out += (out.empty() ? "" : ", ") + std::string(one);
    }
    return out;
}

}  // namespace

void check_chip(bool scan)
{
    bool chip = answers(CHIP_ADDRESS);
    if (chip)
        printf("chip: a device answers at 0x32 (START, 0x64, STOP): SCL reaches it\n");
    std::vector<uint8_t> answered;
    if (scan)
        answered = scan_bus();
    if (chip)
        return;
    if (!answered.empty()) {
        finding("chip-elsewhere", "a device answers at " + address_list(answered) +
                                      ", none at 0x32: the DS2782's address may have been reprogrammed");
        return;
    }
    finding("no-chip", std::string("no device answers at 0x32 (START, 0x64, STOP: not acknowledged): check the "
                                   "DS2782's supply, SCL's path (data bit 0, pin 2, its open-drain stage) and the "
                                   "address") +
                           (scan ? ": no address from 0x08 to 0x77 answers" : " (--scan tries every address)"));
}

}  // namespace probe
