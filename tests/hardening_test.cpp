// Whatever the command line and the environment, the program's output and
// exit status stay the same; and a result that cannot be written is an error.
#include <gtest/gtest.h>

#include "process.h"
#include "sanitizer.h"
#include "scenarios.h"
#include "temp_dir.h"

namespace {

const std::string& DEFAULT_OUTPUT = known_run("Default").output;

std::vector<std::string> many_arguments()
{
    std::vector<std::string> args;
    args.reserve(5000);
    for (int i = 0; i < 5000; i++)
        args.push_back("--arg" + std::to_string(i));
    return args;
}

struct ArgCase {
    const char* name;
    std::vector<std::string> args;
};

const ArgCase ARGUMENT_CASES[] = {
    {"None", {}},
    {"Thousands", many_arguments()},
    {"VeryLong", {std::string(100000, 'x')}},
    {"NotUtf8", {"\xff\xfe\x80", "\xc3\x28", "caf\xe9"}},
    {"LookLikeOptions", {"--help", "-h", "--absent", "--", "-"}},
    {"Empty", {"", ""}},
};

// A German locale prints 25,375000 if anything ever asked for it.
std::string german_locale_dir()
{
    static TempDir locales;  // removed at exit
    static std::string dir = [] {
        ProcessResult r =
            run_process({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", locales.file("de_DE.UTF-8")});
        return r.status == 0 ? locales.path() : std::string();
    }();
    return dir;
}

// Whether the German locale is really in force where the cases use it: its
// printf writes a decimal comma. Without it the German cases would run in
// the C locale and prove nothing.
bool german_locale_live()
{
    std::vector<std::string> env = {"LC_ALL=de_DE.UTF-8", "LOCPATH=" + german_locale_dir()};
    return !german_locale_dir().empty() &&
           run_process({"/usr/bin/printf", "%f", "1,5"}, &env).out == "1,500000";
}

struct EnvCase {
    const char* name;
    std::vector<std::string> env;
};

std::vector<EnvCase> environment_cases()
{
    std::string locpath = "LOCPATH=" + german_locale_dir();
    return {
        {"Empty", {}},
        {"German", {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", locpath, "PATH=/usr/bin:/bin"}},
        {"NumericOnly", {"LC_NUMERIC=de_DE.UTF-8", locpath}},
        {"PosixlyCorrect", {"POSIXLY_CORRECT=1", "LC_ALL=C"}},
        {"Odd", {"=", "NOEQUALS", "TERM=dumb", "MALLOC_PERTURB_=165", "LD_LIBRARY_PATH=/nonexistent"}},
    };
}

class ProgramInput : public testing::TestWithParam<const char*> {
protected:
    bool real_port() const { return std::string(GetParam()) == DS2782_TEST; }

    void SetUp() override
    {
        if (real_port() && real_parport_here())
            GTEST_SKIP() << "a parallel port at 0x378 is present; not touching it";
    }

    // The real-port program cannot reach a port here; it must refuse in the
    // same way whatever it is given. It runs without port rights.
    std::vector<std::string> command(std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), GetParam());
        return real_port() ? without_port_rights(args) : args;
    }
};

TEST_P(ProgramInput, ArgumentsChangeNothing)
{
    ProcessResult reference = run_process(command());
    if (!real_port()) {
        EXPECT_EQ(reference.out, DEFAULT_OUTPUT);
        EXPECT_EQ(reference.status, 0);
    }
    for (const ArgCase& c : ARGUMENT_CASES) {
        ProcessResult r = run_process(command(c.args));
        EXPECT_EQ(r.out, reference.out) << c.name;
        EXPECT_EQ(r.err, reference.err) << c.name;
        EXPECT_EQ(r.status, reference.status) << c.name;
    }
}

TEST_P(ProgramInput, EnvironmentChangesNothing)
{
    ProcessResult reference = run_process(command());
    ASSERT_TRUE(german_locale_live()) << "no German locale could be made (localedef -i de_DE -f UTF-8): "
                                         "the German cases would run in the C locale; nothing was checked";
    for (const EnvCase& c : environment_cases()) {
        ProcessResult r = run_process(command(), &c.env);
        EXPECT_EQ(r.out, reference.out) << c.name;
        EXPECT_EQ(r.err, reference.err) << c.name;
        EXPECT_EQ(r.status, reference.status) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramInput, testing::Values(DS2782_TEST_BENCH, DS2782_TEST),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == DS2782_TEST ? "RealPort" : "Bench";
                         });

TEST(SimInput, EnvironmentChangesNothing)
{
    std::vector<std::string> argv = {DS2782_SIM, "--high", "0x1a", "--low", "0xE0"};
    ProcessResult reference = run_process(argv);
    EXPECT_EQ(reference.status, 0);
    ASSERT_TRUE(german_locale_live()) << "no German locale could be made (localedef -i de_DE -f UTF-8): "
                                         "the German cases would run in the C locale; nothing was checked";
    for (const EnvCase& c : environment_cases()) {
        ProcessResult r = run_process(argv, &c.env);
        EXPECT_EQ(r.out, reference.out) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
    // Options after an operand are refused alike, POSIXLY_CORRECT or not.
    std::vector<std::string> posix = {"POSIXLY_CORRECT=1"};
    EXPECT_EQ(run_process({DS2782_SIM, "x", "--absent"}, &posix).status, 2);
    EXPECT_EQ(run_process({DS2782_SIM, "x", "--absent"}).status, 2);
}

struct LostOutput {
    const char* name;
    Stdout out;
    const char* reason;
};

class LostResult : public testing::TestWithParam<LostOutput> {};

// A run that lost its result must not report success.
TEST_P(LostResult, BothProgramsSaySoAndExit1)
{
    struct Program {
        const char* path;
        const char* prefix;
    };
    for (Program p : {Program{DS2782_TEST_BENCH, "ds2782-test: cannot write standard output: "},
                      Program{DS2782_SIM, "Error: cannot write standard output: "}}) {
        ProcessResult r = run_process({p.path}, nullptr, GetParam().out);
        EXPECT_EQ(r.status, 1) << p.path;
        EXPECT_EQ(r.err, std::string(p.prefix) + GetParam().reason + "\n") << p.path;
    }
}

TEST_P(LostResult, SimulatorFilesStayClean)
{
    TempDir dir;
    std::string vcd = dir.file("lost.vcd");
    ProcessResult r = run_process({DS2782_SIM, "--vcd", vcd}, nullptr, GetParam().out);
    EXPECT_EQ(r.status, 1);
    ProcessResult again = run_process({"/bin/grep", "-c", "Routine", vcd});
    EXPECT_EQ(again.out, "0\n") << "the program's lines went into the VCD";
}


// Closed standard input and output with room for one open file only: the
// parked standard input takes it, and nothing is left to park on standard
// output. The tools stop there, exit 1, rather than let the next file
// opened take standard output's number. With room for two the same run
// gets past the parking, and reports the lost output instead.
TEST(ClosedStandardStreams, NoRoomToParkThemStopsTheTools)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer's runtime takes descriptors of its own at start-up and never gets past a "
                    "limit this low: nothing checked in this tree";
#endif
    for (const char* program : {DS2782_SIM, DS2782_PROBE_SIM}) {
        auto limited = [&](const char* files) {
            return run_process({"/bin/sh", "-c", "exec /usr/bin/prlimit --nofile=$1:$1 \"$0\" <&- >&-", program,
                                files});
        };
        ProcessResult none = limited("1");
        EXPECT_EQ(none.status, 1) << program;
        EXPECT_EQ(none.err, "") << program;
        ProcessResult parked = limited("2");
        EXPECT_EQ(parked.status, 1) << program;
        EXPECT_EQ(parked.err, "Error: cannot write standard output: Bad file descriptor\n") << program;
    }
}

INSTANTIATE_TEST_SUITE_P(Stdout, LostResult,
                         testing::Values(LostOutput{"DevFull", Stdout::dev_full, "No space left on device"},
                                         LostOutput{"Closed", Stdout::closed, "Bad file descriptor"}),
                         [](const testing::TestParamInfo<LostOutput>& info) { return std::string(info.param.name); });

}  // namespace
