// The cost of the simulated bench: one port access, plain and recorded as
// ds2782-sim records it; one whole transaction, both ways; and every device
// answer through the full chain (program, bus master, port access, bench,
// device), against the same sweep on the floor. Costs per access and per
// answer are reported as counters: "per_access", "per_answer".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "dlportio.h"
#include "dlportio_bench.h"
#include "floor.h"
#include "line_trace.h"
#include "run_counts.h"
#include "stdout_buffer.h"

namespace {

constexpr int ANSWERS = 65536;

StdoutBuffer output;

benchmark::Counter per(double items)
{
    return benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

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
    state.counters["per_access"] = per(2.0 * static_cast<double>(state.iterations()));
    state.SetLabel("one write + one read");
    bench::attach(nullptr);
}
BENCHMARK(BM_PortAccess);

// A bench as ds2782-sim makes it: plain, or keeping the port log's text
// and the trace behind the VCD, which are then written out.
struct SimBench {
    explicit SimBench(bool recording) : bench({}, false)
    {
        if (recording) {
            bench.keep_port_log_text(&text);
            bench.add_observer(&trace);
        }
    }
    bench::Bench bench;
    bench::PortLogText text;
    bench::LineTrace trace;
};

void transaction(benchmark::State& state, bool recording)
{
    FILE* devnull = fopen("/dev/null", "w");
    if (devnull == nullptr)
        abort();
    setvbuf(devnull, nullptr, _IONBF, 0);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        SimBench b(recording);
        bench::attach(&b.bench);
        benchmark::DoNotOptimize(output.run_program());
        if (recording) {
            bench::write_vcd(devnull, b.trace, b.bench.now_ns());
            bench::write_port_log(devnull, b.text);
        }
        if (b.bench.recorder().accesses() != PORT_ACCESSES)
            abort();
    }
    bench::attach(nullptr);
    fclose(devnull);
    state.SetItemsProcessed(state.iterations());
    state.counters["per_access"] = per(static_cast<double>(PORT_ACCESSES) * static_cast<double>(state.iterations()));
}

void BM_Transaction(benchmark::State& state)
{
    transaction(state, false);
}
BENCHMARK(BM_Transaction);

// With the port log and the VCD written: what --vcd --port-log adds.
void BM_TransactionRecorded(benchmark::State& state)
{
    transaction(state, true);
}
BENCHMARK(BM_TransactionRecorded);

void expect_lines(unsigned high, unsigned low)
{
    char expected[128];
    snprintf(expected, sizeof expected,
             "DS2782 I2C Test Routine \ntemp byte high %x, low %X \ntemp is %f degrees C \n", high, low,
             (high * 8 + (low >> 5)) * 0.125);
    if (strcmp(output.text(), expected) != 0) {
        fprintf(stderr, "wrong result for high 0x%02x low 0x%02x:\n%s", high, low, output.text());
        abort();
    }
}

bench::LineModel rc_lines()
{
    bench::LineModel m;
    m.pullup_ohms = 4700;
    m.bus_pf = 100;
    return m;
}

// The same transaction with pull-ups and bus capacitance: every edge's
// threshold crossings computed and delivered in time order.
void BM_TransactionOnRcLines(benchmark::State& state)
{
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        bench::Bench b({}, false);
        b.set_line_model(rc_lines());
        bench::attach(&b);
        benchmark::DoNotOptimize(output.run_program());
        benchmark::DoNotOptimize(b.finish());
    }
    bench::attach(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransactionOnRcLines);

// N clock cycles (a write and a read each) on RC lines: the cost per access
// stays the same however long the run is.
void BM_RcLinesLongRun(benchmark::State& state)
{
    const int64_t cycles = state.range(0);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        bench::Bench b({}, false);
        b.set_line_model(rc_lines());
        uint8_t value = 0xFC;
        for (int64_t i = 0; i < cycles; i++) {
            b.write(bench::DATA_REGISTER, value);
            benchmark::DoNotOptimize(b.read(bench::STATUS_REGISTER));
            value ^= 0x01;
        }
    }
    state.SetComplexityN(cycles);
    state.SetItemsProcessed(2 * cycles * state.iterations());
}
BENCHMARK(BM_RcLinesLongRun)->RangeMultiplier(4)->Range(256, 65536)->Complexity(benchmark::oN);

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
                expect_lines(high, low);
                if (b.recorder().data_writes() != DATA_WRITES || b.recorder().status_reads() != STATUS_READS)
                    abort();
            }
        }
    }
    bench::attach(nullptr);
    state.SetItemsProcessed(ANSWERS * state.iterations());
    state.counters["per_answer"] = per(double{ANSWERS} * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AllAnswers)->Unit(benchmark::kMillisecond);

// The same sweep on the floor, checked the same way.
void BM_AllAnswersFloor(benchmark::State& state)
{
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        for (unsigned high = 0; high < 256; high++) {
            for (unsigned low = 0; low < 256; low++) {
                output.run([&] {
                    floor_run(static_cast<unsigned char>(high), static_cast<unsigned char>(low), nullptr);
                    return 0;
                });
                expect_lines(high, low);
            }
        }
    }
    state.SetItemsProcessed(ANSWERS * state.iterations());
    state.counters["per_answer"] = per(double{ANSWERS} * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AllAnswersFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
