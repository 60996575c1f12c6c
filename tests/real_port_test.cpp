// ds2782-test on a machine where the parallel port cannot be reached: it
// must say why on stderr, before the banner, and exit 1. The program runs
// with CAP_SYS_RAWIO dropped, so it can never touch this machine's ports.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
        EXPECT_NE(line.find("ioperm: "), std::string::npos) << line;     // what failed, with the errno text
        EXPECT_NE(line.find("ppdev"), std::string::npos) << line;        // the remedies
        EXPECT_NE(line.find("CAP_SYS_RAWIO"), std::string::npos) << line;
    }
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
