// What the bench shows of the bus: the VCD as sigrok decodes it, the bench's
// own bus monitor, the port log, the timing check and the pictures in docs/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "bus_monitor.h"
#include "line_trace.h"
#include "process.h"
#include "program_run.h"
#include "scenarios.h"
#include "temp_dir.h"
#include "usage_error.h"

namespace {

// A file of this test's own, removed at exit: ctest runs tests side by side.
std::string temp_path(const std::string& name)
{
    static TempDir dir;
    return dir.file(name);
}

// The scenarios with a transaction on the bus for sigrok to decode.
std::vector<KnownRun> decodable_runs()
{
    std::vector<KnownRun> out;
    std::copy_if(known_runs().begin(), known_runs().end(), std::back_inserter(out),
                 [](const KnownRun& r) { return !r.scenario.sda_stuck_low; });
    return out;
}

const char* ack(bool a)
{
    return a ? "i2c-1: ACK" : "i2c-1: NACK";
}

std::string hex(uint8_t b)
{
    char text[4];
    snprintf(text, sizeof text, "%02X", b);
    return text;
}

// sigrok's i2c annotations (addr-data) for the program's transaction.
std::vector<std::string> expected_annotations(const KnownRun& s)
{
    return {"i2c-1: Start", "i2c-1: Write", "i2c-1: Address write: 32", ack(s.address_ack),
            "i2c-1: Data write: 0A", ack(s.register_ack), "i2c-1: Start repeat", "i2c-1: Read",
            "i2c-1: Address read: 32", ack(s.read_ack), "i2c-1: Data read: " + hex(s.high), "i2c-1: ACK",
            "i2c-1: Data read: " + hex(s.low), "i2c-1: NACK", "i2c-1: Stop"};
}

// The same annotations from the bench's monitor, after the bus reset.
std::vector<std::string> monitor_annotations(const bench::BusMonitor& monitor, uint64_t after_ns)
{
    std::vector<std::string> out;
    bool reading = false;
    for (const bench::BusEvent& e : monitor.events()) {
        if (e.time_ns < after_ns)
            continue;
        switch (e.kind) {
        case bench::BusEvent::start:
            out.push_back("i2c-1: Start");
            break;
        case bench::BusEvent::repeated_start:
            out.push_back("i2c-1: Start repeat");
            break;
        case bench::BusEvent::stop:
            out.push_back("i2c-1: Stop");
            break;
        case bench::BusEvent::address:
            reading = (e.value & 1) != 0;
            out.push_back(reading ? "i2c-1: Read" : "i2c-1: Write");
            out.push_back(std::string("i2c-1: Address ") + (reading ? "read: " : "write: ") + hex(e.value >> 1));
            out.push_back(ack(e.ack));
            break;
        case bench::BusEvent::data:
            out.push_back(std::string("i2c-1: Data ") + (reading ? "read: " : "write: ") + hex(e.value));
            out.push_back(ack(e.ack));
            break;
        }
    }
    return out;
}

struct Traced {
    bench::BusMonitor monitor;
    std::string vcd_path;
    uint64_t reset_end_ns;  // between the bus reset's STOP and the next START
};

// Runs the program on a bench with a monitor and writes the VCD.
void run_traced(const bench::Scenario& scenario, Traced& out, const std::string& tag,
                const bench::LineModel* lines = nullptr)
{
    bench::Bench b(scenario);
    if (lines != nullptr)
        b.set_line_model(*lines);
    bench::LineTrace trace;
    b.add_observer(&trace);
    b.add_observer(&out.monitor);
    run_program_on(b);
    out.vcd_path = temp_path(tag + ".vcd");
    FILE* f = fopen(out.vcd_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    bench::write_vcd(f, trace, b.finish());
    fclose(f);
    const auto& events = out.monitor.events();
    ASSERT_GE(events.size(), 3u);
    ASSERT_EQ(events[1].kind, bench::BusEvent::stop);
    out.reset_end_ns = (events[1].time_ns + events[2].time_ns) / 2;
}

ProcessResult sigrok(const Traced& t, const std::string& output)
{
    return run_process({SIGROK_CLI, "-I", "vcd:skip=" + std::to_string(t.reset_end_ns), "-i", t.vcd_path, "-P",
                        "i2c:scl=SCL:sda=SDA", output.at(0) == 'A' ? "-A" : "-B", output.substr(2)});
}

class SigrokDecode : public testing::TestWithParam<KnownRun> {};

// sigrok's decoder misreads the address after the bus reset (a START and a
// STOP with one clock between), so the decode skips the reset.
TEST_P(SigrokDecode, VcdDecodesToTheTransaction)
{
    Traced t;
    run_traced(GetParam().scenario, t, GetParam().name);
    ProcessResult r = sigrok(t, "A i2c=addr-data");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(split_lines(r.out), expected_annotations(GetParam()));
}

TEST_P(SigrokDecode, BinaryOutputCarriesTheBytes)
{
    Traced t;
    run_traced(GetParam().scenario, t, GetParam().name);
    ProcessResult r = sigrok(t, "B i2c=data-read");
    std::string bytes_read{static_cast<char>(GetParam().high), static_cast<char>(GetParam().low)};
    EXPECT_EQ(r.out, bytes_read);
    r = sigrok(t, "B i2c=address-write");
    EXPECT_EQ(r.out, "\x32");
}

TEST_P(SigrokDecode, BenchMonitorAgreesWithSigrok)
{
    Traced t;
    run_traced(GetParam().scenario, t, GetParam().name);
    ProcessResult r = sigrok(t, "A i2c=addr-data");
    EXPECT_EQ(monitor_annotations(t.monitor, t.reset_end_ns), split_lines(r.out));
}

// sigrok's VCD input skips the voltage variables ("Unsupported signal
// type: 'real'") and decodes SCL and SDA as before.
TEST(SigrokDecodeRcLines, VcdWithVoltagesDecodesToTheTransaction)
{
    bench::LineModel lines;
    lines.pullup_ohms = 4700;
    lines.bus_pf = 100;
    const KnownRun& run = known_run("Default");
    Traced t;
    run_traced(run.scenario, t, "rc_lines", &lines);
    EXPECT_NE(read_file(t.vcd_path).find("$var real 64 f SDA_V $end"), std::string::npos);
    ProcessResult r = sigrok(t, "A i2c=addr-data");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(split_lines(r.out), expected_annotations(run));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SigrokDecode, testing::ValuesIn(decodable_runs()),
                         [](const testing::TestParamInfo<KnownRun>& info) { return std::string(info.param.name); });

TEST(BusMonitor, SummaryInI2ctransferNotation)
{
    Traced t;
    run_traced(Bus(), t, "summary");
    EXPECT_EQ(t.monitor.summaries(), (std::vector<std::string>{"w1@0x32 0x0a r2 = 0x19 0x60"}));
    Traced absent;
    run_traced(Bus().without_device(), absent, "summary_absent");
    EXPECT_EQ(absent.monitor.summaries(),
              (std::vector<std::string>{
                  "w1@0x32 0x0a r2 = 0xff 0xff; not acknowledged: address 0x32 (write) 0x0a address 0x32 (read)"}));
}

TEST(BusMonitor, BusResetIsAStartAndAStopWithNoByte)
{
    Traced t;
    run_traced(Bus(), t, "reset");
    const auto& e = t.monitor.events();
    EXPECT_EQ(e[0].kind, bench::BusEvent::start);
    EXPECT_EQ(e[1].kind, bench::BusEvent::stop);
    EXPECT_EQ(e[2].kind, bench::BusEvent::start);
    EXPECT_EQ(e.back().kind, bench::BusEvent::stop);
    EXPECT_FALSE(t.monitor.in_transaction());
}

// --- timing ---------------------------------------------------------------

bench::BusTiming timing_at(uint64_t access_ns)
{
    bench::Bench b;
    bench::BusMonitor monitor;
    b.set_access_ns(access_ns);
    b.add_observer(&monitor);
    run_program_on(b);
    return monitor.timing();
}

TEST(BusTiming, At1000nsPerAccessTheRunMeetsFastMode)
{
    bench::BusTiming t = timing_at(1000);
    EXPECT_TRUE(bench::timing_violations(t, bench::FAST_MODE).empty());
    EXPECT_FALSE(bench::timing_violations(t, bench::STANDARD_MODE).empty());
    EXPECT_EQ(t.t_low, 2000u);   // read bit: hold SCL low, one settle read
    EXPECT_EQ(t.t_high, 2000u);  // write bit: release SCL, one settle read
    EXPECT_EQ(t.t_hd_dat, 0u);   // the chip moves SDA right at the falling edge
    EXPECT_NEAR(t.scl_khz(), 166.7, 0.1);
}

struct Threshold {
    const bench::SpeedMode* mode;
    uint64_t shortest_ns;  // shortest access time that meets the mode
};

class ShortestAccessTime : public testing::TestWithParam<Threshold> {};

TEST_P(ShortestAccessTime, MeetsTheModeFromThereOn)
{
    const Threshold& th = GetParam();
    EXPECT_TRUE(bench::timing_violations(timing_at(th.shortest_ns), *th.mode).empty());
    EXPECT_FALSE(bench::timing_violations(timing_at(th.shortest_ns - 1), *th.mode).empty());
}

// tLOW, two accesses long, is the tightest in both modes: 1300 / 2 and 4700 / 2.
INSTANTIATE_TEST_SUITE_P(Modes, ShortestAccessTime,
                         testing::Values(Threshold{&bench::FAST_MODE, 650}, Threshold{&bench::STANDARD_MODE, 2350}),
                         [](const testing::TestParamInfo<Threshold>& info) {
                             return std::string(info.param.mode == &bench::FAST_MODE ? "Fast" : "Standard");
                         });

// The program's own run, each parameter in port accesses, counted by hand
// from the bus sequence (a write and its settle reads, plus a sample where
// one is taken):
//   tLOW     2  read bit: hold SCL low, 1 settle, then release SCL
//   tHIGH    2  write bit: release SCL, 1 settle, then hold SCL low
//   tHD;STA  3  START: hold SDA low, 2 settles, then hold SCL low
//   tSU;STA  3  repeated START: release SCL, 2 settles, then hold SDA low
//   tSU;STO  3  STOP: release SCL, 2 settles, then release SDA
//   tBUF     9  the bus reset's STOP (write, 2 settles), then the START's
//               release SDA and release SCL (each 3), then SDA falls
//   tSU;DAT  2  write bit: SDA to the bit, 1 settle, then release SCL
//   tHD;DAT  0  the chip moves SDA at the falling edge itself; with no chip
//               the master's SDA change after hold SCL low and 1 settle: 2
//   period   6  one bit: write 3 accesses + 3, read 4 + 2
struct RunTiming {
    const char* name;
    uint64_t access_ns;
    int low, high, hd_sta, su_sta, su_sto, buf, su_dat, hd_dat, period;  // -1: never occurs
    bench::Scenario scenario;
};

const RunTiming RUN_TIMINGS[] = {
    {"Default1000", 1000, 2, 2, 3, 3, 3, 9, 2, 0, 6, {}},
    {"Default2350", 2350, 2, 2, 3, 3, 3, 9, 2, 0, 6, {}},
    {"NoDevice1000", 1000, 2, 2, 3, 3, 3, 9, 2, 2, 6, Bus().without_device()},
    {"NoDevice650", 650, 2, 2, 3, 3, 3, 9, 2, 2, 6, Bus().without_device()},
    // SCL still clocks; SDA never moves, so no condition and no data change.
    {"SdaLow1000", 1000, 2, 2, -1, -1, -1, -1, -1, -1, 6, Bus().with_sda_stuck_low()},
    {"SdaLow650", 650, 2, 2, -1, -1, -1, -1, -1, -1, 6, Bus().with_sda_stuck_low()},
};

std::ostream& operator<<(std::ostream& os, const RunTiming& r)
{
    return os << r.name;
}

class ProgramTiming : public testing::TestWithParam<RunTiming> {};

TEST_P(ProgramTiming, EveryParameterAsCountedFromTheBusSequence)
{
    const RunTiming& r = GetParam();
    bench::Bench b(r.scenario);
    bench::BusMonitor monitor;
    b.set_access_ns(r.access_ns);
    b.add_observer(&monitor);
    run_program_on(b);
    auto ns = [&](int accesses) {
        return accesses < 0 ? bench::BusTiming::NOT_SEEN : static_cast<uint64_t>(accesses) * r.access_ns;
    };
    const bench::BusTiming& t = monitor.timing();
    EXPECT_EQ(t.t_low, ns(r.low));
    EXPECT_EQ(t.t_high, ns(r.high));
    EXPECT_EQ(t.t_hd_sta, ns(r.hd_sta));
    EXPECT_EQ(t.t_su_sta, ns(r.su_sta));
    EXPECT_EQ(t.t_su_sto, ns(r.su_sto));
    EXPECT_EQ(t.t_buf, ns(r.buf));
    EXPECT_EQ(t.t_su_dat, ns(r.su_dat));
    EXPECT_EQ(t.t_hd_dat, ns(r.hd_dat));
    EXPECT_EQ(t.scl_period, ns(r.period));
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgramTiming, testing::ValuesIn(RUN_TIMINGS),
                         [](const testing::TestParamInfo<RunTiming>& info) { return std::string(info.param.name); });

// The whole report, figures from UM10204 rev. 7 table 10 typed here. Each
// place is where the value was first seen, in accesses of 1000 ns (the
// decode's sequence below): the bus reset's START at 14 with SCL low at
// 17, its STOP's SCL rise at 23 and SDA rise at 26, the next START at 35;
// the address's first bit clocked at 43 to 45, the second bit's SDA change
// at 47 before SCL rises at 49; the repeated START's SCL rise at 156; the
// chip letting go of its ACK as SCL falls at 95; the first two-access SCL
// low in the read of 0x19, from 227. The chip answers at the instant SCL
// falls on ideal lines: tVD 0, first at its acknowledge of the read address
// (0x65 ends in 1, so SDA falls) as SCL falls at 211, and its data's first
// move, 0x19's first 1, as SCL falls at 239.
TEST(SimTiming, ReportAt1000nsPerAccess)
{
    ProcessResult r = run_process({DS2782_SIM, "--timing"});
    EXPECT_EQ(r.err,
              "reading: bytes 0x19 0x60, printed 25.375000 degrees C: read right, every byte acknowledged (the master's NACK "
              "after the last byte ends the read)\n"
              "timing against the DS2782's mode: meets fast mode (400 kHz)\n"
              "timing at 1000 ns per port access (smallest seen; UM10204 minimum):\n"
              "  tLOW         2000 ns  (standard  4700 ns, fast 1300 ns)  at 227000 ns\n"
              "  tHIGH        2000 ns  (standard  4000 ns, fast  600 ns)  at 43000 ns\n"
              "  tHD;STA      3000 ns  (standard  4000 ns, fast  600 ns)  at 14000 ns\n"
              "  tSU;STA      3000 ns  (standard  4700 ns, fast  600 ns)  at 156000 ns\n"
              "  tSU;STO      3000 ns  (standard  4000 ns, fast  600 ns)  at 23000 ns\n"
              "  tBUF         9000 ns  (standard  4700 ns, fast 1300 ns)  at 26000 ns\n"
              "  tSU;DAT      2000 ns  (standard   250 ns, fast  100 ns)  at 47000 ns\n"
              "  tHD;DAT         0 ns  (standard     0 ns, fast    0 ns)  at 95000 ns\n"
              "  fSCL        166.7 kHz (standard <= 100 kHz, fast <= 400 kHz)  at 43000 ns\n"
              "the chip's answers, SCL falling to its SDA there (largest seen; UM10204 maximum):\n"
              "  tVD;DAT         0 ns  (standard  3450 ns, fast  900 ns)  at 239000 ns\n"
              "  tVD;ACK         0 ns  (standard  3450 ns, fast  900 ns)  at 211000 ns\n"
              "tSP: no pulse shorter than the chip's 50 ns filter\n"
              "meets fast mode (400 kHz)\n"
              "fails standard mode (100 kHz): tLOW tHIGH tHD;STA tSU;STA tSU;STO fSCL\n");
    EXPECT_EQ(r.status, 0);
}

// 4.7 kohm on 100 pF: RC = 470 ns, fall time 10 ns (tau 11.8022 ns), the
// generic receiver at 0.3/0.7 VDD. Counted by hand from the bus sequence at
// the curves' own instants, shown to 0.01 ns, minimums rounded down and
// maximums up: a rise from 0 V passes 30 % at 470 ln(1/0.7) = 167.6372 and
// 70 % at 470 ln(1/0.3) = 565.8672 ns after its write: tr 470 ln(7/3) =
// 398.2300. A fall from VDD passes 70 % at 11.8022 ln(1/0.7) = 4.2096 and
// 30 % at 11.8022 ln(1/0.3) = 14.2096 ns: tf 10.
// A line released for k accesses reaches only 1 - e^(-1000 k / 470) of VDD
// (98.58 % after two, 99.98 % after four), and its fall from there passes
// 70 % at 11.8022 ln(v / 0.7) and 30 % at 11.8022 ln(v / 0.3):
//  - tLOW, a read bit's two accesses low after four high: 30 % falling at
//    11.8022 ln(0.99980 / 0.3) = 14.2072: 2000 + 167.6372 - 14.2072 = 2153.4300;
//  - tHIGH, a write bit's two accesses high: 70 % falling at
//    11.8022 ln(0.98582 / 0.7) = 4.0412: 2000 + 4.0412 - 565.8672 = 1438.1740;
//  - tHD;STA: SCL, four accesses high, leaves 70 % at 11.8022 ln(0.99980 /
//    0.7) = 4.2072, SDA settled from VDD is low at 14.2096: 2989.9976;
//  - tSU;STA 3000 + 4.2096 - 565.8672;
//  - tSU;STO 3000 + 167.6372 - 565.8672 = 2601.77; tBUF 9000 + 4.2096 - 565.8672;
//  - tSU;DAT: the chip releases SDA at the instant SCL (four accesses
//    high) passes 30 %, 14.2072 ns after the write, so SDA is high at
//    14.2072 + 565.8672, and SCL leaves low 2000 + 167.6372 after that
//    write: 1587.5628;
//  - tHD;DAT: the chip's SDA, pulled low from VDD at the instant SCL passed
//    30 %, passes 70 % 4.2096 ns later: 4.2096, first at the address's
//    acknowledge.
// Each place is where the value's interval begins, at the curves' own
// instants, rounded to the ns: the ideal run's (above) moved to where its
// earlier edge ended, 30 % for a fall (+14.21), 70 % for a rise (+565.87);
// of equal values the first, and of values equal to 0.01 ns the truly
// smallest: tHD;STA's at the repeated START (SCL high for only four
// accesses), tHD;DAT's in the second read. tr is the bus reset STOP's SCL
// release at 23000, from 30 % at +167.64; tf its START's SDA fall at 14000,
// from 70 % at +4.21.
// The chip's answers, at the instant it sees SCL below 30 %: its data's
// first 1 rises from 0 V (the fixed fall's level) to 70 % in 565.8672; its
// acknowledge falls from VDD to 30 % in 14.2096. The fastest edges are the
// slowest ones (every rise from 0 V, every fall 10 ns): tr(min) 398.2300
// shown rounded down, tf(min) 10 under fast mode's 12 ns. A line the fixed
// fall holds heads for 0 V.
TEST(SimTiming, ReportOnRcLinesWithTheEdges)
{
    ProcessResult r = run_process({DS2782_SIM, "--pullup-ohms", "4700", "--bus-pf", "100", "--fall-ns", "10",
                                   "--chip-levels", "um10204", "--timing"});
    EXPECT_EQ(r.err,
              "reading: bytes 0x19 0x60, printed 25.375000 degrees C: read right, every byte acknowledged (the master's NACK "
              "after the last byte ends the read)\n"
              "timing against the DS2782's mode: fails fast mode (400 kHz): tr tf(min)\n"
              "timing at 1000 ns per port access (smallest seen; UM10204 minimum):\n"
              "  tLOW      2153.43 ns  (standard  4700 ns, fast 1300 ns)  at 227014 ns\n"
              "  tHIGH     1438.17 ns  (standard  4000 ns, fast  600 ns)  at 43566 ns\n"
              "  tHD;STA   2989.99 ns  (standard  4000 ns, fast  600 ns)  at 159014 ns\n"
              "  tSU;STA   2438.34 ns  (standard  4700 ns, fast  600 ns)  at 156566 ns\n"
              "  tSU;STO   2601.77 ns  (standard  4000 ns, fast  600 ns)  at 23566 ns\n"
              "  tBUF      8438.34 ns  (standard  4700 ns, fast 1300 ns)  at 26566 ns\n"
              "  tSU;DAT   1587.56 ns  (standard   250 ns, fast  100 ns)  at 239580 ns\n"
              "  tHD;DAT      4.20 ns  (standard     0 ns, fast    0 ns)  at 211014 ns\n"
              "  fSCL        166.7 kHz (standard <= 100 kHz, fast <= 400 kHz)  at 129566 ns\n"
              "the chip's answers, SCL falling to its SDA there (largest seen; UM10204 maximum):\n"
              "  tVD;DAT    565.87 ns  (standard  3450 ns, fast  900 ns)  at 239014 ns\n"
              "  tVD;ACK     14.21 ns  (standard  3450 ns, fast  900 ns)  at 211014 ns\n"
              "edges of SCL and SDA, 30 % to 70 % of VDD (largest seen; UM10204 maximum):\n"
              "  tr         398.23 ns  (standard  1000 ns, fast  300 ns)  at 23168 ns on SCL\n"
              "  tf          10.00 ns  (standard   300 ns, fast  300 ns)  at 14004 ns on SDA\n"
              "the fastest edges (smallest seen; UM10204 minimum, fast mode only):\n"
              "  tr(min)    398.22 ns  (standard     0 ns, fast   20 ns)  at 23168 ns on SCL\n"
              "  tf(min)     10.00 ns  (standard     0 ns, fast   12 ns)  at 14004 ns on SDA\n"
              "the bus: a held line's highest low level, the capacitance (UM10204 maximum):\n"
              "  VOL          0.00 V   (standard  0.40 V, fast 0.40 V)  at 14000 ns\n"
              "  Cb         100.00 pF  (standard   400 pF, fast  400 pF)\n"
              "tSP: the chip has no input filter: it sees every pulse\n"  // the generic receiver's
              "fails fast mode (400 kHz): tr tf(min)\n"
              "fails standard mode (100 kHz): tLOW tHIGH tHD;STA tSU;STA tSU;STO fSCL\n");
    EXPECT_EQ(r.out, run_process({DS2782_SIM}).out);
    EXPECT_EQ(r.status, 0);
}

// A stuck SDA: what could not be seen is said, and no mode is met. SCL
// runs as in the program's run, at half the times above.
TEST(SimTiming, StuckSdaShowsWhatWasNotSeenAndMeetsNothing)
{
    ProcessResult r = run_process({DS2782_SIM, "--sda-low", "--decode", "--timing", "--access-ns", "500"});
    EXPECT_EQ(r.err,
              "reading: bytes 0x00 0x00, printed 0.000000 degrees C: bus errors: SDA low for the whole run; no START "
              "seen; the bytes read differ from the simulated chip's registers 0x19 0x60: -25.375 degrees C off as "
              "the program counts\n"
              "timing against the DS2782's mode: fails fast mode (400 kHz): tLOW; not seen: tHD;STA tSU;STA tSU;STO "
              "tBUF tSU;DAT tHD;DAT tVD;DAT tVD;ACK\n"
              "         0 ns  bus error: SDA low for the whole run\n"
              "    174000 ns  bus error: no START seen\n"  // 348 accesses of 500 ns
              "summary: no START seen: SDA low for the whole run\n"
              "timing at 500 ns per port access (smallest seen; UM10204 minimum):\n"
              "  tLOW         1000 ns  (standard  4700 ns, fast 1300 ns)  at 113500 ns\n"
              "  tHIGH        1000 ns  (standard  4000 ns, fast  600 ns)  at 21500 ns\n"
              "  tHD;STA  not seen    (standard  4000 ns, fast  600 ns)\n"
              "  tSU;STA  not seen    (standard  4700 ns, fast  600 ns)\n"
              "  tSU;STO  not seen    (standard  4000 ns, fast  600 ns)\n"
              "  tBUF     not seen    (standard  4700 ns, fast 1300 ns)\n"
              "  tSU;DAT  not seen    (standard   250 ns, fast  100 ns)\n"
              "  tHD;DAT  not seen    (standard     0 ns, fast    0 ns)\n"
              "  fSCL        333.3 kHz (standard <= 100 kHz, fast <= 400 kHz)  at 21500 ns\n"
              "the chip's answers, SCL falling to its SDA there (largest seen; UM10204 maximum):\n"
              "  tVD;DAT  not seen    (standard  3450 ns, fast  900 ns)\n"
              "  tVD;ACK  not seen    (standard  3450 ns, fast  900 ns)\n"
              "tSP: no pulse shorter than the chip's 50 ns filter\n"
              "fails fast mode (400 kHz): tLOW; not seen: tHD;STA tSU;STA tSU;STO tBUF tSU;DAT tHD;DAT tVD;DAT "
              "tVD;ACK\n"
              "fails standard mode (100 kHz): tLOW tHIGH fSCL; not seen: tHD;STA tSU;STA tSU;STO tBUF tSU;DAT "
              "tHD;DAT tVD;DAT tVD;ACK\n");
    EXPECT_EQ(r.err.find("meets"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

TEST(SimTiming, StuckSdaAtTheDefaultAccessTimeCannotShowFastMode)
{
    ProcessResult r = run_process({DS2782_SIM, "--sda-low", "--timing"});
    std::vector<std::string> err = split_lines(r.err);
    EXPECT_EQ(err.at(err.size() - 2),
              "cannot show fast mode (400 kHz) is met: not seen: tHD;STA tSU;STA tSU;STO tBUF tSU;DAT tHD;DAT tVD;DAT "
              "tVD;ACK");
}

// The decode of the program's run, times counted by hand in accesses of
// 1000 ns: bus reset writes at 0, 2, 5, its START's at 8, 11, 14 (SDA
// falls), 17; STOP's at 20, 23, 26 (SDA rises). START at 35, SCL low at 38;
// each byte 8 bits of 6 accesses, then the ACK clock's release SDA (2) and
// release SCL, where the byte is complete.
TEST(SimDecode, TheProgramsTransactionEventByEvent)
{
    ProcessResult r = run_process({DS2782_SIM, "--decode"});
    EXPECT_EQ(r.err,
              "reading: bytes 0x19 0x60, printed 25.375000 degrees C: read right, every byte acknowledged (the master's NACK "
              "after the last byte ends the read)\n"
              "timing against the DS2782's mode: meets fast mode (400 kHz)\n"
              "     14000 ns  START\n"
              "     26000 ns  STOP\n"
              "     35000 ns  START\n"
              "     91000 ns  address 0x32 write, ACK\n"  // 41 + 48 + 2
              "    147000 ns  data 0x0a, ACK\n"           // ACK clock ends 97, + 48 + 2
              "    159000 ns  repeated START\n"           // 153, 156, 159
              "    215000 ns  address 0x32 read, ACK\n"   // 165 + 48 + 2
              "    273000 ns  data 0x19, ACK\n"           // release SDA 221, 8 bits from 223, + 2
              "    332000 ns  data 0x60, NACK\n"          // ACK clock 4 writes to 280, 282 + 48 + 2
              "    345000 ns  STOP\n"                     // ACK clock ends 339: 339, 342, 345
              "transfer: w1@0x32 0x0a r2 = 0x19 0x60\n");
    ProcessResult absent = run_process({DS2782_SIM, "--absent", "--decode"});
    std::vector<std::string> lines = split_lines(absent.err);
    EXPECT_EQ(lines.at(0), "reading: bytes 0xff 0xff, printed 255.875000 degrees C: no device answered at 0x32");
    EXPECT_EQ(lines.at(5), "     91000 ns  address 0x32 write, NACK");
    EXPECT_EQ(lines.at(9), "    273000 ns  data 0xff, ACK");
    EXPECT_EQ(lines.back(), "transfer: w1@0x32 0x0a r2 = 0xff 0xff; not acknowledged: address 0x32 (write) 0x0a address 0x32 (read)");
}

// --- the wire, from the first instant -----------------------------------

// Levels in a VCD of SCL and SDA: the last change at or before each time.
class VcdLevels {
public:
    explicit VcdLevels(const std::string& text)
    {
        std::istringstream in(text);
        std::string word;
        uint64_t time = 0;
        bool scl = true, sda = true;
        bool started = false;
        while (in >> word) {
            if (word[0] == '#') {
                if (started)
                    changes_.push_back({time, scl, sda});
                time = std::stoull(word.substr(1));
                started = true;
            } else if (word == "0c" || word == "1c") {
                scl = word[0] == '1';
            } else if (word == "0d" || word == "1d") {
                sda = word[0] == '1';
            }
        }
        if (started)
            changes_.push_back({time, scl, sda});
    }

    uint64_t first_time() const { return changes_.at(0).time_ns; }
    // true: high
    std::pair<bool, bool> at(uint64_t t) const
    {
        auto last = std::find_if(changes_.rbegin(), changes_.rend(),
                                 [t](const bench::LineLevels& c) { return c.time_ns <= t; });
        if (last == changes_.rend())
            return {changes_.at(0).scl, changes_.at(0).sda};
        return {last->scl, last->sda};
    }

private:
    std::vector<bench::LineLevels> changes_;
};

class Wire : public testing::TestWithParam<KnownRun> {};

// The VCD against the port log, access by access: SCL as the data register
// last set it (nobody else drives SCL), SDA as each status read returned it
// (bit 5 set: SDA low). Access i happens at i times the access time.
TEST_P(Wire, VcdAgreesWithThePortAtEveryAccess)
{
    for (uint64_t access_ns : {1000u, 650u, 1u}) {
        std::string vcd = temp_path(std::string(GetParam().name) + "_wire.vcd");
        std::string log = temp_path(std::string(GetParam().name) + "_wire.log");
        std::vector<std::string> argv = {DS2782_SIM, "--vcd", vcd, "--port-log", log, "--access-ns",
                                         std::to_string(access_ns)};
        argv.insert(argv.end(), GetParam().sim_args.begin(), GetParam().sim_args.end());
        ProcessResult r = run_process(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        VcdLevels levels(read_file(vcd));
        EXPECT_EQ(levels.first_time(), 0u);
        std::vector<std::string> accesses = split_lines(read_file(log));
        ASSERT_EQ(accesses.size(), PORT_ACCESSES);
        bool scl = true;  // the data register holds no line before its first write
        int checked_reads = 0;
        for (size_t i = 0; i < accesses.size(); i++) {
            const std::string& a = accesses[i];  // "W 0378 FC"
            ASSERT_EQ(a.size(), 9u) << a;
            char kind = a[0];
            unsigned long value = std::stoul(a.substr(7), nullptr, 16);
            uint64_t t = i * access_ns;
            if (kind == 'W')
                scl = (value & 0x01) == 0;
            EXPECT_EQ(levels.at(t).first, scl) << "SCL at access " << i << ", " << t << " ns";
            if (kind == 'R') {
                EXPECT_EQ(levels.at(t).second, (value & 0x20) == 0) << "SDA at access " << i << ", " << t << " ns";
                checked_reads++;
            }
        }
        EXPECT_EQ(checked_reads, STATUS_READS);
        // #0 is where the record starts: the wire before any access, as the
        // first status read (before the first line change) shows it.
        ASSERT_EQ(accesses[1].substr(0, 7), "R 0379 ");
        unsigned long first_read = std::stoul(accesses[1].substr(7), nullptr, 16);
        EXPECT_EQ(levels.at(0).second, (first_read & 0x20) == 0) << "SDA at #0";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Wire, testing::ValuesIn(known_runs()),
                         [](const testing::TestParamInfo<KnownRun>& info) { return std::string(info.param.name); });

// Every observer starts from the bench's levels when it is attached.
TEST(Wire, ObserversAttachedLateStartFromTheLevelsThen)
{
    bench::Bench b(Bus().with_sda_stuck_low());
    b.write(bench::DATA_REGISTER, 0xFD);  // SCL low
    b.write(bench::DATA_REGISTER, 0xFD);
    bench::LineTrace trace;
    bench::BusMonitor monitor;
    b.add_observer(&trace);
    b.add_observer(&monitor);
    ASSERT_EQ(trace.changes().size(), 1u);
    EXPECT_EQ(trace.changes()[0].time_ns, 2000u);
    EXPECT_FALSE(trace.changes()[0].scl);
    EXPECT_FALSE(trace.changes()[0].sda);
    b.write(bench::DATA_REGISTER, 0xFC);  // SCL rises, SDA still held: no START, no STOP
    monitor.finish(b.now_ns());
    EXPECT_TRUE(monitor.events().empty());
    EXPECT_EQ(monitor.error_summary(), "no START seen: SDA low for the whole run");
}

// --- the simulator's files ---------------------------------------------

TEST(SimTrace, PortLogListsEveryAccessAsTheRecorderSawIt)
{
    for (const KnownRun& s : known_runs()) {
        std::string path = temp_path(std::string(s.name) + ".log");
        std::vector<std::string> argv = {DS2782_SIM, "--port-log", path};
        argv.insert(argv.end(), s.sim_args.begin(), s.sim_args.end());
        ProcessResult r = run_process(argv);
        ASSERT_EQ(r.status, 0) << r.err;

        bench::Bench b(s.scenario);
        run_program_on(b);
        std::vector<std::string> expected;
        for (const bench::Access& a : b.recorder().log()) {
            char line[16];
            snprintf(line, sizeof line, "%c %04X %02X", a.kind == bench::Access::write ? 'W' : 'R',
                     static_cast<unsigned>(a.port), a.value);
            expected.push_back(line);
        }
        std::vector<std::string> got = split_lines(read_file(path));
        EXPECT_EQ(got, expected) << s.name;
        ASSERT_EQ(got.size(), PORT_ACCESSES);
        EXPECT_EQ(got[0], "W 0378 FC");
        EXPECT_EQ(got[1], s.scenario.sda_stuck_low ? "R 0379 F8" : "R 0379 D8");
    }
}

TEST(SimTrace, VcdHasInitialValuesAndEndsWithABareTimestamp)
{
    std::string path = temp_path("sim.vcd");
    ProcessResult r = run_process({DS2782_SIM, "--vcd", path, "--access-ns", "500"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = split_lines(read_file(path));
    auto defs = std::find(lines.begin(), lines.end(), "$enddefinitions $end");
    ASSERT_GE(lines.end() - defs, 4);
    EXPECT_EQ(std::vector<std::string>(defs + 1, defs + 4), (std::vector<std::string>{"#0", "1c", "1d"}));
    EXPECT_EQ(lines.back(), "#174000");  // 348 accesses of 500 ns
    EXPECT_LT(std::find(lines.begin(), lines.end(), "$var wire 1 c SCL $end"),
              std::find(lines.begin(), lines.end(), "$var wire 1 d SDA $end"));
}

// "TIME NAME VALUE" for every value in a VCD (voltages to four digits),
// the ids resolved to names, and "TIME end" for a bare timestamp with
// nothing after it; sorted, since the order of changes within one instant
// carries no meaning.
std::vector<std::string> vcd_changes(const std::string& text)
{
    std::map<std::string, std::string> names;
    std::vector<std::string> out;
    std::string time;
    bool pending_time = false;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word == "$var") {
            std::string type, width, id, name;
            in >> type >> width >> id >> name;
            names[id] = name;
        } else if (word[0] == '#') {
            if (pending_time)
                out.push_back(time + " end");
            time = word.substr(1);
            pending_time = true;
        } else if ((word[0] == '0' || word[0] == '1') && names.count(word.substr(1)) != 0) {
            out.push_back(time + " " + names[word.substr(1)] + " " + word[0]);
            pending_time = false;
        } else if (word.size() > 1 && word[0] == 'r' && (isdigit(static_cast<unsigned char>(word[1])) != 0 ||
                                                         word[1] == '-' || word[1] == '.')) {
            std::string id;  // a real value: "r3.3 e"
            in >> id;
            char volts[32];  // GTKWave writes the doubles it keeps in full
            snprintf(volts, sizeof volts, "%.4g", std::stod(word.substr(1)));
            out.push_back(time + " " + names[id] + " " + volts);
            pending_time = false;
        }
    }
    if (pending_time)
        out.push_back(time + " end");
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return std::stoull(a) < std::stoull(b) || (std::stoull(a) == std::stoull(b) && a < b);
    });
    return out;
}

struct GtkwaveCase {
    const char* name;
    std::vector<std::string> args;
    std::string first, last;  // the first change and the end, as vcd_changes() writes them
};

std::ostream& operator<<(std::ostream& os, const GtkwaveCase& c)
{
    return os << c.name;
}

class GtkwaveReads : public testing::TestWithParam<GtkwaveCase> {};

// GTKWave's own reader (vcd2fst) takes the file, and its FST holds the same
// changes at the same times, voltages included.
TEST_P(GtkwaveReads, TheVcdWithEveryChange)
{
    const GtkwaveCase& c = GetParam();
    std::string vcd = temp_path(std::string("gtkwave_") + c.name + ".vcd");
    std::string fst = temp_path(std::string("gtkwave_") + c.name + ".fst");
    std::vector<std::string> argv = {DS2782_SIM, "--vcd", vcd};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(run_process(argv).status, 0);
    ProcessResult convert = run_process({VCD2FST, vcd, fst});
    ASSERT_EQ(convert.status, 0) << convert.err;
    ProcessResult back = run_process({FST2VCD, fst});
    ASSERT_EQ(back.status, 0) << back.err;
    std::vector<std::string> ours = vcd_changes(read_file(vcd));
    EXPECT_EQ(vcd_changes(back.out), ours);
    EXPECT_EQ(ours.front(), c.first);
    EXPECT_EQ(ours.back(), c.last);
}

// RC lines: each line's voltage as well. The STOP's rise passes VIH
// 470 ns * ln(1/0.3) = 566 ns after its write, well before the run ends.
INSTANTIATE_TEST_SUITE_P(
    Lines, GtkwaveReads,
    testing::Values(GtkwaveCase{"Ideal", {"--no-ack", "read"}, "0 SCL 1", "348000 end"},
                    GtkwaveCase{"RcLines", {"--pullup-ohms", "4700", "--bus-pf", "100"}, "0 SCL 1", "348000 end"}),
    [](const testing::TestParamInfo<GtkwaveCase>& info) { return std::string(info.param.name); });

TEST(SimTrace, DecodeAndTimingGoToStderrOnly)
{
    ProcessResult plain = run_process({DS2782_SIM});
    ProcessResult r = run_process({DS2782_SIM, "--decode", "--timing"});
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> err = split_lines(r.err);
    EXPECT_NE(std::find(err.begin(), err.end(), "transfer: w1@0x32 0x0a r2 = 0x19 0x60"), err.end()) << r.err;
    EXPECT_NE(std::find(err.begin(), err.end(), "meets fast mode (400 kHz)"), err.end()) << r.err;
    EXPECT_NE(r.err.find("repeated START"), std::string::npos);
}

TEST(SimTrace, UnwritableFileStopsTheRunBeforeItStarts)
{
    ProcessResult r = run_process({DS2782_SIM, "--vcd", "/nonexistent/dir/x.vcd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: cannot write /nonexistent/dir/x.vcd: ", 0), 0u) << r.err;
}

// --- ds2782-probe --record -------------------------------------------------

// The skip of the sigrok command the probe prints for its recording.
std::string printed_skip(const std::string& out)
{
    const std::string key = "sigrok-cli -I vcd:skip=";
    std::size_t at = out.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    return out.substr(at, out.find(' ', at) - at);
}

class ProbeRecord : public testing::TestWithParam<KnownRun> {};

// The recording on the bench's port, driven SCL with sampled SDA: what the
// program saw, and sigrok reads the same transaction from it.
TEST_P(ProbeRecord, SampledSdaDecodesToTheTransaction)
{
    const KnownRun& s = GetParam();
    std::string vcd = temp_path(std::string("probe_") + s.name + ".vcd");
    std::vector<std::string> argv = {DS2782_PROBE_SIM, "--record", vcd};
    argv.insert(argv.end(), s.sim_args.begin(), s.sim_args.end());
    ProcessResult r = run_process(argv);
    // With nobody at 0x32 the probe's chip check fails the run; the
    // recording is made all the same.
    ASSERT_EQ(r.status, std::string(s.name) == "NoDevice" ? 1 : 0) << r.err;
    // The command the probe prints: its skip lands past the bus reset's
    // STOP and before the transaction's START, 27000 and 36000 ns.
    std::string skip = printed_skip(r.out);
    ASSERT_NE(skip, "") << r.out;
    EXPECT_GT(std::stoull(skip), 27000u);
    EXPECT_LT(std::stoull(skip), 36000u);
    EXPECT_NE(r.out.find(" -i " + vcd + " -P i2c:scl=SCL_driven:sda=SDA_sampled -A i2c=addr-data\n"),
              std::string::npos)
        << r.out;
    ProcessResult decode = run_process({SIGROK_CLI, "-I", "vcd:skip=" + skip, "-i", vcd, "-P",
                                        "i2c:scl=SCL_driven:sda=SDA_sampled", "-A", "i2c=addr-data"});
    ASSERT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(split_lines(decode.out), expected_annotations(s));

    // GTKWave's reader takes it with every change intact.
    std::string fst = vcd + ".fst";
    ASSERT_EQ(run_process({VCD2FST, vcd, fst}).status, 0);
    ProcessResult back = run_process({FST2VCD, fst});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(vcd_changes(back.out), vcd_changes(read_file(vcd)));
}

// The probe-sim sets up the device as ds2782-sim does, for these.
INSTANTIATE_TEST_SUITE_P(Scenarios, ProbeRecord, testing::Values(known_run("Default"), known_run("NoDevice")),
                         [](const testing::TestParamInfo<KnownRun>& info) { return std::string(info.param.name); });

struct Picture {
    const char* file;  // in docs/
    std::vector<std::string> args;
};

std::ostream& operator<<(std::ostream& os, const Picture& p)
{
    return os << p.file;
}

class ReadmePicture : public testing::TestWithParam<Picture> {};

TEST_P(ReadmePicture, MatchesTheTrace)
{
    const Picture& p = GetParam();
    std::string path = temp_path(p.file);
    std::vector<std::string> argv = {DS2782_SIM, "--svg", path};
    argv.insert(argv.end(), p.args.begin(), p.args.end());
    ProcessResult r = run_process(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string command = "build/ds2782-sim --svg docs/" + std::string(p.file);
    for (const std::string& a : p.args)
        command += " " + a;
    EXPECT_EQ(read_file(path), read_file(std::string(DOCS_DIR) + "/" + p.file)) << "the picture is stale: " << command;
}

INSTANTIATE_TEST_SUITE_P(Docs, ReadmePicture,
                         testing::Values(Picture{"transaction.svg", {}},
                                         Picture{"slow-rise.svg", {"--pullup-ohms", "100000", "--bus-pf", "400"}}),
                         [](const testing::TestParamInfo<Picture>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

class SimPicture : public testing::TestWithParam<const char*> {};

// On RC lines the picture marks every status read at its instant, filled
// where it read SDA high: the port log, read independently, says which.
// At the smallest pull-up too, where the lines are all but ideal.
TEST_P(SimPicture, MarksEveryStatusReadAsThePortLogHasIt)
{
    std::string svg = temp_path(std::string("reads_") + GetParam() + ".svg");
    std::string log = temp_path(std::string("reads_") + GetParam() + ".log");
    ProcessResult r =
        run_process({DS2782_SIM, "--svg", svg, "--port-log", log, "--pullup-ohms", GetParam(), "--bus-pf", "400",
                     "--fall-ns", "10"});  // a fixed fall: at 1 ohm no sink pulls the line down
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t high = 0, low = 0;
    for (const std::string& line : split_lines(read_file(log))) {
        high += line == "R 0379 D8";
        low += line == "R 0379 F8";
    }
    ASSERT_EQ(high + low, 204u);
    EXPECT_GT(high, 0u);
    EXPECT_GT(low, 0u);
    std::size_t filled = 0, open = 0;
    for (const std::string& line : split_lines(read_file(svg))) {
        if (line.rfind("<circle", 0) != 0)
            continue;
        filled += line.find("fill=\"#bf3f1f\"") != std::string::npos;
        open += line.find("fill=\"white\"") != std::string::npos;
    }
    EXPECT_EQ(filled, high);
    EXPECT_EQ(open, low);
}

INSTANTIATE_TEST_SUITE_P(PullUps, SimPicture, testing::Values("100000", "1"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string("Ohms") + info.param;
                         });

// --- the wiring table ---------------------------------------------------

TEST(WiringTable, TheElectricalPageShowsWhatTheBenchMakes)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(split_lines(r.out).size(), 6u) << r.out;
    EXPECT_NE(read_file(std::string(DOCS_DIR) + "/electrical.md").find(r.out), std::string::npos)
        << "the wiring table in docs/electrical.md is stale: build/ds2782-wiring-table\n" << r.out;
}

// --help and --version as in the other tools; any other argument, and a
// table that never reached standard output, are errors.
TEST(WiringTable, HelpDescribesItAndExits0)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: ds2782-wiring-table [OPTION]...\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("| Bus capacitance"), std::string::npos) << "help, not the table";
}

TEST(WiringTable, RefusesAnArgumentWithExit2)
{
    for (const char* arg : {"--bogus", "extra", "-h"}) {
        ProcessResult r = run_process({DS2782_WIRING_TABLE, arg});
        expect_usage_error(r, "ds2782-wiring-table");
    }
}

// At 100 ns per access SCL is low for 200 ns, less than the chip's 900 ns
// data valid time: it reads the previous bit at every pull-up, so no pull-up
// reads right; the rise columns do not depend on the access time.
TEST(WiringTable, AtAChosenAccessTimeAndCapacitance)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE, "--access-ns", "100", "--bus-pf", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = split_lines(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_NE(rows[0].find("at 100 ns per port access"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[2], "| 100 pF | 967 ohm | none | none | 11802 ohm | 3540 ohm | 11802 / 3540 ohm |");
}

// A column no pull-up meets says "none", not 0 ohm: at 10 nF even the
// search's smallest 100 ohm rises in 0.8473 x 100 x 10 nF = 847 ns, past
// fast mode's 300; standard mode's 1000 ns allows 1000 / (0.8473 x 10 nF) =
// 118 ohm. At 100 ns per access nothing reads right (above). The header
// names both design margins: 1.25 x RC, and the port 25 % faster, 75 ns.
TEST(WiringTable, AColumnNothingMeetsSaysNone)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE, "--access-ns", "100", "--bus-pf", "10000"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = split_lines(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_NE(rows[0].find("reads right at 1.25 x RC and 25 % faster (75 ns)"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[2], "| 10000 pF | 967 ohm | none | none | 118 ohm | none | 118 / 35 ohm |");
}

// The argument is shown escaped: a terminal's escape sequence in it never
// reaches the terminal.
TEST(WiringTable, TheRefusedArgumentIsEscaped)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE, "\x1b]0;x\a\\"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Error: unexpected argument: '\\x1B]0;x\\x07\\\\'\nTry 'ds2782-wiring-table --help' for more "
                     "information.\n");
}

TEST(WiringTable, ALostTableIsAnError)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE}, nullptr, Stdout::dev_full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: cannot write standard output\n");
}

// With the chip's 250 uA pull-down a released line settles at
// 3.3 V - 250 uA x Rp. The chip needs 1.5 V, so no pull-up above
// (3.3 - 1.5) / 250 uA = 7200 ohm can work; the adapter's sense input (the
// 74LVC06's VIH) needs more than 2.0 V, which only pull-ups below
// (3.3 - 2.0) / 250 uA = 5200 ohm reach: 5199 ohm reads right where the
// rise takes no time to speak of (10 pF: RC 52 ns), and the design value is
// 5199 / 1.25 = 4159 ohm; no more than these where the slower rise and the
// faster port's shorter phases count too (100 pF).
TEST(WiringTable, APullDownBoundsWhatReadsRight)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE, "--chip-pulldown-ua", "250", "--bus-pf", "10,100"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = split_lines(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out;
    EXPECT_EQ(rows[2].rfind("| 10 pF | 967 ohm | 4159 ohm | 5199 ohm | ", 0), 0u) << rows[2];
    const std::string start = "| 100 pF | 967 ohm | ";
    ASSERT_EQ(rows[3].rfind(start, 0), 0u) << rows[3];
    const std::size_t second = rows[3].find(" ohm | ", start.size()) + 7;
    const unsigned design = static_cast<unsigned>(std::stoul(rows[3].substr(start.size())));
    const unsigned right = static_cast<unsigned>(std::stoul(rows[3].substr(second)));
    EXPECT_LE(design, 4159u) << rows[3];
    EXPECT_LE(right, 5199u) << rows[3];
    EXPECT_GT(right, 3959u) << rows[3] << ": bounded as by a CMOS sense input";
}

// Past the usual capacitances, where the rise columns meet the smallest
// pull-up the search tries, 100 ohm. A rise from 30 % to 70 % takes
// RC ln(7/3) = 0.8473 RC: at 100 ohm, 299.95 ns on 3540 pF, within fast
// mode's 300 ns, and 301.6 ns on 3560 pF, past it, so at 3560 pF nothing
// the search tries meets fast mode, though UM10204's bound, 99 ohm, is
// below its start. Standard mode's 1000 ns allows 1000 / (0.8473 x 3540 pF)
// = 333 ohm and 331 ohm. Rp(min) is 2.9 V / 3 mA = 967 ohm; the design
// value needs 1.25 x 967 = 1209 ohm to read right, which none does here.
TEST(WiringTable, TheRiseColumnsStartAtTheSmallestPullupTried)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE, "--bus-pf", "3540,3560"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = split_lines(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out;
    const std::string right = run_process({DS2782_SIM}).out;
    const char* const expected[][2] = {{"| 3540 pF | 967 ohm | none | ", " ohm | 333 ohm | 100 ohm | 333 / 100 ohm |"},
                                       {"| 3560 pF | 967 ohm | none | ", " ohm | 331 ohm | none | 331 / 99 ohm |"}};
    for (std::size_t i = 0; i < 2; i++) {
        const std::string& row = rows[i + 2];
        const std::string start = expected[i][0], end = expected[i][1];
        ASSERT_EQ(row.rfind(start, 0), 0u) << row;
        ASSERT_GT(row.size(), start.size() + end.size()) << row;
        EXPECT_EQ(row.substr(row.size() - end.size()), end) << row;
        // What reads right, from ds2782-sim: at the bound, not one ohm above.
        const unsigned reads = static_cast<unsigned>(std::stoul(row.substr(start.size())));
        const std::string pf = i == 0 ? "3540" : "3560";
        for (unsigned ohms : {reads, reads + 1}) {
            ProcessResult sim = run_process({DS2782_SIM, "--pullup-ohms", std::to_string(ohms), "--bus-pf", pf});
            EXPECT_EQ(sim.out == right, ohms == reads) << ohms << " ohm on " << pf << " pF";
        }
    }
}

// Help and version that never reached standard output are no answer.
TEST(WiringTable, LostHelpOrVersionIsAnError)
{
    for (const char* option : {"--help", "--version"}) {
        ProcessResult r = run_process({DS2782_WIRING_TABLE, option}, nullptr, Stdout::dev_full);
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err.rfind("Error: cannot write standard output: ", 0), 0u) << option << ": " << r.err;
    }
}

// Each row's bounds, tried with ds2782-sim itself: at the bound the program
// reads right (or tr meets the mode), one ohm above it does not.
TEST(WiringTable, EachBoundIsWhereDs2782SimChanges)
{
    ProcessResult table = run_process({DS2782_WIRING_TABLE});
    const std::string right = run_process({DS2782_SIM}).out;
    std::vector<std::string> rows = split_lines(table.out);
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t i = 2; i < rows.size(); i++) {
        SCOPED_TRACE(rows[i]);
        // The first number in each cell: pF, then three pull-ups in ohms.
        std::vector<unsigned> cells;
        std::istringstream row(rows[i]);
        std::string cell;
        while (std::getline(row, cell, '|'))
            if (cell.find_first_of("0123456789") != std::string::npos)
                cells.push_back(static_cast<unsigned>(std::stoul(cell.substr(cell.find_first_of("0123456789")))));
        ASSERT_GE(cells.size(), 6u);
        const unsigned pf = cells[0], reads = cells[3], standard = cells[4], fast = cells[5];
        auto sim = [&](unsigned ohms, bool timing) {
            std::vector<std::string> argv = {DS2782_SIM, "--pullup-ohms", std::to_string(ohms), "--bus-pf",
                                             std::to_string(pf)};
            if (timing)
                argv.push_back("--timing");
            return run_process(argv);
        };
        EXPECT_EQ(sim(reads, false).out, right);
        EXPECT_NE(sim(reads + 1, false).out, right);
        auto tr_fails = [&](unsigned ohms, const char* mode) {
            std::vector<std::string> err = split_lines(sim(ohms, true).err);
            auto verdict = std::find_if(err.begin(), err.end(), [&](const std::string& line) {
                return line.rfind(std::string("fails ") + mode, 0) == 0;
            });
            return verdict != err.end() && verdict->find(" tr") != std::string::npos;
        };
        EXPECT_FALSE(tr_fails(standard, "standard"));
        EXPECT_TRUE(tr_fails(standard + 1, "standard"));
        EXPECT_FALSE(tr_fails(fast, "fast"));
        EXPECT_TRUE(tr_fails(fast + 1, "fast"));
    }
}

}  // namespace

namespace {

// The timing check never rounds in the run's favour, worked by hand:
//  - 3541 ohm x 100 pF: tr = 354.1 ns x ln(7/3) = 300.028 ns, over fast
//    mode's 300 by 0.028: shown rounded up, and failed;
//  - 1 kohm / 100 pF with a 100 us fall: every fall's curve takes 100 us
//    from 70 % to 30 %, though SCL is released long before it gets there;
//  - 100 kohm / 400 pF: the STOP's SDA leaves 30 % 40 us x ln(1/0.7) =
//    14.3 us after its write, while SCL, released two accesses earlier,
//    reaches 70 % only 48.2 us after its own: a setup below zero;
//  - 6752 ohm / 109 pF, 129 ns per access, 536 ns falls: SDA starts to fall
//    for the chip's answer before SCL has reached 30 %: tHD;DAT below zero.
struct TimingRuleCase {
    const char* name;
    std::vector<std::string> args;
    std::string row;        // the start of the parameter's row
    std::string parameter;  // failing fast mode
};

std::ostream& operator<<(std::ostream& os, const TimingRuleCase& c)
{
    return os << c.name;
}

class TimingRule : public testing::TestWithParam<TimingRuleCase> {};

TEST_P(TimingRule, FailsWhatIsPastItsLimitByAnyAmount)
{
    const TimingRuleCase& c = GetParam();
    std::vector<std::string> argv = {DS2782_SIM, "--timing"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = run_process(argv);
    std::vector<std::string> lines = split_lines(r.err);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(c.row, 0) == 0; }),
              lines.end())
        << r.err;
    auto fast = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("fails fast mode", 0) == 0; });
    ASSERT_NE(fast, lines.end()) << r.err;
    std::string listed = fast->substr(0, fast->find("; not seen")) + " ";
    EXPECT_NE(listed.find(" " + c.parameter + " "), std::string::npos) << *fast;
    EXPECT_NE(r.err.find("edges of SCL and SDA"), std::string::npos) << "no tr/tf section on RC lines";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimingRule,
    testing::Values(TimingRuleCase{"TrJustOverFastMode", {"--pullup-ohms", "3541", "--bus-pf", "100"},
                                   "  tr         300.03 ns", "tr"},
                    TimingRuleCase{"FallOfAHundredMicroseconds",
                                   {"--pullup-ohms", "1000", "--bus-pf", "100", "--fall-ns", "100000"},
                                   "  tf       100000.00 ns", "tf"},
                    TimingRuleCase{"StopSetupBelowZero", {"--pullup-ohms", "100000", "--bus-pf", "400"},
                                   "  tSU;STO  -", "tSU;STO"},
                    TimingRuleCase{"DataHoldBelowZero",
                                   {"--pullup-ohms", "6752", "--bus-pf", "109", "--access-ns", "129", "--fall-ns",
                                    "536"},
                                   "  tHD;DAT   -", "tHD;DAT"}),
    [](const testing::TestParamInfo<TimingRuleCase>& info) { return std::string(info.param.name); });

// However long the record, the picture stays within what renderers draw:
// 10 Mohm on 100 nF at 1 ns per access settles over seconds.
TEST(SimPictureBound, ALongRecordIsDrawnToFit)
{
    std::string svg = temp_path("bounded.svg");
    ProcessResult r = run_process({DS2782_SIM, "--svg", svg, "--pullup-ohms", "10000000", "--bus-pf", "100000",
                                   "--access-ns", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(svg);
    EXPECT_LT(text.size(), 4u << 20);
    const std::size_t at = text.find("width=\"");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LE(std::stod(text.substr(at + 7)), 32767.0);
    EXPECT_NE(text.find("time drawn to fit"), std::string::npos);
}

}  // namespace
