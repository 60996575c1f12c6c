// ds2782-sim as a user runs it: each scenario option, and bad options.
#include <gtest/gtest.h>

#include "process.h"

namespace {

const std::string DEFAULT_OUTPUT =
    "DS2782 I2C Test Routine \n"
    "temp byte high 19, low 60 \n"
    "temp is 25.375000 degrees C \n";

const std::string NOTHING_ON_THE_BUS =
    "DS2782 I2C Test Routine \n"
    "no address acknowledge \n"
    "no register acknowledge \n"
    "no read acknowledge \n"
    "temp byte high ff, low FF \n"
    "temp is 255.875000 degrees C \n";

ProcessResult sim(std::vector<std::string> args)
{
    args.insert(args.begin(), DS2782_SIM);
    return run_process(args);
}

TEST(SimCli, NoArgumentsPrintsTheDefaultDevice)
{
    ProcessResult r = sim({});
    EXPECT_EQ(r.out, DEFAULT_OUTPUT);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

struct OptionCase {
    std::vector<std::string> args;
    std::string expected;
};

class SimOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(SimOptions, SetTheDeviceOnly)
{
    ProcessResult r = sim(GetParam().args);
    EXPECT_EQ(r.out, GetParam().expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SimOptions,
    testing::Values(
        OptionCase{{"--high", "0x1a", "--low", "0xE0"},
                   "DS2782 I2C Test Routine \ntemp byte high 1a, low E0 \ntemp is 26.875000 degrees C \n"},
        OptionCase{{"--high=255", "--low=224"},
                   "DS2782 I2C Test Routine \ntemp byte high ff, low E0 \ntemp is 255.875000 degrees C \n"},
        OptionCase{{"--low", "0"},
                   "DS2782 I2C Test Routine \ntemp byte high 19, low 0 \ntemp is 25.000000 degrees C \n"},
        OptionCase{{"--absent"}, NOTHING_ON_THE_BUS},
        OptionCase{{"--sda-low"},
                   "DS2782 I2C Test Routine \ntemp byte high 0, low 0 \ntemp is 0.000000 degrees C \n"},
        OptionCase{{"--no-ack", "register"},
                   "DS2782 I2C Test Routine \nno register acknowledge \ntemp byte high ff, low FF \n"
                   "temp is 255.875000 degrees C \n"},
        OptionCase{{"--no-ack", "read", "--no-ack", "address"}, NOTHING_ON_THE_BUS},
        OptionCase{{"--no-ack", "read", "--no-ack", "read"},
                   "DS2782 I2C Test Routine \nno read acknowledge \ntemp byte high ff, low FF \n"
                   "temp is 255.875000 degrees C \n"}));

class SimBadOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(SimBadOptions, SayErrorOnStderrAndExit2WithoutRunning)
{
    ProcessResult r = sim(GetParam());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Try 'ds2782-sim --help' for more information.");
}

INSTANTIATE_TEST_SUITE_P(
    Values, SimBadOptions,
    testing::Values(std::vector<std::string>{"--high", "256"}, std::vector<std::string>{"--high", "-1"},
                    std::vector<std::string>{"--high", "0x"}, std::vector<std::string>{"--high", ""},
                    std::vector<std::string>{"--low", "0x100"}, std::vector<std::string>{"--low", "1a"},
                    std::vector<std::string>{"--low", "12 "}, std::vector<std::string>{"--low", "0x0000001"},
                    std::vector<std::string>{"--high"}, std::vector<std::string>{"--no-ack", "ack"},
                    std::vector<std::string>{"--no-ack"}, std::vector<std::string>{"--absent=yes"},
                    std::vector<std::string>{"--frequency", "100"}, std::vector<std::string>{"-h"},
                    std::vector<std::string>{"extra"}, std::vector<std::string>{"--absent", "extra"}));

TEST(SimCli, HelpDescribesTheOptions)
{
    ProcessResult r = sim({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--high", "--low", "--absent", "--no-ack", "--sda-low"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// The program itself, on the bench's port library: arguments change nothing.
class ProgramArguments : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ProgramArguments, ChangeNothing)
{
    std::vector<std::string> argv = GetParam();
    argv.insert(argv.begin(), DS2782_TEST_BENCH);
    ProcessResult r = run_process(argv);
    EXPECT_EQ(r.out, DEFAULT_OUTPUT);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ProgramArguments,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--absent"},
                                         std::vector<std::string>{"--help", "-x", "--high", "0"},
                                         std::vector<std::string>{"", "a b", "\xff\xfe"}));

}  // namespace
