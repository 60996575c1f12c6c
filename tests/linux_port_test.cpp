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
#include "run_counts.h"
#include "scenarios.h"
#include "temp_dir.h"

namespace {

// Root without the right to ports, in the namespace the case made.
const char* const WITHOUT_RAWIO[] = {"/usr/bin/setpriv", "--bounding-set=-sys_rawio", "--inh-caps=-sys_rawio", "--"};

// The same, as shell words before a command: " '/usr/bin/setpriv' ... '--'".
std::string without_rawio_prefix()
{
    std::string words;
    for (const char* word : WITHOUT_RAWIO)
        words += std::string(" '") + word + "'";
    return words;
}

// And running program: " '/usr/bin/setpriv' ... 'program'".
std::string without_rawio_words(const std::string& program)
{
    return without_rawio_prefix() + " '" + program + "'";
}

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

// Why the cases cannot run here, or nullptr when they can.
const char* cannot_run_here()
{
    if (geteuid() != 0)
        return "needs root for a private mount namespace: nothing was checked";
    if (run_process({"/usr/bin/unshare", "--mount", "true"}).status != 0)
        return "no mount namespace to be had here: nothing was checked";
    if (run_process({"/usr/bin/strace", "-o", "/dev/null", "true"}).status != 0)
        return "strace cannot trace here: nothing was checked";
    return nullptr;
}

template <class Base>
class InPrivateNamespaces : public Base {
protected:
    void SetUp() override
    {
        if (const char* why = cannot_run_here())
            GTEST_SKIP() << why;
    }
};

class LinuxPort : public InPrivateNamespaces<testing::TestWithParam<Case>> {};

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

// The lock is looked for; a run with the right to the port makes it when
// it is not there (these runs have none: they never make it).
std::string find_lock(const char* result)
{
    return std::string("openat(AT_FDCWD, \"/run/lock/ds2782-test-0378.lock\", "
                       "O_RDONLY|O_NOCTTY|O_NONBLOCK|O_NOFOLLOW|O_CLOEXEC) = ") +
           result;
}
const std::string FIND_LOCK = find_lock("-1");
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
             {FIND_LOCK, IOPERM}},
        // parport_pc without ppdev: the port is there, its node is not.
        Case{"NoPpdevNode", parport(0, "888"), false, DIRECT_IO_REFUSED,
             {open_parport(0, "-1"), FIND_LOCK, IOPERM}},
        // parport_pc has the port, ppdev is not there and a kernel driver
        // holds it (lp printing): no direct I/O beside it. One that is
        // loaded but idle leaves the port free.
        Case{"DriverActiveWithoutPpdev",
             parport(0, "888") + "mkdir /proc/sys/dev/parport/parport0/devices; "
                                 "echo lp > /proc/sys/dev/parport/parport0/devices/active; ",
             false,
             "parport0 in use by the kernel's lp driver: direct I/O would write between its bytes; unload it "
             "(modprobe -r lp), or load ppdev (modprobe ppdev), which shares the port",
             {open_parport(0, "-1")}},
        Case{"DriverIdleWithoutPpdev",
             parport(0, "888") + "mkdir /proc/sys/dev/parport/parport0/devices; "
                                 "echo none > /proc/sys/dev/parport/parport0/devices/active; ",
             false, DIRECT_IO_REFUSED, {open_parport(0, "-1"), FIND_LOCK, IOPERM}},
        // The base address is read as a whole decimal number; the refusal
        // names the ports there are (632 = 0x278, 8880 = 0x22b0, 88 = 0x58;
        // "0x378" is no number, so no port).
        Case{"OtherBases", parport(0, "632") + parport(1, "8880") + parport(2, "88") + parport(3, "0x378") +
                               "mknod /dev/parport0 c 1 3; mknod /dev/parport1 c 1 3; mknod /dev/parport3 c 1 3; ",
             false,
             std::string(DIRECT_IO_REFUSED) +
                 "; no parport here has that base, only parport0 at 0x278, parport1 at 0x22b0, parport2 at 0x58",
             {FIND_LOCK, IOPERM}},
        // A base-addr that is empty, no number or past the I/O space
        // (65536) is no port; the last port there can be, 65535, is one.
        Case{"UnreadableBases",
             "mkdir /proc/sys/dev/parport/parport0; : > /proc/sys/dev/parport/parport0/base-addr; " +
                 parport(1, "none") + parport(2, "65535") + parport(3, "65536"),
             false, std::string(DIRECT_IO_REFUSED) + "; no parport here has that base, only parport2 at 0xffff",
             {FIND_LOCK, IOPERM}},
        // A base-addr that is there but cannot be read may be the port at
        // the base: the run stops, never falls back to direct I/O.
        Case{"BaseAddrUnreadable", "mkdir -p /proc/sys/dev/parport/parport0/base-addr; ", false,
             "/proc/sys/dev/parport/parport0/base-addr: Is a directory; "
             "check the parport driver's entries in /proc/sys/dev/parport",
             {}},
        Case{"ParportNotSearchable", parport(0, "888") + "chmod 700 /proc/sys/dev/parport/parport0; ", true,
             "/proc/sys/dev/parport/parport0/base-addr: Permission denied; "
             "check the parport driver's entries in /proc/sys/dev/parport",
             {}},
        // Each base-addr is closed once read: sixteen of them fit in a few
        // descriptors, and the refusal still names them all.
        Case{"SixteenParportsInFewDescriptors", sixteen_parports() + "ulimit -n 8; ", false,
             std::string(DIRECT_IO_REFUSED) + "; no parport here has that base, only " + sixteen_named(),
             {FIND_LOCK, IOPERM}},
        // Every port ppdev can have, each at the longest base: all named.
        Case{"SixteenParportsElsewhere", sixteen_parports(), false,
             std::string(DIRECT_IO_REFUSED) + "; no parport here has that base, only " + sixteen_named(),
             {FIND_LOCK, IOPERM}},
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
             {FIND_LOCK, IOPERM}},
        // A node with no driver behind it.
        Case{"NodeWithoutDriver", parport(0, "888") + "mknod /dev/parport0 c $M 0; ", false,
             std::string("/dev/parport0: No such device or address; ") + REMEDY, {open_parport(0, "-1")}},
        // A user outside group lp.
        Case{"NodeNotPermitted", parport(0, "888") + "mknod -m 600 /dev/parport0 c $M 0; ", true,
             "/dev/parport0: Permission denied; join group lp (adduser $USER lp, then log in again)",
             {open_parport(0, "-1")}},
        // A lock left by an earlier run is taken as it is, not made again.
        Case{"LockThere", "touch /run/lock/ds2782-test-0378.lock; ", false, DIRECT_IO_REFUSED, {find_lock("fd"), IOPERM}},
        // The lock directory read-only, or not there at all: a run without
        // the right to the port never tries to make the lock, and ioperm
        // refuses it (PrivilegedLock has the runs that try).
        Case{"ReadOnlyLockDirectory", "mount -o remount,ro /run/lock; ", false, DIRECT_IO_REFUSED,
             {FIND_LOCK, IOPERM}},
        Case{"NoLockDirectory", "mount -t tmpfs tmpfs /run; ", false, DIRECT_IO_REFUSED, {FIND_LOCK, IOPERM}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// With standard input closed and no /dev/null to park on it, neither
// program may start: whatever it opened next would take descriptor 0.
TEST_F(LinuxPort, NoDevNullForAClosedStreamStopsBothPrograms)
{
    for (const char* program : {DS2782_TEST, DS2782_SIM}) {
        ProcessResult r = run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                       std::string(PRIVATE) + "rm /dev/null; exec" + without_rawio_words(program) +
                                           " 0<&-"});
        EXPECT_EQ(r.status, 1) << program << ": " << r.err;
        EXPECT_EQ(r.out, "") << program;
    }
}

// The lock as a privileged run takes it: ds2782-test-fake-rawio believes
// it has CAP_SYS_RAWIO (the kernel still refuses its ioperm), run by root
// as set-user-ID root would be, or by nobody as with file capabilities. A
// lock any ordinary user could remove during a run is refused; one that
// was taken shows as the ioperm refusal that follows.
struct PrivilegedLockCase {
    const char* name;
    const char* setup;  // shell, as root, after PRIVATE; $L is the lock
    bool as_nobody;
    std::string message;  // after the prefix; DIRECT_IO_REFUSED for a lock taken
};

std::ostream& operator<<(std::ostream& os, const PrivilegedLockCase& c)
{
    return os << c.name;
}

class PrivilegedLock : public InPrivateNamespaces<testing::TestWithParam<PrivilegedLockCase>> {};

const std::string MAKE_IT = "as root: systemd-tmpfiles --create ds2782-test.conf (installed with the program), or "
                            "install -m 0644 /dev/null /run/lock/ds2782-test-0378.lock";
const std::string LOCK = "/run/lock/ds2782-test-0378.lock: ";

TEST_P(PrivilegedLock, OnlyALockNoUserCanRemoveIsTaken)
{
    const PrivilegedLockCase& c = GetParam();
    ASSERT_NE(ioperm_refusal_here(), nullptr) << "this kernel answers ioperm with an errno no row names";
    TempDir dir;
    std::string program = dir.file("ds2782-test-fake-rawio");
    std::filesystem::copy_file(DS2782_TEST_FAKE_RAWIO, program);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    std::string runner = c.as_nobody ? " '/usr/bin/setpriv' '--reuid=65534' '--regid=65534' '--clear-groups'" : "";
    ProcessResult r = run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                   std::string(PRIVATE) + "L=/run/lock/ds2782-test-0378.lock; " + c.setup + "; exec" +
                                       without_rawio_prefix() +
                                       runner + " '" + program + "'"});
    std::string message = c.message == DIRECT_IO_REFUSED ? refusal_here() : c.message;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ds2782-test-fake-rawio: parallel port at 0x378-0x379: " + message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Locks, PrivilegedLock,
    testing::Values(
        // The package's lock, and one a root run makes: taken.
        PrivilegedLockCase{"RootsLock", "touch $L; chmod 0644 $L", false, DIRECT_IO_REFUSED},
        PrivilegedLockCase{"MadeByARootRun", "true", false, DIRECT_IO_REFUSED},
        PrivilegedLockCase{"RootsLockForAFileCapabilityRun", "touch $L; chmod 0644 $L", true, DIRECT_IO_REFUSED},
        // A directory writable by root alone needs no sticky bit.
        PrivilegedLockCase{"DirectoryWritableByRootAlone", "chmod 0755 /run/lock", false, DIRECT_IO_REFUSED},
        // A user's lock: its owner may remove it while a run holds it.
        PrivilegedLockCase{"OwnedByAUser", "touch $L; chmod 0644 $L; chown 65534 $L", false,
                           LOCK + "owned by uid 65534, not root: its owner could remove it while a run holds it; "
                                  "remove it when no run holds it (only its owner or root can), then " + MAKE_IT},
        PrivilegedLockCase{"WritableByOthers", "touch $L; chmod 0666 $L", false,
                           LOCK + "writable by others; remove it when no run holds it, then " + MAKE_IT},
        PrivilegedLockCase{"WritableByItsGroup", "touch $L; chmod 0664 $L", false,
                           LOCK + "writable by others; remove it when no run holds it, then " + MAKE_IT},
        // A file-capability run cannot make a lock of root's.
        PrivilegedLockCase{"NoneForAFileCapabilityRun", "true", true,
                           LOCK + "none there, and this run cannot make one owned by root; " + MAKE_IT},
        // Anyone may remove anything in a directory that is not sticky.
        PrivilegedLockCase{"DirectoryNotSticky", "touch $L; chmod 0644 $L; chmod 0777 /run/lock", false,
                           LOCK + "its directory /run/lock is writable by others and not sticky: anyone could "
                                  "remove the lock while a run holds it; as root: chmod 1777 /run/lock"},
        PrivilegedLockCase{"DirectoryWritableByItsGroup", "chmod 0775 /run/lock", false,
                           LOCK + "its directory /run/lock is writable by others and not sticky: anyone could "
                                  "remove the lock while a run holds it; as root: chmod 1777 /run/lock"},
        PrivilegedLockCase{"DirectoryOfAUser", "chmod 0755 /run/lock; chown 65534 /run/lock", false,
                           LOCK + "its directory /run/lock is owned by uid 65534, not root; as root: chown root "
                                  "/run/lock"},
        // Where root's run cannot make the lock: said, with the remedy.
        PrivilegedLockCase{"ReadOnlyLockDirectory", "mount -o remount,ro /run/lock", false,
                           LOCK + "Read-only file system; check /run/lock and the lock in it"},
        PrivilegedLockCase{"NoLockDirectory", "mount -t tmpfs tmpfs /run", false,
                           LOCK + "No such file or directory; create the lock directory /run/lock (mode 1777)"}),
    [](const testing::TestParamInfo<PrivilegedLockCase>& info) { return std::string(info.param.name); });

// A closed standard output with no /dev/null to park on it stops the run
// before anything is opened: the lock would take descriptor 1, and the
// program's lines would go into it.
TEST_F(LinuxPort, ClosedStdoutWithoutDevNullOpensNothing)
{
    ProcessResult r = run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                   std::string(PRIVATE) + "rm /dev/null; (exec" + without_rawio_words(DS2782_TEST) +
                                       " 1>&-) || echo rc=$?; ls -A /run/lock"});
    EXPECT_EQ(r.out, "rc=1\n") << r.err;
}

// Where the kernel will not clear the dumpable flag (a seccomp filter, say),
// the run stops at once: a traceable process never reaches the port.
TEST_F(LinuxPort, DumpableFlagThatCannotBeClearedStopsTheRun)
{
    ProcessResult r = run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                   std::string(PRIVATE) + "(exec" + without_rawio_words(DENY_DUMPABLE) + " '" +
                                       DS2782_TEST + "') || echo rc=$?; ls -A /run/lock"});
    EXPECT_EQ(r.out, "rc=1\n");
    EXPECT_EQ(r.err, "ds2782-test: parallel port at 0x378-0x379: cannot make the process undumpable: Operation not "
                     "permitted; check the kernel's prctl support\n");
}

// The lock file a privileged direct-I/O run leaves: a plain file, readable
// by all, writable by root only, whatever the umask.
TEST_F(LinuxPort, LockFileIsAPlainFileOfMode0644)
{
    for (const char* umask : {"0", "077"}) {
        ProcessResult r = run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                       std::string(PRIVATE) + "umask " + umask + ";" +
                                           without_rawio_words(DS2782_TEST_FAKE_RAWIO) +
                                           " 2>/dev/null || true; stat -c '%F %a %u' /run/lock/ds2782-test-0378.lock"});
        EXPECT_EQ(r.out, "regular empty file 644 0\n") << "umask " << umask << ": " << r.err;
    }
}

// A run without the right to the port leaves no lock behind, whoever runs
// it: one of a user's own would be refused by every privileged run after.
TEST_F(LinuxPort, ARunWithoutTheRightMakesNoLock)
{
    // nobody runs a copy in a directory of its own: it may not reach the build tree.
    TempDir dir;
    std::string program = dir.file("ds2782-test");
    std::filesystem::copy_file(DS2782_TEST, program);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ProcessResult r = run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                   std::string(PRIVATE) + "chmod 1777 /run/lock; (exec" + without_rawio_words(program) +
                                       ") 2>/dev/null; (exec" + without_rawio_prefix() +
                                       " /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups '" + program +
                                       "') 2>/dev/null; ls -A /run/lock"});
    EXPECT_EQ(r.out, "") << r.err;
}

// The ppdev path run through to its end: ds2782-test-fake-ppdev is the
// program with the kernel's side of ppdev played by the test (a port with
// the adapter and nothing else on its bus), on a null device named
// /dev/parport0. What the port did is its log: the program's accesses as
// "W 0378 FC" lines, other requests by name.
struct PpdevCase {
    const char* name;
    std::vector<std::string> env;  // FAKE_PPDEV_READBACK, FAKE_PPDEV_FAIL
    int status;
    std::string err;  // after "ds2782-test-fake-ppdev: parallel port at 0x378-0x379: "
    std::vector<std::string> log;  // "RUN" stands for the run's accesses as ds2782-sim --absent logs them
};

std::ostream& operator<<(std::ostream& os, const PpdevCase& c)
{
    return os << c.name;
}

class LinuxPpdevRun : public InPrivateNamespaces<testing::TestWithParam<PpdevCase>> {};
class LinuxPpdevCalls : public InPrivateNamespaces<testing::Test> {};

std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// program on the stand-in's parport0 at 0x378, with the environment given
// and its log at log.
ProcessResult run_on_fake_ppdev(const char* program, const std::vector<std::string>& env, const std::string& log)
{
    std::string command = std::string(PRIVATE) + parport(0, "888") + "mknod /dev/parport0 c 1 3; FAKE_PPDEV_LOG='" +
                          log + "' ";
    for (const std::string& e : env)
        command += e + " ";
    return run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                        command + "exec" + without_rawio_words(program)});
}

TEST_P(LinuxPpdevRun, ThroughTheKernelsSide)
{
    const PpdevCase& c = GetParam();
    TempDir dir;
    // The program's accesses on a bus with nothing on it, as the bench logs
    // them: the same with any port library.
    ProcessResult sim = run_process({DS2782_SIM, "--absent", "--port-log", dir.file("bench.log")});
    ASSERT_EQ(sim.status, 0) << sim.err;
    std::vector<std::string> expected;
    for (const std::string& line : c.log) {
        if (line == "RUN") {
            std::vector<std::string> run = lines_of(dir.file("bench.log"));
            ASSERT_EQ(run.size(), PORT_ACCESSES);
            expected.insert(expected.end(), run.begin(), run.end());
        } else {
            expected.push_back(line);
        }
    }
    ProcessResult r = run_on_fake_ppdev(DS2782_TEST_FAKE_PPDEV, c.env, dir.file("port.log"));
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
        EXPECT_EQ(r.out, known_run("NoDevice").output);
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ds2782-test-fake-ppdev: parallel port at 0x378-0x379: " + c.err + "\n");
    }
    EXPECT_EQ(lines_of(dir.file("port.log")), expected);
}

const char BUSY[] = "in use by another driver (such as lp) or another run: Input/output error; "
                    "unload it (modprobe -r lp) or wait for the other run to end";

INSTANTIATE_TEST_SUITE_P(
    Ports, LinuxPpdevRun,
    testing::Values(
        // Claimed exclusively, checked (the idle value written and read
        // back), the program's accesses one for one, released at exit.
        PpdevCase{"Answers", {}, 0, "", {"PPEXCL", "PPCLAIM", "W 0378 FC", "R 0378 FC", "RUN", "PPRELEASE"}},
        // A port left in input mode by the firmware reads its own lines.
        PpdevCase{"InputMode", {"FAKE_PPDEV_READBACK=00"}, 1,
                  "the data register reads 0x00 after writing 0xFC: not a parallel port in output mode "
                  "(check the port's mode in the firmware: SPP or bidirectional)",
                  {"PPEXCL", "PPCLAIM", "W 0378 FC", "R 0378 00", "PPRELEASE"}},
        // A read that fails gives the floating bus's 0xFF: no port.
        PpdevCase{"ReadFails", {"FAKE_PPDEV_FAIL=PPRDATA"}, 1,
                  "no port answers: the data register reads 0xFF after writing 0xFC (no port at this address: "
                  "none fitted, disabled in the firmware, or at another base)",
                  {"PPEXCL", "PPCLAIM", "W 0378 FC", "PPRDATA failed", "PPRELEASE"}},
        // Another driver has the port: no claim, nothing to release.
        PpdevCase{"NotExclusive", {"FAKE_PPDEV_FAIL=PPEXCL"}, 1, BUSY, {"PPEXCL failed"}},
        PpdevCase{"NotClaimed", {"FAKE_PPDEV_FAIL=PPCLAIM"}, 1, BUSY, {"PPEXCL", "PPCLAIM failed"}},
        // A claim that waits for another driver is given up after the
        // claim's time-out, with the refusal and no access.
        PpdevCase{"ClaimWaitsForAnotherDriver", {"FAKE_PPDEV_CLAIM_WAITS=1"}, 1,
                  "in use by another driver (such as lp) or another run: Interrupted system call; "
                  "unload it (modprobe -r lp) or wait for the other run to end",
                  {"PPEXCL", "PPCLAIM waits"}}),
    [](const testing::TestParamInfo<PpdevCase>& info) { return std::string(info.param.name); });

// The drop as the kernel needs it: a change of effective user resets the
// dumpable flag, so the saved ids stay root's until the flag is cleared
// again, and only then go with every capability. (The emulated PC races a
// user's tracer against this; here the order itself is seen.)
TEST_F(LinuxPpdevCalls, TheSavedIdsGoOnlyOnceTheProcessIsUndumpableAgain)
{
    std::string command = std::string(PRIVATE) + parport(0, "888") + "mknod /dev/parport0 c 1 3; exec" +
                          without_rawio_words("/usr/bin/strace") +
                          " -qq -o /proc/self/fd/2 -e trace=prctl,setresuid,setresgid,capset '" +
                          DS2782_TEST_FAKE_PPDEV + "' 2>&1 >/dev/null";
    ProcessResult r = run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", command});
    // The drop ends with the capabilities; a sanitizer's runtime makes calls
    // of its own at exit, after it.
    std::vector<std::string> calls;
    for (const std::string& line : split_lines(r.out)) {
        if (line.rfind("prctl(", 0) == 0 || line.rfind("setres", 0) == 0 || line.rfind("capset(", 0) == 0)
            calls.push_back(line.substr(0, line.find_last_not_of(' ', line.find(" = ")) + 1) +
                            line.substr(line.find(" = ")));
        if (line.rfind("capset(", 0) == 0)
            break;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "prctl(PR_SET_DUMPABLE, SUID_DUMP_DISABLE) = 0",
                         "setresgid(0, 0, -1) = 0",
                         "setresuid(0, 0, -1) = 0",
                         "prctl(PR_SET_DUMPABLE, SUID_DUMP_DISABLE) = 0",
                         "setresgid(0, 0, 0) = 0",
                         "setresuid(0, 0, 0) = 0",
                         "capset({version=_LINUX_CAPABILITY_VERSION_3, pid=0}, {effective=0, permitted=0, inheritable=0}) = 0",
                     }))
        << r.out;
}

// A step of the drop that the kernel refuses stops the run before the
// port is used: nothing is left half given up. strace's fault injection
// makes the kernel refuse the call.
struct RefusedDropCase {
    const char* name;
    const char* inject;  // strace's inject expression
    const char* message;  // after the prefix
};

std::ostream& operator<<(std::ostream& os, const RefusedDropCase& c)
{
    return os << c.name;
}

class RefusedDrop : public InPrivateNamespaces<testing::TestWithParam<RefusedDropCase>> {};

TEST_P(RefusedDrop, StopsTheRunWithTheCause)
{
    TempDir dir;
    std::string command = std::string(PRIVATE) + parport(0, "888") + "mknod /dev/parport0 c 1 3; FAKE_PPDEV_LOG='" +
                          dir.file("port.log") + "' exec" + without_rawio_words("/usr/bin/strace") +
                          " -qq -o /dev/null -e trace=setresgid,setresuid,capset -e inject=" + GetParam().inject +
                          " '" + DS2782_TEST_FAKE_PPDEV + "'";
    ProcessResult r = run_process({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", command});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("ds2782-test-fake-ppdev: parallel port at 0x378-0x379: ") + GetParam().message +
                         ": Operation not permitted; check how ds2782-test is installed\n");
    // Claimed, never written: no access before the drop is done (the
    // kernel releases the claim when the node closes at exit).
    EXPECT_EQ(lines_of(dir.file("port.log")), (std::vector<std::string>{"PPEXCL", "PPCLAIM"}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RefusedDrop,
    testing::Values(RefusedDropCase{"RealAndEffectiveGroup", "setresgid:error=EPERM:when=1", "cannot drop group privilege"},
                    RefusedDropCase{"RealAndEffectiveUser", "setresuid:error=EPERM:when=1", "cannot drop user privilege"},
                    RefusedDropCase{"SavedGroup", "setresgid:error=EPERM:when=2", "cannot drop group privilege"},
                    RefusedDropCase{"SavedUser", "setresuid:error=EPERM:when=2", "cannot drop user privilege"},
                    RefusedDropCase{"Capabilities", "capset:error=EPERM", "cannot drop capabilities"}),
    [](const testing::TestParamInfo<RefusedDropCase>& info) { return std::string(info.param.name); });

// Only the data register is written, only it and the status register are
// read; every other port, above 0xFFFF too, reads as a floating bus.
TEST_F(LinuxPpdevCalls, OnlyTheProgramsTwoPortsReachThePort)
{
    TempDir dir;
    ProcessResult r = run_on_fake_ppdev(PORT_CALLS_FAKE_PPDEV, {}, dir.file("port.log"));
    EXPECT_EQ(r.status, 0) << r.err;
    // 0xFE holds SDA low through data bit 1: the status reads it low.
    EXPECT_EQ(r.out, "378 FE\n379 F8\n37A FF\n377 FF\n10378 FF\n10379 FF\n");
    EXPECT_EQ(lines_of(dir.file("port.log")),
              (std::vector<std::string>{"PPEXCL", "PPCLAIM", "W 0378 FC", "R 0378 FC", "W 0378 FE", "R 0378 FE",
                                        "R 0379 F8", "W 0378 FC", "PPRELEASE"}));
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
    const std::string source = SOURCE_DIR;
    ProcessResult r = run_process({CXX_COMPILER, "-std=c++17", "-fsyntax-only", "-I", source + "/portlib", "-I",
                                   source + "/app", std::string("-DDS2782_PORT_BASE=") + GetParam().base,
                                   source + "/portlib/linux/dlportio_linux.cpp"});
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

namespace {

// The probe sets up the port after reading its options: its usage and an
// option's error need no port. Run without the right to ports, on a
// machine with none: a preparation before main would refuse both.
TEST(ProbePreparation, HelpAndABadOptionNeedNoPort)
{
    std::vector<std::string> argv(std::begin(WITHOUT_RAWIO), std::end(WITHOUT_RAWIO));
    argv.push_back(DS2782_PROBE);
    std::vector<std::string> help = argv, bad = argv, run = argv;
    help.push_back("--help");
    bad.push_back("--bogus");
    ProcessResult r = run_process(help);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: ds2782-probe [OPTION]...\n", 0), 0u) << r.out;
    r = run_process(bad);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: unknown option: '--bogus'\nTry 'ds2782-probe --help' for more information.\n");
    // A run asks for the port, and is refused before its first line.
    r = run_process(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("ds2782-probe: parallel port at 0x378-0x379: ", 0), 0u) << r.err;
}

// Output names that can never be outputs are refused before the port is
// touched (no parport, lock or ioperm is tried), with exit 2, even while
// another run holds the port's lock.
struct BadOutputCase {
    const char* name;
    std::vector<std::string> args;  // $D: a directory of the test's
    const char* error;
};

std::ostream& operator<<(std::ostream& os, const BadOutputCase& c)
{
    return os << c.name;
}

class ProbeBadOutput : public testing::TestWithParam<BadOutputCase> {};

TEST_P(ProbeBadOutput, IsRefusedBeforeThePortWhateverHoldsIt)
{
    TempDir dir;
    for (bool held : {false, true}) {
        std::string words;
        for (std::string a : GetParam().args) {
            if (a.rfind("$D", 0) == 0)
                a.replace(0, 2, dir.path());
            words += " '" + a + "'";
        }
        // LeakSanitizer cannot work under strace: a sanitizer's build runs without it.
        const std::string run = without_rawio_prefix() + " /usr/bin/strace -qq -o /proc/self/fd/1 -E "
                                "ASAN_OPTIONS=detect_leaks=0 -e trace=openat,ioperm,iopl '" + DS2782_PROBE + "'" +
                                words;
        ProcessResult r = run_process(
            {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
             std::string(PRIVATE) + "L=/run/lock/ds2782-test-0378.lock; touch $L; chmod 0644 $L; exec " +
                 (held ? "/usr/bin/flock $L" : "") + run});
        EXPECT_EQ(r.status, 2) << (held ? "held: " : "") << r.err;
        std::string error = GetParam().error;
        if (error.find("$D") != std::string::npos)
            error.replace(error.find("$D"), 2, dir.path());
        EXPECT_EQ(split_lines(r.err).empty() ? "" : split_lines(r.err)[0], error) << held;
        EXPECT_EQ(calls_of(r.out), std::vector<std::string>{}) << (held ? "held: " : "") << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProbeBadOutput,
    testing::Values(BadOutputCase{"Empty", {"--record", ""}, "Error: --record wants a file name: ''"},
                    BadOutputCase{"Directory", {"--record", "$D"}, "Error: --record names a directory, not a file: '$D'"},
                    BadOutputCase{"SameFileTwice", {"--record", "$D/r.vcd", "--json", "$D/r.vcd"},
                                  "Error: --record and --json name the same file: '$D/r.vcd'"}),
    [](const testing::TestParamInfo<BadOutputCase>& info) { return std::string(info.param.name); });

}  // namespace
