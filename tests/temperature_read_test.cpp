// The whole program on the bench: what it prints for each device answer,
// and that every run makes the same port accesses and no others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "bench.h"
#include "program_run.h"
#include "scenarios.h"

namespace {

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
    EXPECT_EQ(bench.recorder().data_writes(), DATA_WRITES);
    EXPECT_EQ(bench.recorder().status_reads(), STATUS_READS);
    EXPECT_EQ(bench.recorder().faults(), 0u);
    EXPECT_EQ(bench.recorder().log().size(), PORT_ACCESSES);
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

// Every scenario that ds2782-sim sets up.
std::vector<Case> known_cases()
{
    std::vector<Case> out;
    std::transform(known_runs().begin(), known_runs().end(), std::back_inserter(out),
                   [](const KnownRun& r) { return Case{r.name, r.scenario, r.output}; });
    return out;
}

INSTANTIATE_TEST_SUITE_P(Known, TemperatureRead, testing::ValuesIn(known_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// More of the device's answers: every byte acknowledged.
INSTANTIATE_TEST_SUITE_P(
    DeviceAnswers, TemperatureRead,
    testing::Values(
        Case{"LowBits4To0OnlyInRawLine", Bus().temperature(0x19, 0x7F), program_output("", "19", "7F", "25.375000")},
        Case{"HighBit7GivesAtLeast128", Bus().temperature(0x80, 0x00), program_output("", "80", "0", "128.000000")},
        Case{"LargestCount", Bus().temperature(0xFF, 0xE0), program_output("", "ff", "E0", "255.875000")},
        Case{"ZeroWithoutLeadingZeros", Bus().temperature(0x00, 0x1F), program_output("", "0", "1F", "0.000000")},
        Case{"SmallestStep", Bus().temperature(0x00, 0x20), program_output("", "0", "20", "0.125000")}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Refusals together.
INSTANTIATE_TEST_SUITE_P(
    Acknowledges, TemperatureRead,
    testing::Values(
        Case{"AddressAndRegister", Bus().refusing_address().refusing_register(), program_output(std::string(NO_ADDRESS) + NO_REGISTER, "ff", "FF", "255.875000")},
        Case{"AddressAndRead", Bus().refusing_address().refusing_read(), program_output(std::string(NO_ADDRESS) + NO_REGISTER + NO_READ, "ff", "FF", "255.875000")},
        Case{"RegisterAndRead", Bus().refusing_register().refusing_read(), program_output(std::string(NO_REGISTER) + NO_READ, "ff", "FF", "255.875000")},
        Case{"All", Bus().refusing_address().refusing_register().refusing_read(), program_output(std::string(NO_ADDRESS) + NO_REGISTER + NO_READ, "ff", "FF", "255.875000")}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every answer the device could give, all 65,536. The register pair is one
// 16-bit word whose top 11 bits count eighths of a degree: the expected value
// comes from that word, not from the program's arithmetic on the two bytes.
TEST(TemperatureCount, EveryHighAndLowByteGivesTheTop11BitsOfTheWordIn8thsOfADegree)
{
    for (unsigned high = 0; high < 256; high++) {
        for (unsigned low = 0; low < 256; low++) {
            bench::Bench bench(Bus().temperature(static_cast<uint8_t>(high), static_cast<uint8_t>(low)), false);
            ProgramRun run = run_program_on(bench);
            char raw_high[8];
            char raw_low[8];
            char degrees[32];
            snprintf(raw_high, sizeof raw_high, "%x", high);
            snprintf(raw_low, sizeof raw_low, "%X", low);
            unsigned word = high << 8 | low;
            snprintf(degrees, sizeof degrees, "%f", std::floor(word / 32.0) / 8);
            ASSERT_EQ(run.out, program_output("", raw_high, raw_low, degrees)) << high << " " << low;
        }
    }
}

}  // namespace
