// The output files' clean-up on a signal, in process: a run ended by a
// signal leaves no temporary file, and whatever the program had set for
// that signal before its outputs were opened still has its say. Each case
// runs in a child of its own, since the clean-up is set once a process.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output_files.h"
#include "temp_dir.h"

namespace {

// The earlier handlers say they ran on a pipe: a write is all a signal
// handler may do here.
int marks = -1;

void mark_plain(int)
{
    (void)!write(marks, "p", 1);
}

void mark_with_info(int, siginfo_t*, void*)
{
    (void)!write(marks, "i", 1);
}

struct EarlierHandlerCase {
    const char* name;
    // What the program set for SIGUSR1 before its outputs were opened.
    void (*set)();
    // How the child ends (a signal's number, or 0 for a normal exit), what
    // the earlier handler wrote, and whether the output got its content.
    int ended_by;
    std::string marked;
    bool written;
};

std::ostream& operator<<(std::ostream& os, const EarlierHandlerCase& c)
{
    return os << c.name;
}

class OutputFilesOnASignal : public testing::TestWithParam<EarlierHandlerCase> {};

TEST_P(OutputFilesOnASignal, LeaveNoTemporaryFileAndKeepWhatWasSetBefore)
{
    const EarlierHandlerCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("out.txt");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        marks = fds[1];
        c.set();
        OutputFiles files("test");
        OutputFile* out = files.add("--out", path.c_str());
        files.open();
        fputs("written\n", out->file);
        raise(SIGUSR1);
        // Reached where the signal is ignored or its handler returns.
        // cppcheck-suppress unreachableCode
        _exit(files.finish() ? 0 : 1);
    }
    close(fds[1]);
    std::string marked;
    char buffer[16];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        marked.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ended_by != 0) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.ended_by);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(names_in(dir.path()), c.written ? std::set<std::string>{"out.txt"} : std::set<std::string>{});
    if (c.written) {
        EXPECT_EQ(read_file(path), "written\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, OutputFilesOnASignal,
    testing::Values(
        // Nothing set: the signal ends the run, its temporary file with it.
        EarlierHandlerCase{"Default", [] { signal(SIGUSR1, SIG_DFL); }, SIGUSR1, "", false},
        // The program's own handler (the port library's, which releases the
        // bus lines) runs after the files are gone; the run still ends.
        EarlierHandlerCase{"PlainHandler", [] { signal(SIGUSR1, mark_plain); }, SIGUSR1, "p", false},
        // A handler that wants the signal's details cannot be called without
        // them: it is left out, and the run ends as by default.
        EarlierHandlerCase{"HandlerWithInfo",
                           [] {
                               struct sigaction sa {};
                               sa.sa_sigaction = mark_with_info;
                               sa.sa_flags = SA_SIGINFO;
                               sigaction(SIGUSR1, &sa, nullptr);
                           },
                           SIGUSR1, "", false},
        // Ignored by whoever started the run (nohup): it stays ignored, the
        // run goes on and puts its file in place.
        EarlierHandlerCase{"Ignored", [] { signal(SIGUSR1, SIG_IGN); }, 0, "", true}),
    [](const testing::TestParamInfo<EarlierHandlerCase>& info) { return std::string(info.param.name); });

// A tool that asks for more outputs than there is room for registered (a
// signal handler's list cannot grow) is a mistake in the tool: it stops at
// once, before it opens anything.
TEST(OutputFilesDeathTest, MoreOutputsThanTheirRoomStopTheTool)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i <= OutputFiles::CAPACITY; i++)
        paths.push_back(dir.file("out" + std::to_string(i)));
    auto add_all = [&](std::size_t count) {
        OutputFiles files("test");
        for (std::size_t i = 0; i < count; i++)
            files.add("--out", paths[i].c_str());
    };
    add_all(OutputFiles::CAPACITY);
    EXPECT_DEATH(add_all(OutputFiles::CAPACITY + 1), "");
}

}  // namespace
