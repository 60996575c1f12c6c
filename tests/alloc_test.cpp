// The program allocates nothing while it runs: every malloc in the process
// is counted around one run on a bench that keeps no log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "temperature_test.h"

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

long allocations_in_run(const bench::Scenario& scenario)
{
    bench::Bench b(scenario, false);
    bench::attach(&b);
    counting = true;
    allocations = 0;
    run_temperature_test();
    counting = false;
    bench::attach(nullptr);
    return allocations;
}

TEST(Allocation, NoneDuringARun)
{
    ASSERT_NE(freopen("/dev/null", "w", stdout), nullptr);
    bench::Scenario absent;
    absent.device_present = false;
    allocations_in_run({});  // stdio sets up its buffer on first use
    EXPECT_EQ(allocations_in_run({}), 0);
    EXPECT_EQ(allocations_in_run(absent), 0);  // all three messages printed too

    counting = true;  // the counter itself works
    // cppcheck-suppress unusedAllocatedMemory
    void* p = malloc(16);
    counting = false;
    free(p);
    EXPECT_EQ(allocations, 1);
}

}  // namespace
