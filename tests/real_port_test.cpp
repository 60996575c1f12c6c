// ds2782-test on a machine where the parallel port cannot be reached: it
// must say why on stderr, before the banner, and exit 1. The program runs
// with CAP_SYS_RAWIO dropped, so it can never touch this machine's ports.
#include <sys/stat.h>

#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "port_rights.h"
#include "process.h"
#include "temp_dir.h"

namespace {

ProcessResult run_without_port_rights(std::vector<std::string> args = {})
{
    args.insert(args.begin(), DS2782_TEST);
    return run_process(without_port_rights(args));
}

const char PREFIX[] = "ds2782-test: parallel port at 0x378-0x379: ";

class RealPort : public testing::Test {
protected:
    void SetUp() override
    {
        if (real_parport_here())
            GTEST_SKIP() << "a parallel port at 0x378 is present; not touching it";
    }
};

TEST_F(RealPort, WithoutAccessSaysWhyAndExits1BeforeTheBanner)
{
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--absent", "x"}}) {
        ProcessResult r = run_without_port_rights(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> lines = split_lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        const std::string& line = lines[0];
        EXPECT_EQ(line.rfind(PREFIX, 0), 0u) << line;
        EXPECT_NE(line.find("ioperm: "), std::string::npos) << line;  // what failed, with the errno text
    }
}

// The program's name opens the line as argv[0] gave it, with anything but
// printable ASCII escaped: a name cannot drive the terminal.
TEST_F(RealPort, TheNameInTheMessageIsEscaped)
{
    const struct {
        const char* argv0;
        const char* shown;
    } names[] = {
        {"ds2782-test", "ds2782-test"},
        {"/some/dir/ds2782-test", "ds2782-test"},
        {"x\x1b]0;title\a", "x\\x1B]0;title\\x07"},
        {"back\\slash\n\xff", "back\\\\slash\\x0A\\xFF"},
        // Printable ASCII is the blank to the tilde, both kept.
        {"\x1f \x7e\x7f", "\\x1F ~\\x7F"},
    };
    for (const auto& n : names) {
        ProcessResult r = run_process(without_port_rights({"/bin/bash", "-c", "exec -a \"$0\" \"$1\"", n.argv0, DS2782_TEST}));
        std::vector<std::string> lines = split_lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind(std::string(n.shown) + ": parallel port at 0x378-0x379: ", 0), 0u) << lines[0];
    }
}

// Only the row for this kernel's answer can be seen here; the emulated PC
// checks the EPERM text from its own kernel.
TEST_F(RealPort, TheRemedyFitsWhatIopermAnswered)
{
    int err = ioperm_errno_without_rights();
    ASSERT_NE(err, 255) << "cannot drop capabilities to ask the kernel";
    ASSERT_NE(err, 0) << "ioperm succeeded without CAP_SYS_RAWIO";
    const IopermRefusal* row = ioperm_refusal_here();
    ASSERT_NE(row, nullptr) << "no remedy row for errno " << err;
    std::cout << "ioperm without CAP_SYS_RAWIO answers " << row->failure << " here\n";

    ProcessResult r = run_without_port_rights();
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    const std::string& line = lines[0];
    std::string failure = std::string(PREFIX) + "ioperm: " + row->failure + "; ";
    ASSERT_EQ(line.rfind(failure, 0), 0u) << line;
    std::string remedy = line.substr(failure.size());
    EXPECT_EQ(remedy, row->remedy);
    for (const std::string& word : row->names)
        EXPECT_NE(remedy.find(word), std::string::npos) << "missing " << word << ": " << remedy;
    for (const std::string& word : row->never_names)
        EXPECT_EQ(remedy.find(word), std::string::npos) << "should not name " << word << ": " << remedy;
}

// The direct-I/O lock, tried by two ordinary users and root in a lock
// directory of the test's own. Each case prepares /run/lock as root, then
// one of them runs the program: it takes the one lock or says why not. A
// lock that was taken shows as the refusal that follows it here: ioperm.
struct LockCase {
    const char* name;
    const char* setup;   // shell, as root; $L is the lock, $A and $B the users
    const char* runner;  // who runs the program, before "$P": $A, $B or $ROOT
    const char* message;  // what follows the prefix
};

// hold WHO: WHO holds the lock, as another run would, until the case ends.
const char LOCK_HELPERS[] =
    "L=/run/lock/ds2782-test-0378.lock\n"
    "drop='--bounding-set=-sys_rawio --inh-caps=-sys_rawio'\n"
    "A=\"/usr/bin/setpriv --reuid=61001 --regid=61001 --clear-groups $drop --\"\n"
    "B=\"/usr/bin/setpriv --reuid=61002 --regid=61002 --clear-groups $drop --\"\n"
    "ROOT=\"/usr/bin/setpriv $drop --\"\n"
    "holder=\n"
    "hold() {\n"
    "  $1 /usr/bin/flock -n $L /bin/sh -c 'echo > /run/lock/held; exec sleep 60' </dev/null >/dev/null 2>&1 &\n"
    "  holder=$!\n"
    "  while [ ! -e /run/lock/held ]; do kill -0 $holder || exit 97; sleep 0.05; done\n"
    "}\n";

const LockCase LOCK_CASES[] = {
    // Another user's run holds it: refused, not moved to some other lock.
    {"SecondUserWhileTheFirstHoldsIt", "(umask 077; $A \"$P\" 2>/dev/null || true); hold \"$A\"", "$B",
     "in use by another run: Resource temporarily unavailable; wait for it to end "
     "(fuser -v /run/lock/ds2782-test-0378.lock shows it)"},
    {"SameUserWhileItHoldsIt", "hold \"$A\"", "$A", "in use by another run: "},
    {"RootWhileAUserHoldsIt", "hold \"$A\"", "$ROOT", "in use by another run: "},
    // A user's run, without the right to the port, never makes the lock;
    // a lock there already serves every user alike.
    {"NoneMadeWithoutTheRight", "(umask 077; $A \"$P\" 2>/dev/null || true); [ ! -e $L ] || exit 98", "$B",
     "ioperm: "},
    {"RootsLockServesAnotherUser", "(umask 077; touch $L; chmod 0644 $L); $A \"$P\" 2>/dev/null || true", "$B",
     "ioperm: "},
    {"LeftUnreadableByAnotherUser", "(umask 077; $A touch $L)", "$B",
     "/run/lock/ds2782-test-0378.lock: Permission denied; let all read it (chmod 0644) or remove it, "
     "when no run holds it"},
    // Where it could not make the lock, a run without the right does not
    // try: the refusal is ioperm's, and the lock stays absent.
    {"LockDirectoryNotWritable", "chmod 0755 /run/lock", "$A", "ioperm: "},
    {"PlantedDirectory", "mkdir $L", "$ROOT",
     "/run/lock/ds2782-test-0378.lock: not a plain file (a directory, device, FIFO or hard link); "
     "remove it, when no run holds it"},
    {"PlantedFifo", "mkfifo $L", "$ROOT", "/run/lock/ds2782-test-0378.lock: not a plain file"},
    {"HardLink", "touch /run/lock/other && ln /run/lock/other $L", "$ROOT",
     "/run/lock/ds2782-test-0378.lock: not a plain file"},
    {"SymbolicLink", "touch /run/lock/other && ln -s /run/lock/other $L", "$ROOT",
     "/run/lock/ds2782-test-0378.lock: Too many levels of symbolic links; it is a symbolic link: remove it"},
    // No descriptor even to read the parports' base addresses: whether the
    // port is a ppdev one cannot be told, so the run stops there.
    {"NoFileDescriptorLeft", "", "$ROOT /bin/sh -c 'ulimit -n 3; exec \"$0\"'",
     "/proc/sys/dev/parport/parport0/base-addr: Too many open files; raise the limit on open files (ulimit -n)"},
};

void PrintTo(const LockCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lock : public RealPort, public testing::WithParamInterface<LockCase> {};

TEST_P(Lock, TakenOrRefusedWithTheCause)
{
    if (!private_lock_dir_available())
        GTEST_SKIP() << "no private mount namespace here (needs root and unshare): lock cases not tried";
    const LockCase& c = GetParam();
    // The users may not reach the build tree (it may live in root's home):
    // they run a copy in a directory of its own that all may enter.
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::filesystem::copy_file(DS2782_TEST, dir.file("ds2782-test"));
    ASSERT_EQ(chmod(dir.file("ds2782-test").c_str(), 0755), 0);
    std::string script = std::string(LOCK_HELPERS) + "set -e\n" + c.setup +
                         "\nset +e\n"
                         "(" + c.runner + " \"$P\")\n"
                         "rc=$?\n"
                         "[ -z \"$holder\" ] || kill $holder\n"
                         "exit $rc\n";
    std::vector<std::string> env = {"P=" + dir.file("ds2782-test"), "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    ProcessResult r = run_process(in_private_lock_dir({"/bin/sh", "-c", script}), &env);
    if (r.err.find("error while loading shared libraries") != std::string::npos)
        GTEST_SKIP() << "a dynamically linked build cannot even start here: case not tried: " << r.err;
    EXPECT_EQ(r.status, 1) << "97: the holder never took the lock; 98: the lock's mode or owner";
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind(std::string(PREFIX) + c.message, 0), 0u) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, Lock, testing::ValuesIn(LOCK_CASES),
                         [](const testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

}  // namespace
