// ds2782-probe in process, on a bench of the test's own: what it does to
// the bus, and that --record runs the program's own access sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "bench.h"
#include "bench_port.h"
#include "bus_monitor.h"
#include "line_trace.h"
#include "probe.h"
#include "probe_clock.h"
#include "process.h"
#include "temp_dir.h"

namespace {

// The clock readings a test gives, taken in turn; past them (or without
// them) the clock is the bench's simulated time, as in ds2782-probe-sim.
std::vector<uint64_t> given_readings;
std::size_t next_reading = 0;

}  // namespace

uint64_t probe_clock_ns()
{
    if (next_reading < given_readings.size())
        return given_readings[next_reading++];
    return probe_bench::attached().now_ns();
}

bool probe_clock_simulated()
{
    return true;
}

namespace {

struct Watched {
    bench::Bench bench;
    bench::LineTrace trace;
    bench::BusMonitor monitor;
    std::string out, err;
    int status = -1;

    explicit Watched(const bench::Scenario& scenario = {}) : bench(scenario, true)
    {
        bench.add_observer(&trace);
        bench.add_observer(&monitor);
    }

    void run(FILE* record = nullptr)
    {
        probe_bench::attach(&bench);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        status = probe::run_probe(record, "record.vcd");
        fflush(stdout);
        err = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
        probe_bench::attach(nullptr);
    }
};

// The checks pull SDA low with SCL released and let it go: a START and a
// STOP. SCL never moves, and no write clears bits 2 to 7.
TEST(ProbeOnTheBus, NeverClocksSclAndSendsOnlyAStartAndAStop)
{
    Watched w;
    w.run();
    ASSERT_EQ(w.status, 0) << w.out;
    for (const bench::LineLevels& l : w.trace.changes())
        EXPECT_TRUE(l.scl) << "SCL low at " << l.time_ns << " ns";
    const auto& events = w.monitor.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, bench::BusEvent::start);
    EXPECT_EQ(events[1].kind, bench::BusEvent::stop);

    std::set<unsigned> written;
    std::size_t data_reads = 0;
    for (const bench::Access& a : w.bench.recorder().log()) {
        if (a.kind == bench::Access::write)
            written.insert(a.value);
        else if (a.port == bench::DATA_REGISTER)
            data_reads++;
    }
    EXPECT_EQ(written, (std::set<unsigned>{0xFC, 0xFE}));  // released; SDA held low
    EXPECT_EQ(data_reads, 1u);                             // the read-back
}

// Each time of a VCD later than the one before, as the format has them.
void expect_times_increase(const std::vector<std::string>& vcd)
{
    uint64_t last = 0;
    bool first = true;
    for (const std::string& line : vcd)
        if (line.rfind('#', 0) == 0) {
            uint64_t t = std::stoull(line.substr(1));
            EXPECT_TRUE(first || t > last) << line << " after #" << last;
            last = t;
            first = false;
        }
}

// The recorded run is the program's: the same accesses, in the same order,
// as ds2782-sim's port log of the real program shows them.
TEST(ProbeOnTheBus, RecordRunsTheProgramsOwnAccessSequence)
{
    TempDir dir;
    std::string vcd = dir.file("record.vcd");
    std::string log = dir.file("program.log");
    ProcessResult sim = run_process({DS2782_SIM, "--port-log", log});
    ASSERT_EQ(sim.status, 0) << sim.err;
    std::vector<std::string> program = split_lines(read_file(log));
    ASSERT_EQ(program.size(), 348u);

    Watched w;
    FILE* f = fopen(vcd.c_str(), "w");
    ASSERT_NE(f, nullptr);
    w.run(f);
    fclose(f);
    const auto& accesses = w.bench.recorder().log();
    ASSERT_GE(accesses.size(), program.size());
    std::vector<std::string> tail;
    for (std::size_t i = accesses.size() - program.size(); i < accesses.size(); i++) {
        char line[16];
        snprintf(line, sizeof line, "%c %04X %02X", accesses[i].kind == bench::Access::write ? 'W' : 'R',
                 static_cast<unsigned>(accesses[i].port), accesses[i].value);
        tail.push_back(line);
    }
    EXPECT_EQ(tail, program);
    EXPECT_NE(w.out.find("recorded the program's transaction: 348 port accesses in 348000 ns"), std::string::npos)
        << w.out;
    EXPECT_NE(w.out.find("transfer: w1@0x32 0x0a r2 = 0x19 0x60"), std::string::npos) << w.out;
    // The VCD starts with both lines released and SDA sampled high, as the
    // program's first read finds it, and ends when the program is done:
    // 348 accesses of 1000 ns after the first.
    std::vector<std::string> record = split_lines(read_file(vcd));
    auto defined = std::find(record.begin(), record.end(), "$enddefinitions $end");
    ASSERT_GE(record.end() - defined, 5) << read_file(vcd);
    EXPECT_EQ(std::vector<std::string>(defined + 1, defined + 5), (std::vector<std::string>{"#0", "1c", "1d", "1s"}));
    EXPECT_EQ(record.back(), "#348000");
    expect_times_increase(record);

    // Every change in it, as the adapter's wiring gives them from the
    // program's port log: data bit 0 set pulls SCL low, bit 1 SDA; status
    // bit 5 reads set while SDA is low. Access k at k * 1000 ns.
    std::vector<std::string> expected;
    auto first_read = std::find_if(program.begin(), program.end(), [](const std::string& l) { return l[0] == 'R'; });
    ASSERT_NE(first_read, program.end());
    int levels[3] = {1, 1, (std::stoul(first_read->substr(7), nullptr, 16) & 0x20) == 0};  // c, d, s
    expected = {"0 1c", "0 1d", "0 " + std::to_string(levels[2]) + "s"};
    for (std::size_t k = 0; k < program.size(); k++) {
        unsigned value = std::stoul(program[k].substr(7), nullptr, 16);
        int now[3] = {levels[0], levels[1], levels[2]};
        if (program[k][0] == 'W') {
            now[0] = (value & 0x01) == 0;
            now[1] = (value & 0x02) == 0;
        } else {
            now[2] = (value & 0x20) == 0;
        }
        for (int v = 0; v < 3; v++)
            if (now[v] != levels[v])
                expected.push_back(std::to_string(k * 1000) + " " + std::to_string(now[v]) + "cds"[v]);
        std::copy(now, now + 3, levels);
    }
    std::vector<std::string> changes;
    std::string time;
    for (auto it = defined + 1; it != record.end(); ++it)
        if ((*it)[0] == '#')
            time = it->substr(1);
        else
            changes.push_back(time + " " + *it);
    EXPECT_EQ(changes, expected);

    // What the program saw is what ds2782-sim's bus monitor sees on the
    // wire, but for the moments SDA moves: those the program sees at its
    // next status read, one access (1000 ns) after the write that moved it.
    ProcessResult wire = run_process({DS2782_SIM, "--decode"});
    ASSERT_EQ(wire.status, 0) << wire.err;
    std::vector<std::string> seen;
    for (const std::string& line : split_lines(wire.err)) {
        std::size_t ns = line.find(" ns  ");
        if (ns == std::string::npos)
            continue;
        std::string event = line.substr(ns + 5);
        uint64_t t = std::stoull(line.substr(0, ns));
        if (event.find("START") != std::string::npos || event.find("STOP") != std::string::npos)
            t += 1000;
        char text[96];
        snprintf(text, sizeof text, "%10llu ns  %s", static_cast<unsigned long long>(t), event.c_str());
        seen.push_back(text);
    }
    ASSERT_EQ(seen.size(), 10u) << wire.err;
    std::vector<std::string> out = split_lines(w.out);
    auto saw = std::find(out.begin(), out.end(), "what the program saw (driven SCL, sampled SDA):");
    ASSERT_GE(out.end() - saw, 11) << w.out;
    EXPECT_EQ(std::vector<std::string>(saw + 1, saw + 11), seen);
    // The program's own lines would only mislead here.
    EXPECT_EQ(w.out.find("DS2782 I2C Test Routine"), std::string::npos) << w.out;
}

// With SDA held low by something else, the program's first read already
// finds it low: the record starts so, before any write released it.
TEST(ProbeOnTheBus, RecordStartsWithSdaAsTheFirstReadFindsIt)
{
    TempDir dir;
    std::string vcd = dir.file("record.vcd");
    bench::Scenario scenario;
    scenario.sda_stuck_low = true;
    Watched w(scenario);
    FILE* f = fopen(vcd.c_str(), "w");
    ASSERT_NE(f, nullptr);
    w.run(f);
    fclose(f);
    EXPECT_EQ(w.status, 1);
    std::vector<std::string> record = split_lines(read_file(vcd));
    auto defined = std::find(record.begin(), record.end(), "$enddefinitions $end");
    ASSERT_GE(record.end() - defined, 5) << read_file(vcd);
    EXPECT_EQ(std::vector<std::string>(defined + 1, defined + 5), (std::vector<std::string>{"#0", "1c", "1d", "0s"}));
    expect_times_increase(record);  // SDA last read low: nothing past the last access
    // What the program saw: SDA low from the first read at 0 ns to the end
    // of its 348 accesses of 1000 ns, and never a START.
    std::vector<std::string> out = split_lines(w.out);
    auto saw = std::find(out.begin(), out.end(), "what the program saw (driven SCL, sampled SDA):");
    ASSERT_GE(out.end() - saw, 4) << w.out;
    EXPECT_EQ(std::vector<std::string>(saw + 1, saw + 4),
              (std::vector<std::string>{"         0 ns  bus error: SDA low for the whole run",
                                        "    348000 ns  bus error: no START seen",
                                        "summary: no START seen: SDA low for the whole run"}));
}

// The accesses the probe makes, in order: the port's read-back (write the
// idle data register, read it, read the status register), three line
// changes of the bus check (a write and three status reads each), then the
// timing: 64 batches of 32 status reads, then 64 batches of 32 idle writes.
// The prediction runs on a bench of its own.
TEST(ProbeOnTheBus, TimesStatusReadsFirstThenIdleWrites)
{
    Watched w;
    w.run();
    ASSERT_EQ(w.status, 0) << w.out;
    const bench::AccessLog log = w.bench.recorder().log();
    ASSERT_EQ(log.size(), 3u + 3 * 4 + 2 * 2048);
    std::size_t reads = 0, writes = 0;
    for (std::size_t i = 15; i < 15 + 2048; i++)
        reads += log[i] == bench::Access{bench::Access::read, bench::STATUS_REGISTER, 0xD8};
    for (std::size_t i = 15 + 2048; i < log.size(); i++)
        writes += log[i] == bench::Access{bench::Access::write, bench::DATA_REGISTER, 0xFC};
    EXPECT_EQ(reads, 2048u);
    EXPECT_EQ(writes, 2048u);
}

// A real clock: batches that do not all take the same time, and times that
// are not whole nanoseconds per access. Each batch is timed by a reading
// before it and one after it.
struct ClockCase {
    const char* name;
    std::vector<uint64_t> read_batches_ns, write_batches_ns;  // 64 each
    std::vector<std::string> lines;                           // each must be on stdout
};

std::ostream& operator<<(std::ostream& os, const ClockCase& c)
{
    return os << c.name;
}

// Batch j of 32 accesses takes 32 * (base + (37 j mod 64)) + 20 ns: per
// access base + 0.625 ns plus each of 0 to 63 once, out of order.
std::vector<uint64_t> uneven_batches(uint64_t base)
{
    std::vector<uint64_t> out;
    for (uint64_t j = 0; j < 64; j++)
        out.push_back(32 * (base + (37 * j) % 64) + 20);
    return out;
}

std::vector<uint64_t> readings_of(const ClockCase& c)
{
    std::vector<uint64_t> out;
    uint64_t t = 1000000;
    for (const std::vector<uint64_t>* batches : {&c.read_batches_ns, &c.write_batches_ns})
        for (uint64_t ns : *batches) {
            out.push_back(t);
            t += ns;
            out.push_back(t);
        }
    return out;
}

const ClockCase CLOCK_CASES[] = {
    // Rounded to the nanosecond, the 64 per-access times are base + 1 to
    // base + 64. Median the 33rd smallest, the spread from the 7th smallest
    // to the 7th largest (the 10th and 90th percentiles of 64): reads
    // 1033, 1007-1058; writes (base 501) 534, 508-559. The access time
    // for the prediction is their mean, 783.5, rounded: 784.
    {"Uneven",
     uneven_batches(1000),
     uneven_batches(501),
     {"  status read  median   1033 ns, spread 1007-1058 ns", "  idle write   median    534 ns, spread 508-559 ns",
      "predicted bus: the program's transaction at 784 ns per access"}},
    // A clock too coarse to see a batch: the accesses take no time it can
    // show, and the prediction takes the shortest, 1 ns.
    {"TooCoarse",
     std::vector<uint64_t>(64, 0),
     std::vector<uint64_t>(64, 0),
     {"  status read  median      0 ns, spread 0-0 ns", "  idle write   median      0 ns, spread 0-0 ns",
      "predicted bus: the program's transaction at 1 ns per access"}},
};

class ProbeClock : public testing::TestWithParam<ClockCase> {};

TEST_P(ProbeClock, AccessTimeIsTheMedianAndSpreadOfTheBatches)
{
    given_readings = readings_of(GetParam());
    next_reading = 0;
    Watched w;
    w.run();
    std::size_t taken = next_reading;
    given_readings.clear();
    EXPECT_EQ(taken, 4u * 64);  // every batch timed, and nothing else
    std::vector<std::string> lines = split_lines(w.out);
    for (const std::string& line : GetParam().lines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "no line '" << line << "' in:\n"
                                                                          << w.out;
}

INSTANTIATE_TEST_SUITE_P(Clocks, ProbeClock, testing::ValuesIn(CLOCK_CASES),
                         [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// The status register as the port reads it, bit by bit, as the PC's
// parallel port assigns them: 7 BUSY (pin 11, inverted), 6 ACK (pin 10),
// 5 PAPER OUT (pin 12, the adapter's SDA sense), 4 SELECT (pin 13),
// 3 ERROR (pin 15), 2-0 on no pin. Two patterns, each bit set in one of them.
struct StatusCase {
    uint8_t other_bits;
    std::vector<std::string> table;
};

class ProbeStatusTable : public testing::TestWithParam<StatusCase> {};

TEST_P(ProbeStatusTable, ShowsEachBitOfTheStatusRegister)
{
    bench::Scenario scenario;
    scenario.status_other_bits = GetParam().other_bits;
    Watched w(scenario);
    w.run();
    std::vector<std::string> lines = split_lines(w.out);
    auto at = std::find(lines.begin(), lines.end(), GetParam().table[0]);
    ASSERT_NE(at, lines.end()) << w.out;
    std::vector<std::string> table(at, std::min(lines.end(), at + GetParam().table.size()));
    EXPECT_EQ(table, GetParam().table);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ProbeStatusTable,
    testing::Values(StatusCase{0x85,
                               {"status register 0x379 reads 0x85:", "  bit 7     BUSY       pin 11, inverted  1",
                                "  bit 6     ACK        pin 10            0",
                                "  bit 5     PAPER OUT  pin 12            0  SDA sense: SDA high",
                                "  bit 4     SELECT     pin 13            0",
                                "  bit 3     ERROR      pin 15            0",
                                "  bits 2-0  (no pin)                   101"}},
                    StatusCase{0x5A,
                               {"status register 0x379 reads 0x5A:", "  bit 7     BUSY       pin 11, inverted  0",
                                "  bit 6     ACK        pin 10            1",
                                "  bit 5     PAPER OUT  pin 12            0  SDA sense: SDA high",
                                "  bit 4     SELECT     pin 13            1",
                                "  bit 3     ERROR      pin 15            1",
                                "  bits 2-0  (no pin)                   010"}}),
    [](const testing::TestParamInfo<StatusCase>& info) {
        char name[16];
        snprintf(name, sizeof name, "Reads0x%02X", info.param.other_bits);
        return std::string(name);
    });

}  // namespace
