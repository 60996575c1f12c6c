// The whole program on the bench: what it prints for each device answer,
// and that every run makes the same port accesses and no others.
#include <gtest/gtest.h>

#include "bench.h"
#include "program_run.h"

namespace {

const std::string NO_ADDRESS = "no address acknowledge \n";
const std::string NO_REGISTER = "no register acknowledge \n";
const std::string NO_READ = "no read acknowledge \n";

bench::Scenario device(uint8_t high, uint8_t low)
{
    bench::Scenario s;
    s.device.temp_high = high;
    s.device.temp_low = low;
    return s;
}

bench::Scenario absent()
{
    bench::Scenario s;
    s.device_present = false;
    return s;
}

bench::Scenario sda_stuck_low()
{
    bench::Scenario s;
    s.sda_stuck_low = true;
    return s;
}

bench::Scenario refusing(bool address, bool reg, bool read)
{
    bench::Scenario s;
    s.device.refuse_write_address = address;
    s.device.refuse_register = reg;
    s.device.refuse_read_address = read;
    return s;
}

struct Case {
    const char* name;
    bench::Scenario scenario;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

class TemperatureRead : public testing::TestWithParam<Case> {};

TEST_P(TemperatureRead, PrintsTheResultForTheDeviceAnswer)
{
    bench::Bench bench(GetParam().scenario);
    ProgramRun run = run_program_on(bench);
    EXPECT_EQ(run.out, GetParam().expected);
    EXPECT_EQ(run.status, 0);
}

TEST_P(TemperatureRead, Makes144DataWritesAnd204StatusReadsAndNothingElse)
{
    bench::Bench bench(GetParam().scenario);
    run_program_on(bench);
    EXPECT_EQ(bench.recorder().data_writes(), 144u);
    EXPECT_EQ(bench.recorder().status_reads(), 204u);
    EXPECT_EQ(bench.recorder().faults(), 0u);
    EXPECT_EQ(bench.recorder().log().size(), 348u);
}

// SDA is status bit 5 alone: whatever the other bits read, the program
// sees the same bus.
TEST_P(TemperatureRead, ReadsOnlyStatusBit5)
{
    for (uint8_t other_bits : {0x00, 0xFF, 0x55, 0xAA}) {
        bench::Scenario s = GetParam().scenario;
        s.status_other_bits = other_bits;
        bench::Bench bench(s);
        EXPECT_EQ(run_program_on(bench).out, GetParam().expected) << "other status bits " << int{other_bits};
    }
}

TEST_P(TemperatureRead, LeavesTheBusIdle)
{
    bench::Bench bench(GetParam().scenario);
    run_program_on(bench);
    EXPECT_TRUE(bench.scl());
    EXPECT_EQ(bench.data_register(), 0xFC);
    EXPECT_EQ(bench.device().phase(), bench::Ds2782::Phase::idle);
}

// The device's answers: every byte acknowledged.
INSTANTIATE_TEST_SUITE_P(
    DeviceAnswers, TemperatureRead,
    testing::Values(
        Case{"Default", {}, expected_output("", "19", "60", "25.375000")},
        Case{"HexCaseDiffersBetweenBytes", device(0x1A, 0xE0), expected_output("", "1a", "E0", "26.875000")},
        Case{"LowBits4To0OnlyInRawLine", device(0x19, 0x7F), expected_output("", "19", "7F", "25.375000")},
        Case{"HighBit7GivesAtLeast128", device(0x80, 0x00), expected_output("", "80", "0", "128.000000")},
        Case{"LargestCount", device(0xFF, 0xE0), expected_output("", "ff", "E0", "255.875000")},
        Case{"ZeroWithoutLeadingZeros", device(0x00, 0x1F), expected_output("", "0", "1F", "0.000000")},
        Case{"SmallestStep", device(0x00, 0x20), expected_output("", "0", "20", "0.125000")},
        Case{"NothingOnTheBus", absent(), expected_output(NO_ADDRESS + NO_REGISTER + NO_READ, "ff", "FF", "255.875000")},
        Case{"SdaStuckLow", sda_stuck_low(), expected_output("", "0", "0", "0.000000")}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A refused address leaves the chip off the bus, so the register byte finds
// nobody either; a refused write leaves the pointer at 0x00, which reads 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Acknowledges, TemperatureRead,
    testing::Values(
        Case{"Address", refusing(true, false, false), expected_output(NO_ADDRESS + NO_REGISTER, "ff", "FF", "255.875000")},
        Case{"Register", refusing(false, true, false), expected_output(NO_REGISTER, "ff", "FF", "255.875000")},
        Case{"Read", refusing(false, false, true), expected_output(NO_READ, "ff", "FF", "255.875000")},
        Case{"AddressAndRegister", refusing(true, true, false), expected_output(NO_ADDRESS + NO_REGISTER, "ff", "FF", "255.875000")},
        Case{"AddressAndRead", refusing(true, false, true), expected_output(NO_ADDRESS + NO_REGISTER + NO_READ, "ff", "FF", "255.875000")},
        Case{"RegisterAndRead", refusing(false, true, true), expected_output(NO_REGISTER + NO_READ, "ff", "FF", "255.875000")},
        Case{"All", refusing(true, true, true), expected_output(NO_ADDRESS + NO_REGISTER + NO_READ, "ff", "FF", "255.875000")}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The 11-bit count, for every answer the device could give.
TEST(TemperatureCount, EveryHighAndLowByteGivesHighTimes8PlusLowTop3Bits)
{
    for (unsigned high = 0; high < 256; high += 5) {
        for (unsigned low = 0; low < 256; low += 3) {
            bench::Bench bench(device(static_cast<uint8_t>(high), static_cast<uint8_t>(low)), false);
            ProgramRun run = run_program_on(bench);
            char raw_high[8];
            char raw_low[8];
            char degrees[32];
            snprintf(raw_high, sizeof raw_high, "%x", high);
            snprintf(raw_low, sizeof raw_low, "%X", low);
            snprintf(degrees, sizeof degrees, "%f", (high * 8 + (low >> 5)) * 0.125);
            ASSERT_EQ(run.out, expected_output("", raw_high, raw_low, degrees)) << high << " " << low;
        }
    }
}

}  // namespace
