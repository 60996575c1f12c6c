/*
 * Builds bus scenarios by name and pairs each simulator option set with the exact output expected
 * from it. The Bus setters change one stored scenario and return the same object, so refusals add
 * up along a chain, and the conversion to a bench scenario copies the result out. The table of
 * runs is built once from these scenarios and program_output, and lookups by name hand out
 * references into it.
 */
#include "scenarios.h"

#include <algorithm>
#include <stdexcept>

Bus& Bus::temperature(uint8_t high, uint8_t low)
{
    scenario_.device.temp_high = high;
    scenario_.device.temp_low = low;
    return *this;
}

Bus& Bus::without_device()
{
    scenario_.device_present = false;
    return *this;
}

Bus& Bus::refusing_address()
{
    scenario_.device.refuse_write_address = true;
    return *this;
}

Bus& Bus::refusing_register()
{
    scenario_.device.refuse_register = true;
    return *this;
}

Bus& Bus::refusing_read()
{
    scenario_.device.refuse_read_address = true;
    return *this;
}

Bus& Bus::with_sda_stuck_low()
{
    scenario_.sda_stuck_low = true;
    return *this;
}

Bus& Bus::status_other_bits(uint8_t bits)
{
    scenario_.status_other_bits = bits;
    return *this;
}

// The space before each newline is part of the text, which tests compare byte for byte.
const char NO_ADDRESS[] = "no address acknowledge \n";
const char NO_REGISTER[] = "no register acknowledge \n";
const char NO_READ[] = "no read acknowledge \n";

// Callers pass high in lowercase hex and low in uppercase, neither with leading zeros: 0x1A and
// 0xE0 go in as "1a" and "E0".
std::string program_output(const std::string& messages, const char* high, const char* low, const char* degrees)
{
    return "DS2782 I2C Test Routine \n" + messages + "temp byte high " + high + ", low " + low + " \n" +
           "temp is " + degrees + " degrees C \n";
}

// A refused address leaves the chip off the bus, so the register byte finds
// nobody either; a refused register leaves the pointer at 0x00, and
// registers 0x00 and 0x01 read 0xFF. A stuck SDA reads as every bit 0 and
// every acknowledge given.
const std::vector<KnownRun>& known_runs()
{
    // The degrees are the top 11 bits of the two-byte word, in eighths: 0x1960 >> 5 is 203, and
    // 203 / 8 is 25.375. Two bytes of 0xFF give 2047 / 8 = 255.875.
    static const std::vector<KnownRun> runs = {
        {"Default", {}, Bus(), program_output("", "19", "60", "25.375000"), true, true, true, 0x19, 0x60},
        {"OtherTemperature", {"--high", "0x1a", "--low", "0xe0"}, Bus().temperature(0x1A, 0xE0),
         program_output("", "1a", "E0", "26.875000"), true, true, true, 0x1A, 0xE0},
        {"Extremes", {"--high", "0", "--low", "255"}, Bus().temperature(0x00, 0xFF),
         program_output("", "0", "FF", "0.875000"), true, true, true, 0x00, 0xFF},
        {"NoDevice", {"--absent"}, Bus().without_device(),
         program_output(std::string(NO_ADDRESS) + NO_REGISTER + NO_READ, "ff", "FF", "255.875000"), false, false,
         false, 0xFF, 0xFF},
        {"RefusedAddress", {"--no-ack", "address"}, Bus().refusing_address(),
         program_output(std::string(NO_ADDRESS) + NO_REGISTER, "ff", "FF", "255.875000"), false, false, true, 0xFF,
         0xFF},
        {"RefusedRegister", {"--no-ack", "register"}, Bus().refusing_register(),
         program_output(NO_REGISTER, "ff", "FF", "255.875000"), true, false, true, 0xFF, 0xFF},
        {"RefusedRead", {"--no-ack", "read"}, Bus().refusing_read(), program_output(NO_READ, "ff", "FF", "255.875000"),
         true, true, false, 0xFF, 0xFF},
        {"SdaLow", {"--sda-low"}, Bus().with_sda_stuck_low(), program_output("", "0", "0", "0.000000"), true, true,
         true, 0x00, 0x00},
    };
    return runs;
}

const KnownRun& known_run(const std::string& name)
{
    // Both calls return the same static vector, so the two iterators belong together and the
    // reference returned below stays valid.
    auto run = std::find_if(known_runs().begin(), known_runs().end(),
                            [&](const KnownRun& r) { return name == r.name; });
    // An unknown name throws here, because the end iterator must not be dereferenced.
    if (run == known_runs().end())
        throw std::invalid_argument("no known run " + name);
    return *run;
}

std::ostream& operator<<(std::ostream& os, const KnownRun& run)
{
    return os << run.name;
}
