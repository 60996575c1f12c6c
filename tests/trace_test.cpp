// What the bench shows of the bus: the VCD as sigrok decodes it, the bench's
// own bus monitor, the port log, the timing check and the README's picture.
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
                  "w1@0x32 0x0a r2 = 0xff 0xff; not acknowledged: address 0x64 0x0a address 0x65"}));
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
                         testing::Values(Threshold{&bench::FAST_MODE, 650}, Threshold{&bench::STANDARD_MODE, 2350}));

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
    bench::Scenario scenario;
    uint64_t access_ns;
    int low, high, hd_sta, su_sta, su_sto, buf, su_dat, hd_dat, period;  // -1: never occurs
};

const RunTiming RUN_TIMINGS[] = {
    {"Default1000", {}, 1000, 2, 2, 3, 3, 3, 9, 2, 0, 6},
    {"Default2350", {}, 2350, 2, 2, 3, 3, 3, 9, 2, 0, 6},
    {"NoDevice1000", Bus().without_device(), 1000, 2, 2, 3, 3, 3, 9, 2, 2, 6},
    {"NoDevice650", Bus().without_device(), 650, 2, 2, 3, 3, 3, 9, 2, 2, 6},
    // SCL still clocks; SDA never moves, so no condition and no data change.
    {"SdaLow1000", Bus().with_sda_stuck_low(), 1000, 2, 2, -1, -1, -1, -1, -1, -1, 6},
    {"SdaLow650", Bus().with_sda_stuck_low(), 650, 2, 2, -1, -1, -1, -1, -1, -1, 6},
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

// The whole report, figures from UM10204 rev. 7 table 10 typed here.
TEST(SimTiming, ReportAt1000nsPerAccess)
{
    ProcessResult r = run_process({DS2782_SIM, "--timing"});
    EXPECT_EQ(r.err,
              "timing at 1000 ns per port access (smallest seen; UM10204 minimum):\n"
              "  tLOW         2000 ns  (standard  4700 ns, fast 1300 ns)\n"
              "  tHIGH        2000 ns  (standard  4000 ns, fast  600 ns)\n"
              "  tHD;STA      3000 ns  (standard  4000 ns, fast  600 ns)\n"
              "  tSU;STA      3000 ns  (standard  4700 ns, fast  600 ns)\n"
              "  tSU;STO      3000 ns  (standard  4000 ns, fast  600 ns)\n"
              "  tBUF         9000 ns  (standard  4700 ns, fast 1300 ns)\n"
              "  tSU;DAT      2000 ns  (standard   250 ns, fast  100 ns)\n"
              "  tHD;DAT         0 ns  (standard     0 ns, fast    0 ns)\n"
              "  fSCL        166.7 kHz (standard <= 100 kHz, fast <= 400 kHz)\n"
              "meets fast mode (400 kHz)\n"
              "fails standard mode (100 kHz): tLOW tHIGH tHD;STA tSU;STA tSU;STO fSCL\n");
    EXPECT_EQ(r.status, 0);
}

// 4.7 kohm on 100 pF: RC = 470 ns, fall time 10 ns (tau 11.80 ns). Counted
// by hand from the bus sequence, each value rounded up to the bench's 1 ns:
// a rise from 0 V passes 30 % at 470 ln(1/0.7) = 168 and 70 % at
// 470 ln(1/0.3) = 566 ns after its write: tr 398. A fall from VDD passes 70 %
// at 11.80 ln(1/0.7) = 5 and 30 % at 11.80 ln(1/0.3) = 15 ns: tf 10.
//  - tLOW, a read bit's two accesses low: 2000 + 168 - 15 = 2153;
//  - tHIGH, a write bit's two accesses high: 2000 + 5 - 566 = 1439;
//  - tHD;STA 3000 + 5 - 15 = 2990; tSU;STA 3000 + 5 - 566 = 2439;
//  - tSU;STO 3000 + 168 - 566 = 2602; tBUF 9000 + 5 - 566 = 8439;
//  - tSU;DAT: the chip releases SDA as SCL passes 30 % (15 ns after the
//    write), so SDA is high at 15 + 566, and SCL leaves low 2000 + 168
//    after that write: 1587;
//  - tHD;DAT: the chip's SDA passes 70 % 5 ns after SCL passed 30 %: 5.
TEST(SimTiming, ReportOnRcLinesWithTheEdges)
{
    ProcessResult r = run_process({DS2782_SIM, "--pullup-ohms", "4700", "--bus-pf", "100", "--timing"});
    EXPECT_EQ(r.err,
              "timing at 1000 ns per port access (smallest seen; UM10204 minimum):\n"
              "  tLOW         2153 ns  (standard  4700 ns, fast 1300 ns)\n"
              "  tHIGH        1439 ns  (standard  4000 ns, fast  600 ns)\n"
              "  tHD;STA      2990 ns  (standard  4000 ns, fast  600 ns)\n"
              "  tSU;STA      2439 ns  (standard  4700 ns, fast  600 ns)\n"
              "  tSU;STO      2602 ns  (standard  4000 ns, fast  600 ns)\n"
              "  tBUF         8439 ns  (standard  4700 ns, fast 1300 ns)\n"
              "  tSU;DAT      1587 ns  (standard   250 ns, fast  100 ns)\n"
              "  tHD;DAT         5 ns  (standard     0 ns, fast    0 ns)\n"
              "  fSCL        166.7 kHz (standard <= 100 kHz, fast <= 400 kHz)\n"
              "edges of SCL and SDA, 30 % to 70 % of VDD (largest seen; UM10204 maximum):\n"
              "  tr            398 ns  (standard  1000 ns, fast  300 ns)\n"
              "  tf             10 ns  (standard   300 ns, fast  300 ns)\n"
              "fails fast mode (400 kHz): tr\n"
              "fails standard mode (100 kHz): tLOW tHIGH tHD;STA tSU;STA tSU;STO fSCL\n");
    EXPECT_EQ(r.out, run_process({DS2782_SIM}).out);
    EXPECT_EQ(r.status, 0);
}

// A stuck SDA: what could not be seen is said, and no mode is met.
TEST(SimTiming, StuckSdaShowsWhatWasNotSeenAndMeetsNothing)
{
    ProcessResult r = run_process({DS2782_SIM, "--sda-low", "--decode", "--timing", "--access-ns", "500"});
    EXPECT_EQ(r.err,
              "         0 ns  bus error: SDA low for the whole run\n"
              "    174000 ns  bus error: no START seen\n"  // 348 accesses of 500 ns
              "summary: no START seen: SDA low for the whole run\n"
              "timing at 500 ns per port access (smallest seen; UM10204 minimum):\n"
              "  tLOW         1000 ns  (standard  4700 ns, fast 1300 ns)\n"
              "  tHIGH        1000 ns  (standard  4000 ns, fast  600 ns)\n"
              "  tHD;STA  not seen    (standard  4000 ns, fast  600 ns)\n"
              "  tSU;STA  not seen    (standard  4700 ns, fast  600 ns)\n"
              "  tSU;STO  not seen    (standard  4000 ns, fast  600 ns)\n"
              "  tBUF     not seen    (standard  4700 ns, fast 1300 ns)\n"
              "  tSU;DAT  not seen    (standard   250 ns, fast  100 ns)\n"
              "  tHD;DAT  not seen    (standard     0 ns, fast    0 ns)\n"
              "  fSCL        333.3 kHz (standard <= 100 kHz, fast <= 400 kHz)\n"
              "fails fast mode (400 kHz): tLOW; not seen: tHD;STA tSU;STA tSU;STO tBUF tSU;DAT tHD;DAT\n"
              "fails standard mode (100 kHz): tLOW tHIGH fSCL; not seen: tHD;STA tSU;STA tSU;STO tBUF tSU;DAT "
              "tHD;DAT\n");
    EXPECT_EQ(r.err.find("meets"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

TEST(SimTiming, StuckSdaAtTheDefaultAccessTimeCannotShowFastMode)
{
    ProcessResult r = run_process({DS2782_SIM, "--sda-low", "--timing"});
    std::vector<std::string> err = split_lines(r.err);
    EXPECT_EQ(err.at(err.size() - 2),
              "cannot show fast mode (400 kHz) is met: not seen: tHD;STA tSU;STA tSU;STO tBUF tSU;DAT tHD;DAT");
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
    EXPECT_EQ(lines.at(3), "     91000 ns  address 0x32 write, NACK");
    EXPECT_EQ(lines.at(7), "    273000 ns  data 0xff, ACK");
    EXPECT_EQ(lines.back(), "transfer: w1@0x32 0x0a r2 = 0xff 0xff; not acknowledged: address 0x64 0x0a address 0x65");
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

// The probe's decode of its recording, "     27000 ns  STOP": the time of
// the n-th event.
uint64_t event_time(const std::string& decode, std::size_t n)
{
    std::vector<std::string> events;
    for (const std::string& line : split_lines(decode)) {
        std::size_t digits = line.find_first_not_of(' ');
        if (digits != std::string::npos && isdigit(static_cast<unsigned char>(line[digits])) != 0 &&
            line.find(" ns  ") != std::string::npos)
            events.push_back(line);
    }
    return n < events.size() ? std::stoull(events[n]) : 0;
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
    ASSERT_EQ(r.status, 0) << r.err;
    // Past the bus reset's STOP and before the next START.
    uint64_t skip = (event_time(r.out, 1) + event_time(r.out, 2)) / 2;
    ASSERT_GT(skip, 0u) << r.out;
    ProcessResult decode = run_process({SIGROK_CLI, "-I", "vcd:skip=" + std::to_string(skip), "-i", vcd, "-P",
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
        run_process({DS2782_SIM, "--svg", svg, "--port-log", log, "--pullup-ohms", GetParam(), "--bus-pf", "400"});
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

TEST(WiringTable, TheReadmeShowsWhatTheBenchMakes)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(split_lines(r.out).size(), 6u) << r.out;
    EXPECT_NE(read_file(README_FILE).find(r.out), std::string::npos)
        << "the README's wiring table is stale: build/ds2782-wiring-table\n" << r.out;
}

// It takes no arguments, and a table that never reached standard output
// is no table: both are errors, as in the other tools.
TEST(WiringTable, RefusesAnArgumentWithExit2)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE, "--help"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: unexpected argument: '--help'\nUsage: ds2782-wiring-table\n");
}

// The argument is shown escaped: a terminal's escape sequence in it never
// reaches the terminal.
TEST(WiringTable, TheRefusedArgumentIsEscaped)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE, "\x1b]0;x\a\\"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Error: unexpected argument: '\\x1B]0;x\\x07\\\\'\nUsage: ds2782-wiring-table\n");
}

TEST(WiringTable, ALostTableIsAnError)
{
    ProcessResult r = run_process({DS2782_WIRING_TABLE}, nullptr, Stdout::dev_full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: cannot write standard output\n");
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
        ASSERT_GE(cells.size(), 4u);
        const unsigned pf = cells[0], reads = cells[1], standard = cells[2], fast = cells[3];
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
