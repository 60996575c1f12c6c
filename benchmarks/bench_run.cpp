// The cost of the simulated bench: one port access, one whole transaction,
// and every device answer through the full chain (program, bus master, port
// access, bench, device).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "dlportio.h"
#include "run_counts.h"
#include "stdout_buffer.h"

namespace {

StdoutBuffer output;

bench::Scenario answering(unsigned high, unsigned low)
{
    bench::Scenario s;
    s.device.temp_high = static_cast<uint8_t>(high);
    s.device.temp_low = static_cast<uint8_t>(low);
    return s;
}

void BM_PortAccess(benchmark::State& state)
{
    bench::Bench b({}, false);
    bench::attach(&b);
    uint8_t value = 0xFC;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        DlPortWritePortUchar(0x378, value);
        benchmark::DoNotOptimize(DlPortReadPortUchar(0x379));
        value ^= 0x01;  // SCL up and down: the device sees every edge
    }
    state.SetItemsProcessed(2 * state.iterations());
    state.SetLabel("one write + one read");
    bench::attach(nullptr);
}
BENCHMARK(BM_PortAccess);

void BM_Transaction(benchmark::State& state)
{
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        bench::Bench b({}, false);
        bench::attach(&b);
        benchmark::DoNotOptimize(output.run_program());
    }
    bench::attach(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Transaction);

// All 65,536 answers; each run's printed temperature is checked against
// the count, high * 8 + (low >> 5), at 0.125 degrees a count.
void BM_AllAnswers(benchmark::State& state)
{
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        for (unsigned high = 0; high < 256; high++) {
            for (unsigned low = 0; low < 256; low++) {
                bench::Bench b(answering(high, low), false);
                bench::attach(&b);
                output.run_program();
                char expected[128];
                snprintf(expected, sizeof expected,
                         "DS2782 I2C Test Routine \ntemp byte high %x, low %X \ntemp is %f degrees C \n", high, low,
                         (high * 8 + (low >> 5)) * 0.125);
                if (strcmp(output.text(), expected) != 0 || b.recorder().data_writes() != DATA_WRITES ||
                    b.recorder().status_reads() != STATUS_READS) {
                    fprintf(stderr, "wrong result for high 0x%02x low 0x%02x:\n%s", high, low, output.text());
                    abort();
                }
            }
        }
    }
    bench::attach(nullptr);
    state.SetItemsProcessed(65536 * state.iterations());
}
BENCHMARK(BM_AllAnswers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
