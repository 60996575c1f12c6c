// The lost-output check on a terminal. A terminal's standard output is
// line buffered: each line is written at its newline, and a write that
// fails drops the line there and then. By the final flush nothing is left
// to fail on; only the stream's error flag still tells that the result
// never reached the user.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "standard_streams.h"

namespace {

// The program's own kinds of line: a fixed text (the compiler makes that
// printf a puts, which keeps a failed line in the buffer for the final
// flush to fail on again) and a formatted one (printf's own path, which
// drops it).
enum class Line { fixed, formatted };

struct TerminalCase {
    const char* name;
    bool hung_up;  // the terminal's other side closed before the line is written
    Line line;
    bool kept;  // what the check must answer
};

class TerminalOutput : public testing::TestWithParam<TerminalCase> {};

// Runs in a child: standard output on a pseudo-terminal, line buffered as
// the C library makes it for a terminal, one of the program's lines
// written, then the check. Exit 0 kept, 1 lost; 10 and up: the setup failed.
int child(const TerminalCase& c)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return 10;
    const char* name = ptsname(master);
    int slave = name != nullptr ? open(name, O_WRONLY | O_NOCTTY) : -1;
    if (slave < 0)
        return 11;
    fflush(stdout);
    if (dup2(slave, 1) != 1)
        return 12;
    close(slave);
    if (setvbuf(stdout, nullptr, _IOLBF, 0) != 0)
        return 13;
    if (c.hung_up)
        close(master);  // the terminal hangs up: writes to this side fail (EIO)
    if (c.line == Line::fixed)
        printf("DS2782 I2C Test Routine \n");
    else
        printf("temp is %f degrees C \n", 25.125);
    return standard_output_kept() ? 0 : 1;
}

TEST_P(TerminalOutput, LostOnlyWhenTheLineWasLost)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(child(GetParam()));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died: nothing was checked";
    int code = WEXITSTATUS(status);
    ASSERT_LT(code, 10) << "no pseudo-terminal could be set up (step " << code << "): nothing was checked";
    EXPECT_EQ(code == 0, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalOutput,
                         testing::Values(TerminalCase{"Open", false, Line::formatted, true},
                                         TerminalCase{"OpenFixedLine", false, Line::fixed, true},
                                         TerminalCase{"HungUp", true, Line::formatted, false},
                                         TerminalCase{"HungUpFixedLine", true, Line::fixed, false}),
                         [](const testing::TestParamInfo<TerminalCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
