// The program allocates nothing while it runs, recorded or not: every
// malloc in the process is counted around one run on a bench that keeps no
// log, and around one that keeps everything a recording keeps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "bus_monitor.h"
#include "dlportio_bench.h"
#include "line_trace.h"
#include "run_counts.h"
#include "temperature_read.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

// Interposed for the whole process, operator new included.
extern "C" void* malloc(size_t size)
{
    if (counting)
        allocations++;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t n, size_t size)
{
    if (counting)
        allocations++;
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    if (counting)
        allocations++;
    return __libc_realloc(p, size);
}

extern "C" void free(void* p)
{
    __libc_free(p);
}

namespace {

// Allocations while the program runs on b.
long allocations_during_run(bench::Bench& b)
{
    bench::attach(&b);
    counting = true;
    allocations = 0;
    run_temperature_test();
    counting = false;
    bench::attach(nullptr);
    return allocations;
}

long allocations_in_run(const bench::Scenario& scenario, const bench::LineModel* lines = nullptr)
{
    bench::Bench b(scenario, false);
    if (lines != nullptr)
        b.set_line_model(*lines);
    return allocations_during_run(b);
}

// Everything a recording keeps, set up before the run as ds2782-sim does
// it: the accesses, the port log's text, the trace and the monitor; with
// lines_last, the lines' model set after the observers are attached, and a
// second trace after the monitor.
long allocations_in_recording_run(const bench::Scenario& scenario, const bench::LineModel* lines = nullptr,
                                  bool lines_last = false)
{
    bench::Bench b(scenario, true);
    if (lines != nullptr && !lines_last)
        b.set_line_model(*lines);
    bench::PortLogText text;
    bench::LineTrace trace;
    bench::BusMonitor monitor;
    bench::LineTrace second;
    b.keep_port_log_text(&text);
    b.add_observer(&trace);
    b.add_observer(&monitor);
    if (lines_last) {
        b.add_observer(&second);
        b.set_line_model(*lines);
    }
    long n = allocations_during_run(b);
    if (lines_last) {
        EXPECT_EQ(second.segments().size(), trace.segments().size());
        EXPECT_EQ(second.changes().size(), trace.changes().size());
    }
    // The run was recorded: an empty record would pass for no allocation.
    EXPECT_EQ(b.recorder().log().size(), PORT_ACCESSES);
    EXPECT_EQ(text.size(), 10 * PORT_ACCESSES);  // "W 0378 FC\n": ten bytes a line
    EXPECT_GT(trace.changes().size(), 100u);
    EXPECT_GE(monitor.events().size(), 4u);
    if (lines != nullptr) {
        EXPECT_GT(trace.segments().size(), 100u);
    }
    return n;
}

TEST(Allocation, NoneDuringARun)
{
    ASSERT_NE(freopen("/dev/null", "w", stdout), nullptr);
    bench::Scenario absent;
    absent.device_present = false;
    allocations_in_run({});  // stdio sets up its buffer on first use
    EXPECT_EQ(allocations_in_run({}), 0);
    EXPECT_EQ(allocations_in_run(absent), 0);  // all three messages printed too
    EXPECT_EQ(allocations_in_recording_run({}), 0);
    EXPECT_EQ(allocations_in_recording_run(absent), 0);
    // Pull-ups and capacitance: every crossing computed as the run goes.
    bench::LineModel slow;
    slow.pullup_ohms = 47000;
    slow.bus_pf = 200;
    bench::LineModel fast;
    fast.pullup_ohms = 1000;
    fast.bus_pf = 50;
    EXPECT_EQ(allocations_in_run({}, &fast), 0);
    EXPECT_EQ(allocations_in_run({}, &slow), 0);
    EXPECT_EQ(allocations_in_recording_run({}, &fast), 0);  // reads right: a whole record
    EXPECT_EQ(allocations_in_recording_run({}, &fast, true), 0);  // observers told of the lines

    counting = true;  // the counter itself works
    // cppcheck-suppress unusedAllocatedMemory
    void* p = malloc(16);
    counting = false;
    free(p);
    EXPECT_EQ(allocations, 1);
}

}  // namespace
