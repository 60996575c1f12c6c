// ds2782-test on a machine where the parallel port cannot be reached: it
// must say why on stderr, before the banner, and exit 1. The program runs
// with CAP_SYS_RAWIO dropped, so it can never touch this machine's ports.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#endif
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <iterator>

#include <gtest/gtest.h>

#include "process.h"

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

// What this kernel answers to ioperm without CAP_SYS_RAWIO, asked in a child
// that has given up every capability first: ENOSYS where the kernel has no
// ioperm, EPERM where it has. Never grants a port: without the capability
// the kernel refuses, and the child exits at once either way.
int ioperm_errno_without_rights()
{
#if defined(__i386__) || defined(__x86_64__)
    pid_t pid = fork();
    if (pid == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2]{};
        if (syscall(SYS_capset, &header, none) != 0)
            _exit(255);
        _exit(ioperm(0x378, 2, 1) == 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
    return ENOSYS;  // no direct I/O off x86
#endif
}

// The remedy must fit the failure: no privilege helps a kernel without
// ioperm, only ppdev does.
struct RemedyCase {
    int err;
    const char* failure;  // glibc's text for err, after "ioperm: "
    std::vector<std::string> names;
    std::vector<std::string> never_names;
};

const RemedyCase REMEDIES[] = {
    {ENOSYS, "Function not implemented", {"parport_pc", "ppdev"}, {"CAP_SYS_RAWIO", "root", "setcap"}},
    {EPERM, "Operation not permitted", {"CAP_SYS_RAWIO", "root", "ppdev", "group lp"}, {}},
};

// Only the row for this kernel's answer can be seen here; the emulated PC
// checks the EPERM text from its own kernel.
TEST_F(RealPort, TheRemedyFitsWhatIopermAnswered)
{
    int err = ioperm_errno_without_rights();
    ASSERT_NE(err, 255) << "cannot drop capabilities to ask the kernel";
    ASSERT_NE(err, 0) << "ioperm succeeded without CAP_SYS_RAWIO";
    const RemedyCase* row =
        std::find_if(std::begin(REMEDIES), std::end(REMEDIES), [err](const RemedyCase& c) { return c.err == err; });
    ASSERT_NE(row, std::end(REMEDIES)) << "no remedy row for errno " << err;
    std::cout << "ioperm without CAP_SYS_RAWIO answers " << row->failure << " here\n";

    ProcessResult r = run_without_port_rights();
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    const std::string& line = lines[0];
    std::string failure = std::string(PREFIX) + "ioperm: " + row->failure + "; ";
    ASSERT_EQ(line.rfind(failure, 0), 0u) << line;
    std::string remedy = line.substr(failure.size());
    for (const std::string& word : row->names)
        EXPECT_NE(remedy.find(word), std::string::npos) << "missing " << word << ": " << remedy;
    for (const std::string& word : row->never_names)
        EXPECT_EQ(remedy.find(word), std::string::npos) << "should not name " << word << ": " << remedy;
}

TEST_F(RealPort, ASecondRunIsRefusedWhileTheFirstHoldsThePorts)
{
    const char* lock = "/run/lock/ds2782-test-0378.lock";
    int fd = open(lock, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        GTEST_SKIP() << "cannot open " << lock;
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "another run holds the ports";
    ProcessResult r = run_without_port_rights();
    close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string(PREFIX) + "in use by another run", 0), 0u) << r.err;
}

}  // namespace
