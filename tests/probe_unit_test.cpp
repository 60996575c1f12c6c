// ds2782-probe in process, on a bench of the test's own: what it does to
// the bus, and that --record runs the program's own access sequence.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "bench.h"
#include "bench_port.h"
#include "bus_monitor.h"
#include "hold.h"
#include "line_trace.h"
#include "probe.h"
#include "port_io.h"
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

// The checks pull SDA low with SCL released and let it go (a START and a
// STOP), then address the chip with a write of no bytes: START, 0x64,
// STOP. Nothing else is sent, no register is written, and no write clears
// bits 2 to 7.
TEST(ProbeOnTheBus, AddressesTheChipWithAWriteOfNoBytesAndNothingElse)
{
    Watched w;
    const uint8_t pointer_before = w.bench.device().registers().pointer();
    w.run();
    ASSERT_EQ(w.status, 0) << w.out;
    const auto& events = w.monitor.events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, bench::BusEvent::start);
    EXPECT_EQ(events[1].kind, bench::BusEvent::stop);
    EXPECT_EQ(events[2].kind, bench::BusEvent::start);
    EXPECT_EQ(events[3].kind, bench::BusEvent::address);
    EXPECT_EQ(events[3].value, 0x64);
    EXPECT_TRUE(events[3].ack);
    EXPECT_EQ(events[4].kind, bench::BusEvent::stop);
    EXPECT_EQ(w.bench.device().registers().pointer(), pointer_before);
    // SCL moves only inside the chip check: nine clocks, low and back.
    std::size_t scl_falls = 0;
    bool scl = true;
    for (const bench::LineLevels& l : w.trace.changes()) {
        if (scl && !l.scl) {
            scl_falls++;
            EXPECT_GT(l.time_ns, events[2].time_ns);
            EXPECT_LT(l.time_ns, events[4].time_ns);
        }
        scl = l.scl;
    }
    EXPECT_EQ(scl_falls, 9u + 1);  // eight bits and the acknowledge, and the fall before the STOP

    std::set<unsigned> written;
    std::size_t data_reads = 0;
    for (const bench::Access& a : w.bench.recorder().log()) {
        if (a.kind == bench::Access::write)
            written.insert(a.value);
        else if (a.port == bench::DATA_REGISTER)
            data_reads++;
    }
    EXPECT_EQ(written, (std::set<unsigned>{0xFC, 0xFD, 0xFE, 0xFF}));  // bits 2 to 7 always set
    EXPECT_EQ(data_reads, 1u);                                         // the read-back
}

// The bus clear on a chip left sending register 0x0A (0x19): the clocks
// are SCL pulses with SDA released, counted until SDA reads high, then a
// START and a STOP with SCL high; after them the chip is off the bus and
// answers its address again.
TEST(ProbeOnTheBus, BusClearClocksUntilSdaIsFreeThenStops)
{
    Watched w;
    bench::leave_chip_in_a_byte(w.bench);
    ASSERT_FALSE(w.bench.sda());  // the chip holds it: bit 7 of 0x19 is 0
    const std::size_t events_before = w.monitor.events().size();
    w.run();
    EXPECT_EQ(w.status, 0) << w.out << w.err;
    const auto& events = w.monitor.events();
    ASSERT_GT(events.size(), events_before);
    // The clear's START and STOP are the first events of the probe's own:
    // a repeated START, as the chip's read was never stopped.
    ASSERT_GT(events.size(), events_before + 1);
    EXPECT_EQ(events[events_before].kind, bench::BusEvent::repeated_start);
    EXPECT_EQ(events[events_before + 1].kind, bench::BusEvent::stop);
    EXPECT_NE(w.out.find("freed after 3 clocks"), std::string::npos) << w.out;
    EXPECT_NE(w.out.find("chip: a device answers at 0x32"), std::string::npos) << w.out;
}

// The same with other bytes in register 0x0A: the chip left sending it
// holds SDA low through its leading 0 bits, each clock bringing the next
// bit; the first 1 frees SDA. 0x40 (0100 0000) after 1 clock, 0x20
// (0010 0000) after 2, 0x01 after 7; 0x00 after 8, when the chip lets go
// of SDA for the master's acknowledge.
struct ClearCase {
    const char* name;
    uint8_t byte;
    std::string freed;
};

std::ostream& operator<<(std::ostream& os, const ClearCase& c)
{
    return os << c.name;
}

class ProbeBusClear : public testing::TestWithParam<ClearCase> {};

TEST_P(ProbeBusClear, CountsTheClocksTheChipsLeadingZerosTake)
{
    bench::Scenario scenario;
    scenario.device.temp_high = GetParam().byte;
    Watched w(scenario);
    bench::leave_chip_in_a_byte(w.bench);
    ASSERT_FALSE(w.bench.sda());  // bit 7 is 0
    w.run();
    EXPECT_EQ(w.status, 0) << w.out << w.err;
    EXPECT_NE(w.out.find("bus clear: SDA was held by a device stuck in a byte; freed after " + GetParam().freed +
                         ", then a STOP"),
              std::string::npos)
        << w.out;
}

INSTANTIATE_TEST_SUITE_P(Bytes, ProbeBusClear,
                         testing::Values(ClearCase{"OneClock", 0x40, "1 clock"}, ClearCase{"TwoClocks", 0x20, "2 clocks"},
                                         ClearCase{"SevenClocks", 0x01, "7 clocks"},
                                         ClearCase{"EightClocks", 0x00, "8 clocks"}),
                         [](const testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

// The findings as data: a stable id and the text of each line, a problem
// or a note.
struct FindingCase {
    const char* name;
    bench::Scenario scenario;
    probe_bench::Adapter adapter;
    std::vector<std::pair<std::string, bool>> ids;  // id, problem
};

std::ostream& operator<<(std::ostream& os, const FindingCase& c)
{
    return os << c.name;
}

bench::Scenario absent()
{
    bench::Scenario s;
    s.device_present = false;
    return s;
}

bench::Scenario stuck_sda()
{
    bench::Scenario s;
    s.sda_stuck_low = true;
    return s;
}

// At the bench's 1000 ns an access the predicted bus meets fast mode and
// misses standard mode's limits: a warning, after whatever else was found.
const FindingCase FINDING_CASES[] = {
    {"Sound", {}, probe_bench::Adapter::sound, {{"standard-mode", false}}},
    {"NoChip", absent(), probe_bench::Adapter::sound, {{"no-chip", true}, {"standard-mode", false}}},
    {"SclOpen", {}, probe_bench::Adapter::scl_open, {{"no-chip", true}, {"standard-mode", false}}},
    {"SenseInverted", {}, probe_bench::Adapter::sense_inverted, {{"sense-inverted", true}, {"standard-mode", false}}},
    {"NoAdapter", {}, probe_bench::Adapter::no_adapter, {{"no-adapter", true}, {"standard-mode", false}}},
    {"SdaShorted", stuck_sda(), probe_bench::Adapter::sound, {{"sda-held", true}, {"standard-mode", false}}},
    {"SenseOpen", {}, probe_bench::Adapter::sense_open, {{"sda-path", true}, {"standard-mode", false}}},
    {"NoPort", {}, probe_bench::Adapter::no_port, {{"no-port", true}}},
};

class ProbeFindings : public testing::TestWithParam<FindingCase> {};

TEST_P(ProbeFindings, AreKeptWithTheirIds)
{
    const FindingCase& c = GetParam();
    bench::Bench b(c.scenario, false);
    probe_bench::attach(&b, c.adapter);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = probe::run_probe(nullptr, "");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    probe_bench::attach(nullptr);
    std::vector<std::pair<std::string, bool>> ids;
    std::size_t problems = 0;
    for (const probe::Finding& f : probe::findings()) {
        ids.emplace_back(f.id, f.problem);
        if (f.problem) {
            problems++;
            EXPECT_NE(err.find("Error [" + f.id + "]: " + f.text + "\n"), std::string::npos) << err;
        }
    }
    EXPECT_EQ(ids, c.ids) << out << err;
    EXPECT_EQ(status, problems == 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ProbeFindings, testing::ValuesIn(FINDING_CASES),
                         [](const testing::TestParamInfo<FindingCase>& info) { return std::string(info.param.name); });

// The temperature register as the datasheet reads it: two's complement,
// 0.125 degrees C per count in bits 15 to 5. Beside it, the program's own
// line, which takes the count as unsigned (high * 8 + low / 32, times
// 0.125): a sub-zero pack reads 256 degrees high there.
struct TemperatureCase {
    const char* name;
    uint8_t high, low;
    const char* datasheet;  // the probe's line, from "0x.."
    const char* program;    // the program's own reading
};

std::ostream& operator<<(std::ostream& os, const TemperatureCase& c)
{
    return os << c.name;
}

class ProbeTemperature : public testing::TestWithParam<TemperatureCase> {};

TEST_P(ProbeTemperature, RecordReadsTheRegisterAsTheDatasheetDoes)
{
    const TemperatureCase& c = GetParam();
    bench::Scenario scenario;
    scenario.device.temp_high = c.high;
    scenario.device.temp_low = c.low;
    Watched w(scenario);
    TempDir dir;
    FILE* f = fopen(dir.file("record.vcd").c_str(), "w");
    ASSERT_NE(f, nullptr);
    w.run(f);
    fclose(f);
    EXPECT_NE(w.out.find("temperature as the DS2782's datasheet reads it (two's complement, 0.125 degrees C per "
                         "count): " +
                         std::string(c.datasheet) + "\n"),
              std::string::npos)
        << w.out;
    // The program's reading of the same bytes, from ds2782-sim.
    char high[8], low[8];
    snprintf(high, sizeof high, "0x%02X", c.high);
    snprintf(low, sizeof low, "0x%02X", c.low);
    ProcessResult sim = run_process({DS2782_SIM, "--high", high, "--low", low});
    EXPECT_NE(sim.out.find(std::string("temp is ") + c.program + " degrees C"), std::string::npos) << sim.out;
}

INSTANTIATE_TEST_SUITE_P(
    Registers, ProbeTemperature,
    testing::Values(TemperatureCase{"Warm", 0x19, 0x60, "0x19 0x60 is +25.375 degrees C", "25.375000"},
                    TemperatureCase{"JustBelowZero", 0xFF, 0xE0, "0xFF 0xE0 is -0.125 degrees C", "255.875000"},
                    TemperatureCase{"MinusFive", 0xFB, 0x00, "0xFB 0x00 is -5.000 degrees C", "251.000000"},
                    // The low five bits are no part of the count.
                    TemperatureCase{"LowBitsIgnored", 0xFF, 0xFF, "0xFF 0xFF is -0.125 degrees C", "255.875000"},
                    TemperatureCase{"Zero", 0x00, 0x1F, "0x00 0x1F is +0.000 degrees C", "0.000000"}),
    [](const testing::TestParamInfo<TemperatureCase>& info) { return std::string(info.param.name); });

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
// changes of the bus check (a write and three status reads each), the chip
// check as the program's bus master makes it (START: 4 writes with 2
// settle reads each, 12; the byte: 8 bits of 3 writes with 1 read each,
// then 2 + 3 + 1 + 2 for the acknowledge, 56; STOP: 3 writes with 2 reads,
// 9), then the timing: 64 batches of 32 status reads, then 64 batches of
// 32 idle writes. The prediction runs on a bench of its own.
TEST(ProbeOnTheBus, TimesStatusReadsFirstThenIdleWrites)
{
    Watched w;
    w.run();
    ASSERT_EQ(w.status, 0) << w.out;
    const bench::AccessLog log = w.bench.recorder().log();
    const std::size_t timed = 3 + 3 * 4 + 12 + 56 + 9;
    const std::size_t batch = 2048;  // reads, then writes
    ASSERT_EQ(log.size(), timed + 2 * batch);
    std::size_t reads = 0, writes = 0;
    for (std::size_t i = timed; i < timed + batch; i++)
        reads += log[i] == bench::Access{bench::Access::read, bench::STATUS_REGISTER, 0xD8};
    for (std::size_t i = timed + batch; i < log.size(); i++)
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

namespace {

// The clock's account of the recorded run, at the bench's 1000 ns per
// access, from the program's own sequence: the bus reset's three idle
// writes take 8 accesses; then i2c_start writes SDA released (8000), SCL
// released (11000), SDA low (14000: the START) and SCL low (17000), each
// with two settle reads; i2c_stop writes SDA low (20000), SCL released
// (23000) and SDA released (26000: the STOP); the next START is 35000.
TEST(ProbeOnTheBus, RecordGivesTheMeasuredTimingWithLimitsAndWhereEachSmallestBegins)
{
    Watched w;
    TempDir dir;
    FILE* f = fopen(dir.file("record.vcd").c_str(), "w");
    ASSERT_NE(f, nullptr);
    w.run(f);
    fclose(f);
    std::vector<std::string> lines = split_lines(w.out);
    auto at = std::find(lines.begin(), lines.end(),
                        "measured in the recorded run (SCL and SDA as driven; smallest seen, at where it begins, "
                        "from the first access; UM10204 limits):");
    ASSERT_GE(lines.end() - at, 12) << w.out;  // the heading, eight parameters, fSCL, two modes at least
    std::vector<std::string> report(at + 1, lines.end());
    // "at" is where each interval begins, as in the prediction and in
    // ds2782-sim --timing: the START at 14000, SCL released at 23000, the
    // STOP at 26000. SCL's shortest period, rise to rise, is six accesses
    // (166.7 kHz), the first from 43000.
    for (const char* line : {"  tHD;STA      3000 ns  (standard  4000 ns, fast  600 ns)  at 14000 ns",
                             "  tSU;STO      3000 ns  (standard  4000 ns, fast  600 ns)  at 23000 ns",
                             "  tBUF         9000 ns  (standard  4700 ns, fast 1300 ns)  at 26000 ns",
                             "  fSCL        166.7 kHz (standard <= 100 kHz, fast <= 400 kHz)  at 43000 ns",
                             "meets fast mode (400 kHz)"})
        EXPECT_NE(std::find(report.begin(), report.end(), line), report.end()) << line << " not in:\n" << w.out;
}

}  // namespace

namespace {

// --hold and --toggle as the bench sees them: the run in a child of its own
// (it takes SIGTERM as its end), on a bench that keeps the port's log. The
// parent waits for the line saying the lines are set, lets it run 30 ms,
// then sends SIGTERM; the child sends back each value written to the data
// register, in order, as "FD FC ...".
std::vector<unsigned> data_written_until_term(int (*run)())
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        bench::Bench b({}, true);
        probe_bench::attach(&b);
        probe::route_to_port(nullptr);
        dup2(out[1], STDOUT_FILENO);
        run();
        for (const bench::Access& a : b.recorder().log())
            if (a.kind == bench::Access::write && a.port == bench::DATA_REGISTER)
                printf("%02X ", a.value);
        printf("\n");
        fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    FILE* from = fdopen(out[0], "r");
    std::vector<std::string> lines;
    char line[4096];
    // A child that never says it set the lines, or never ends, is killed
    // after 10 s.
    for (pollfd ready{out[0], POLLIN, 0}; poll(&ready, 1, 10000) == 1 && fgets(line, sizeof line, from) != nullptr;) {
        lines.emplace_back(line);
        if (lines.size() == 1) {  // the lines are set and the wait has begun
            usleep(30000);
            kill(pid, SIGTERM);
        }
    }
    kill(pid, SIGKILL);
    fclose(from);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<unsigned> written;
    if (lines.empty())
        return written;
    std::istringstream values(lines.back());
    for (unsigned v = 0; values >> std::hex >> v;)
        written.push_back(v);
    return written;
}

// The data register: bit 0 set holds SCL low, bit 1 SDA; bits 2 to 7 set.
struct LinesCase {
    const char* name;
    int (*run)();
    unsigned low;  // the value that holds the named line(s) low
    bool toggles;
};

std::ostream& operator<<(std::ostream& os, const LinesCase& c)
{
    return os << c.name;
}

class ProbeLinesOnTheBench : public testing::TestWithParam<LinesCase> {};

// A hold writes its value once and the release (0xFC) at the end; a toggle
// writes its line low first, then released and low in turn, every write
// moving the line, and the release at the end.
TEST_P(ProbeLinesOnTheBench, AreSetAsNamedThenReleased)
{
    const LinesCase& c = GetParam();
    std::vector<unsigned> written = data_written_until_term(c.run);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.back(), 0xFCu);
    written.pop_back();
    if (!c.toggles) {
        EXPECT_EQ(written, std::vector<unsigned>{c.low});
        return;
    }
    // 30 ms of 100 us halves: dozens of them, however slow the machine's waits.
    EXPECT_GE(written.size(), 10u);
    for (std::size_t i = 0; i < written.size(); i++)
        ASSERT_EQ(written[i], i % 2 == 0 ? c.low : 0xFCu) << "write " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProbeLinesOnTheBench,
    testing::Values(LinesCase{"HoldSclLow", [] { return probe::hold_lines(probe::Hold::scl_low); }, 0xFD, false},
                    LinesCase{"HoldSdaLow", [] { return probe::hold_lines(probe::Hold::sda_low); }, 0xFE, false},
                    LinesCase{"HoldBothLow", [] { return probe::hold_lines(probe::Hold::both_low); }, 0xFF, false},
                    LinesCase{"HoldIdle", [] { return probe::hold_lines(probe::Hold::idle); }, 0xFC, false},
                    LinesCase{"ToggleScl", [] { return probe::toggle_line(probe::Toggle::scl, 200); }, 0xFD, true},
                    LinesCase{"ToggleSda", [] { return probe::toggle_line(probe::Toggle::sda, 200); }, 0xFE, true}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ds2782-probe-sim's own bench, which --toggle writes twice a period for as
// long as it runs: it counts the accesses, the simulated clock, but keeps
// none of them, so that hours of toggling take no more memory than a
// second's.
TEST(ProbeBuiltinBench, CountsAccessesButKeepsNoLog)
{
    probe_bench::attach(nullptr);
    probe::route_to_port(nullptr);
    const uint64_t before = probe_bench::attached().recorder().accesses();
    for (int i = 0; i < 1000; i++)
        port_write(i % 2 == 0 ? 0xFD : 0xFC, data_port);
    EXPECT_EQ(probe_bench::attached().recorder().accesses(), before + 1000);
    EXPECT_TRUE(probe_bench::attached().recorder().log().empty());
}

}  // namespace
