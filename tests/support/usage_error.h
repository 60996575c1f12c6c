// What every tool does with a bad option: i2c-tools' habit.
#ifndef TESTS_SUPPORT_USAGE_ERROR_H
#define TESTS_SUPPORT_USAGE_ERROR_H

#include <gtest/gtest.h>

#include <string>

#include "process.h"

// Nothing on stdout, "Error: ..." and a hint to --help on stderr, exit 2.
inline void expect_usage_error(const ProcessResult& r, const std::string& program)
{
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Try '" + program + " --help' for more information.");
}

#endif
