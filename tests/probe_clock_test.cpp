// The real-port probe's clock, read beside the C++ library's steady clock
// (CLOCK_MONOTONIC on Linux as well): the same nanoseconds, never going
// back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "probe_clock.h"

namespace {

uint64_t steady_ns()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

TEST(ProbeClock, IsTheMonotonicClockInNanoseconds)
{
    EXPECT_FALSE(probe_clock_simulated());
    for (int i = 0; i < 1000; i++) {
        uint64_t before = steady_ns();
        uint64_t now = probe_clock_ns();
        uint64_t after = steady_ns();
        ASSERT_LE(before, now);
        ASSERT_LE(now, after);
    }
}

}  // namespace
