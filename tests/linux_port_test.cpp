// The Linux port library's way to the port, without a parallel port: each
// case gives ds2782-test a private mount namespace with parports of its own
// in /proc/sys/dev/parport and nodes of its own in /dev, and strace shows
// what it opened and which ports it asked for. The program runs without
// CAP_SYS_RAWIO, so the kernel refuses ioperm (or has none) and no port is
// touched.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "port_rights.h"
#include "process.h"
#include "temp_dir.h"

namespace {

// Root without the right to ports, in the namespace the case made.
const char* const WITHOUT_RAWIO[] = {"/usr/bin/setpriv", "--bounding-set=-sys_rawio", "--inh-caps=-sys_rawio", "--"};

// Fresh /proc/sys/dev, /dev (with a null device) and /run/lock. Nodes for
// parports are null devices, or of $M, a major number no driver has: never
// ppdev's, so that no case can reach a real port through a real parport.
const char PRIVATE[] =
    "set -e; mount -t tmpfs tmpfs /proc/sys/dev; mkdir /proc/sys/dev/parport; "
    "mount -t tmpfs tmpfs /dev; mknod -m 666 /dev/null c 1 3; "
    "mount -t tmpfs tmpfs /run/lock; ";

std::string parport(int n, const std::string& base_addr)
{
    std::string dir = "/proc/sys/dev/parport/parport" + std::to_string(n);
    return "mkdir " + dir + "; printf '" + base_addr + "\\t0\\n' > " + dir + "/base-addr; ";
}

std::string sixteen_parports()
{
    std::string setup;
    for (int n = 0; n < 16; n++)
        setup += parport(n, "65535");
    return setup;
}
std::string sixteen_named()
{
    std::string names;
    for (int n = 0; n < 16; n++)
        names += (n == 0 ? "parport" : ", parport") + std::to_string(n) + " at 0xffff";
    return names;
}

struct Case {
    const char* name;
    std::string setup;         // shell, after PRIVATE
    bool as_nobody;            // run as user nobody, not root
    std::string message;       // after "ds2782-test: parallel port at 0x378-0x379: "
    std::vector<std::string> calls;  // system calls, in order, as strace shows them
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

// The calls strace shows: opens of parport and lock files, ioperm, iopl.
std::vector<std::string> calls_of(const std::string& trace)
{
    std::vector<std::string> out;
    for (const std::string& line : split_lines(trace)) {
        bool wanted = line.rfind("ioperm(", 0) == 0 || line.rfind("iopl(", 0) == 0 ||
                      line.find("\"/dev/parport") != std::string::npos || line.find(".lock\"") != std::string::npos;
        size_t equals = line.find(" = ");
        if (wanted && equals != std::string::npos) {
            // The call and its result (an fd's number is the test runner's
            // business), without strace's padding or the error name.
            std::string call = line.substr(0, line.find_last_not_of(' ', equals) + 1);
            std::string result = line.substr(equals + 3, line.find(' ', equals + 3) - equals - 3);
            out.push_back(call + " = " + (result[0] == '-' ? result : "fd"));
        }
    }
    return out;
}

class LinuxPort : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a private mount namespace: nothing was checked";
        if (run_process({"/usr/bin/unshare", "--mount", "true"}).status != 0)
            GTEST_SKIP() << "no mount namespace to be had here: nothing was checked";
        if (run_process({"/usr/bin/strace", "-o", "/dev/null", "true"}).status != 0)
            GTEST_SKIP() << "strace cannot trace here: nothing was checked";
    }
};

// A character major number that no driver has here, from the ranges kept
// for local use; 0 when every one of them is taken.
int major_without_driver()
{
    std::ifstream devices("/proc/devices");
    std::string line;
    std::set<int> taken;
    bool in_char = false;
    while (std::getline(devices, line)) {
        if (line == "Character devices:")
            in_char = true;
        else if (line == "Block devices:")
            in_char = false;
        else if (in_char && !line.empty())
            taken.insert(std::stoi(line));
    }
    for (int major : {60, 61, 62, 63, 120, 121, 122, 123, 124, 125, 126, 127})
        if (taken.count(major) == 0)
            return major;
    return 0;
}

// The lock is looked for, then made.
std::string find_lock(const char* result)
{
    return std::string("openat(AT_FDCWD, \"/run/lock/ds2782-test-0378.lock\", "
                       "O_RDONLY|O_NOCTTY|O_NONBLOCK|O_NOFOLLOW|O_CLOEXEC) = ") +
           result;
}
const std::string FIND_LOCK = find_lock("-1");
std::string make_lock(const char* result)
{
    return std::string("openat(AT_FDCWD, \"/run/lock/ds2782-test-0378.lock\", "
                       "O_RDONLY|O_CREAT|O_EXCL|O_NOCTTY|O_NONBLOCK|O_NOFOLLOW|O_CLOEXEC, 0644) = ") +
           result;
}
const char IOPERM[] = "ioperm(0x378, 0x2, 1) = -1";  // data and status register, nothing more
// The refusal of direct I/O, as this kernel answers ioperm: a kernel without
// it leaves only ppdev; one with it refuses a caller without CAP_SYS_RAWIO.
const char DIRECT_IO_REFUSED[] = "$IOPERM";
std::string refusal_here()
{
    const IopermRefusal* row = ioperm_refusal_here();
    return row == nullptr ? "(no known answer)" : std::string("ioperm: ") + row->failure + "; " + row->remedy;
}
// A node that cannot be opened is no ppdev port at all: either way might help.
const char* const REMEDY = ioperm_refusals()[1].remedy;

TEST_P(LinuxPort, FindsOpensOrFallsBackAsTheSystemIs)
{
    const Case& c = GetParam();
    int major = major_without_driver();
    if (major == 0)
        GTEST_SKIP() << "every major number kept for local use has a driver here: nothing was checked";
    ASSERT_NE(ioperm_refusal_here(), nullptr) << "this kernel answers ioperm with an errno no row names";
    std::vector<std::string> program = {WITHOUT_RAWIO[0], WITHOUT_RAWIO[1], WITHOUT_RAWIO[2], WITHOUT_RAWIO[3],
                                        "/usr/bin/strace", "-qq", "-o", "/proc/self/fd/1", "-e",
                                        "trace=openat,ioperm,iopl", DS2782_TEST};
    // nobody may not reach the build tree (it may live in root's home): it
    // runs a copy in a directory of its own.
    TempDir dir;
    if (c.as_nobody) {
        program.back() = dir.file("ds2782-test");
        std::filesystem::copy_file(DS2782_TEST, program.back());
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(program.back().c_str(), 0755), 0);
        program.insert(program.end() - 1, {"-u", "nobody"});  // strace runs the program as that user
    }
    std::string exec;
    for (const std::string& word : program)
        exec += " '" + word + "'";
    ProcessResult r = run_process(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
         "M=" + std::to_string(major) + "; " + PRIVATE + c.setup + "exec" + exec});
    std::string message = c.message;
    if (message.rfind(DIRECT_IO_REFUSED, 0) == 0)
        message.replace(0, std::string(DIRECT_IO_REFUSED).size(), refusal_here());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "ds2782-test: parallel port at 0x378-0x379: " + message + "\n");
    EXPECT_EQ(calls_of(r.out), c.calls) << r.out;
}

std::string open_parport(int n, const std::string& result)
{
    return "openat(AT_FDCWD, \"/dev/parport" + std::to_string(n) + "\", O_RDWR|O_CLOEXEC) = " + result;
}

INSTANTIATE_TEST_SUITE_P(
    Systems, LinuxPort,
    testing::Values(
        // No parport at all: straight to direct I/O, for the two registers.
        Case{"NoParport", "", false, DIRECT_IO_REFUSED,
             {FIND_LOCK, make_lock("fd"), IOPERM}},
        // parport_pc without ppdev: the port is there, its node is not.
        Case{"NoPpdevNode", parport(0, "888"), false, DIRECT_IO_REFUSED,
             {open_parport(0, "-1"), FIND_LOCK, make_lock("fd"), IOPERM}},
        // The base address is read as a whole decimal number; the refusal
        // names the ports there are (632 = 0x278, 8880 = 0x22b0, 88 = 0x58;
        // "0x378" is no number, so no port).
        Case{"OtherBases", parport(0, "632") + parport(1, "8880") + parport(2, "88") + parport(3, "0x378") +
                               "mknod /dev/parport0 c 1 3; mknod /dev/parport1 c 1 3; mknod /dev/parport3 c 1 3; ",
             false,
             std::string(DIRECT_IO_REFUSED) +
                 "; no parport here has that base, only parport0 at 0x278, parport1 at 0x22b0, parport2 at 0x58",
             {FIND_LOCK, make_lock("fd"), IOPERM}},
        // A base-addr that is empty, no number or past the I/O space
        // (65536) is no port; the last port there can be, 65535, is one.
        Case{"UnreadableBases",
             "mkdir /proc/sys/dev/parport/parport0; : > /proc/sys/dev/parport/parport0/base-addr; " +
                 parport(1, "none") + parport(2, "65535") + parport(3, "65536"),
             false, std::string(DIRECT_IO_REFUSED) + "; no parport here has that base, only parport2 at 0xffff",
             {FIND_LOCK, make_lock("fd"), IOPERM}},
        // Every port ppdev can have, each at the longest base: all named.
        Case{"SixteenParportsElsewhere", sixteen_parports(), false,
             std::string(DIRECT_IO_REFUSED) + "; no parport here has that base, only " + sixteen_named(),
             {FIND_LOCK, make_lock("fd"), IOPERM}},
        // The second port is the one at 0x378: its node is opened, and a
        // node that is no ppdev device refuses the claim. No direct I/O then.
        Case{"SecondParport", parport(0, "632") + parport(1, "888") + "mknod /dev/parport1 c 1 3; ", false,
             "in use by another driver (such as lp) or another run: Inappropriate ioctl for device; "
             "unload it (modprobe -r lp) or wait for the other run to end",
             {open_parport(1, "fd")}},
        Case{"LastParportNumber", parport(15, "888") + "mknod /dev/parport15 c 1 3; ", false,
             "in use by another driver (such as lp) or another run: Inappropriate ioctl for device; "
             "unload it (modprobe -r lp) or wait for the other run to end",
             {open_parport(15, "fd")}},
        // ppdev has minors for parport0 to parport15 only: a sixteenth is
        // never looked at.
        Case{"SeventeenthParport", parport(16, "888") + "mknod /dev/parport16 c 1 3; ", false, DIRECT_IO_REFUSED,
             {FIND_LOCK, make_lock("fd"), IOPERM}},
        // A node with no driver behind it.
        Case{"NodeWithoutDriver", parport(0, "888") + "mknod /dev/parport0 c $M 0; ", false,
             std::string("/dev/parport0: No such device or address; ") + REMEDY, {open_parport(0, "-1")}},
        // A user outside group lp.
        Case{"NodeNotPermitted", parport(0, "888") + "mknod -m 600 /dev/parport0 c $M 0; ", true,
             "/dev/parport0: Permission denied; join group lp (adduser $USER lp, then log in again)",
             {open_parport(0, "-1")}},
        // A lock left by an earlier run is taken as it is, not made again.
        Case{"LockThere", "touch /run/lock/ds2782-test-0378.lock; ", false, DIRECT_IO_REFUSED, {find_lock("fd"), IOPERM}},
        // The lock directory read-only, or not there at all.
        Case{"ReadOnlyLockDirectory", "mount -o remount,ro /run/lock; ", false,
             "/run/lock/ds2782-test-0378.lock: Read-only file system; check /run/lock and the lock in it",
             {FIND_LOCK, make_lock("-1")}},
        Case{"NoLockDirectory", "mount -t tmpfs tmpfs /run; ", false,
             "/run/lock/ds2782-test-0378.lock: No such file or directory; "
             "create the lock directory /run/lock (mode 1777)",
             {FIND_LOCK, make_lock("-1")}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// With standard input closed and no /dev/null to park on it, neither
// program may start: whatever it opened next would take descriptor 0.
TEST_F(LinuxPort, NoDevNullForAClosedStreamStopsBothPrograms)
{
    std::string without_rawio;
    for (const char* word : WITHOUT_RAWIO)
        without_rawio += std::string("'") + word + "' ";
    for (const char* program : {DS2782_TEST, DS2782_SIM}) {
        ProcessResult r = run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                       std::string(PRIVATE) + "rm /dev/null; exec " + without_rawio + "'" + program +
                                           "' 0<&-"});
        EXPECT_EQ(r.status, 1) << program << ": " << r.err;
        EXPECT_EQ(r.out, "") << program;
    }
}

// The lock file a direct-I/O run leaves: a plain file, readable by all,
// writable by root only, whatever the umask.
TEST_F(LinuxPort, LockFileIsAPlainFileOfMode0644)
{
    std::string program;
    for (const char* word : WITHOUT_RAWIO)
        program += std::string(" '") + word + "'";
    program += std::string(" '") + DS2782_TEST + "'";
    ProcessResult r = run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                   std::string(PRIVATE) + "umask 0;" + program +
                                       " 2>/dev/null || true; stat -c '%F %a' /run/lock/ds2782-test-0378.lock"});
    EXPECT_EQ(r.out, "regular empty file 644\n") << r.err;
}

// The base a build is made for must be an x86 I/O port with its status
// register above it: 0x0001 to 0xFFFE. Anything else does not build.
struct BuildCase {
    const char* base;
    bool builds;
};

std::ostream& operator<<(std::ostream& os, const BuildCase& c)
{
    return os << "DS2782_PORT_BASE=" << c.base;
}

class LinuxPortBuild : public testing::TestWithParam<BuildCase> {};

TEST_P(LinuxPortBuild, OnlyForABaseInTheIoSpace)
{
    ProcessResult r = run_process({CXX_COMPILER, "-std=c++17", "-fsyntax-only", "-I", SOURCE_DIR "/portlib", "-I",
                                   SOURCE_DIR "/app", std::string("-DDS2782_PORT_BASE=") + GetParam().base,
                                   SOURCE_DIR "/portlib/linux/dlportio_linux.cpp"});
    EXPECT_EQ(r.status == 0, GetParam().builds) << r.err;
    if (!GetParam().builds) {
        EXPECT_NE(r.err.find("DS2782_PORT_BASE must be an x86 I/O address"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, LinuxPortBuild,
                         testing::Values(BuildCase{"0x0", false}, BuildCase{"0x1", true}, BuildCase{"0xFFFE", true},
                                         BuildCase{"0xFFFF", false}),
                         [](const testing::TestParamInfo<BuildCase>& info) {
                             return std::string(info.param.base);
                         });

}  // namespace
