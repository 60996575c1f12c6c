// ds2782-probe on the bench (ds2782-probe-sim), as a user runs it: each
// adapter fault it knows, the access time, the predicted timing, and its
// options.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "param_names.h"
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

const char CHIP_ANSWERS[] = "chip: a device answers at 0x32 (START, 0x64, STOP): SCL reaches it";
const char NO_CHIP[] = "Error [no-chip]: no device answers at 0x32 (START, 0x64, STOP: not acknowledged): check the DS2782's "
                       "supply, SCL's path (data bit 0, pin 2, its open-drain stage) and the address";
const char NOT_TRIED[] = "SDA path: not tried, since SDA reads low with both lines released";
const char ONE_PROBLEM[] = "1 problem found: see the Error lines";

const AdapterCase ADAPTER_CASES[] = {
    // An access takes the bench's default 1000 ns.
    {"Sound", {}, 0,
     {PORT_ANSWERS, "status register 0x379 reads 0xD8:", "  bit 5     PAPER OUT  pin 12            0  SDA sense: SDA high",
      BUS_IDLE, SDA_FOLLOWS, CHIP_ANSWERS, "  status read  median   1000 ns, spread 1000-1000 ns",
      "predicted bus: the program's transaction at 1000 ns per access", "the adapter looks sound"},
     ""},
    // A sound adapter with nobody on the bus: the write of no bytes to 0x32
    // is not acknowledged.
    {"NoDevice", {"--absent"}, 1, {PORT_ANSWERS, BUS_IDLE, SDA_FOLLOWS, ONE_PROBLEM},
     std::string(NO_CHIP) + " (--scan tries every address)\n"},
    // SCL never moves: the chip sees no clock and never acknowledges. SDA
    // alone still works, so only the chip check can find it.
    {"SclOpen", {"--scl-open"}, 1, {PORT_ANSWERS, BUS_IDLE, SDA_FOLLOWS, ONE_PROBLEM},
     std::string(NO_CHIP) + " (--scan tries every address)\n"},
    // The chip at 0x34: the scan's table has it in row 30, column 4.
    {"ChipElsewhere", {"--address", "0x34", "--scan"}, 1,
     {SDA_FOLLOWS, "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f",
      "00:                         -- -- -- -- -- -- -- -- ",
      "30: -- -- -- -- 34 -- -- -- -- -- -- -- -- -- -- -- ",
      "70: -- -- -- -- -- -- -- --                         ", ONE_PROBLEM},
     "Error [chip-elsewhere]: a device answers at 0x34, none at 0x32: the DS2782's address may have been reprogrammed\n"},
    // The scan with nobody on the bus finds no one, and says so.
    {"ScanNoDevice", {"--absent", "--scan"}, 1,
     {"30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- ", ONE_PROBLEM},
     std::string(NO_CHIP) + ": no address from 0x08 to 0x77 answers\n"},
    // The scan with the chip where it belongs: 0x32 in row 30, column 2.
    {"ScanSound", {"--scan"}, 0, {CHIP_ANSWERS, "30: -- -- 32 -- -- -- -- -- -- -- -- -- -- -- -- -- "}, ""},
    // Released, bit 5 reads set (0xF8): "SDA low"; with SDA held low it
    // reads clear (0xD8).
    {"SenseInverted", {"--sense-inverted"}, 1,
     {PORT_ANSWERS, "status register 0x379 reads 0xF8:", NOT_TRIED, ONE_PROBLEM},
     "Error [sense-inverted]: the SDA sense is inverted: status bit 5 reads SDA low with both lines released and SDA high while the "
     "probe holds SDA low; the sense needs its inverter into pin 12\n"},
    // Pins 10 to 13 and 15 float high; BUSY is read inverted: 0x78 on bits
    // 7 to 3, and the bench's port reads bits 2 to 0 set.
    {"NoAdapter", {"--no-adapter"}, 1,
     {PORT_ANSWERS, "status register 0x379 reads 0x7F:", NOT_TRIED, ONE_PROBLEM},
     "Error [no-adapter]: no adapter on the port: the status register reads 0x7F, as a parallel port's unconnected inputs float "
     "(pins 10 to 13 and 15 high, BUSY on pin 11 read inverted as 0), and nine clocks do not change it; or an "
     "adapter that leaves those pins open, with SDA shorted to ground\n"},
    // The chip sends register 0x0A, 0x19 = 0001 1001: bits 7, 6 and 5 hold
    // SDA low, the third clock brings bit 4, a 1. Freed, the bus is sound.
    {"StuckInAByte", {"--stuck-byte"}, 0,
     {PORT_ANSWERS, "status register 0x379 reads 0xF8:",
      "bus clear: SDA was held by a device stuck in a byte; freed after 3 clocks, then a STOP", SDA_FOLLOWS,
      CHIP_ANSWERS, "the adapter looks sound"},
     ""},
    // Something else holds SDA: no clock frees it.
    {"SdaLow", {"--sda-low"}, 1,
     {PORT_ANSWERS, "status register 0x379 reads 0xF8:", "  bit 5     PAPER OUT  pin 12            1  SDA sense: SDA low",
      NOT_TRIED, ONE_PROBLEM},
     "Error [sda-held]: SDA stays low after nine clocks: a short to ground or a device that holds it (or no pull-up on SDA, or "
     "the adapter unpowered)\n"},
    {"SenseOpen", {"--sense-open"}, 1,
     {PORT_ANSWERS, "status register 0x379 reads 0xD8:", BUS_IDLE, ONE_PROBLEM},
     "Error [sda-path]: SDA held low but status bit 5 still reads SDA high: the SDA path through the adapter does not work "
     "(data bit 1 to SDA, SDA to status bit 5 on pin 12), or nothing is connected\n"},
    // Nothing is asked of a port that is not there.
    {"NoPort", {"--no-port"}, 1, {}, "Error [no-port]: no port answers at 0x378: the data register reads 0xFF after writing 0xFC (none fitted, disabled in the firmware, or at another address)\n"},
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
    // The simulator's text opens with the reading and the timing verdict.
    std::vector<std::string> sim_report = split_lines(sim.err);
    ASSERT_GT(sim_report.size(), 2u) << sim.err;
    EXPECT_EQ(sim_report.at(0).rfind("reading: bytes 0x19 0x60, printed 25.375000 degrees C: read right", 0), 0u);
    sim_report.erase(sim_report.begin(), sim_report.begin() + 2);
    EXPECT_EQ(report, sim_report);
    // Its place: the first two-access SCL low, 227 accesses into the run.
    EXPECT_TRUE(has_line(r.out, "  tLOW     " + std::string(8 - std::to_string(2 * c.access_ns).size(), ' ') +
                                    std::to_string(2 * c.access_ns) + " ns  (standard  4700 ns, fast 1300 ns)  at " +
                                    std::to_string(227 * c.access_ns) + " ns"))
        << r.out;
    EXPECT_EQ(has_line(r.out, "meets fast mode (400 kHz)"), c.meets_fast) << r.out;
    if (c.meets_fast) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("Error [too-fast]: at " + ns + " ns per access the bus breaks fast mode (tLOW", 0), 0u) << r.err;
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
                                         std::vector<std::string>{"--sda-low=1"}, std::vector<std::string>{"-h"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& info) {
                             return arguments_name(info.param);
                         });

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
        ConflictCase{"SenseOpenThenNoPort", {"--sense-open", "--no-port"}, "Error: --sense-open and --no-port cannot both hold"},
        ConflictCase{"NoPortAndSdaLow", {"--sda-low", "--no-port"}, "Error: --no-port and --sda-low cannot both hold"},
        ConflictCase{"NoPortAndAbsent", {"--no-port", "--absent"}, "Error: --no-port and --absent cannot both hold"},
        // One adapter fault at a time, and no bus without a port.
        ConflictCase{"SclOpenAndSenseInverted", {"--scl-open", "--sense-inverted"},
                     "Error: --scl-open and --sense-inverted cannot both hold"},
        ConflictCase{"NoAdapterAndSenseOpen", {"--no-adapter", "--sense-open"},
                     "Error: --no-adapter and --sense-open cannot both hold"},
        ConflictCase{"NoPortAndAddress", {"--address", "0x34", "--no-port"},
                     "Error: --no-port and --address cannot both hold"},
        ConflictCase{"NoPortAndStuckByte", {"--no-port", "--stuck-byte"},
                     "Error: --no-port and --stuck-byte cannot both hold"}),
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
    ProcessResult r = run_process(strace_quietly({"-P", record, "-e", "trace=close", "-e", "inject=close:error=EIO",
                                                  DS2782_PROBE_SIM, "--record", record}));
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

namespace {

// Both streams into one pipe, as "> log 2>&1" does: each Error line comes
// after the report lines of its check and before the verdict.
TEST(ProbeCli, ErrorLinesFollowTheReportTheyBelongTo)
{
    ProcessResult r = run_process({"/bin/sh", "-c", "exec \"$0\" --absent 2>&1", DS2782_PROBE_SIM});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = split_lines(r.out);
    auto path = std::find(lines.begin(), lines.end(), SDA_FOLLOWS);
    auto error = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("Error [no-chip]: no device answers at 0x32", 0) == 0; });
    auto access = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("access time (", 0) == 0; });
    ASSERT_NE(path, lines.end()) << r.out;
    ASSERT_NE(error, lines.end()) << r.out;
    ASSERT_NE(access, lines.end()) << r.out;
    EXPECT_LT(path, error) << r.out;
    EXPECT_LT(error, access) << r.out;
}

}  // namespace

namespace {

// The sigrok command under a record names the file as a shell word, to be
// pasted back: a plain path as it is, any other in single quotes (a quote
// inside as '\''), and one with bytes a terminal would act on (control
// bytes, and anything past ASCII) not at all: FILE in its place. The shell
// itself reads the word back to the path.
struct ShellWordCase {
    const char* name;
    std::string file;  // in the test's directory
    std::string word;  // with DIR for the directory
};

std::ostream& operator<<(std::ostream& os, const ShellWordCase& c)
{
    return os << c.name;
}

class ProbeShellWord : public testing::TestWithParam<ShellWordCase> {};

TEST_P(ProbeShellWord, TheSigrokCommandNamesTheRecordAsTheShellTakesIt)
{
    TempDir dir;
    const ShellWordCase& c = GetParam();
    const std::string path = dir.file(c.file);
    std::string word = c.word;
    if (word != "FILE")
        word.replace(word.find("DIR"), 3, dir.path());
    ProcessResult r = probe({"--record", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string shown = " -i " + word + " -P ";
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " not in\n" << r.out;
    if (word != "FILE") {
        ProcessResult back = run_process({"/bin/sh", "-c", "printf %s " + word});
        EXPECT_EQ(back.out, path);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ProbeShellWord,
                         testing::Values(ShellWordCase{"Plain", "run-1_a.vcd", "DIR/run-1_a.vcd"},
                                         ShellWordCase{"Space", "a b.vcd", "'DIR/a b.vcd'"},
                                         ShellWordCase{"Quote", "it's.vcd", "'DIR/it'\\''s.vcd'"},
                                         ShellWordCase{"Dollar", "$HOME.vcd", "'DIR/$HOME.vcd'"},
                                         ShellWordCase{"Tab", "a\tb.vcd", "FILE"},
                                         ShellWordCase{"Escape", "a\x1b[2Jb.vcd", "FILE"},
                                         ShellWordCase{"Delete", "a\x7f.vcd", "FILE"},
                                         ShellWordCase{"Utf8", "caf\xc3\xa9.vcd", "FILE"}),
                         [](const testing::TestParamInfo<ShellWordCase>& info) { return std::string(info.param.name); });

// The line model's bounds: 1 to 10000000 ohm and 1 to 100000 pF are runs
// (whatever they find), one past either end a usage error.
struct BoundCase {
    const char* name;
    std::vector<std::string> args;
    bool taken;
};

std::ostream& operator<<(std::ostream& os, const BoundCase& c)
{
    return os << c.name;
}

class ProbeLineBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(ProbeLineBounds, AreTakenUpToTheirEnds)
{
    ProcessResult r = probe(GetParam().args);
    if (GetParam().taken) {
        EXPECT_NE(r.status, 2) << r.err;
        EXPECT_EQ(r.err.find(" wants "), std::string::npos) << r.err;
    } else {
        expect_usage_error(r, "ds2782-probe-sim");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProbeLineBounds,
    testing::Values(BoundCase{"LargestPullup", {"--pullup-ohms", "10000000"}, true},
                    BoundCase{"PastTheLargestPullup", {"--pullup-ohms", "10000001"}, false},
                    BoundCase{"SmallestPullup", {"--pullup-ohms", "1"}, true},
                    BoundCase{"NoPullup", {"--pullup-ohms", "0"}, false},
                    BoundCase{"LargestCapacitance", {"--pullup-ohms", "1000", "--bus-pf", "100000"}, true},
                    BoundCase{"PastTheLargestCapacitance", {"--pullup-ohms", "1000", "--bus-pf", "100001"}, false},
                    BoundCase{"SmallestCapacitance", {"--pullup-ohms", "1000", "--bus-pf", "1"}, true},
                    BoundCase{"NoCapacitance", {"--pullup-ohms", "1000", "--bus-pf", "0"}, false}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// --scan's table as i2cdetect lays it out: a heading of the low digit, a
// row per high digit, each address 0x08 to 0x77 in its cell ("--" when
// nobody answered, the address when somebody did), the reserved ones blank.
struct ScanCase {
    const char* name;
    std::vector<std::string> args;
    std::set<unsigned> answering;
};

std::ostream& operator<<(std::ostream& os, const ScanCase& c)
{
    return os << c.name;
}

std::vector<std::string> scan_table(const std::set<unsigned>& answering)
{
    std::vector<std::string> out;
    std::string heading = "   ";
    for (unsigned col = 0; col < 16; col++)
        heading += std::string("  ") + "0123456789abcdef"[col];
    out.push_back(heading);
    for (unsigned row = 0; row < 0x80; row += 0x10) {
        char line[80];
        snprintf(line, sizeof line, "%02x:", row);
        std::string text = line;
        for (unsigned a = row; a < row + 0x10; a++) {
            if (a < 0x08 || a > 0x77)
                text += "   ";
            else if (answering.count(a) != 0)
                text += (snprintf(line, sizeof line, " %02x", a), line);
            else
                text += " --";
        }
        out.push_back(text + " ");
    }
    return out;
}

class ProbeScan : public testing::TestWithParam<ScanCase> {};

TEST_P(ProbeScan, TheWholeTableShowsWhoAnswered)
{
    ProcessResult r = probe(GetParam().args);
    std::vector<std::string> lines = split_lines(r.out);
    const std::vector<std::string> expected = scan_table(GetParam().answering);
    auto at = std::find(lines.begin(), lines.end(), expected[0]);
    ASSERT_NE(at, lines.end()) << r.out;
    ASSERT_GE(lines.end() - at, 9) << r.out;
    EXPECT_EQ(std::vector<std::string>(at, at + 9), expected);
}

INSTANTIATE_TEST_SUITE_P(Buses, ProbeScan,
                         testing::Values(ScanCase{"ChipAt0x32", {"--scan"}, {0x32}},
                                         ScanCase{"ChipAt0x34", {"--scan", "--address", "0x34"}, {0x34}},
                                         ScanCase{"ChipAt0x08", {"--scan", "--address", "0x08"}, {0x08}},
                                         ScanCase{"ChipAt0x77", {"--scan", "--address", "0x77"}, {0x77}},
                                         ScanCase{"Nobody", {"--scan", "--absent"}, {}}),
                         [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Too fast: the remedy names the library's setting with a value that meets
// fast mode with margin. tLOW is two accesses: 1300 ns fast, 4700 ns
// standard, so at least 650 and 2350 ns; 20 % more, rounded up to 100 ns:
// 800 and 2900.
TEST(ProbeCli, APortTooFastIsToldTheSettingThatSlowsIt)
{
    ProcessResult r = probe({"--access-ns", "300"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error [too-fast]: at 300 ns per access the bus breaks fast mode (tLOW fSCL): the port is too fast for the "
                     "DS2782; build the port library with each access paced, cmake -DDS2782_MIN_ACCESS_NS=800 (fast "
                     "mode with margin; 2900 for standard mode)\n");
    // At the value named, the predicted bus meets fast mode.
    ProcessResult paced = probe({"--access-ns", "800"});
    EXPECT_EQ(paced.status, 0) << paced.err;
    EXPECT_TRUE(has_line(paced.out, "meets fast mode (400 kHz)")) << paced.out;
}

}  // namespace

namespace {

// --hold and --toggle until a signal: a shell starts the probe in the
// foreground (so that it starts with no signal ignored, as from a
// terminal); a helper beside it waits for its line saying the lines are
// set, stops and continues it (its wait is interrupted, as by a shell's ^Z
// and fg), sees it still holding a while later, then sends the signal. The
// shell's status is the probe's. A probe that ended on its own says "ended
// before the signal" on stderr; one that never says it holds, or outlives
// the signal by 10 s, is killed. The probe runs in a session of its own:
// while a member of a process group is stopped, the kernel sends SIGHUP to
// the whole group when some other member's exit leaves it orphaned, and the
// group it would otherwise share is the whole test run's.
ProcessResult until_signal(const std::vector<std::string>& args, const char* signal)
{
    const std::string inner =
        "ulimit -c 0; out=$0; ("
        "n=0; until grep -q '^\\(holding\\|toggling\\):' \"$out\" 2>/dev/null; do "
        "  kill -0 $$ 2>/dev/null && [ $n -lt 1000 ] || break; n=$((n+1)); sleep 0.01; done; "
        "sleep 0.1; kill -STOP $$; sleep 0.05; kill -CONT $$; sleep 0.2; "
        "if grep -q '^released' \"$out\"; then echo 'ended before the signal' >&2; fi; "
        "kill -" + std::string(signal) + " $$; "
        "n=0; while kill -0 $$ 2>/dev/null; do [ $n -lt 1000 ] || { kill -KILL $$; break; }; n=$((n+1)); sleep 0.01; "
        "done) & exec setsid \"$@\" > \"$out\"";
    const std::string outer = "inner=$0; out=$1; shift; /bin/sh -c \"$inner\" \"$out\" \"$@\"; rc=$?; cat \"$out\"; "
                              "exit $rc";
    TempDir dir;
    std::vector<std::string> argv = {"/bin/sh", "-c", outer, inner, dir.file("out"), DS2782_PROBE_SIM};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
}

struct HoldCase {
    const char* name;
    std::vector<std::string> args;
    const char* signal;
    std::string set_line;  // what the probe says it set
};

std::ostream& operator<<(std::ostream& os, const HoldCase& c)
{
    return os << c.name;
}

// The data register: bit 0 set holds SCL low, bit 1 SDA; bits 2 to 7 stay
// set: 0xFC both released, 0xFD SCL low, 0xFE SDA low, 0xFF both.
const HoldCase HOLD_CASES[] = {
    {"Idle", {"--hold", "idle"}, "TERM", "holding: SCL released, SDA released (data register 0xFC) until interrupted"},
    {"SclLow", {"--hold", "scl-low"}, "INT", "holding: SCL held low, SDA released (data register 0xFD) until interrupted"},
    {"SdaLow", {"--hold", "sda-low"}, "TERM", "holding: SCL released, SDA held low (data register 0xFE) until interrupted"},
    {"BothLow", {"--hold", "both-low"}, "INT", "holding: SCL held low, SDA held low (data register 0xFF) until interrupted"},
    {"ToggleScl", {"--toggle", "scl", "--period-us", "200"}, "TERM",
     "toggling: SCL low and released, 100 us each, the other line released, until interrupted"},
    {"ToggleSda", {"--toggle", "sda"}, "INT",
     "toggling: SDA low and released, 500 us each, the other line released, until interrupted"},
};

class ProbeHold : public testing::TestWithParam<HoldCase> {};

TEST_P(ProbeHold, KeepsTheLinesUntilASignalThenLeavesThePortIdle)
{
    const HoldCase& c = GetParam();
    ProcessResult r = until_signal(c.args, c.signal);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has_line(r.out, c.set_line)) << r.out;
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "released: both lines, the data register reads back 0xFC");
    EXPECT_EQ(has_line(r.out, "warning: a DS27xx goes to sleep when both lines stay low for about 1.5 to 2.2 s; the "
                              "program's START, STOP, START at the next reading wakes it"),
              std::string(c.name) == "BothLow")
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, ProbeHold, testing::ValuesIn(HOLD_CASES),
                         [](const testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

// Any other signal that would end the probe ends the hold the same way,
// with both lines released, and then ends the probe as it would have (the
// shell's status is 128 and the signal's number): a closed terminal, a
// reader gone, kill -USR1, a timer.
struct EndingSignal {
    const char* name;
    int number;
};

class ProbeHoldEndingSignal : public testing::TestWithParam<EndingSignal> {};

TEST_P(ProbeHoldEndingSignal, ReleasesBothLinesThenEndsAsTheSignalWould)
{
    for (const char* mode : {"--hold", "--toggle"}) {
        ProcessResult r = until_signal({mode, std::string(mode) == "--hold" ? "both-low" : "scl"}, GetParam().name);
        EXPECT_EQ(r.status, 128 + GetParam().number) << mode << ": " << r.err;
        std::vector<std::string> lines = split_lines(r.out);
        ASSERT_FALSE(lines.empty()) << mode;
        EXPECT_EQ(lines.back(), "released: both lines, the data register reads back 0xFC") << mode << ": " << r.out;
    }
}

// A shell's background job starts with SIGINT ignored: the hold still ends
// on it, as it always did. A signal ignored on purpose (nohup's SIGHUP)
// stays ignored: the hold goes on until SIGTERM.
TEST(ProbeHoldInBackground, EndsOnIntAndKeepsAnIgnoredHup)
{
    TempDir dir;
    const std::string script = "trap '' HUP; \"$0\" --hold scl-low > \"$1\" & pid=$!\n"
                               "until grep -q '^holding:' \"$1\"; do sleep 0.01; done\n"
                               "kill -HUP $pid; sleep 0.2; kill -0 $pid && echo 'still holding'\n"
                               "kill -INT $pid; wait $pid; rc=$?; cat \"$1\"; exit $rc\n";
    ProcessResult r = run_process({"/bin/sh", "-c", script, DS2782_PROBE_SIM, dir.file("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "still holding");
    EXPECT_EQ(lines[2], "released: both lines, the data register reads back 0xFC");
}

INSTANTIATE_TEST_SUITE_P(Signals, ProbeHoldEndingSignal,
                         testing::Values(EndingSignal{"HUP", SIGHUP}, EndingSignal{"QUIT", SIGQUIT},
                                         EndingSignal{"PIPE", SIGPIPE}, EndingSignal{"USR1", SIGUSR1},
                                         EndingSignal{"USR2", SIGUSR2}, EndingSignal{"ALRM", SIGALRM},
                                         EndingSignal{"VTALRM", SIGVTALRM}, EndingSignal{"XCPU", SIGXCPU}),
                         [](const testing::TestParamInfo<EndingSignal>& info) { return std::string(info.param.name); });

// --toggle runs for as long as its user wants, two writes a period: it asks
// for no memory while it toggles, or hours of it would take all there is.
// strace shows every request for memory (brk, mmap, mremap, munmap) between
// the line saying it toggles and the one saying it released the lines;
// glibc asked to keep no spare room at the heap's top (MALLOC_TOP_PAD_=0)
// goes to the kernel for any growth at all. Half a second at the shortest
// period is thousands of writes.
TEST(ProbeToggle, AsksForNoMemoryWhileItToggles)
{
    TempDir dir;
    const std::string script =
        // LeakSanitizer cannot stop a traced process to look at its heap.
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
        "MALLOC_TOP_PAD_=0 /usr/bin/strace -f -qq --seccomp-bpf -o \"$1/trace\" "
        "-e trace=write,brk,mmap,mremap,munmap /bin/sh -c "
        "'echo $$ > \"$1/pid\"; exec \"$0\" --toggle scl --period-us 2 > \"$1/out\"' \"$0\" \"$1\" & tracer=$!\n"
        "(sleep 10; kill -KILL $(cat \"$1/pid\") $tracer) >/dev/null 2>&1 & watchdog=$!\n"
        "until grep -q '^toggling:' \"$1/out\" 2>/dev/null; do kill -0 $tracer 2>/dev/null || break; sleep 0.01; done\n"
        "sleep 0.5; kill -TERM $(cat \"$1/pid\"); wait $tracer; kill $watchdog 2>/dev/null\n"
        "awk '/toggling:/ { on = 1; next } /released:/ { on = 0 } "
        "on && /(brk|mmap|mremap|munmap)\\(/ { print }' \"$1/trace\"\n"
        "grep -c '^released: both lines' \"$1/out\"\n";
    ProcessResult r = run_process({"/bin/sh", "-c", script, DS2782_PROBE_SIM, dir.path()});
    EXPECT_EQ(r.out, "1\n") << "memory asked for while toggling:\n" << r.out << r.err;
}

class ProbeHoldBadOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ProbeHoldBadOptions, SayErrorOnStderrAndExit2WithoutTouchingThePort)
{
    expect_usage_error(probe(GetParam()), "ds2782-probe-sim");
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProbeHoldBadOptions,
    testing::Values(std::vector<std::string>{"--hold", "low"}, std::vector<std::string>{"--toggle", "both"},
                    std::vector<std::string>{"--hold", "idle", "--toggle", "scl"},
                    std::vector<std::string>{"--hold", "idle", "--scan"},
                    std::vector<std::string>{"--period-us", "100"},
                    std::vector<std::string>{"--toggle", "scl", "--period-us", "1"},
                    std::vector<std::string>{"--address", "0x78"}, std::vector<std::string>{"--address", "7"}),
    [](const testing::TestParamInfo<std::vector<std::string>>& info) {
        std::string name;
        for (const std::string& a : info.param)
            for (char ch : a)
                if (isalnum(static_cast<unsigned char>(ch)) != 0)
                    name += ch;
        return name;
    });

}  // namespace

namespace {

// The wiring table's row ("| 100 pF | 16611 ohm | ..."): the largest
// pull-up that reads right at the bench's 1000 ns per access: the fourth
// column, after Rp(min) and the design value.
std::string table_reads_right(const std::string& table, const std::string& pf)
{
    const std::vector<std::string> lines = split_lines(table);
    const std::string start = "| " + pf + " pF | ";
    auto row = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    if (row == lines.end())
        return "";
    std::size_t cell = start.size();
    for (int skip = 0; skip < 2 && cell != std::string::npos; skip++)
        cell = row->find(" | ", cell) + 3;
    return row->substr(cell, row->find(" ohm", cell) - cell);
}

class ProbeWiring : public testing::TestWithParam<const char*> {};

// At the wiring table's access time the probe's largest pull-up is the
// table's; a pull-up above it misreads and says so, one at it reads right.
TEST_P(ProbeWiring, LargestPullupIsTheWiringTablesRowAtThisAccessTime)
{
    const std::string pf = GetParam();
    ProcessResult table = run_process({DS2782_WIRING_TABLE});
    ASSERT_EQ(table.status, 0) << table.err;
    const std::string largest = table_reads_right(table.out, pf);
    ASSERT_NE(largest, "") << table.out;
    const std::string above = std::to_string(std::stoul(largest) + 1);

    // The largest pull-up that reads right is the edge of failure, not a
    // design value: its rise is far over fast mode's 300 ns, an Error.
    ProcessResult at = probe({"--pullup-ohms", largest, "--bus-pf", pf});
    EXPECT_EQ(at.status, 1) << at.err;
    EXPECT_EQ(at.err.rfind("Error [wiring-too-slow]: on " + largest + " ohm pull-ups and " + pf +
                               " pF the bus breaks fast mode (",
                           0),
              0u)
        << at.err;
    EXPECT_NE(at.err.find(" tr)"), std::string::npos) << at.err;
    EXPECT_EQ(split_lines(at.err).size(), 1u) << at.err;
    EXPECT_TRUE(has_line(at.out, "largest pull-up that reads right at 1000 ns per access on " + pf + " pF: " +
                                     largest + " ohm"))
        << at.out;
    EXPECT_TRUE(has_line(at.out, "on these lines the program reads what it reads on ideal ones")) << at.out;

    ProcessResult over = probe({"--pullup-ohms", above, "--bus-pf", pf});
    EXPECT_EQ(over.status, 1);
    EXPECT_TRUE(has_line(over.err, "Error [wiring-misreads]: on " + above + " ohm pull-ups and " + pf +
                                       " pF at 1000 ns per access the program misreads: a rise is too slow for its "
                                       "reads; use " + largest + " ohm or less"))
        << over.err;
}

// A pull-up below what the port's 3 mA sink pulls low (0.4 V / 3 mA =
// 133 ohm against it): at 500 ohm a held line stays at 3.3 V x 133 / 633 =
// 0.69 V, above the chip's 0.6 V, so the program misreads for that and not
// for a slow rise; the remedy is the range from (3.3 - 0.4) V / 3 mA =
// 967 ohm to the wiring table's largest.
TEST(ProbeWiringCause, APullupTooSmallForTheSinkIsToldTheRange)
{
    ProcessResult table = run_process({DS2782_WIRING_TABLE});
    ASSERT_EQ(table.status, 0) << table.err;
    const std::string largest = table_reads_right(table.out, "100");
    ASSERT_NE(largest, "") << table.out;
    ProcessResult r = probe({"--pullup-ohms", "500", "--bus-pf", "100"});
    EXPECT_EQ(r.status, 1);
    // 0.69 V held low is over UM10204's VOL of 0.4 V too, said first.
    EXPECT_EQ(r.err, "Error [wiring-too-slow]: on 500 ohm pull-ups and 100 pF the bus breaks fast mode (VOL): pick a "
                     "pull-up between the port's least (967 ohm) and the one that brings tr to 300 ns "
                     "(ds2782-wiring-table)\n"
                     "Error [wiring-misreads]: on 500 ohm pull-ups and 100 pF at 1000 ns per access the program "
                     "misreads: a line the "
                     "port holds low stays at 0.69 V, above the chip's VIL of 0.60 V, so the chip never sees it low: a "
                     "3 mA sink needs a pull-up of at least (VDD - VOL) / IOL = 967 ohm; use 967 to " + largest +
                         " ohm\n");
}

// On 100 nF even 967 ohm makes RC = 96.7 us, dozens of accesses: no pull-up
// the sink can pull low reads right, and the probe says so in place of a
// largest of 0 ohm.
TEST(ProbeWiringCause, WhereNoPullupReadsRightItSaysSo)
{
    ProcessResult r = probe({"--pullup-ohms", "1000", "--bus-pf", "100000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line(r.out, "largest pull-up that reads right at 1000 ns per access on 100000 pF: none from 967 "
                                "ohm up"))
        << r.out;
    // RC = 100 us: every edge breaks fast mode too, and 100 nF is past Cb's
    // 400 pF, said first.
    EXPECT_EQ(r.err, "Error [wiring-too-slow]: on 1000 ohm pull-ups and 100000 pF the bus breaks fast mode (tHD;STA "
                     "tSU;DAT tr tf Cb): pick a pull-up between the port's least (967 ohm) and the one that brings tr to "
                     "300 ns (ds2782-wiring-table)\n"
                     "Error [wiring-misreads]: on 1000 ohm pull-ups and 100000 pF at 1000 ns per access the program "
                     "misreads: a rise is too slow for its reads; no pull-up from 967 ohm up reads right here: less "
                     "capacitance or a slower access\n");
}

INSTANTIATE_TEST_SUITE_P(Capacitances, ProbeWiring, testing::Values("50", "100", "200", "400"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) + "pF";
                         });

}  // namespace

namespace {

// The verdict rule on the bench: "the adapter looks sound" and exit 0 only
// with no Error; a Warning is said on standard output and passes. Standard
// mode wants tLOW >= 4700 ns: two accesses of 2350 ns. 2.2 kohm on 100 pF
// rises 30 % to 70 % in 2200 * 100e-12 * ln(7/3) = 186 ns, inside fast
// mode's 300; 4.7 kohm takes 398 ns, over it.
struct VerdictCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* error_id;    // the first Error's, or nullptr for none
    const char* warning_id;  // a Warning's, or nullptr for none
};

class ProbeVerdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(ProbeVerdict, SoundOnlyWithoutAnError)
{
    const VerdictCase& c = GetParam();
    ProcessResult r = probe(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::vector<std::string> out = split_lines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back() == "the adapter looks sound", c.error_id == nullptr) << r.out;
    if (c.error_id == nullptr) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.err.rfind(std::string("Error [") + c.error_id + "]: ", 0), 0u) << r.err;
    }
    const bool warned = r.out.find("Warning [") != std::string::npos;
    EXPECT_EQ(warned, c.warning_id != nullptr) << r.out;
    if (c.warning_id != nullptr) {
        EXPECT_NE(r.out.find(std::string("Warning [") + c.warning_id + "]: "), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << "warnings are no errors: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProbeVerdict,
    testing::Values(VerdictCase{"BothModes", {"--access-ns", "2400"}, 0, nullptr, nullptr},
                    VerdictCase{"FastModeOnly", {}, 0, nullptr, "standard-mode"},
                    VerdictCase{"TooFast", {"--access-ns", "600"}, 1, "too-fast", "standard-mode"},
                    // On RC lines the simulated chip's answers come at its latest, so
                    // their data valid time always lies past fast mode's 0.9 us, and its
                    // 4 mA sink falls in 100 || 2200 ohm x 100 pF x ln(7/3) = 8.1 ns, under
                    // tf's least of 12 ns: a Warning each, never an Error.
                    VerdictCase{"PullupMeetsFastMode", {"--access-ns", "2400", "--pullup-ohms", "2200", "--bus-pf", "100"},
                                0, nullptr, "wiring-standard-mode"},
                    VerdictCase{"PullupTooSlowForFastMode",
                                {"--access-ns", "2400", "--pullup-ohms", "4700", "--bus-pf", "100"}, 1,
                                "wiring-too-slow", "wiring-standard-mode"},
                    VerdictCase{"PullupNeverReaches70Percent",
                                {"--access-ns", "2400", "--pullup-ohms", "22000", "--bus-pf", "100"}, 1,
                                "wiring-too-slow", "wiring-standard-mode"}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

}  // namespace
