// ds2782-sim as a user runs it: each scenario option, bad options, and its
// output files.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "param_names.h"
#include "process.h"
#include "scenarios.h"
#include "temp_dir.h"
#include "usage_error.h"
#include "vcd_reading.h"

namespace {

ProcessResult sim(std::vector<std::string> args)
{
    args.insert(args.begin(), DS2782_SIM);
    return run_process(args);
}

TEST(SimCli, NoArgumentsPrintsTheDefaultDevice)
{
    ProcessResult r = sim({});
    EXPECT_EQ(r.out, known_run("Default").output);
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

// Each scenario's own options, as the one table gives them.
std::vector<OptionCase> known_cases()
{
    std::vector<OptionCase> out;
    std::transform(known_runs().begin(), known_runs().end(), std::back_inserter(out),
                   [](const KnownRun& r) { return OptionCase{r.sim_args, r.output}; });
    return out;
}

std::string option_case_name(const testing::TestParamInfo<OptionCase>& info)
{
    return arguments_name(info.param.args);
}

std::string args_name(const testing::TestParamInfo<std::vector<std::string>>& info)
{
    return arguments_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(Known, SimOptions, testing::ValuesIn(known_cases()), option_case_name);

// Other spellings, and options given twice or together.
INSTANTIATE_TEST_SUITE_P(
    Spellings, SimOptions,
    testing::Values(
        OptionCase{{"--high=255", "--low=224"}, program_output("", "ff", "E0", "255.875000")},
        OptionCase{{"--high", "0X1A", "--low", "0xE0"}, program_output("", "1a", "E0", "26.875000")},
        OptionCase{{"--low", "0"}, program_output("", "19", "0", "25.000000")},
        OptionCase{{"--no-ack", "read", "--no-ack", "address"}, known_run("NoDevice").output},
        OptionCase{{"--no-ack", "read", "--no-ack", "read"}, known_run("RefusedRead").output},
        // RC 100 ns: well inside one access, the run reads as on ideal lines.
        OptionCase{{"--pullup-ohms", "1000", "--bus-pf", "100", "--fall-ns", "5"}, known_run("Default").output},
        // RC 40 us: SDA's own slow rise is what the program reads, at the
        // default sense input's 2.0 V (the 74LVC06's; worked out by hand in
        // electrical_test.cpp, SenseLevels), and at CMOS levels.
        OptionCase{{"--bus-pf=400", "--pullup-ohms=100000"}, program_output("", "f", "3", "15.000000")},
        OptionCase{{"--bus-pf=400", "--pullup-ohms=100000", "--sense-levels", "cmos"},
                   program_output("", "7", "1", "7.000000")}),
    option_case_name);

class SimBadOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(SimBadOptions, SayErrorOnStderrAndExit2WithoutRunning)
{
    expect_usage_error(sim(GetParam()), "ds2782-sim");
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
                    std::vector<std::string>{"extra"}, std::vector<std::string>{"--absent", "extra"},
                    std::vector<std::string>{"--pullup-ohms", "0", "--bus-pf", "100"},
                    std::vector<std::string>{"--pullup-ohms", "10000001", "--bus-pf", "100"},
                    std::vector<std::string>{"--pullup-ohms", "4k7", "--bus-pf", "100"},
                    std::vector<std::string>{"--pullup-ohms", "4700", "--bus-pf", "0"},
                    std::vector<std::string>{"--pullup-ohms", "4700", "--bus-pf", "100001"},
                    std::vector<std::string>{"--pullup-ohms", "4700", "--bus-pf", "1.5"},
                    std::vector<std::string>{"--pullup-ohms", "4700", "--bus-pf", "100", "--fall-ns", "0"},
                    std::vector<std::string>{"--pullup-ohms", "4700", "--bus-pf", "100", "--fall-ns", "1000001"},
                    std::vector<std::string>{"--pullup-ohms", "4700"}, std::vector<std::string>{"--bus-pf", "100"},
                    std::vector<std::string>{"--fall-ns", "10"},
                    std::vector<std::string>{"--bus-pf", "100", "--fall-ns", "10"}),
    args_name);

struct MessageCase {
    std::vector<std::string> args;
    std::string error;  // the first line on stderr
};

class SimErrorMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(SimErrorMessages, NameTheOptionAndTheValue)
{
    ProcessResult r = sim(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(split_lines(r.err).at(0), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    LineModel, SimErrorMessages,
    testing::Values(
        MessageCase{{"--pullup-ohms", "4700"}, "Error: --pullup-ohms needs --bus-pf"},
        MessageCase{{"--bus-pf", "100"}, "Error: --bus-pf needs --pullup-ohms"},
        MessageCase{{"--fall-ns", "10"}, "Error: --fall-ns needs --pullup-ohms and --bus-pf"},
        MessageCase{{"--pullup-ohms", "0", "--bus-pf", "100"}, "Error: --pullup-ohms wants whole ohms, 1 to 10000000: '0'"},
        // Refused as a value, not taken for a missing --bus-pf.
        MessageCase{{"--pullup-ohms", "4700", "--bus-pf", "0"},
                    "Error: --bus-pf wants whole picofarads, 1 to 100000: '0'"},
        MessageCase{{"--pullup-ohms", "1", "--bus-pf", "100001"},
                    "Error: --bus-pf wants whole picofarads, 1 to 100000: '100001'"},
        MessageCase{{"--pullup-ohms", "1", "--bus-pf", "1", "--fall-ns", "-3"},
                    "Error: --fall-ns wants whole nanoseconds, 1 to 1000000: '-3'"},
        // The chip's pins, the sink and the sense input belong to RC lines.
        MessageCase{{"--chip-filter-ns", "20"}, "Error: --chip-filter-ns needs --pullup-ohms and --bus-pf"},
        MessageCase{{"--sense-levels", "ttl", "--chip-vih", "1"}, "Error: --sense-levels needs --pullup-ohms and --bus-pf"},
        // Ideal lines have no circuit for a SPICE deck.
        MessageCase{{"--spice", "run.cir"}, "Error: --spice needs --pullup-ohms and --bus-pf"},
        MessageCase{{"--pullup-ohms", "4700", "--bus-pf", "100", "--sense-levels", "lvds"},
                    "Error: --sense-levels wants cmos or ttl: 'lvds'"},
        MessageCase{{"--pullup-ohms", "4700", "--bus-pf", "100", "--chip-levels", "generic"},
                    "Error: --chip-levels wants ds27xx or um10204: 'generic'"},
        MessageCase{{"--pullup-ohms", "4700", "--bus-pf", "100", "--chip-vih", "3.4"},
                    "Error: --chip-vih wants volts, 0 to 3.3: '3.4'"},
        MessageCase{{"--pullup-ohms", "4700", "--bus-pf", "100", "--chip-vil", "1e-1"},
                    "Error: --chip-vil wants volts, 0 to 3.3: '1e-1'"},
        MessageCase{{"--pullup-ohms", "4700", "--bus-pf", "100", "--sink-ma", "0.05"},
                    "Error: --sink-ma wants milliamperes, 0.1 to 100: '0.05'"},
        MessageCase{{"--pullup-ohms", "4700", "--bus-pf", "100", "--sink-ma", "3", "--fall-ns", "10"},
                    "Error: --fall-ns and --sink-ma are two ways to say how a line falls: give one"},
        MessageCase{{"--pullup-ohms", "4700", "--bus-pf", "100", "--chip-vil", "1.6"},
                    "Error: --chip-vil above --chip-vih: a receiver's low level is below its high level"},
        // 99 ns valid against the default 100 ns hold.
        MessageCase{{"--pullup-ohms", "4700", "--bus-pf", "100", "--chip-valid-ns", "99"},
                    "Error: --chip-valid-ns below --chip-hold-ns: the chip's SDA never moves before its hold time has "
                    "passed"},
        MessageCase{{"--pullup-ohms", "4700", "--bus-pf", "100", "--chip-hold-ns", "901"},
                    "Error: --chip-valid-ns below --chip-hold-ns: the chip's SDA never moves before its hold time has "
                    "passed"}),
    [](const testing::TestParamInfo<MessageCase>& info) { return arguments_name(info.param.args); });

// A bad value is shown with its control and non-ASCII bytes escaped, so it
// can never drive the terminal.
struct EscapeCase {
    std::vector<std::string> args;
    const char* shown;  // the first line of stderr
};

void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << c.shown;
}

class SimEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(SimEscapes, ABadValueIsShownEscaped)
{
    ProcessResult r = sim(GetParam().args);
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SimEscapes,
    testing::Values(EscapeCase{{"--high", "\x1b[31m"}, "Error: --high wants a byte, 0 to 255: '\\x1B[31m'"},
                    EscapeCase{{"--no-ack", "a\\b\r"}, "Error: --no-ack wants address, register or read: 'a\\\\b\\x0D'"},
                    EscapeCase{{"--\xff\xfe"}, "Error: unknown option: '--\\xFF\\xFE'"},
                    EscapeCase{{"caf\xc3\xa9"}, "Error: unexpected argument: 'caf\\xC3\\xA9'"},
                    // The edges of printable ASCII: 0x1F and 0x7F escaped, 0x20 and 0x7E not.
                    EscapeCase{{"--low", "\x1f \x7e\x7f"}, "Error: --low wants a byte, 0 to 255: '\\x1F ~\\x7F'"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return arguments_name(info.param.args); });

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Devices a run may write as outputs, in the directory given: as root a
// null and a full device of the test's own, so that a run which wrongly
// replaced a device would replace these and never the machine's; otherwise
// links to /dev/null and /dev/full, which a user other than root cannot
// replace (/dev is not theirs to write).
void make_devices(const TempDir& dir)
{
    const struct {
        const char* name;
        unsigned minor;
    } devices[] = {{"null", 3}, {"full", 7}};
    for (const auto& d : devices) {
        int rc = geteuid() == 0 ? mknod(dir.file(d.name).c_str(), S_IFCHR | 0666, makedev(1, d.minor))
                                : symlink((std::string("/dev/") + d.name).c_str(), dir.file(d.name).c_str());
        if (rc != 0)
            throw std::runtime_error("cannot make " + dir.file(d.name) + ": " + strerror(errno));
    }
}

bool is_char_device(const std::string& path, unsigned minor)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, minor);
}

// Output options, each with a file of the case's own ($ stands for its
// directory): two names of one file are refused before anything runs.
struct SharedFileCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // after "Error: "
};

std::vector<std::string> in_dir(const TempDir& dir, std::vector<std::string> args)
{
    for (std::string& a : args)
        if (a.rfind("$/", 0) == 0)
            a = dir.path() + a.substr(1);
    return args;
}

void PrintTo(const SharedFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimSharedFiles : public testing::TestWithParam<SharedFileCase> {};

TEST_P(SimSharedFiles, AreRefusedWithExit2BeforeAnythingRuns)
{
    TempDir dir;
    write_file(dir.file("v"), "kept\n");
    ASSERT_EQ(link(dir.file("v").c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(symlink("v", dir.file("soft").c_str()), 0);
    std::set<std::string> before = names_in(dir.path());
    ProcessResult r = sim(in_dir(dir, GetParam().args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind(std::string("Error: ") + GetParam().message, 0), 0u) << lines[0];
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(read_file(dir.file("v")), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimSharedFiles,
    testing::Values(SharedFileCase{"SamePath", {"--vcd", "$/s", "--port-log", "$/s"}, "--vcd and --port-log name the same file"},
                    SharedFileCase{"SameNewFileTwoWays", {"--port-log", "$/n", "--svg", "$/./n"},
                                   "--port-log and --svg name the same file"},
                    SharedFileCase{"HardLink", {"--vcd", "$/v", "--svg", "$/hard"}, "--vcd and --svg name the same file"},
                    SharedFileCase{"SymbolicLink", {"--svg", "$/soft", "--vcd", "$/v"}, "--vcd and --svg name the same file"},
                    SharedFileCase{"AllThree", {"--vcd", "$/a", "--port-log", "$/b", "--svg", "$/a"},
                                   "--vcd and --svg name the same file"},
                    // Each output is held against every one before it, not the first alone.
                    SharedFileCase{"LastTwoOfThree", {"--vcd", "$/a", "--port-log", "$/b", "--svg", "$/b"},
                                   "--port-log and --svg name the same file"}),
    [](const testing::TestParamInfo<SharedFileCase>& info) { return std::string(info.param.name); });

TEST(SimFiles, ACharacterDeviceMayTakeSeveralOutputs)
{
    TempDir dir;
    make_devices(dir);
    std::string null = dir.file("null");
    std::string full = dir.file("full");
    ProcessResult r = sim({"--vcd", null, "--port-log", null, "--svg", null});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, known_run("Default").output);
    ProcessResult f = sim({"--vcd", full, "--port-log", full});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "Error: cannot write " + full + ": No space left on device\n"
                     "Error: cannot write " + full + ": No space left on device\n");
    EXPECT_TRUE(is_char_device(null, 3)) << "the null device was replaced";
    EXPECT_TRUE(is_char_device(full, 7)) << "the full device was replaced";
}

// With standard error closed, an output file must not take its number:
// the reports meant for stderr would land in the VCD.
TEST(SimFiles, AClosedStandardErrorLendsNoFileItsNumber)
{
    TempDir dir;
    ProcessResult r = run_process(
        {"/bin/sh", "-c", "exec \"$0\" --vcd \"$1\" --decode --timing 2>&-", DS2782_SIM, dir.file("run.vcd")});
    EXPECT_EQ(r.out, known_run("Default").output);
    std::string vcd = read_file(dir.file("run.vcd"));
    EXPECT_EQ(vcd.rfind("$date", 0), 0u) << vcd.substr(0, 200);
    EXPECT_EQ(vcd.find("transfer:"), std::string::npos);
    EXPECT_EQ(vcd.find("timing at"), std::string::npos);
    EXPECT_EQ(r.status, 1) << "the reports asked for were lost";
}

// The decode and timing reports go to stderr. When that cannot take them
// the run exits 1 as for a lost result; there is nowhere left to say why.
// With no report asked for, a full or closed stderr loses nothing.
struct LostReportCase {
    const char* name;
    const char* options;
    const char* redirect;
    int status;
};

void PrintTo(const LostReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimLostReport : public testing::TestWithParam<LostReportCase> {};

TEST_P(SimLostReport, ExitsOneWhenAReportWasAskedFor)
{
    const LostReportCase& c = GetParam();
    ProcessResult r = run_process({"/bin/sh", "-c", std::string("exec \"$0\" ") + c.options + " " + c.redirect, DS2782_SIM});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, known_run("Default").output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimLostReport,
    testing::Values(LostReportCase{"DecodeTimingFull", "--decode --timing", "2>/dev/full", 1},
                    LostReportCase{"DecodeTimingClosed", "--decode --timing", "2>&-", 1},
                    LostReportCase{"DecodeFull", "--decode", "2>/dev/full", 1},
                    LostReportCase{"TimingClosed", "--timing", "2>&-", 1},
                    LostReportCase{"NoReportFull", "", "2>/dev/full", 0},
                    LostReportCase{"NoReportClosed", "", "2>&-", 0}),
    [](const testing::TestParamInfo<LostReportCase>& info) { return std::string(info.param.name); });

// Standard output carries the program's lines: JSON there would garble them.
TEST(SimFiles, JsonOnStandardOutputIsRefused)
{
    ProcessResult r = sim({"--json", "-"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(split_lines(r.err).at(0), "Error: --json wants a file: standard output carries the program's lines: '-'");
}

TEST(SimFiles, AnOutputInTheFileOfStandardOutputOrErrorIsRefused)
{
    for (bool into_stderr : {false, true}) {
        TempDir dir;
        std::string script = std::string("exec \"$0\" --vcd \"$1\" ") + (into_stderr ? "2>" : ">") + "\"$1\"";
        ProcessResult r = run_process({"/bin/sh", "-c", script, DS2782_SIM, dir.file("out")});
        EXPECT_EQ(r.status, 2) << into_stderr;
        // The refusal is all the file gets: no VCD, no program output.
        std::string err = into_stderr ? read_file(dir.file("out")) : r.err;
        EXPECT_EQ(err.rfind("Error: --vcd names the file of standard output or error: ", 0), 0u) << err;
        EXPECT_EQ(read_file(dir.file("out")).find("$date"), std::string::npos);
    }
}

// A run that cannot write every output file writes none: earlier files
// stay as they were, and no temporary file is left behind.
struct FailedOutputCase {
    const char* name;
    std::vector<std::string> args;
    const char* failing;  // the path named in the error
    const char* cause;
    // strace's options that make the kernel refuse a system call (fault
    // injection): the failures no file here makes. None: run as it is.
    std::vector<std::string> refused = {};
};

void PrintTo(const FailedOutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimFailedOutput : public testing::TestWithParam<FailedOutputCase> {};

TEST_P(SimFailedOutput, LeavesEveryFileAsItWas)
{
    TempDir dir;
    write_file(dir.file("keep.txt"), "keep\n");
    write_file(dir.file("also.txt"), "also\n");
    write_file(dir.file("more.txt"), "more\n");
    make_devices(dir);
    std::set<std::string> before = names_in(dir.path());
    std::string failing = in_dir(dir, {GetParam().failing})[0];
    std::vector<std::string> argv = {DS2782_SIM};
    if (!GetParam().refused.empty()) {
        argv = strace_quietly(in_dir(dir, GetParam().refused));
        argv.push_back(DS2782_SIM);
    }
    std::vector<std::string> args = in_dir(dir, GetParam().args);
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = run_process(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: cannot write " + failing + ": " + GetParam().cause + "\n");
    EXPECT_EQ(read_file(dir.file("keep.txt")), "keep\n");
    EXPECT_EQ(read_file(dir.file("also.txt")), "also\n");
    EXPECT_EQ(read_file(dir.file("more.txt")), "more\n");
    EXPECT_EQ(names_in(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimFailedOutput,
    testing::Values(
        FailedOutputCase{"OpenFailsAfter", {"--vcd", "$/keep.txt", "--port-log", "$/missing/x"}, "$/missing/x",
                         "No such file or directory"},
        FailedOutputCase{"OpenFailsBefore", {"--vcd", "$/missing/x", "--svg", "$/keep.txt"}, "$/missing/x",
                         "No such file or directory"},
        FailedOutputCase{"NewFileBesideAFailure", {"--vcd", "$/new.vcd", "--svg", "$/missing/x"}, "$/missing/x",
                         "No such file or directory"},
        FailedOutputCase{"WriteFails", {"--vcd", "$/keep.txt", "--port-log", "$/full"}, "$/full",
                         "No space left on device"},
        FailedOutputCase{"ReportWriteFails", {"--vcd", "$/keep.txt", "--report", "$/full"}, "$/full",
                         "No space left on device"},
        FailedOutputCase{"JsonWriteFails", {"--json", "$/full", "--svg", "$/keep.txt"}, "$/full",
                         "No space left on device"},
        FailedOutputCase{"SpiceDeckWriteFails",
                         {"--pullup-ohms", "4700", "--bus-pf", "100", "--vcd", "$/keep.txt", "--spice", "$/full"},
                         "$/full", "No space left on device"},
        FailedOutputCase{"NotADirectory", {"--port-log", "$/keep.txt/x", "--vcd", "$/keep.txt"}, "$/keep.txt/x",
                         "Not a directory"},
        FailedOutputCase{"PathEscaped", {"--vcd", "$/missing/\x1b]0;x\a"}, "$/missing/\\x1B]0;x\\x07",
                         "No such file or directory"},
        // The cause as the kernel gives it, whichever it is.
        FailedOutputCase{"WriteRefused", {"--vcd", "$/null", "--port-log", "$/keep.txt"}, "$/null",
                         "Operation not permitted",
                         {"-P", "$/null", "-e", "trace=write", "-e", "inject=write:error=EPERM"}},
        // Only the close fails (as it can on a network file system).
        FailedOutputCase{"CloseFails", {"--port-log", "$/keep.txt", "--vcd", "$/null"}, "$/null",
                         "Input/output error",
                         {"-P", "$/null", "-e", "trace=close", "-e", "inject=close:error=EIO"}},
        // The one rename of the run, the temporary file over the old one.
        FailedOutputCase{"ReplacementRefused", {"--vcd", "$/keep.txt"}, "$/keep.txt", "Permission denied",
                         {"-e", "trace=rename", "-e", "inject=rename:error=EACCES"}},
        // The second of two renames fails after the first replaced keep.txt:
        // the old keep.txt is put back, and nothing else is left.
        FailedOutputCase{"SecondReplacementFails", {"--vcd", "$/keep.txt", "--port-log", "$/new.log"}, "$/new.log",
                         "Input/output error", {"-e", "trace=rename", "-e", "inject=rename:error=EIO:when=2"}},
        // Where the old file cannot be linked (a file system without hard
        // links), it is renamed aside instead, and back when a later
        // rename fails: renames 1 and 2 put keep.txt's replacement in, 3 fails.
        FailedOutputCase{"NoHardLinksAndALaterRenameFails", {"--vcd", "$/keep.txt", "--port-log", "$/new.log"},
                         "$/new.log", "Input/output error",
                         {"-e", "trace=link,rename", "-e", "inject=link:error=EPERM", "-e",
                          "inject=rename:error=EIO:when=3"}},
        // A device the kernel will not open for writing: said before the
        // run, as for a file.
        FailedOutputCase{"DeviceOpenRefused", {"--vcd", "$/keep.txt", "--port-log", "$/null"}, "$/null",
                         "Permission denied",
                         {"-P", "$/null", "-e", "trace=openat", "-e", "inject=openat:error=EACCES"}},
        // An old file the run may not write (a user's read-only file, as
        // the kernel answers for it) is never replaced.
        FailedOutputCase{"OldFileNotWritable", {"--port-log", "$/also.txt", "--vcd", "$/keep.txt"}, "$/keep.txt",
                         "Permission denied",
                         {"-P", "$/keep.txt", "-e", "trace=access", "-e", "inject=access:error=EACCES:when=1"}},
        // The old file's own name cannot be resolved (a link read fails).
        FailedOutputCase{"OldFileCannotBeResolved", {"--vcd", "$/keep.txt"}, "$/keep.txt", "Input/output error",
                         {"-P", "$/keep.txt", "-e", "trace=readlink", "-e", "inject=readlink:error=EIO"}},
        // The third old file's second name cannot be made, for a cause
        // other than a file system without hard links: the first two's
        // second names go again, and nothing is replaced.
        FailedOutputCase{"ThirdOldFileCannotBeKept",
                         {"--vcd", "$/keep.txt", "--port-log", "$/also.txt", "--svg", "$/more.txt"}, "$/more.txt",
                         "Input/output error", {"-e", "trace=link", "-e", "inject=link:error=EIO:when=3"}},
        // The outputs go in place in the tool's order (--vcd, --port-log,
        // --svg, ...), whatever the command line's. A new file already in
        // place is removed when a later one fails.
        FailedOutputCase{"ANewFileGoesWhenALaterFails", {"--port-log", "$/keep.txt", "--vcd", "$/new.vcd"},
                         "$/keep.txt", "Input/output error",
                         {"-e", "trace=rename", "-e", "inject=rename:error=EIO:when=2"}},
        // The first replacement refused (rename 1), the old file's second
        // name, a hard link, goes again, and so does the next output's.
        FailedOutputCase{"FirstOfTwoReplacementsFails", {"--vcd", "$/keep.txt", "--port-log", "$/also.txt"},
                         "$/keep.txt", "Input/output error",
                         {"-e", "trace=rename", "-e", "inject=rename:error=EIO:when=1"}},
        // Two old files replaced (renames 1 and 2), the third output's
        // rename fails: both are put back.
        FailedOutputCase{"ThirdFailsAfterTwoReplaced",
                         {"--vcd", "$/keep.txt", "--port-log", "$/also.txt", "--svg", "$/new.svg"}, "$/new.svg",
                         "Input/output error", {"-e", "trace=rename", "-e", "inject=rename:error=EIO:when=3"}},
        // No hard links (as vfat answers, EOPNOTSUPP or EPERM), and the
        // rename of the old file aside fails: nothing was moved.
        FailedOutputCase{"NoHardLinksAndTheMoveAsideFails", {"--vcd", "$/keep.txt"}, "$/keep.txt",
                         "Input/output error",
                         {"-e", "trace=link,rename", "-e", "inject=link:error=EOPNOTSUPP", "-e",
                          "inject=rename:error=EIO:when=1"}},
        // Moved aside (rename 1), the replacement refused (rename 2): the
        // old file is renamed back (rename 3).
        FailedOutputCase{"NoHardLinksAndTheReplacementFails", {"--vcd", "$/keep.txt"}, "$/keep.txt",
                         "Input/output error",
                         {"-e", "trace=link,rename", "-e", "inject=link:error=EPERM", "-e",
                          "inject=rename:error=EIO:when=2"}},
        FailedOutputCase{"SecondOfThreeFails", {"--svg", "$/new.svg", "--vcd", "$/keep.txt", "--port-log",
                         "$/new.log"}, "$/new.log",
                         "Input/output error", {"-e", "trace=rename", "-e", "inject=rename:error=EIO:when=2"}}),
    [](const testing::TestParamInfo<FailedOutputCase>& info) { return std::string(info.param.name); });

// The second replacement fails (rename 2) and so does putting the first
// old file back (rename 3): the run says where the old file is kept, and
// it is there, whole; the new file stands in its place.
TEST(SimFiles, AnOldFileThatCannotBePutBackIsNamed)
{
    TempDir dir;
    write_file(dir.file("keep.txt"), "keep\n");
    std::vector<std::string> argv = strace_quietly({"-e", "trace=rename", "-e", "inject=rename:error=EIO:when=2+"});
    argv.insert(argv.end(), {DS2782_SIM, "--vcd", dir.file("keep.txt"), "--port-log", dir.file("new.log")});
    ProcessResult r = run_process(argv);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], "Error: cannot write " + dir.file("new.log") + ": Input/output error");
    const std::string said = "Error: cannot put back " + dir.file("keep.txt") + ": Input/output error; the old file is " +
                             dir.path() + "/";
    ASSERT_EQ(lines[1].rfind(said, 0), 0u) << lines[1];
    const std::string kept = lines[1].substr(said.size());
    EXPECT_EQ(kept.rfind(".ds2782-", 0), 0u) << kept;
    EXPECT_EQ(read_file(dir.file(kept)), "keep\n");
    EXPECT_NE(read_file(dir.file("keep.txt")).find("$timescale 1 ns $end"), std::string::npos);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"keep.txt", kept}));
}

// Without hard links the old file is renamed aside (rename 1); when its
// replacement (rename 2) and the rename back (rename 3) both fail, the old
// file's bytes are still in the directory, under its second name.
TEST(SimFiles, AnOldFileMovedAsideIsNeverLost)
{
    TempDir dir;
    write_file(dir.file("keep.txt"), "keep\n");
    std::vector<std::string> argv = strace_quietly(
        {"-e", "trace=link,rename", "-e", "inject=link:error=EPERM", "-e", "inject=rename:error=EIO:when=2+"});
    argv.insert(argv.end(), {DS2782_SIM, "--vcd", dir.file("keep.txt")});
    ProcessResult r = run_process(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(split_lines(r.err).at(0), "Error: cannot write " + dir.file("keep.txt") + ": Input/output error");
    const std::set<std::string> names = names_in(dir.path());
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [&](const std::string& name) { return read_file(dir.file(name)) == "keep\n"; }),
              1)
        << r.err;
}

// Two outputs that fail, each for a cause of its own: the full device's
// writes find no space, the null device's are refused by the kernel (fault
// injection). Each is named with its own cause, the picture's too, though
// a later output failed after it.
struct TwoFailuresCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> errors;  // the path ($ for the directory), the cause
};

void PrintTo(const TwoFailuresCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimTwoFailures : public testing::TestWithParam<TwoFailuresCase> {};

TEST_P(SimTwoFailures, EachOutputNamesItsOwnCause)
{
    TempDir dir;
    make_devices(dir);
    std::vector<std::string> argv =
        strace_quietly(in_dir(dir, {"-P", "$/null", "-e", "trace=write", "-e", "inject=write:error=EIO"}));
    argv.push_back(DS2782_SIM);
    std::vector<std::string> args = in_dir(dir, GetParam().args);
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = run_process(argv);
    EXPECT_EQ(r.status, 1);
    std::string expected;
    for (const auto& [path, cause] : GetParam().errors)
        expected += "Error: cannot write " + in_dir(dir, {path})[0] + ": " + cause + "\n";
    EXPECT_EQ(r.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SimTwoFailures,
    testing::Values(TwoFailuresCase{"PictureThenJson", {"--svg", "$/full", "--json", "$/null"},
                                    {{"$/full", "No space left on device"}, {"$/null", "Input/output error"}}},
                    TwoFailuresCase{"PictureThenReport", {"--svg", "$/null", "--report", "$/full"},
                                    {{"$/null", "Input/output error"}, {"$/full", "No space left on device"}}},
                    TwoFailuresCase{"VcdThenPicture", {"--vcd", "$/full", "--svg", "$/null"},
                                    {{"$/full", "No space left on device"}, {"$/null", "Input/output error"}}}),
    [](const testing::TestParamInfo<TwoFailuresCase>& info) { return std::string(info.param.name); });

// After the last access the record goes on while the lines settle, up to
// a second. The run is 348 accesses of 1000 ns; on 100 nF a released line
// rises with RC = Rp x 100 nF and comes within 1 % of VDD RC ln(100) after
// the STOP released it: 0.921 s at 2 Mohm, inside the second; at 2.5 Mohm
// 1.151 s, so the record stops at 348000 + 10^9 ns with SDA still rising,
// and says so.
struct SettleCase {
    const char* name;
    std::string ohms;
    std::vector<std::string> outputs;  // $ for the directory
    bool cut;
};

void PrintTo(const SettleCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimSettling : public testing::TestWithParam<SettleCase> {};

TEST_P(SimSettling, ARiseStillUnderWayWhenTheRecordStopsIsReported)
{
    TempDir dir;
    std::vector<std::string> args = {"--pullup-ohms", GetParam().ohms, "--bus-pf", "100000"};
    const std::vector<std::string> more = in_dir(dir, GetParam().outputs);
    args.insert(args.end(), more.begin(), more.end());
    ProcessResult r = sim(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const char said[] = "ds2782-sim: the lines were still moving when the record stopped, 1 s after the last access";
    std::vector<std::string> err = split_lines(r.err);
    EXPECT_EQ(std::count(err.begin(), err.end(), said), GetParam().cut ? 1 : 0) << r.err;
    if (GetParam().outputs[0] != "--vcd")
        return;
    std::vector<std::string> vcd = split_lines(read_file(dir.file("r.vcd")));
    ASSERT_FALSE(vcd.empty());
    const uint64_t end = std::stoull(vcd.back().substr(1));
    if (GetParam().cut) {
        EXPECT_EQ(end, 348000u + 1000000000u);
    } else {
        EXPECT_GT(end, 921034000u);
        EXPECT_LT(end, 921034000u + 348000u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PullUps, SimSettling,
    testing::Values(SettleCase{"SettlesWithinTheSecond", "2000000", {"--vcd", "$/r.vcd"}, false},
                    SettleCase{"StillRisingAtTheSecond", "2500000", {"--vcd", "$/r.vcd"}, true},
                    SettleCase{"StillRisingWithTheTiming", "2500000", {"--timing"}, true}),
    [](const testing::TestParamInfo<SettleCase>& info) { return std::string(info.param.name); });

// A path that can never be written as a file is refused before the run,
// with exit 2, and the other outputs are left as they were.
struct BadPathCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // the first line on stderr, with $ for the directory
};

void PrintTo(const BadPathCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBadOutputPath : public testing::TestWithParam<BadPathCase> {};

TEST_P(SimBadOutputPath, IsRefusedBeforeTheRun)
{
    TempDir dir;
    write_file(dir.file("keep.txt"), "keep\n");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    std::set<std::string> before = names_in(dir.path());
    std::vector<std::string> args = in_dir(dir, {"--vcd", "$/keep.txt"});
    std::vector<std::string> more = in_dir(dir, GetParam().args);
    args.insert(args.end(), more.begin(), more.end());
    ProcessResult r = sim(args);
    expect_usage_error(r, "ds2782-sim");
    std::string message = GetParam().message;
    if (size_t at = message.find("$/"); at != std::string::npos)
        message.replace(at, 1, dir.path());
    EXPECT_EQ(split_lines(r.err)[0], message);
    EXPECT_EQ(read_file(dir.file("keep.txt")), "keep\n");
    EXPECT_EQ(names_in(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SimBadOutputPath,
    testing::Values(BadPathCase{"EmptyPortLog", {"--port-log", ""}, "Error: --port-log wants a file name: ''"},
                    BadPathCase{"EmptySvg", {"--svg", ""}, "Error: --svg wants a file name: ''"},
                    BadPathCase{"TrailingSlash", {"--svg", "$/newfile/"},
                                "Error: --svg names a directory, not a file: '$/newfile/'"},
                    BadPathCase{"Directory", {"--port-log", "$/sub"},
                                "Error: --port-log names a directory, not a file: '$/sub'"}),
    [](const testing::TestParamInfo<BadPathCase>& info) { return std::string(info.param.name); });

TEST(SimBadOutputPath, AnEmptyVcdIsRefusedBeforeTheRun)
{
    TempDir dir;
    write_file(dir.file("keep.txt"), "keep\n");
    ProcessResult r = sim({"--port-log", dir.file("keep.txt"), "--vcd", ""});
    expect_usage_error(r, "ds2782-sim");
    EXPECT_EQ(split_lines(r.err)[0], "Error: --vcd wants a file name: ''");
    EXPECT_EQ(read_file(dir.file("keep.txt")), "keep\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"keep.txt"});
}

// ds2782-sim run by root in a private mount namespace with /dev bound
// read-only: a run that replaces files can never replace a device node.
ProcessResult sim_as_root(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                     "mount --bind -o ro /dev /dev && exec \"$0\" \"$@\"", DS2782_SIM};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
}

// Root and another user's file: refused where the kernel's protected_regular
// would refuse a shell's > (a sticky directory all may write, the file
// neither root's nor the directory owner's), replaced elsewhere, but the
// replacement never keeps write for group or others from that user's file.
struct RootsOutputCase {
    const char* name;
    mode_t dir_mode;  // of the directory, dir_owner's (root's unless given)
    mode_t file_mode;  // of the old file, of uid 61001
    bool refused;
    mode_t new_mode;  // of the replacement, when not refused
    uid_t dir_owner = 0;
};

class RootsOutput : public testing::TestWithParam<RootsOutputCase> {};

TEST_P(RootsOutput, NeverTakesOverAnotherUsersFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play two users: not checked";
    const RootsOutputCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.file("d").c_str(), c.dir_owner, c.dir_owner), 0);
    ASSERT_EQ(chmod(dir.file("d").c_str(), c.dir_mode), 0);
    const std::string file = dir.file("d/u.vcd");
    write_file(file, "the user's\n");
    ASSERT_EQ(chown(file.c_str(), 61001, 61001), 0);
    ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);
    ProcessResult r = sim_as_root({"--vcd", file});
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    if (c.refused) {
        expect_usage_error(r, "ds2782-sim");
        ASSERT_FALSE(split_lines(r.err).empty());
        EXPECT_EQ(split_lines(r.err)[0], "Error: --vcd names another user's file in a sticky directory: it cannot be "
                                         "replaced: '" + file + "'");
        EXPECT_EQ(read_file(file), "the user's\n");
        EXPECT_EQ(st.st_uid, 61001u);
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(read_file(file).find("$timescale 1 ns $end"), std::string::npos);
        EXPECT_EQ(st.st_mode & 07777, c.new_mode);
    }
    EXPECT_EQ(names_in(dir.file("d")), std::set<std::string>{"u.vcd"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootsOutput,
    testing::Values(
        // /tmp: a file one user left there for whoever writes that name next.
        RootsOutputCase{"StickyWritableByAll", 01777, 0666, true, 0},
        RootsOutputCase{"StickyWritableByAllReadOnlyFile", 01777, 0644, true, 0},
        // Sticky, but only root may write it: the file is no plant.
        RootsOutputCase{"StickyRootsAlone", 01755, 0666, false, 0644},
        // Sticky, the user's own and written by no one else: root may
        // replace the file there, as the kernel lets it rename over any.
        RootsOutputCase{"StickyTheUsersAlone", 01755, 0644, false, 0644, 61001},
        // No sticky bit: replaced, without group or others' write.
        RootsOutputCase{"PlainDirectory", 0755, 0666, false, 0644},
        RootsOutputCase{"PlainDirectoryGroupWritable", 0755, 0660, false, 0640},
        RootsOutputCase{"PlainDirectoryReadOnly", 0755, 0444, false, 0444}),
    [](const testing::TestParamInfo<RootsOutputCase>& info) { return std::string(info.param.name); });

// A file of the run's own user keeps its permissions, group and others'
// write included: they were that user's choice.
TEST(SimFiles, ARunsOwnFileKeepsWriteForGroupAndOthers)
{
    TempDir dir;
    write_file(dir.file("mine.vcd"), "mine\n");
    ASSERT_EQ(chmod(dir.file("mine.vcd").c_str(), 0666), 0);
    ProcessResult r = sim_as_root({"--vcd", dir.file("mine.vcd")});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(dir.file("mine.vcd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// Every name up to NAME_MAX can be an output, new or replaced: the
// temporary file beside it has a short name of its own.
TEST(SimFiles, NamesUpToNameMaxAreWrittenAndReplaced)
{
    TempDir dir;
    for (std::size_t length : {247u, 248u, 254u, 255u}) {
        const std::string file = dir.file(std::string(length - 4, 'n') + ".vcd");
        for (const char* when : {"new", "replaced"}) {
            ProcessResult r = sim_as_root({"--vcd", file});
            EXPECT_EQ(r.status, 0) << length << " " << when << ": " << r.err;
            EXPECT_NE(read_file(file).find("$timescale 1 ns $end"), std::string::npos) << length << " " << when;
        }
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{std::string(length - 4, 'n') + ".vcd"}) << length;
        std::filesystem::remove(file);
    }
    // One past it is the kernel's refusal, said before the run.
    ProcessResult r = sim_as_root({"--vcd", dir.file(std::string(252, 'n') + ".vcd")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;
}

// Another user's file in a sticky directory cannot be replaced (only its
// owner may rename over it there): refused before the run, so that the
// user's own file named beside it is left as it was.
TEST(SimFiles, AnotherUsersFileInAStickyDirectoryIsRefusedBeforeTheRun)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play two users: not checked";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("mine").c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.file("mine").c_str(), 61001, 61001), 0);
    write_file(dir.file("mine/mine.vcd"), "mine\n");
    ASSERT_EQ(chown(dir.file("mine/mine.vcd").c_str(), 61001, 61001), 0);
    std::filesystem::copy_file(DS2782_SIM, dir.file("ds2782-sim"));
    ASSERT_EQ(chmod(dir.file("ds2782-sim").c_str(), 0755), 0);
    // Root's sticky directory, written by all (/tmp) or by the user's group
    // alone: either way the other user's file is not the user's to replace.
    for (mode_t mode : {01777, 01770}) {
        const std::string sticky = dir.file(mode == 01777 ? "sticky-all" : "sticky-group");
        ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
        ASSERT_EQ(chown(sticky.c_str(), 0, 61001), 0);
        ASSERT_EQ(chmod(sticky.c_str(), mode), 0);
        const std::string other = sticky + "/other.vcd";
        write_file(other, "other\n");
        ASSERT_EQ(chown(other.c_str(), 61002, 61002), 0);
        ASSERT_EQ(chmod(other.c_str(), 0666), 0);
        ProcessResult r = run_process({"/usr/bin/setpriv", "--reuid=61001", "--regid=61001", "--clear-groups",
                                       dir.file("ds2782-sim"), "--vcd", dir.file("mine/mine.vcd"), "--port-log",
                                       other});
        if (r.err.find("error while loading shared libraries") != std::string::npos)
            GTEST_SKIP() << "a dynamically linked build cannot start as another user here: " << r.err;
        expect_usage_error(r, "ds2782-sim");
        ASSERT_FALSE(split_lines(r.err).empty()) << std::oct << mode;
        EXPECT_EQ(split_lines(r.err)[0], "Error: --port-log names another user's file in a sticky directory: it "
                                         "cannot be replaced: '" + other + "'");
        EXPECT_EQ(read_file(dir.file("mine/mine.vcd")), "mine\n");
        EXPECT_EQ(read_file(other), "other\n");
        EXPECT_EQ(names_in(dir.file("mine")), std::set<std::string>{"mine.vcd"});
        EXPECT_EQ(names_in(sticky), std::set<std::string>{"other.vcd"});
    }
}

// A run ended by a signal (SIGINT, SIGTERM, a closed terminal's SIGHUP,
// SIGQUIT, kill -USR1, a timer's SIGALRM) while its outputs are being made
// takes its temporary files with it and leaves the old files as they were.
// The run is held in its write to a full pipe, after its outputs were opened.
struct Interruption {
    const char* name;
    int number;
};

class SimInterrupted : public testing::TestWithParam<Interruption> {};

TEST_P(SimInterrupted, RemovesItsTemporaryFiles)
{
    TempDir dir;
    write_file(dir.file("keep.vcd"), "keep\n");
    std::string script =
        "cd \"$D\"; mkfifo full; sleep 60 <full & reader=$!\n"
        // A background job starts with SIGINT and SIGQUIT ignored: the run gets them back.
        "ulimit -c 0; (dd if=/dev/zero bs=4096 count=16 2>/dev/null;\n"
        " exec env --default-signal \"$SIM\" --vcd keep.vcd --port-log new.log) >full &\n"
        "run=$!\n"
        "for i in $(seq 400); do [ \"$(ls -A | grep -c '^\\.ds2782-')\" = 2 ] && break; sleep 0.05; done\n"
        "[ \"$(ls -A | grep -c '^\\.ds2782-')\" = 2 ] || echo 'no temporary files seen'\n"
        "kill -" + std::string(GetParam().name) + " $run; wait $run; echo \"status $?\"; kill $reader\n"
        "rm full; ls -A\n";
    std::vector<std::string> env = {"D=" + dir.path(), std::string("SIM=") + DS2782_SIM, "PATH=/usr/bin:/bin"};
    ProcessResult r = run_process({"/bin/sh", "-c", script}, &env);
    EXPECT_EQ(r.out, "status " + std::to_string(128 + GetParam().number) + "\nkeep.vcd\n") << r.err;
    EXPECT_EQ(read_file(dir.file("keep.vcd")), "keep\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, SimInterrupted,
                         testing::Values(Interruption{"INT", SIGINT}, Interruption{"TERM", SIGTERM},
                                         Interruption{"HUP", SIGHUP}, Interruption{"QUIT", SIGQUIT},
                                         Interruption{"USR1", SIGUSR1}, Interruption{"ALRM", SIGALRM}),
                         [](const testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// A signal that comes just as a temporary file is made (delivered as the
// open that makes it returns, by strace) is held off until the file is
// registered for clean-up, and then takes it with it: nothing is left.
TEST(SimFiles, ASignalAsTheTemporaryFileIsMadeLeavesNothing)
{
    TempDir dir;
    TempDir logs;
    // Which open makes it: the same command opens the same files in turn.
    std::vector<std::string> dry = strace_quietly({"-e", "trace=openat", DS2782_SIM, "--vcd", dir.file("new.vcd")});
    dry[3] = logs.file("trace");
    ASSERT_EQ(run_process(dry).status, 0);
    std::vector<std::string> opens = split_lines(read_file(logs.file("trace")));
    auto made = std::find_if(opens.begin(), opens.end(),
                             [](const std::string& line) { return line.find("/.ds2782-") != std::string::npos; });
    ASSERT_NE(made, opens.end()) << "no open of a temporary file seen";
    const std::string when = std::to_string(made - opens.begin() + 1);
    std::filesystem::remove(dir.file("new.vcd"));
    for (const char* sig : {"TERM", "HUP", "USR1"}) {
        ProcessResult r = run_process(strace_quietly({"-e", "trace=openat", "-e",
                                                      std::string("inject=openat:signal=") + sig + ":when=" + when,
                                                      DS2782_SIM, "--vcd", dir.file("new.vcd")}));
        EXPECT_GT(r.status, 128) << sig << ": the run was not ended by the signal: " << r.err;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{}) << sig;
    }
}

// Without hard links the old file is renamed aside and removed once its
// replacement is in: the same result as with them.
TEST(SimFiles, AFileSystemWithoutHardLinksStillGetsTheNewFile)
{
    TempDir dir;
    write_file(dir.file("old.vcd"), "old\n");
    ProcessResult r = run_process(strace_quietly({"-e", "trace=link", "-e", "inject=link:error=EPERM", DS2782_SIM,
                                                  "--vcd", dir.file("old.vcd")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dir.file("old.vcd")).find("$timescale 1 ns $end"), std::string::npos);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"old.vcd"});
}

TEST(SimFiles, AWrittenFileReplacesTheOldOneAndKeepsItsMode)
{
    TempDir dir;
    make_devices(dir);
    write_file(dir.file("old.vcd"), "old\n");
    // setuid and setgid on the old file: the new one keeps its permissions only.
    ASSERT_EQ(chmod(dir.file("old.vcd").c_str(), 06600), 0);
    struct stat before {};
    ASSERT_EQ(stat(dir.file("old.vcd").c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, 06600u) << "the old file did not take setuid and setgid";
    ASSERT_EQ(symlink("old.vcd", dir.file("link.vcd").c_str()), 0);
    ProcessResult r = sim({"--vcd", dir.file("link.vcd"), "--port-log", dir.file("new.log"), "--svg", dir.file("null")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, known_run("Default").output);
    EXPECT_NE(read_file(dir.file("old.vcd")).find("\n$timescale 1 ns $end\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("link.vcd").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced, not written through";
    ASSERT_EQ(stat(dir.file("old.vcd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(st.st_ino, before.st_ino) << "written in place, not replaced";
    // A new file gets what the umask allows, as any created file would.
    mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(stat(dir.file("new.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(read_file(dir.file("new.log")).rfind("W 0378 FC\n", 0), 0u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"full", "link.vcd", "new.log", "null", "old.vcd"}));
    // A device is written where it is, never replaced.
    EXPECT_TRUE(is_char_device(dir.file("null"), 3));
}

// Every old file replaced, the first and the later ones alike: the new
// ones stand in their places and no second name of an old one is left.
TEST(SimFiles, EveryOldFileReplacedLeavesNoSecondName)
{
    TempDir dir;
    for (const char* name : {"r.vcd", "r.log", "r.svg"})
        write_file(dir.file(name), "old\n");
    ProcessResult r = sim({"--vcd", dir.file("r.vcd"), "--port-log", dir.file("r.log"), "--svg", dir.file("r.svg")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"r.log", "r.svg", "r.vcd"}));
    EXPECT_EQ(read_file(dir.file("r.vcd")).rfind("$date", 0), 0u);
    EXPECT_EQ(read_file(dir.file("r.log")).rfind("W 0378 FC\n", 0), 0u);
    EXPECT_NE(read_file(dir.file("r.svg")).find("<svg"), std::string::npos);
}

// A bad value is named in the message with the option that wanted it.
struct BadValue {
    std::string option, value;
};

class SimBadValues : public testing::TestWithParam<BadValue> {};

TEST_P(SimBadValues, AreQuotedInTheError)
{
    ProcessResult r = sim({GetParam().option, GetParam().value});
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Error: " + GetParam().option + " wants ", 0), 0u) << lines[0];
    const std::string quoted = ": '" + GetParam().value + "'";
    ASSERT_GE(lines[0].size(), quoted.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - quoted.size()), quoted) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Values, SimBadValues,
                         testing::Values(BadValue{"--access-ns", "0"}, BadValue{"--access-ns", "1000000001"},
                                         BadValue{"--access-ns", "-5"}, BadValue{"--access-ns", "+5"},
                                         BadValue{"--access-ns", "00000000001"}, BadValue{"--access-ns", "1e3"},
                                         BadValue{"--access-ns", ""}, BadValue{"--access-ns", "12 "},
                                         BadValue{"--high", "256"}, BadValue{"--low", "0x100"},
                                         BadValue{"--low", "+1"}, BadValue{"--high", "0x1G"},
                                         BadValue{"--high", "00001"}, BadValue{"--low", "0x00001"}),
                         [](const testing::TestParamInfo<BadValue>& info) {
                             return arguments_name({info.param.option, info.param.value});
                         });

// Each of the chip's pin options, alone on RC lines, is accepted at the
// value given (0 too, the pull-down's default) and named in the report's
// settings as that option: its own name, its own value.
struct ChipOptionCase {
    std::vector<std::string> options;
    std::string pins;  // the "chip pins" setting
};

void PrintTo(const ChipOptionCase& c, std::ostream* os)
{
    *os << (c.options.empty() ? std::string("none") : arguments_name(c.options));
}

class SimChipOptions : public testing::TestWithParam<ChipOptionCase> {};

TEST_P(SimChipOptions, EachIsAcceptedAndNamedInTheSettings)
{
    TempDir dir;
    std::vector<std::string> args = {"--pullup-ohms", "4700", "--bus-pf", "100", "--json", dir.file("r.json")};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    ProcessResult r = sim(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, known_run("Default").output);
    const std::string json = read_file(dir.file("r.json"));
    const std::string setting = "{\"name\": \"chip pins\", \"value\": \"" + GetParam().pins + "\"}";
    EXPECT_NE(json.find(setting), std::string::npos) << setting << " not in\n" << json;
}

INSTANTIATE_TEST_SUITE_P(
    Options, SimChipOptions,
    testing::Values(ChipOptionCase{{}, "the chip's DS27xx pins"},
                    ChipOptionCase{{"--chip-pulldown-ua", "0"}, "the chip's DS27xx pins, pulldown-ua 0"},
                    ChipOptionCase{{"--chip-pulldown-ua", "20"}, "the chip's DS27xx pins, pulldown-ua 20"},
                    ChipOptionCase{{"--chip-vih", "1.4"}, "the chip's DS27xx pins, vih 1.4"},
                    ChipOptionCase{{"--chip-vil", "0.5"}, "the chip's DS27xx pins, vil 0.5"},
                    ChipOptionCase{{"--chip-filter-ns", "40"}, "the chip's DS27xx pins, filter-ns 40"},
                    ChipOptionCase{{"--chip-hold-ns", "90"}, "the chip's DS27xx pins, hold-ns 90"},
                    ChipOptionCase{{"--chip-valid-ns", "800"}, "the chip's DS27xx pins, valid-ns 800"},
                    ChipOptionCase{{"--chip-levels", "um10204"}, "the chip a UM10204 receiver"},
                    ChipOptionCase{{"--chip-levels", "ds27xx"}, "the chip's DS27xx pins"}),
    [](const testing::TestParamInfo<ChipOptionCase>& info) {
        return info.param.options.empty() ? std::string("None") : arguments_name(info.param.options);
    });

// The chip's pins as the option names them, seen on the wire: on 1 kohm,
// 10 pF and a 100 mA sink (4 ohm) the port's own falls of SDA pass 30 %
// within 0.05 ns of its write, on the bench's clock 1 ns later. The chip's
// answer is its 4 mA sink, 100 ohm: toward 9.1 % with tau = (100 || 1000) x
// 10 pF = 0.91 ns, past 30 % 0.91 x ln(0.909 / 0.209) = 1.34 ns after it
// starts. A UM10204 receiver starts it at the instant it sees SCL fall,
// 0.014 ns after the write: SDA low at 1.35 ns, on the VCD's 1 ns clock 2.
// The DS27xx pins (the default) start it 900 ns after SCL passed their VIH:
// at 900.014 ns, SDA low at 901.35, on the clock 902.
struct PinsOnTheWireCase {
    const char* levels;
    std::set<uint64_t> falls_after_write;
};

void PrintTo(const PinsOnTheWireCase& c, std::ostream* os)
{
    *os << c.levels;
}

class SimPinsOnTheWire : public testing::TestWithParam<PinsOnTheWireCase> {};

TEST_P(SimPinsOnTheWire, TheChipsAnswerComesAsItsPinsSay)
{
    TempDir dir;
    ProcessResult r = sim({"--pullup-ohms", "1000", "--bus-pf", "10", "--sink-ma", "100", "--chip-levels",
                           GetParam().levels, "--vcd", dir.file("r.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, known_run("Default").output);
    VcdReading vcd(read_file(dir.file("r.vcd")));
    std::set<uint64_t> falls;
    for (const VcdValue& v : vcd.values("SDA"))
        if (v.value == 0 && v.time > 0)
            falls.insert(v.time % 1000);
    EXPECT_EQ(falls, GetParam().falls_after_write);
}

INSTANTIATE_TEST_SUITE_P(Levels, SimPinsOnTheWire,
                         testing::Values(PinsOnTheWireCase{"um10204", {1, 2}}, PinsOnTheWireCase{"ds27xx", {1, 902}}),
                         [](const testing::TestParamInfo<PinsOnTheWireCase>& info) {
                             return std::string(info.param.levels);
                         });

// Up to four digits, in either base.
TEST(SimCli, ByteValuesOfFourDigits)
{
    ProcessResult r = sim({"--high", "0x00fF", "--low", "0224"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, program_output("", "ff", "E0", "255.875000"));
}

// The edges of what --access-ns takes: the run's length follows it.
TEST(SimCli, AccessTimeFromOneNanosecondToOneSecond)
{
    for (const char* ns : {"1", "1000000000", "0000000001"}) {
        ProcessResult r = sim({"--access-ns", ns, "--timing"});
        EXPECT_EQ(r.status, 0) << ns << ": " << r.err;
        EXPECT_EQ(r.out, known_run("Default").output);
        EXPECT_NE(r.err.find(std::string("timing at ") + std::to_string(std::stoull(ns)) + " ns per port access"),
                  std::string::npos)
            << r.err;
    }
}

// An output that is a character device, or a link to one, is written where
// it is: the node stays the same device, never a file put in its place. The
// device is a null device of the test's own, not the machine's /dev/null.
struct DeviceOutputCase {
    const char* name;
    const char* output;  // in the test's directory, where "null" is the device
};

void PrintTo(const DeviceOutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimDeviceOutput : public testing::TestWithParam<DeviceOutputCase> {};

TEST_P(SimDeviceOutput, IsWrittenInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a device node: no device output was tried";
    TempDir dir;
    make_devices(dir);
    ASSERT_EQ(symlink("null", dir.file("link").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(dir.file("null").c_str(), &before), 0);
    ProcessResult r = sim({"--vcd", dir.file(GetParam().output)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, known_run("Default").output);
    struct stat after {};
    ASSERT_EQ(lstat(dir.file("null").c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "the device node was replaced";
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(lstat(dir.file("link").c_str(), &after), 0);
    EXPECT_TRUE(S_ISLNK(after.st_mode)) << "the link was replaced";
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"full", "link", "null"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SimDeviceOutput,
                         testing::Values(DeviceOutputCase{"Device", "null"}, DeviceOutputCase{"LinkToDevice", "link"}),
                         [](const testing::TestParamInfo<DeviceOutputCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SimCli, HelpDescribesTheOptions)
{
    ProcessResult r = sim({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--high", "--low", "--absent", "--no-ack", "--sda-low", "--pullup-ohms", "--bus-pf",
                               "--fall-ns", "--spice"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// Every tool names itself and the project's version; the program itself
// takes no options (below).
struct VersionCase {
    const char* name;
    const char* path;
};

class ToolVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(ToolVersion, PrintsTheProjectsVersionAndExits0)
{
    ProcessResult r = run_process({GetParam().path, "--version"});
    EXPECT_EQ(r.out, std::string(GetParam().name) + " (ds2782) " + PROJECT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_P(ToolVersion, HelpNamesTheOption)
{
    ProcessResult r = run_process({GetParam().path, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  --version "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolVersion,
                         testing::Values(VersionCase{"ds2782-sim", DS2782_SIM},
                                         VersionCase{"ds2782-probe-sim", DS2782_PROBE_SIM},
                                         VersionCase{"ds2782-wiring-table", DS2782_WIRING_TABLE}),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                             return arguments_name({info.param.name});
                         });

// The program itself, on the bench's port library: arguments change nothing.
class ProgramArguments : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ProgramArguments, ChangeNothing)
{
    std::vector<std::string> argv = GetParam();
    argv.insert(argv.begin(), DS2782_TEST_BENCH);
    ProcessResult r = run_process(argv);
    EXPECT_EQ(r.out, known_run("Default").output);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ProgramArguments,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--absent"},
                                         std::vector<std::string>{"--help", "-x", "--high", "0"},
                                         std::vector<std::string>{"--version"},
                                         std::vector<std::string>{"", "a b", "\xff\xfe"}),
                         args_name);

}  // namespace
