// The tools' closing of an output file: a file that lost something is an
// error, with the cause where the system gave one.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "tool_support.h"

namespace {

// What the call wrote on standard error (descriptor 2, as fprintf's
// stderr writes it).
std::string stderr_of(const std::function<void()>& call)
{
    TempDir dir;
    const std::string file = dir.file("stderr");
    fflush(stderr);
    const int saved = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    call();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return read_file(file);
}

struct CloseCase {
    const char* name;
    // Opens the file as the case has it and writes to it.
    std::function<FILE*(const TempDir&)> written;
    bool ok;
    std::string err;  // "$" stands for the path
};

std::ostream& operator<<(std::ostream& os, const CloseCase& c)
{
    return os << c.name;
}

class CloseOutput : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseOutput, SaysWhatWasLostAndWhy)
{
    const CloseCase& c = GetParam();
    TempDir dir;
    FILE* f = c.written(dir);
    ASSERT_NE(f, nullptr);
    const std::string path = dir.file("out");
    bool ok = !c.ok;
    const std::string err = stderr_of([&] { ok = close_output(f, path.c_str()); });
    EXPECT_EQ(ok, c.ok);
    std::string expected = c.err;
    if (const std::size_t at = expected.find('$'); at != std::string::npos)
        expected.replace(at, 1, path);
    EXPECT_EQ(err, expected);
}

FILE* opened(const TempDir& dir, const char* mode)
{
    FILE* f = fopen(dir.file("out").c_str(), "w");
    if (f != nullptr && mode[0] == 'r') {
        fclose(f);
        f = fopen(dir.file("out").c_str(), mode);
    }
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseOutput,
    testing::Values(
        CloseCase{"Whole",
                  [](const TempDir& d) {
                      FILE* f = opened(d, "w");
                      fputs("record\n", f);
                      return f;
                  },
                  true, ""},
        // A write that failed before the close, on a stream opened for
        // reading only: the flag tells of it, and nothing of its cause.
        CloseCase{"LostBefore",
                  [](const TempDir& d) {
                      FILE* f = opened(d, "r");
                      fputs("record\n", f);
                      return f;
                  },
                  false, "Error: cannot write $\n"},
        // The whole record fails at the last flush, on a device with no room.
        CloseCase{"LostAtTheLastFlush",
                  [](const TempDir&) {
                      FILE* f = fopen("/dev/full", "w");
                      fputs("record\n", f);
                      return f;
                  },
                  false, "Error: cannot write $: No space left on device\n"}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// No file asked for: nothing to close, nothing lost.
TEST(CloseOutput, NoFileIsNoError)
{
    EXPECT_EQ(stderr_of([] { EXPECT_TRUE(close_output(nullptr, nullptr)); }), "");
}

}  // namespace

namespace {

// The plain output file of a tool built without the all-or-nothing set
// (the probe on Windows): no path is no file, a path is opened for
// writing, and one that cannot be is "Error: cannot write ..." and exit 1.
TEST(OpenOutput, OpensThePathOrStopsTheToolWithTheCause)
{
    EXPECT_EQ(open_output(nullptr), nullptr);
    TempDir dir;
    FILE* f = open_output(dir.file("out.txt").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fputs("x", f), 1);
    EXPECT_EQ(fclose(f), 0);
    const std::string missing = dir.file("missing/out.txt");
    EXPECT_EXIT(open_output(missing.c_str()), testing::ExitedWithCode(1),
                "^Error: cannot write " + missing + ": No such file or directory\n$");
}

}  // namespace
