// ds2782-probe on the bench (ds2782-probe-sim), as a user runs it: each
// adapter fault it knows, the access time, the predicted timing, and its
// options.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "process.h"
#include "sanitizer.h"
#include "temp_dir.h"
#include "usage_error.h"

namespace {

ProcessResult probe(std::vector<std::string> args)
{
    args.insert(args.begin(), DS2782_PROBE_SIM);
    return run_process(args);
}

bool has_line(const std::string& text, const std::string& line)
{
    std::vector<std::string> lines = split_lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const char PORT_ANSWERS[] = "port 0x378: the data register reads back 0xFC: a port answers";
const char BUS_IDLE[] = "bus idle: SDA reads high with both lines released";
const char SDA_FOLLOWS[] = "SDA path: status bit 5 follows SDA held low and released (a START and a STOP)";

// The bench's adapter reads bits 7, 6, 4 and 3 of the status register as
// set (0xD8); bit 5 is set while SDA is low.
struct AdapterCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out_lines;  // each must be on stdout
    std::string err;                     // all of stderr
};

std::ostream& operator<<(std::ostream& os, const AdapterCase& c)
{
    return os << c.name;
}

const AdapterCase ADAPTER_CASES[] = {
    // An access takes the bench's default 1000 ns.
    {"Sound", {}, 0,
     {PORT_ANSWERS, "status register 0x379 reads 0xD8:", "  bit 5     PAPER OUT  pin 12            0  SDA sense: SDA high",
      BUS_IDLE, SDA_FOLLOWS, "  status read  median   1000 ns, spread 1000-1000 ns",
      "predicted bus: the program's transaction at 1000 ns per access", "the adapter looks sound"},
     ""},
    // The probe addresses nobody: without a device the adapter is as sound.
    {"NoDevice", {"--absent"}, 0, {PORT_ANSWERS, BUS_IDLE, SDA_FOLLOWS, "the adapter looks sound"}, ""},
    {"SdaLow", {"--sda-low"}, 1,
     {PORT_ANSWERS, "status register 0x379 reads 0xF8:", "  bit 5     PAPER OUT  pin 12            1  SDA sense: SDA low",
      "SDA path: not tried, since SDA already reads low", "1 problem found: see the Error lines"},
     "Error: SDA reads low with both lines released: adapter not connected or unpowered, no pull-up, or a device "
     "holds it\n"},
    {"SenseOpen", {"--sense-open"}, 1,
     {PORT_ANSWERS, "status register 0x379 reads 0xD8:", BUS_IDLE, "1 problem found: see the Error lines"},
     "Error: SDA held low but status bit 5 still reads SDA high: the SDA path through the adapter does not work "
     "(data bit 1 to SDA, SDA to status bit 5 on pin 12), or nothing is connected\n"},
    // Nothing is asked of a port that is not there.
    {"NoPort", {"--no-port"}, 1, {}, "Error: no port answers at 0x378: the data register reads 0xFF after writing 0xFC (none fitted, disabled in the firmware, or at another address)\n"},
};

class ProbeAdapter : public testing::TestWithParam<AdapterCase> {};

TEST_P(ProbeAdapter, ReportsWhatTheAdapterShows)
{
    const AdapterCase& c = GetParam();
    ProcessResult r = probe(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    for (const std::string& line : c.out_lines) {
        EXPECT_TRUE(has_line(r.out, line)) << "no line '" << line << "' in:\n" << r.out;
    }
    if (c.out_lines.empty()) {
        EXPECT_EQ(r.out, "");
    }
    // The program's own lines, of its run for the prediction, would only
    // mislead here.
    EXPECT_EQ(r.out.find("DS2782 I2C Test Routine"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Adapters, ProbeAdapter, testing::ValuesIn(ADAPTER_CASES),
                         [](const testing::TestParamInfo<AdapterCase>& info) { return std::string(info.param.name); });

// On the bench an access takes exactly the bench's access time, every time.
TEST(ProbeAccessTime, OnTheBenchIsTheSimulatedAccessTimeAndSaysSo)
{
    ProcessResult r = probe({"--access-ns", "1234"});
    EXPECT_TRUE(has_line(r.out, "access time (2048 status reads and 2048 idle writes, the bench's simulated access "
                                "time, not a measurement):"))
        << r.out;
    EXPECT_TRUE(has_line(r.out, "  status read  median   1234 ns, spread 1234-1234 ns")) << r.out;
    EXPECT_TRUE(has_line(r.out, "  idle write   median   1234 ns, spread 1234-1234 ns")) << r.out;
    EXPECT_TRUE(has_line(r.out, "predicted bus: the program's transaction at 1234 ns per access")) << r.out;
}

// The lines of the timing report: from its heading to the last mode line.
std::vector<std::string> timing_report(const std::string& text)
{
    std::vector<std::string> lines = split_lines(text), out;
    bool on = false;
    for (const std::string& line : lines) {
        if (line.rfind("timing at ", 0) == 0)
            on = true;
        if (on)
            out.push_back(line);
        if (on && (line.rfind("meets standard", 0) == 0 || line.rfind("fails standard", 0) == 0))
            break;
    }
    return out;
}

struct TimingCase {
    uint64_t access_ns;
    bool meets_fast;
};

class ProbePrediction : public testing::TestWithParam<TimingCase> {};

// The report is ds2782-sim's --timing, line for line. tLOW, two accesses
// long, sets the limit: fast mode wants 1300 ns, so 650 ns per access.
TEST_P(ProbePrediction, IsTheSimulatorsTimingReportAtTheAccessTime)
{
    const TimingCase& c = GetParam();
    std::string ns = std::to_string(c.access_ns);
    ProcessResult r = probe({"--access-ns", ns});
    ProcessResult sim = run_process({DS2782_SIM, "--timing", "--access-ns", ns});
    ASSERT_EQ(sim.status, 0);
    std::vector<std::string> report = timing_report(r.out);
    ASSERT_FALSE(report.empty()) << r.out;
    EXPECT_EQ(report, split_lines(sim.err));
    EXPECT_TRUE(has_line(r.out, "  tLOW     " + std::string(8 - std::to_string(2 * c.access_ns).size(), ' ') +
                                    std::to_string(2 * c.access_ns) + " ns  (standard  4700 ns, fast 1300 ns)"))
        << r.out;
    EXPECT_EQ(has_line(r.out, "meets fast mode (400 kHz)"), c.meets_fast) << r.out;
    if (c.meets_fast) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("Error: at " + ns + " ns per access the bus breaks fast mode (tLOW", 0), 0u) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(AccessTimes, ProbePrediction,
                         testing::Values(TimingCase{100, false}, TimingCase{649, false}, TimingCase{650, true},
                                         TimingCase{1000, true}, TimingCase{2350, true}, TimingCase{4000, true}),
                         [](const testing::TestParamInfo<TimingCase>& info) {
                             return "At" + std::to_string(info.param.access_ns) + "ns";
                         });

class ProbeBadOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ProbeBadOptions, SayErrorOnStderrAndExit2WithoutTouchingThePort)
{
    expect_usage_error(probe(GetParam()), "ds2782-probe-sim");
}

INSTANTIATE_TEST_SUITE_P(Values, ProbeBadOptions,
                         testing::Values(std::vector<std::string>{"--record"}, std::vector<std::string>{"--bogus"},
                                         std::vector<std::string>{"extra"},
                                         std::vector<std::string>{"--access-ns", "0"},
                                         std::vector<std::string>{"--access-ns", "fast"},
                                         std::vector<std::string>{"--sda-low=1"}, std::vector<std::string>{"-h"}));

// Options that describe the bench in two ways at once are refused, whatever
// their order: never the last one silently kept.
struct ConflictCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // the first line on stderr
};

class ProbeConflictingOptions : public testing::TestWithParam<ConflictCase> {};

TEST_P(ProbeConflictingOptions, AreRefusedWithExit2)
{
    ProcessResult r = probe(GetParam().args);
    expect_usage_error(r, "ds2782-probe-sim");
    EXPECT_EQ(split_lines(r.err)[0], GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ProbeConflictingOptions,
    testing::Values(
        ConflictCase{"NoPortThenSenseOpen", {"--no-port", "--sense-open"}, "Error: --no-port and --sense-open cannot both hold"},
        ConflictCase{"SenseOpenThenNoPort", {"--sense-open", "--no-port"}, "Error: --no-port and --sense-open cannot both hold"},
        ConflictCase{"NoPortAndSdaLow", {"--sda-low", "--no-port"}, "Error: --no-port and --sda-low cannot both hold"},
        ConflictCase{"NoPortAndAbsent", {"--no-port", "--absent"}, "Error: --no-port and --absent cannot both hold"}),
    [](const testing::TestParamInfo<ConflictCase>& info) { return std::string(info.param.name); });

TEST(ProbeCli, HelpDescribesTheOptionsAndExitStatus)
{
    ProcessResult r = probe({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* text : {"--record", "--no-port", "--sda-low", "--sense-open", "--access-ns", "Exit status"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST(ProbeCli, UnwritableRecordFileStopsBeforeAnyAccess)
{
    ProcessResult r = probe({"--record", "/nonexistent/dir/x.vcd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: cannot write /nonexistent/dir/x.vcd: ", 0), 0u) << r.err;
}

// The record is written out when its file is closed (it is a few
// kilobytes): a device that takes nothing fails only there, and the run
// must still say so, though its report on stdout is whole.
TEST(ProbeCli, ARecordLostAtTheEndIsAnError)
{
    ProcessResult r = probe({"--record", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: cannot write /dev/full: No space left on device\n");
    EXPECT_TRUE(has_line(r.out, "the adapter looks sound")) << r.out;
}

// Only the close fails, as it can on a network file system: strace's fault
// injection makes the kernel refuse it.
TEST(ProbeCli, ARecordLostAtTheCloseIsAnError)
{
    if (run_process({"/usr/bin/strace", "-o", "/dev/null", "true"}).status != 0)
        GTEST_SKIP() << "strace cannot trace here: nothing was checked";
    TempDir dir;
    // A device, which is written where it is: a plain file's record is
    // closed under a temporary name.
    const std::string record = dir.file("null");
    int made = geteuid() == 0 ? mknod(record.c_str(), S_IFCHR | 0666, makedev(1, 3))
                              : symlink("/dev/null", record.c_str());
    ASSERT_EQ(made, 0) << strerror(errno);
    // LeakSanitizer, where the tree has it, cannot run under a tracer.
    const char* asan = getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr ? std::string(asan) + ":detect_leaks=0" : "detect_leaks=0";
    ProcessResult r = run_process({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=" + options, "-P",
                                   record, "-e", "trace=close", "-e", "inject=close:error=EIO", DS2782_PROBE_SIM,
                                   "--record", record});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: cannot write " + record + ": Input/output error\n");
    EXPECT_TRUE(has_line(r.out, "the adapter looks sound")) << r.out;
}

// A run that stops before it records (here: no port) leaves an earlier
// record as it was, and no temporary file beside it.
TEST(ProbeCli, ARunThatRecordsNothingLeavesTheOldRecord)
{
    TempDir dir;
    std::ofstream(dir.file("keep.vcd")) << "keep\n";
    ProcessResult r = probe({"--no-port", "--record", dir.file("keep.vcd")});
    EXPECT_EQ(r.status, 1);
    std::ifstream in(dir.file("keep.vcd"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// The record file is checked before the run as ds2782-sim's outputs are:
// no name, a directory, or the file standard output goes to is exit 2.
TEST(ProbeCli, ARecordPathThatCannotBeAFileIsRefusedBeforeTheRun)
{
    TempDir dir;
    const struct {
        std::string command;
        std::string error;
    } cases[] = {
        {"\"$P\" --record ''", "Error: --record wants a file name: ''"},
        {"\"$P\" --record \"$D/\"", "Error: --record names a directory, not a file: '" + dir.path() + "/'"},
        {"\"$P\" --record \"$D/same.txt\" >\"$D/same.txt\"",
         "Error: --record names the file of standard output or error: '" + dir.path() + "/same.txt'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = {"D=" + dir.path(), std::string("P=") + DS2782_PROBE_SIM};
        ProcessResult r = run_process({"/bin/sh", "-c", c.command}, &env);
        EXPECT_EQ(r.status, 2) << c.command;
        EXPECT_EQ(split_lines(r.err)[0], c.error) << c.command;
    }
}

// With no descriptor to spare for /dev/null, the program's run for the
// prediction cannot be quieted: its lines show, and the probe's report
// goes on whole on standard output.
TEST(ProbeCli, NoDescriptorToQuietTheProgramKeepsTheReport)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer's runtime takes descriptors of its own at start-up and never gets past a "
                    "limit this low: nothing checked in this tree";
#endif
    ProcessResult r = run_process({"/usr/bin/prlimit", "--nofile=3:3", DS2782_PROBE_SIM});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "DS2782 I2C Test Routine ")) << r.out;
    EXPECT_TRUE(has_line(r.out, "predicted bus: the program's transaction at 1000 ns per access")) << r.out;
    EXPECT_TRUE(has_line(r.out, "the adapter looks sound")) << r.out;
}

TEST(ProbeCli, LostStandardOutputIsAnError)
{
    ProcessResult r = run_process({DS2782_PROBE_SIM}, nullptr, Stdout::dev_full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: cannot write standard output: No space left on device\n");
}

}  // namespace
