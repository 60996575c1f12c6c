// Pull-ups and bus capacitance on the bench: one line's RC curve and
// thresholds, then the whole program on lines that rise slowly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"
#include "bus_monitor.h"
#include "line_model.h"
#include "line_trace.h"
#include "process.h"
#include "program_run.h"
#include "scenarios.h"
#include "vcd_reading.h"
#include "waveform_svg.h"
#include "written.h"

namespace {

using bench::AnalogLine;
using bench::LineModel;

// The generic receiver these cases were worked out for: the chip switches
// at 0.3 and 0.7 VDD, as the analyser does, and answers at once.
LineModel model(double ohms, double pf, double fall_ns = 10)
{
    LineModel m;
    m.pullup_ohms = ohms;
    m.bus_pf = pf;
    m.fall_ns = fall_ns;
    m.chip = bench::UM10204_PINS;
    m.sense = bench::SENSE_CMOS;  // the generic receiver everywhere: 0.3/0.7 VDD
    return m;
}

// --- one line ---------------------------------------------------------------

struct Crossed {
    uint64_t time_ns;
    bool rising, at_vih, level_changed;

    bool operator==(const Crossed& o) const
    {
        return time_ns == o.time_ns && rising == o.rising && at_vih == o.at_vih && level_changed == o.level_changed;
    }
};

std::ostream& operator<<(std::ostream& os, const Crossed& c)
{
    return os << c.time_ns << (c.rising ? " up " : " down ") << (c.at_vih ? "VIH" : "VIL")
              << (c.level_changed ? " flips" : "");
}

struct DriveChange {
    uint64_t time_ns;
    bool held_low;
};

struct LineCase {
    const char* name;
    bool starts_held_low;
    std::vector<DriveChange> drives;
    std::vector<Crossed> expected;
};

std::ostream& operator<<(std::ostream& os, const LineCase& c)
{
    return os << c.name;
}

// RC = 10 kohm * 100 pF = 1000 ns; fall 300 ns (70 % to 30 %), so the
// discharge's time constant is 300 / ln(7/3) = 354.07 ns. Each crossing
// solves V(t) = VDD - (VDD - V0) e^(-t/RC) (or V0 e^(-t/tau) falling) by
// hand, rounded up to the next whole ns.
const LineCase LINE_CASES[] = {
    // From 0 V: 30 % at 1000 ln(1/0.7) = 356.7, 70 % at 1000 ln(1/0.3) = 1204.0.
    {"RiseFromGround", true, {{0, false}}, {{357, true, false, false}, {1204, true, true, true}}},
    // From VDD: 70 % at 354.07 ln(1/0.7) = 126.3, 30 % at 354.07 ln(1/0.3) = 426.3.
    {"FallFromVdd", false, {{0, true}}, {{127, false, true, false}, {427, false, false, true}}},
    // Pulled low again at 800 ns, at 1 - e^-0.8 = 55 %: back through 30 % at
    // 800 + 354.07 ln(0.5507/0.3) = 1015.04; the receivers never saw it high.
    {"RiseCutShortStaysLow", true, {{0, false}, {800, true}}, {{357, true, false, false}, {1016, false, false, false}}},
    // Released again at 200 ns, at e^(-200/354.07) = 56.8 %: up through 70 %
    // at 200 + 1000 ln(0.4316/0.3) = 563.6; it never read low.
    {"FallCutShortStaysHigh", false, {{0, true}, {200, false}}, {{127, false, true, false}, {564, true, true, false}}},
    // A second release while already rising changes nothing.
    {"SameDriveTwiceIsOneEdge", true, {{0, false}, {500, false}}, {{357, true, false, false}, {1204, true, true, true}}},
};

class OneLine : public testing::TestWithParam<LineCase> {};

TEST_P(OneLine, CrossesTheThresholdsWhereTheRcCurveDoes)
{
    const LineCase& c = GetParam();
    const LineModel m = model(10000, 100, 300);
    AnalogLine line;
    line.settle(c.starts_held_low, 0);
    const bool start_level = line.level();
    EXPECT_EQ(start_level, !c.starts_held_low);
    std::vector<Crossed> seen;
    std::size_t next_drive = 0;
    bool level = start_level;
    for (;;) {
        uint64_t drive_at = next_drive < c.drives.size() ? c.drives[next_drive].time_ns : AnalogLine::NEVER;
        uint64_t cross_at = line.next_crossing_ns();
        if (drive_at == AnalogLine::NEVER && cross_at == AnalogLine::NEVER)
            break;
        if (drive_at <= cross_at) {
            line.drive(c.drives[next_drive].held_low, drive_at, m);
            next_drive++;
            continue;
        }
        AnalogLine::Crossing x = line.cross();
        if (x.receiver != bench::ANALYSER)
            continue;  // the chip's and the sense input's, here at the same levels
        seen.push_back({cross_at, x.rising, x.at_vih, x.level_changed});
        EXPECT_EQ(line.level() != level, x.level_changed) << cross_at;
        level = line.level();
    }
    EXPECT_EQ(seen, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneLine, testing::ValuesIn(LINE_CASES),
                         [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(OneLine, VoltageFollowsTheRcCurve)
{
    AnalogLine line;
    line.settle(true, 0);
    line.drive(false, 1000, model(10000, 100));  // RC 1000 ns
    EXPECT_DOUBLE_EQ(line.volts_at(1000), 0.0);
    EXPECT_NEAR(line.volts_at(2000), 1 - 1 / std::exp(1.0), 1e-12);  // one time constant: 63.2 %
    EXPECT_NEAR(line.volts_at(6000), 0.99326, 1e-5);                  // five: 99.3 %
}

// One write that moves both lines: they have the same RC, so both pass a
// threshold at the same instant, and SCL is taken first. Held together
// (falls of 10 ns: 30 % at 11.80 ns ln(1/0.3) = 14.2 ns, so 15): SDA goes
// low under a low SCL, no START. Released together at 4000 ns (RC 470 ns:
// 70 % at 4000 + 470 ln(1/0.3) = 4565.9, so 4566): SDA goes high under a
// high SCL, a STOP.
TEST(TwoLines, MovedByOneWritePassTheirThresholdsSclFirst)
{
    bench::Bench b;
    b.set_line_model(model(4700, 100));
    bench::BusMonitor monitor;
    b.add_observer(&monitor);
    b.write(bench::DATA_REGISTER, 0xFF);
    for (int i = 0; i < 3; i++)
        (void)b.read(bench::STATUS_REGISTER);
    b.write(bench::DATA_REGISTER, 0xFC);
    for (int i = 0; i < 3; i++)
        (void)b.read(bench::STATUS_REGISTER);
    monitor.finish(b.finish());
    ASSERT_EQ(monitor.events().size(), 1u);
    EXPECT_EQ(monitor.events()[0].kind, bench::BusEvent::stop);
    EXPECT_EQ(monitor.events()[0].time_ns, 4566u);
}

// Each line's own voltage. Ideal lines: the level's rail. RC lines, RC
// 1000 ns: SDA held at 0 (falls of 10 ns: e^(-1000 / 11.8) of VDD left one
// access later), then released: one time constant later 1 - 1/e of VDD,
// while SCL stays at VDD.
TEST(TwoLines, EachLinesOwnVoltage)
{
    bench::Bench ideal(Bus().with_sda_stuck_low());
    EXPECT_EQ(ideal.volts(bench::Line::scl), 1.0);
    EXPECT_EQ(ideal.volts(bench::Line::sda), 0.0);

    bench::Bench rc;
    rc.set_line_model(model(10000, 100));
    rc.write(bench::DATA_REGISTER, 0xFE);
    EXPECT_NEAR(rc.volts(bench::Line::sda), 0.0, 1e-9);
    EXPECT_EQ(rc.volts(bench::Line::scl), 1.0);
    rc.write(bench::DATA_REGISTER, 0xFC);
    EXPECT_NEAR(rc.volts(bench::Line::sda), 1 - 1 / std::exp(1.0), 1e-9);
    EXPECT_EQ(rc.volts(bench::Line::scl), 1.0);
}

// The record ends at the last access's end or the last crossing after it:
// with neither, where it began.
TEST(TwoLines, ARecordOfNothingEndsWhereItBegan)
{
    bench::Bench b;
    b.set_line_model(model(4700, 100));
    EXPECT_EQ(b.finish(), 0u);
}

// --- the monitor on RC edges ------------------------------------------------

// Drives a monitor as RC lines do: each edge passes its first threshold
// (30 % rising, 70 % falling) at one instant and its second, where the level
// flips, at another.
class RcWave {
public:
    explicit RcWave(bench::BusMonitor& monitor) : m_(monitor) { m_.begin(0, true, true); }

    RcWave& edge(bench::Line line, bool rising, uint64_t leaves, uint64_t arrives)
    {
        m_.threshold(leaves, line, rising, !rising);
        m_.threshold(arrives, line, rising, rising);
        (line == bench::Line::scl ? scl_ : sda_) = rising;
        m_.lines(arrives, scl_, sda_);
        return *this;
    }
    RcWave& scl(bool rising, uint64_t leaves, uint64_t arrives)
    {
        return edge(bench::Line::scl, rising, leaves, arrives);
    }
    RcWave& sda(bool rising, uint64_t leaves, uint64_t arrives)
    {
        return edge(bench::Line::sda, rising, leaves, arrives);
    }

private:
    bench::BusMonitor& m_;
    bool scl_ = true, sda_ = true;
};

// START, one bit, STOP; START, one bit, repeated START, STOP. Rises take
// 300 ns (one 400 ns), falls 50 ns (one 80 ns); everything but that one
// rise meets fast mode (SCL at 1 / 3.5 us = 286 kHz).
bench::BusTiming rc_waveform_timing()
{
    bench::BusMonitor monitor;
    RcWave(monitor)
        .sda(false, 1000, 1050)   // START: low at 1050
        .scl(false, 2000, 2080)   // tHD;STA 2000 - 1050 = 950; tf 80
        .sda(true, 2500, 2800)    // tHD;DAT 2500 - 2080 = 420
        .scl(true, 3500, 3800)    // tLOW 3500 - 2080 = 1420; tSU;DAT 3500 - 2800 = 700
        .scl(false, 5000, 5050)   // tHIGH 5000 - 3800 = 1200
        .sda(false, 5500, 5550)   // tHD;DAT 450
        .scl(true, 7000, 7300)    // tLOW 1950; tSU;DAT 1450
        .sda(true, 8000, 8400)    // STOP: tSU;STO 8000 - 7300 = 700; tr 400
        .sda(false, 9700, 9750)   // START: tBUF 9700 - 8400 = 1300
        .scl(false, 11000, 11050) // tHD;STA 1250; tHIGH 3700
        .sda(true, 11500, 11800)  // tHD;DAT 450
        .scl(true, 13000, 13300)  // tLOW 1950; tSU;DAT 1200
        .sda(false, 14100, 14150) // repeated START: tSU;STA 14100 - 13300 = 800
        .scl(false, 15000, 15050) // tHD;STA 15000 - 14150 = 850; tHIGH 1700
        .scl(true, 16500, 16800)  // tLOW 1450 (SDA last moved before SCL fell: no setup)
        .sda(true, 17500, 17800); // STOP: tSU;STO 700
    return monitor.timing();
}

struct RcParameter {
    const char* name;
    double bench::BusTiming::*member;
    uint64_t expected;  // the smallest of the values worked out beside the waveform (tr, tf: largest)
    double bench::BusTiming::*at;
    uint64_t expected_at;  // where its later edge began (the first of equals)
};

std::ostream& operator<<(std::ostream& os, const RcParameter& p)
{
    return os << p.name;
}

class RcTiming : public testing::TestWithParam<RcParameter> {};

// Each time from where the later edge leaves its level to where the earlier
// one arrived, as UM10204 draws them; taken from the level changes alone,
// tLOW would be 3800 - 2080 = 1720 and tHD;DAT 2800 - 2080 = 720.
TEST_P(RcTiming, IsTakenBetweenTheRightThresholds)
{
    bench::BusTiming t = rc_waveform_timing();
    EXPECT_TRUE(t.edges_measured);
    EXPECT_EQ(t.*GetParam().member, GetParam().expected);
    EXPECT_EQ(t.*GetParam().at, GetParam().expected_at);
}

INSTANTIATE_TEST_SUITE_P(
    Waveform, RcTiming,
    testing::Values(RcParameter{"tLOW", &bench::BusTiming::t_low, 1420, &bench::BusTiming::t_low_at, 3500},
                    RcParameter{"tHIGH", &bench::BusTiming::t_high, 1200, &bench::BusTiming::t_high_at, 5000},
                    RcParameter{"tHD_STA", &bench::BusTiming::t_hd_sta, 850, &bench::BusTiming::t_hd_sta_at, 15000},
                    RcParameter{"tSU_STA", &bench::BusTiming::t_su_sta, 800, &bench::BusTiming::t_su_sta_at, 14100},
                    RcParameter{"tSU_STO", &bench::BusTiming::t_su_sto, 700, &bench::BusTiming::t_su_sto_at, 8000},
                    RcParameter{"tBUF", &bench::BusTiming::t_buf, 1300, &bench::BusTiming::t_buf_at, 9700},
                    RcParameter{"tSU_DAT", &bench::BusTiming::t_su_dat, 700, &bench::BusTiming::t_su_dat_at, 3500},
                    RcParameter{"tHD_DAT", &bench::BusTiming::t_hd_dat, 420, &bench::BusTiming::t_hd_dat_at, 2500},
                    RcParameter{"tr", &bench::BusTiming::t_r, 400, &bench::BusTiming::t_r_at, 8000},
                    RcParameter{"tf", &bench::BusTiming::t_f, 80, &bench::BusTiming::t_f_at, 2000},
                    RcParameter{"SclPeriod", &bench::BusTiming::scl_period, 3500, &bench::BusTiming::scl_period_at, 7300}),
    [](const testing::TestParamInfo<RcParameter>& info) { return std::string(info.param.name); });

TEST(RcTiming, TrAboveFastModesMaximumFailsFastModeOnThatAlone)
{
    bench::BusTiming t = rc_waveform_timing();
    // The waveform has no byte the chip answers, and its crossings came
    // without curves or a capacitance: those rows, unseen, given here as a
    // record that had them within every limit would.
    EXPECT_EQ(bench::timing_not_seen(t, bench::FAST_MODE),
              (std::vector<std::string>{"tVD;DAT", "tVD;ACK", "VOL", "Cb"}));
    t.t_vd_dat = t.t_vd_ack = 500;
    t.vol = 0.1;
    t.bus_pf = 100;
    EXPECT_EQ(bench::timing_violations(t, bench::FAST_MODE), (std::vector<std::string>{"tr"}));
    EXPECT_EQ(bench::timing_verdict(t, bench::FAST_MODE), "fails fast mode (400 kHz): tr");
    t.t_r = 300;  // at the maximum
    EXPECT_EQ(bench::timing_verdict(t, bench::FAST_MODE), "meets fast mode (400 kHz)");
    t.t_f = 301;  // above both modes' maximum
    EXPECT_EQ(bench::timing_violations(t, bench::FAST_MODE), (std::vector<std::string>{"tf"}));
    std::vector<std::string> standard = bench::timing_violations(t, bench::STANDARD_MODE);
    EXPECT_NE(std::find(standard.begin(), standard.end(), "tf"), standard.end());
    EXPECT_EQ(std::find(standard.begin(), standard.end(), "tr"), standard.end());  // 300 ns is within 1000
}

// SDA already rising for the STOP (leaving 30 % at 150) while SCL is still
// on its way up (high at 200): a setup of 150 - 200 = -50 ns, shown with its
// sign, and a violation of every mode, not a wrapped-around huge one.
TEST(RcTiming, AStopBegunBeforeTheClockWasHighHasANegativeSetup)
{
    bench::BusMonitor monitor;
    monitor.begin(0, false, false);
    monitor.threshold(100, bench::Line::scl, true, false);
    monitor.threshold(150, bench::Line::sda, true, false);
    monitor.threshold(200, bench::Line::scl, true, true);
    monitor.lines(200, true, false);
    monitor.threshold(300, bench::Line::sda, true, true);
    monitor.lines(300, true, true);
    ASSERT_EQ(monitor.events().size(), 1u);
    EXPECT_EQ(monitor.events()[0].kind, bench::BusEvent::stop);
    EXPECT_EQ(monitor.timing().t_su_sto, -50.0);
    for (const bench::SpeedMode* mode : {&bench::FAST_MODE, &bench::STANDARD_MODE}) {
        std::vector<std::string> v = bench::timing_violations(monitor.timing(), *mode);
        EXPECT_NE(std::find(v.begin(), v.end(), "tSU;STO"), v.end()) << mode->name;
    }
}

struct CutShortCase {
    const char* name;
    bool rising;  // the edge that turns back
    unsigned bench::BusTiming::*counter;
    const char* violated;
};

std::ostream& operator<<(std::ostream& os, const CutShortCase& c)
{
    return os << c.name;
}

class CutShort : public testing::TestWithParam<CutShortCase> {};

// An edge that turns back between the thresholds never reached its level:
// no mode is met, whatever the complete edges measured.
TEST_P(CutShort, FailsEveryMode)
{
    const CutShortCase& c = GetParam();
    bench::BusMonitor monitor;
    monitor.begin(0, true, true);
    monitor.threshold(100, bench::Line::sda, false, true);  // a whole fall: tf 50
    monitor.threshold(150, bench::Line::sda, false, false);
    monitor.lines(150, true, false);
    monitor.threshold(200, bench::Line::sda, true, false);  // a whole rise: tr 100
    monitor.threshold(300, bench::Line::sda, true, true);
    monitor.lines(300, true, true);
    if (c.rising) {
        monitor.threshold(400, bench::Line::scl, false, true);  // SCL down...
        monitor.threshold(450, bench::Line::scl, false, false);
        monitor.lines(450, false, true);
        monitor.threshold(500, bench::Line::scl, true, false);  // ...up past 30 % only...
        monitor.threshold(700, bench::Line::scl, false, false);  // ...and down again
    } else {
        monitor.threshold(400, bench::Line::scl, false, true);  // SCL leaves high...
        monitor.threshold(500, bench::Line::scl, true, true);   // ...and is released again
    }
    const bench::BusTiming& t = monitor.timing();
    EXPECT_EQ(t.*c.counter, 1u);
    EXPECT_EQ(t.t_r, 100u);
    EXPECT_EQ(t.t_f, 50u);
    for (const bench::SpeedMode* mode : {&bench::FAST_MODE, &bench::STANDARD_MODE}) {
        std::vector<std::string> v = bench::timing_violations(t, *mode);
        EXPECT_NE(std::find(v.begin(), v.end(), c.violated), v.end()) << mode->name;
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, CutShort,
                         testing::Values(CutShortCase{"Rise", true, &bench::BusTiming::rises_cut_short, "tr"},
                                         CutShortCase{"Fall", false, &bench::BusTiming::falls_cut_short, "tf"}),
                         [](const testing::TestParamInfo<CutShortCase>& info) {
                             return std::string(info.param.name);
                         });

// The record starts with SCL on its way up and SDA on its way down: neither
// edge began in it, so neither has a time, and neither turned back.
TEST(RcTiming, EdgesUnderWayAtTheStartAreNotMeasured)
{
    bench::BusMonitor monitor;
    monitor.begin(0, false, true);
    monitor.threshold(50, bench::Line::scl, true, true);
    monitor.lines(50, true, true);
    monitor.threshold(60, bench::Line::sda, false, false);
    monitor.lines(60, true, false);
    const bench::BusTiming& t = monitor.timing();
    EXPECT_TRUE(t.edges_measured);
    EXPECT_EQ(t.t_r, bench::BusTiming::NOT_SEEN);
    EXPECT_EQ(t.t_f, bench::BusTiming::NOT_SEEN);
    EXPECT_EQ(t.rises_cut_short, 0u);
    EXPECT_EQ(t.falls_cut_short, 0u);
    ASSERT_EQ(monitor.events().size(), 1u);
    EXPECT_EQ(monitor.events()[0].kind, bench::BusEvent::start);
}

struct TurnedBackCase {
    const char* name;
    unsigned rises, falls;  // edges that turned back between the thresholds
    std::vector<std::string> lines;  // what the timing report says of them
};

std::ostream& operator<<(std::ostream& os, const TurnedBackCase& c)
{
    return os << c.name;
}

class TurnedBack : public testing::TestWithParam<TurnedBackCase> {};

// The timing report counts the edges that turned back, one line for rises
// and one for falls, singular for one; none is no line at all.
TEST_P(TurnedBack, TheTimingReportCountsThem)
{
    const TurnedBackCase& c = GetParam();
    bench::BusMonitor monitor;
    monitor.begin(0, true, true);
    uint64_t t = 100;
    for (unsigned i = 0; i < c.rises; i++, t += 100) {
        monitor.threshold(t, bench::Line::scl, true, false);        // past 30 % rising...
        monitor.threshold(t + 50, bench::Line::scl, false, false);  // ...and back under it
    }
    for (unsigned i = 0; i < c.falls; i++, t += 100) {
        monitor.threshold(t, bench::Line::sda, false, true);       // under 70 % falling...
        monitor.threshold(t + 50, bench::Line::sda, true, true);  // ...and back over it
    }
    ASSERT_EQ(monitor.timing().rises_cut_short, c.rises);
    ASSERT_EQ(monitor.timing().falls_cut_short, c.falls);
    std::string report = written([&](FILE* f) { monitor.print_timing(f, 1000); });
    const std::vector<std::string> lines = split_lines(report);
    std::vector<std::string> said;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(said),
                 [](const std::string& line) { return line.find(" again before reaching ") != std::string::npos; });
    EXPECT_EQ(said, c.lines) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, TurnedBack,
    testing::Values(TurnedBackCase{"None", 0, 0, {}},
                    TurnedBackCase{"OneRise", 1, 0, {"  1 rise pulled low again before reaching 70 %"}},
                    TurnedBackCase{"OneFall", 0, 1, {"  1 fall released again before reaching 30 %"}},
                    TurnedBackCase{"SeveralOfEach",
                                   2,
                                   3,
                                   {"  2 rises pulled low again before reaching 70 %",
                                    "  3 falls released again before reaching 30 %"}}),
    [](const testing::TestParamInfo<TurnedBackCase>& info) { return std::string(info.param.name); });

// --- the VCD's voltages, on small traces -----------------------------------

std::string vcd_text(const bench::LineTrace& trace, uint64_t end_ns)
{
    return written([&](FILE* f) { bench::write_vcd(f, trace, end_ns); });
}

// Traces made by hand, each voltage worked out from the RC curve
// v = target - (target - v0) e^(-t/tau) and the sampling rule: the record's
// start, each segment's start, then every fifth of tau (1 ns for tau 1 or 5)
// until the line is within 0.2 % of its target, where it shows the target.
struct VoltageTrace {
    const char* name;
    std::function<void(bench::LineTrace&)> make;
    uint64_t end_ns;
    std::vector<VcdValue> scl_v, sda_v;  // volts, to the four digits the VCD keeps
};

std::ostream& operator<<(std::ostream& os, const VoltageTrace& c)
{
    return os << c.name;
}

class VcdVoltagesOf : public testing::TestWithParam<VoltageTrace> {};

TEST_P(VcdVoltagesOf, SmallTraces)
{
    const VoltageTrace& c = GetParam();
    bench::LineTrace trace;
    c.make(trace);
    const VcdReading vcd(vcd_text(trace, c.end_ns));
    EXPECT_EQ(vcd.faults(), std::vector<std::string>{});
    ASSERT_FALSE(vcd.timestamps().empty());
    EXPECT_EQ(vcd.timestamps().back(), c.end_ns);
    for (const auto& [name, expected] : {std::make_pair("SCL_V", c.scl_v), std::make_pair("SDA_V", c.sda_v)}) {
        const std::vector<VcdValue>& got = vcd.values(name);
        std::ostringstream shown;
        for (const VcdValue& v : got)
            shown << " " << v.time << ":" << v.value;
        ASSERT_EQ(got.size(), expected.size()) << name << shown.str();
        for (std::size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].time, expected[i].time) << name << shown.str();
            EXPECT_NEAR(got[i].value, expected[i].value, 0.0006) << name << " at " << got[i].time;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Traces, VcdVoltagesOf,
    testing::Values(
        // tau 5 ns: 3.3 V e^(-k/5) at 10 + k ns; SCL passes VIL at
        // 10 + 5 ln(1/0.3) = 16.02 ns, 17 on the 1 ns clock. No sample at
        // the end of the record, which is no sampling instant of its own.
        VoltageTrace{"FallCutByTheEnd",
                     [](bench::LineTrace& t) {
                         t.begin(0, true, true);
                         t.rc_lines();
                         t.segment(10, bench::Line::scl, 1.0, 0.0, 5.0);
                         t.lines(17, false, true);
                     },
                     20,
                     {{0, 3.3},
                      {10, 3.3},
                      {11, 2.702},
                      {12, 2.212},
                      {13, 1.811},
                      {14, 1.483},
                      {15, 1.214},
                      {16, 0.9939},
                      {17, 0.8138},
                      {18, 0.6663},
                      {19, 0.5455}},
                     {{0, 3.3}}},
        // tau 1 ns: 3.3 V (1 - e^(-k)); e^(-7) = 0.09 % is the first within
        // 0.2 %: VDD from 17 ns on, and no more samples.
        VoltageTrace{"RiseSettlesAtVdd",
                     [](bench::LineTrace& t) {
                         t.begin(0, false, true);
                         t.rc_lines();
                         t.segment(10, bench::Line::scl, 0.0, 1.0, 1.0);
                         t.lines(12, true, true);
                     },
                     30,
                     {{0, 0.0},
                      {10, 0.0},
                      {11, 2.086},
                      {12, 2.853},
                      {13, 3.136},
                      {14, 3.24},
                      {15, 3.278},
                      {16, 3.292},
                      {17, 3.3}},
                     {{0, 3.3}}},
        // Held again 1 ns after its release, 0.2 % above 0 V: not yet there
        // (6.6 mV); 1 ns later e^(-1) of that, and 0 V.
        VoltageTrace{"TwoTenthsOfAPercentIsNotThere",
                     [](bench::LineTrace& t) {
                         t.begin(0, true, false);
                         t.rc_lines();
                         t.segment(100, bench::Line::sda, 0.0, 1.0, 500.0);
                         t.segment(101, bench::Line::sda, 0.002, 0.0, 1.0);
                     },
                     110,
                     {{0, 3.3}},
                     {{0, 0.0}, {100, 0.0}, {101, 0.0066}, {102, 0.0}}},
        // A line moved at the record's first instant: one value there.
        VoltageTrace{"MovedAtTheFirstInstant",
                     [](bench::LineTrace& t) {
                         t.begin(0, true, true);
                         t.rc_lines();
                         t.segment(0, bench::Line::scl, 1.0, 0.0, 1.0);
                     },
                     3,
                     {{0, 3.3}, {1, 1.214}, {2, 0.4466}},
                     {{0, 3.3}}},
        // SDA held and released again at the last instant of the record:
        // one value there, and it is shown.
        VoltageTrace{"ReplacedAtTheEnd",
                     [](bench::LineTrace& t) {
                         t.begin(0, true, true);
                         t.rc_lines();
                         t.segment(40, bench::Line::sda, 1.0, 0.0, 1.0);
                         t.segment(40, bench::Line::sda, 1.0, 1.0, 1.0);
                     },
                     40,
                     {{0, 3.3}},
                     {{0, 3.3}, {40, 3.3}}}),
    [](const testing::TestParamInfo<VoltageTrace>& info) { return std::string(info.param.name); });

// --- the picture's voltages, on a small trace -------------------------------

struct Point {
    double x, y;
};

// The points of the picture's polylines, SCL's first.
std::vector<std::vector<Point>> polylines(const std::string& svg)
{
    std::vector<std::vector<Point>> out;
    for (const std::string& line : split_lines(svg)) {
        const std::string from = "points=\"";
        std::size_t at = line.find(from);
        if (line.rfind("<polyline", 0) != 0 || at == std::string::npos)
            continue;
        std::istringstream points(line.substr(at + from.size(), line.find('"', at + from.size()) - at - from.size()));
        out.emplace_back();
        Point p{};
        char comma = 0;
        while (points >> p.x >> comma >> p.y)
            out.back().push_back(p);
    }
    return out;
}

// A trace made by hand at one access per ns, where the picture draws 3 px
// per ns from x = 64, and VDD 30 px above each line's 0 V (SCL's at y = 100,
// SDA's at 152). Each voltage is worked out from the RC curve: a point per
// pixel (1 ns here) from each segment's start until the line is within 0.2 %
// of its target or the next segment begins, and one at the record's end.
TEST(SvgVoltages, APointPerPixelUntilTheLineSettles)
{
    bench::LineTrace trace;
    trace.begin(0, true, false);  // SCL high, SDA held low
    trace.rc_lines();
    trace.segment(5, bench::Line::sda, 0.0, 1.0, 1.0);  // released, tau 1 ns
    trace.lines(7, true, true);
    trace.segment(10, bench::Line::scl, 1.0, 0.0, 1.0);  // pulled low
    trace.lines(12, false, true);
    trace.segment(14, bench::Line::sda, 1.0, 0.0, 1.0);  // pulled low
    trace.lines(16, false, false);
    trace.segment(20, bench::Line::scl, 0.0, 1.0, 2.0);  // released, tau 2 ns...
    trace.segment(22, bench::Line::sda, 0.0, 1.0, 500.0);  // released 1 ns...
    trace.lines(23, true, false);
    trace.segment(23, bench::Line::sda, 0.002, 0.0, 1.0);  // ...0.2 % up: not yet there
    trace.segment(24, bench::Line::scl, 0.8647, 0.0, 1.0);  // ...and pulled low at 86 %
    trace.lines(26, false, false);
    // Status reads filled where SDA read high; no other access is marked.
    bench::Recorder reads;
    reads.record(bench::Access::read, bench::STATUS_REGISTER, 0xD8);  // 0 ns: high
    reads.record(bench::Access::read, bench::DATA_REGISTER, 0xFF);
    reads.record(bench::Access::write, bench::DATA_REGISTER, 0xFE);
    reads.record(bench::Access::write, bench::STATUS_REGISTER, 0x00);
    reads.record(bench::Access::read, bench::STATUS_REGISTER, 0xF8);  // 4 ns: low
    const bench::BusMonitor no_events;
    // A fixed buffer: a drawing that never ends fills it and no more.
    std::vector<char> text(1 << 16);
    FILE* f = fmemopen(text.data(), text.size() - 1, "w");
    bench::write_waveform_svg(f, trace, no_events, 30, 1, &reads);
    fclose(f);
    const std::string svg = text.data();

    const std::vector<std::vector<double>> volts = {
        // SCL: high; at 10 e^(-k); 1 - e^(-k/2) from 20; 0.8647 e^(-k) from 24.
        {1, 1, 0.3679, 0.1353, 0.04979, 0.01832, 0.006738, 0.002479, 0.000912, 0, 0.3935, 0.6321, 0.7769, 0.8647,
         0.3181, 0.117, 0.04306, 0.01584, 0.005828, 0.002144},
        // SDA: low; 1 - e^(-k) from 5, settled at 12; e^(-k) from 14; 0.002
        // e^(-k) from 23, the first within 0.2 % of 0 V one later.
        {0, 0, 0.6321, 0.8647, 0.9502, 0.9817, 0.9933, 0.9975, 0.9991, 1, 0.3679, 0.1353, 0.04979, 0.01832,
         0.006738, 0.002479, 0.000912, 0, 0.002, 0.000736, 0}};
    const std::vector<std::vector<uint64_t>> at_ns = {
        {0, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30},
        {0, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 30}};
    const double zero_y[] = {100, 152};
    const std::vector<std::vector<Point>> got = polylines(svg);
    ASSERT_EQ(got.size(), 2u) << svg.substr(0, 2000);
    for (std::size_t l = 0; l < 2; l++) {
        std::ostringstream shown;
        for (const Point& p : got[l])
            shown << " " << p.x << "," << p.y;
        ASSERT_EQ(got[l].size(), at_ns[l].size()) << (l == 0 ? "SCL" : "SDA") << shown.str();
        for (std::size_t i = 0; i < got[l].size(); i++) {
            EXPECT_DOUBLE_EQ(got[l][i].x, 64.0 + 3.0 * static_cast<double>(at_ns[l][i])) << shown.str();
            EXPECT_NEAR(got[l][i].y, zero_y[l] - 30.0 * volts[l][i], 0.051) << "point " << i << shown.str();
        }
    }
    std::vector<std::string> circles;
    for (const std::string& line : split_lines(svg))
        if (line.rfind("<circle", 0) == 0)
            circles.push_back(line.substr(0, line.find(" cy=")) +
                              (line.find("fill=\"white\"") != std::string::npos ? " open" : " filled"));
    EXPECT_EQ(circles, (std::vector<std::string>{"<circle cx=\"64.0\" filled", "<circle cx=\"76.0\" open"}));
}

// --- the whole program ------------------------------------------------------

struct BenchRun {
    std::string out;
    std::vector<bench::Access> log;
    std::vector<bench::BusEvent> events;
    std::vector<bench::LineSegment> segments;
    std::vector<bench::LineLevels> changes;
    bench::BusTiming timing;
    std::string vcd;
    uint64_t end_ns = 0;
};

BenchRun run_bench(const LineModel* lines, uint64_t access_ns, const bench::Scenario& scenario = {})
{
    bench::Bench b(scenario);
    b.set_access_ns(access_ns);
    if (lines != nullptr)
        b.set_line_model(*lines);
    bench::LineTrace trace;
    bench::BusMonitor monitor;
    b.add_observer(&trace);
    b.add_observer(&monitor);
    BenchRun r;
    r.out = run_program_on(b).out;
    uint64_t end_ns = b.finish();
    r.end_ns = end_ns;
    monitor.finish(end_ns);
    r.log.assign(b.recorder().log().begin(), b.recorder().log().end());
    r.events = monitor.events();
    r.timing = monitor.timing();
    r.segments = trace.segments();
    r.changes.assign(trace.changes().begin(), trace.changes().end());
    r.vcd = vcd_text(trace, end_ns);
    return r;
}

struct PhysicsCase {
    const char* name;
    LineModel lines;
    uint64_t access_ns;
    void (*check)(const PhysicsCase& c, const BenchRun& electrical, const BenchRun& ideal);
    bench::Scenario scenario = {};
};

std::ostream& operator<<(std::ostream& os, const PhysicsCase& c)
{
    return os << c.name;
}

// RC far below one access: every access reads what the ideal bench reads,
// and every bus event is the ideal one, a few ns later.
void same_as_ideal(const PhysicsCase& c, const BenchRun& e, const BenchRun& ideal)
{
    EXPECT_EQ(e.out, ideal.out);
    EXPECT_EQ(e.log, ideal.log);
    ASSERT_EQ(e.events.size(), ideal.events.size());
    ASSERT_GE(e.events.size(), 10u);
    for (std::size_t i = 0; i < e.events.size(); i++) {
        EXPECT_EQ(e.events[i].kind, ideal.events[i].kind) << i;
        EXPECT_EQ(e.events[i].value, ideal.events[i].value) << i;
        EXPECT_EQ(e.events[i].ack, ideal.events[i].ack) << i;
        EXPECT_GE(e.events[i].time_ns, ideal.events[i].time_ns) << i;
        EXPECT_LT(e.events[i].time_ns, ideal.events[i].time_ns + c.access_ns) << i;
    }
}

// 100 kohm and 400 pF: RC = 40 us, so a line released from 0 V passes 70 %
// after 40 us * ln(1/0.3) = 48.16 us, and SCL, released for at most four
// accesses, never gets there: the chip sees the bus reset's START and no
// clock after it, and never drives SDA. What the program reads is then
// SDA's own rise, sampled by the status reads (1 us each):
//  - the acknowledges come 5 or 11 us after SDA's release: all read low, so
//    no message;
//  - the high byte: SDA released at bit 0 of 0x65 (t0); its eight samples
//    come at t0 + 19, 25, ..., 61 us, and those from 49 us on read high:
//    0b00000111 = 0x07;
//  - the low byte: SDA released at the ACK's step g, 71 us after t0; the
//    samples at t0 + 78, ..., 120 us; only the last, 49 us after the
//    release, reads high: 0x01.
// 7 * 8 + (1 >> 5) = 56 counts: 7.0 degrees C.
void slow_rise_reads_ones_as_zeros(const PhysicsCase&, const BenchRun& e, const BenchRun& ideal)
{
    EXPECT_EQ(ideal.out, known_run("Default").output);
    EXPECT_EQ(e.out, program_output("", "7", "1", "7.000000"));
    EXPECT_EQ(e.log.size(), ideal.log.size());
}

// Fall time 300 ns: SCL, pulled low from VDD, passes 30 % after
// 354.07 ns * ln(1/0.3) = 426.3 ns. On ideal lines the chip moves SDA at the
// instant of the write that pulls SCL low; here it moves SDA 427 ns later,
// every time. The ideal run shows where the chip answered: an SCL fall and
// an SDA change at the same instant (the master moves one line at a time).
void slow_fall_moves_the_chips_answer(const PhysicsCase& c, const BenchRun& e, const BenchRun& ideal)
{
    EXPECT_EQ(e.out, ideal.out);
    std::size_t ideal_answers = 0;
    for (std::size_t i = 1; i < ideal.changes.size(); i++) {
        const bench::LineLevels& before = ideal.changes[i - 1];
        const bench::LineLevels& now = ideal.changes[i];
        if (before.scl && !now.scl && before.sda != now.sda)
            ideal_answers++;
    }
    std::size_t answers = 0;
    for (const bench::LineSegment& s : e.segments) {
        if (s.line != bench::Line::sda || s.time_ns % c.access_ns == 0)
            continue;  // the master's own writes come at whole accesses
        answers++;
        uint64_t write_ns = s.time_ns - s.time_ns % c.access_ns;
        EXPECT_EQ(s.time_ns - write_ns, 427u) << s.time_ns;
        std::size_t access = write_ns / c.access_ns;
        ASSERT_LT(access, e.log.size());
        EXPECT_EQ(e.log[access].kind, bench::Access::write);
        EXPECT_NE(e.log[access].value & bench::DATA_SCL_LOW, 0) << "not an SCL fall at " << write_ns;
    }
    EXPECT_GE(ideal_answers, 5u) << "the ideal run shows no answer of the chip";
    EXPECT_EQ(answers, ideal_answers);
}

// tr and tf as the RC curve gives them: 30 % to 70 % of a rise from 0 V
// takes RC ln(0.7/0.3) = 0.8473 RC, and a fall takes the fall time. The
// bench's clock is 1 ns, so within 1 ns (well inside one access).
void edges_as_the_formula_says(const PhysicsCase& c, const BenchRun& e, const BenchRun& ideal)
{
    EXPECT_EQ(e.out, ideal.out);
    ASSERT_TRUE(e.timing.edges_measured);
    EXPECT_FALSE(ideal.timing.edges_measured);
    EXPECT_NEAR(static_cast<double>(e.timing.t_r), 0.8473 * c.lines.pullup_ohms * c.lines.bus_pf * 1e-3, 1.0);
    EXPECT_NEAR(static_cast<double>(e.timing.t_f), c.lines.fall_ns, 1.0);
    EXPECT_EQ(e.timing.rises_cut_short, 0u);
    EXPECT_EQ(e.timing.falls_cut_short, 0u);
}

// Same input, same record: the VCD twice, byte for byte.
void deterministic(const PhysicsCase& c, const BenchRun& e, const BenchRun&)
{
    BenchRun again = run_bench(&c.lines, c.access_ns);
    EXPECT_EQ(again.vcd, e.vcd);
    EXPECT_NE(e.vcd.find("r3.3 e"), std::string::npos) << "no voltages in the VCD";
}

// SCL has one driver, the master, so its voltage follows from the data
// register's writes alone: write k comes at k access times; a released line
// rises from where it was toward VDD with tau = RC, a held one falls with
// tau = fall time / ln(7/3).
class SclFromWrites {
public:
    struct Scl {
        double v;  // fraction of VDD
        bool held;
    };

    SclFromWrites(const PhysicsCase& c, const BenchRun& e)
        : rise_tau_(c.lines.pullup_ohms * c.lines.bus_pf * 1e-3), fall_tau_(c.lines.fall_ns / std::log(7.0 / 3.0))
    {
        for (std::size_t k = 0; k < e.log.size(); k++)
            if (e.log[k].kind == bench::Access::write)
                drive_.push_back({k * c.access_ns, (e.log[k].value & bench::DATA_SCL_LOW) != 0});
        for (std::size_t i = 0; i < drive_.size(); i++)
            if (drive_[i].held != (i == 0 ? false : drive_[i - 1].held))
                moves_.push_back(drive_[i].t);
    }

    Scl at(uint64_t t) const
    {
        Scl s{1.0, false};
        uint64_t from = 0;
        auto advance = [&](uint64_t to) {
            const double dt = static_cast<double>(to - from);
            s.v = s.held ? s.v * std::exp(-dt / fall_tau_) : 1.0 - (1.0 - s.v) * std::exp(-dt / rise_tau_);
            from = to;
        };
        for (const Drive& d : drive_) {
            if (d.t > t)
                break;
            advance(d.t);
            s.held = d.held;
        }
        advance(t);
        return s;
    }

    // The writes that move SCL.
    const std::vector<uint64_t>& moves() const { return moves_; }
    double tau(bool held) const { return held ? fall_tau_ : rise_tau_; }

private:
    struct Drive {
        uint64_t t;
        bool held;
    };
    std::vector<Drive> drive_;
    std::vector<uint64_t> moves_;
    double rise_tau_, fall_tau_;
};

// Every SCL_V value in the VCD must lie on SCL's curve at its timestamp
// (to the four digits the VCD keeps), a new sample must start every move of
// the line, and while the line is still on its way the samples come at
// least every fifth of tau. SDA_V must agree with SDA's level under the
// receivers' hysteresis: high never below 30 % of VDD, low never above 70 %.
void vcd_voltages_follow_the_drive(const PhysicsCase& c, const BenchRun& e, const BenchRun& ideal)
{
    EXPECT_EQ(e.out, ideal.out);
    const SclFromWrites scl(c, e);
    const std::vector<uint64_t>& moves = scl.moves();

    const double vdd = 3.3;
    const VcdReading vcd(e.vcd);
    std::vector<uint64_t> scl_samples;
    for (const VcdValue& v : vcd.values("SCL_V")) {
        EXPECT_NEAR(v.value, scl.at(v.time).v * vdd, 0.008) << "SCL_V at " << v.time;
        scl_samples.push_back(v.time);
    }
    const std::vector<VcdValue>& sda_samples = vcd.values("SDA_V");
    for (const VcdValue& v : sda_samples) {
        if (vcd.at("SDA", v.time) == 1.0) {
            EXPECT_GT(v.value, 0.3 * vdd - 0.001) << "SDA high at " << v.time;
        } else {
            EXPECT_LT(v.value, 0.7 * vdd + 0.001) << "SDA low at " << v.time;
        }
    }
    // Five bytes of nine clocks (90 moves), the bus reset's START and STOP
    // (2), the START (1), the repeated START (2) and the final STOP (1).
    ASSERT_EQ(moves.size(), 96u);
    for (uint64_t m : moves) {
        EXPECT_TRUE(std::binary_search(scl_samples.begin(), scl_samples.end(), m)) << "no SCL_V sample at " << m;
    }
    for (std::size_t i = 1; i < scl_samples.size(); i++) {
        const uint64_t t1 = scl_samples[i - 1];
        const SclFromWrites::Scl s = scl.at(t1);
        const bool on_its_way = std::fabs(s.v - (s.held ? 0.0 : 1.0)) >= 0.002;
        const auto next_move = std::upper_bound(moves.begin(), moves.end(), t1);
        const bool moved_between = next_move != moves.end() && *next_move <= scl_samples[i];
        const auto step = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(scl.tau(s.held) / 5.0)));
        if (on_its_way && !moved_between) {
            EXPECT_LE(scl_samples[i] - t1, step) << "SCL_V samples too far apart after " << t1;
        }
    }
    EXPECT_GE(sda_samples.size(), 100u) << "hardly any SDA_V samples";
}

// The VCD as a viewer reads it, from the file alone and the RC rule:
//  - a sound file: timestamps only forward, every variable valued at #0,
//    one value per variable per timestamp, and the last timestamp the end
//    of the record;
//  - at #0 the lines have settled since power-up: each voltage is its
//    level's rail exactly (SDA at 0 V when something holds it low);
//  - at every flip of a level the voltage passes the threshold there: the
//    last voltage shown before the flip, carried along the RC curve toward
//    the rail the line heads for, is short of VIH (rising) or VIL (falling)
//    1 ns before the flip and past it at the flip (the bench's clock is
//    1 ns);
//  - SCL, whose curve the writes give, shows its rail exactly wherever it
//    has come within 0.15 % of it (the samples stop within 0.2 %).
void vcd_as_a_viewer_reads_it(const PhysicsCase& c, const BenchRun& e, const BenchRun&)
{
    const VcdReading vcd(e.vcd);
    EXPECT_EQ(vcd.faults(), std::vector<std::string>{});
    ASSERT_FALSE(vcd.timestamps().empty());
    EXPECT_EQ(vcd.timestamps().front(), 0u);
    EXPECT_EQ(vcd.timestamps().back(), e.end_ns);

    const double vdd = 3.3;
    const bool sda_low_from_the_start = c.scenario.sda_stuck_low;
    EXPECT_EQ(vcd.at("SCL", 0), 1.0);
    EXPECT_EQ(vcd.at("SDA", 0), sda_low_from_the_start ? 0.0 : 1.0);
    EXPECT_EQ(vcd.at("SCL_V", 0), vdd);
    EXPECT_EQ(vcd.at("SDA_V", 0), sda_low_from_the_start ? 0.0 : vdd);

    const SclFromWrites scl(c, e);
    std::size_t flips = 0;
    for (const char* line : {"SCL", "SDA"}) {
        const std::string volts = std::string(line) + "_V";
        const std::vector<VcdValue>& levels = vcd.values(line);
        for (std::size_t i = 1; i < levels.size(); i++) {
            const uint64_t t = levels[i].time;
            const bool rising = levels[i].value > levels[i - 1].value;
            EXPECT_NE(levels[i].value, levels[i - 1].value) << line << " given its own level again at " << t;
            const VcdValue* last = vcd.before(volts, t);
            ASSERT_NE(last, nullptr) << volts << " before " << t;
            const double rail = rising ? vdd : 0.0;
            const double tau = scl.tau(!rising);
            auto curve = [&](uint64_t at) {
                return rail - (rail - last->value) * std::exp(-static_cast<double>(at - last->time) / tau);
            };
            const double threshold = (rising ? 0.7 : 0.3) * vdd;
            const double sign = rising ? 1.0 : -1.0;
            EXPECT_GE(sign * (curve(t) - threshold), -0.001) << line << " flips at " << t << " short of the threshold";
            EXPECT_LT(sign * (curve(t - 1) - threshold), 0.001)
                << line << " flips at " << t << ", after passing the threshold";
            flips++;
        }
    }
    EXPECT_GE(flips, 4u) << "hardly any level flips to check";

    std::size_t settled = 0;
    for (uint64_t t : vcd.timestamps()) {
        const SclFromWrites::Scl s = scl.at(t);
        const double rail = s.held ? 0.0 : 1.0;
        if (std::fabs(s.v - rail) < 0.0015) {
            EXPECT_EQ(vcd.at("SCL_V", t), rail * vdd) << "SCL settled at " << t;
            settled++;
        }
    }
    if (c.lines.pullup_ohms * c.lines.bus_pf * 1e-3 * std::log(1 / 0.0015) < static_cast<double>(c.access_ns)) {
        EXPECT_GE(settled, 10u) << "SCL settles between writes, but hardly ever at a timestamp";
    }
}

const PhysicsCase PHYSICS_CASES[] = {
    {"FastLinesReadAsIdeal", model(1000, 10), 1000, same_as_ideal},
    {"FastLinesReadAsIdealAtTenNsPerAccess", model(100, 10, 1), 10, same_as_ideal},
    {"SlowRiseReadsOnesAsZeros", model(100000, 400), 1000, slow_rise_reads_ones_as_zeros},
    {"SlowFallMovesTheChipsAnswer", model(1000, 10, 300), 1000, slow_fall_moves_the_chips_answer},
    {"SameInputSameVcd", model(47000, 200), 1000, deterministic},
    // RC 470 ns: tr 398 ns, above fast mode's 300 ns.
    {"EdgesOf4k7On100pF", model(4700, 100), 1000, edges_as_the_formula_says},
    {"EdgesOf10kOn200pFWithSlowFalls", model(10000, 200, 120), 5000, edges_as_the_formula_says},
    {"VcdVoltagesOf4k7On100pF", model(4700, 100), 1000, vcd_voltages_follow_the_drive},
    {"VcdVoltagesOf10kOn200pFWithSlowFalls", model(10000, 200, 120), 5000, vcd_voltages_follow_the_drive},
    // RC 10 ns: every line settles long before the next write.
    {"VcdReadOf1kOn10pF", model(1000, 10), 1000, vcd_as_a_viewer_reads_it},
    {"VcdReadOf4k7On100pF", model(4700, 100), 1000, vcd_as_a_viewer_reads_it},
    {"VcdReadOf10kOn200pFWithSlowFalls", model(10000, 200, 120), 5000, vcd_as_a_viewer_reads_it},
    // The STOP's SDA rise passes VIH 48 us after its write: the record ends
    // at that crossing, after the last access.
    {"VcdReadOf100kOn400pF", model(100000, 400), 1000, vcd_as_a_viewer_reads_it},
    {"VcdReadWithSdaLowFromTheStart", model(4700, 100), 1000, vcd_as_a_viewer_reads_it, Bus().with_sda_stuck_low()},
};

class Physics : public testing::TestWithParam<PhysicsCase> {};

TEST_P(Physics, OfTheRun)
{
    const PhysicsCase& c = GetParam();
    BenchRun electrical = run_bench(&c.lines, c.access_ns, c.scenario);
    BenchRun ideal = run_bench(nullptr, c.access_ns, c.scenario);
    c.check(c, electrical, ideal);
}

INSTANTIATE_TEST_SUITE_P(Cases, Physics, testing::ValuesIn(PHYSICS_CASES),
                         [](const testing::TestParamInfo<PhysicsCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// --- the chip's pins, the sink, the timing check's rules -------------------

// The DS27xx pins with a 250 uA pull-down, on 10 pF: a released line settles
// at 3.3 V - 250 uA x Rp, which passes the chip's 1.5 V only below
// (3.3 - 1.5) / 250 uA = 7200 ohm. At 7300 ohm it settles at 1.475 V: the
// chip never sees SCL high, never takes its register pointer. At 7100 ohm it
// settles at 1.525 V, passing 1.5 V 71 ns x ln(1.525 / 0.025) = 292 ns into
// each release, long before the clock falls again: the chip sees every clock
// and reads both bytes, its pointer left at 0x0A + 2.
struct PullDownCase {
    const char* name;
    double ohms;
    uint8_t pointer_after;
};

std::ostream& operator<<(std::ostream& os, const PullDownCase& c)
{
    return os << c.name;
}

class ChipPullDown : public testing::TestWithParam<PullDownCase> {};

TEST_P(ChipPullDown, AboveVddLessVihOverIpdTheChipNeverSeesHigh)
{
    LineModel m;
    m.pullup_ohms = GetParam().ohms;
    m.bus_pf = 10;
    m.chip.pulldown_ua = 250;
    bench::Bench b;
    b.set_line_model(m);
    run_program_on(b);
    EXPECT_EQ(b.device().registers().pointer(), GetParam().pointer_after);
    const std::vector<std::string> problems = bench::level_problems(m);
    const bool said = std::any_of(problems.begin(), problems.end(), [](const std::string& p) {
        return p.find("below the chip's VIH") != std::string::npos;
    });
    EXPECT_EQ(said, GetParam().pointer_after == 0);
}

INSTANTIATE_TEST_SUITE_P(Ohms, ChipPullDown,
                         testing::Values(PullDownCase{"Above7200", 7300, 0x00}, PullDownCase{"Below7200", 7100, 0x0C}),
                         [](const testing::TestParamInfo<PullDownCase>& info) { return std::string(info.param.name); });

// Bit-banged by hand on 1 kohm / 10 pF at 10 ns per access: a rise passes
// the chip's 1.5 V after 10 ns x ln(1 / (1 - 1.5 / 3.3)) = 6 ns. After a
// START, an SCL high spike of k accesses stays above 1.5 V for about
// 10 k - 6 ns: 3 accesses (24 ns) is under the 50 ns filter, 10 (94 ns) is
// over it. The address 0x64 then follows in eight clocks of 20 accesses a
// phase. A spike the chip ignores leaves it the right address: it
// acknowledges (SDA low 900 ns after the eighth clock falls). A spike it
// sees is one bit more: it shifts in 0b00110010, address 0x19, and stays off
// the bus.
struct SpikeCase {
    const char* name;
    int spike_accesses;
    bool acknowledged;
};

std::ostream& operator<<(std::ostream& os, const SpikeCase& c)
{
    return os << c.name;
}

class ChipFilter : public testing::TestWithParam<SpikeCase> {};

TEST_P(ChipFilter, ASpikeShorterThanTheFilterIsNotSeen)
{
    LineModel m;
    m.pullup_ohms = 1000;
    m.bus_pf = 10;
    bench::Bench b;
    b.set_access_ns(10);
    b.set_line_model(m);
    auto hold = [&](uint8_t data, int accesses) {
        b.write(bench::DATA_REGISTER, data);
        for (int i = 1; i < accesses; i++)
            b.read(bench::STATUS_REGISTER);
    };
    const uint8_t scl = bench::DATA_SCL_LOW, sda = bench::DATA_SDA_LOW;
    hold(0, 20);
    hold(sda, 20);        // START
    hold(sda | scl, 20);  // SCL low, first bit of 0x64 (0) on SDA
    hold(sda, GetParam().spike_accesses);
    hold(sda | scl, 20);
    for (int bit = 7; bit >= 0; bit--) {
        const uint8_t level = ((0x64 >> bit) & 1) != 0 ? 0 : sda;
        hold(level | scl, 20);
        hold(level, 20);
        hold(level | scl, 20);
    }
    hold(scl, 150);  // SDA released, SCL low: the chip's answer, if any
    const bool sda_low = (b.read(bench::STATUS_REGISTER) & bench::STATUS_SDA_LOW) != 0;
    EXPECT_EQ(sda_low, GetParam().acknowledged);
}

INSTANTIATE_TEST_SUITE_P(Spikes, ChipFilter,
                         testing::Values(SpikeCase{"ThirtyNs", 3, true}, SpikeCase{"HundredNs", 10, false}),
                         [](const testing::TestParamInfo<SpikeCase>& info) { return std::string(info.param.name); });

// At 100 ns per access the port holds SCL low for 200 ns per bit. With the
// chip's data valid 100 ns after the fall, each bit is on SDA before SCL
// rises: the read is right. With 900 ns, more than the clock's whole
// period of six accesses, each answer reaches the pin only in the next
// bit's clock: the master samples what was there before, its own released
// SDA where the acknowledges should be, and reads 1 for every bit.
struct ValidCase {
    const char* name;
    double valid_ns;
    const char* high;
    const char* low;
};

std::ostream& operator<<(std::ostream& os, const ValidCase& c)
{
    return os << c.name;
}

class ChipValid : public testing::TestWithParam<ValidCase> {};

TEST_P(ChipValid, DataValidLaterThanTheClockIsMissed)
{
    LineModel m;
    m.pullup_ohms = 1000;
    m.bus_pf = 10;
    m.chip.valid_ns = GetParam().valid_ns;
    BenchRun r = run_bench(&m, 100);
    EXPECT_NE(r.out.find(std::string("temp byte high ") + GetParam().high + ", low " + GetParam().low),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("no address acknowledge") != std::string::npos, GetParam().valid_ns > 600) << r.out;
}

INSTANTIATE_TEST_SUITE_P(ValidTimes, ChipValid,
                         testing::Values(ValidCase{"WithinTheLowPhase", 100, "19", "60"},
                                         ValidCase{"LongerThanThePeriod", 900, "ff", "FF"}),
                         [](const testing::TestParamInfo<ValidCase>& info) { return std::string(info.param.name); });

// The 3 mA sink drawn as 0.4 V / 3 mA = 133.33 ohm: against 4.7 kohm the
// line heads for 133.33 / 4833.33 = 2.7586 % of VDD with tau =
// (133.33 || 4700) x C = 129.655 ohm x C, and passes 70 % to 30 % in
// tau ln((0.7 - 0.027586) / (0.3 - 0.027586)) = 0.903536 tau: 11.715 ns on
// 100 pF, 46.859 ns on 400 pF.
struct SinkCase {
    const char* name;
    double pf;
    double tf_ns;
};

std::ostream& operator<<(std::ostream& os, const SinkCase& c)
{
    return os << c.name;
}

class Sink : public testing::TestWithParam<SinkCase> {};

TEST_P(Sink, TheFallTimeGrowsWithTheLoad)
{
    LineModel m;
    m.pullup_ohms = 4700;
    m.bus_pf = GetParam().pf;
    BenchRun r = run_bench(&m, 1000);
    EXPECT_NEAR(r.timing.t_f, GetParam().tf_ns, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Loads, Sink,
                         testing::Values(SinkCase{"HundredPf", 100, 11.715}, SinkCase{"FourHundredPf", 400, 46.859}),
                         [](const testing::TestParamInfo<SinkCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// 100 kohm / 400 pF: RC = 40 us. The STOP releases SDA last; the record
// goes on until both lines are within 1 % of VDD of where they head,
// 40 us x ln(100) = 184.2 us after their last release, not where the last
// threshold was passed (SDA at 70 %, still rising).
TEST(TwoLines, TheRecordEndsWhenBothLinesHaveSettled)
{
    const LineModel m = model(100000, 400);
    BenchRun r = run_bench(&m, 1000);
    bool one_still_moving_before = false;
    for (bench::Line line : {bench::Line::scl, bench::Line::sda}) {
        const auto found = std::find_if(r.segments.rbegin(), r.segments.rend(),
                                        [&](const bench::LineSegment& s) { return s.line == line; });
        ASSERT_NE(found, r.segments.rend());
        const bench::LineSegment* last = &*found;
        EXPECT_NEAR(last->target, 1.0, 1e-12);
        EXPECT_GE(last->volts_at(r.end_ns), 0.99) << (line == bench::Line::scl ? "SCL" : "SDA");
        one_still_moving_before = one_still_moving_before || last->volts_at(r.end_ns - 1) < 0.99;
    }
    EXPECT_TRUE(one_still_moving_before) << "the record went on after both had settled";
}

// A receiver whose threshold lies within 1 % of VDD of the final level (the
// chip's VIH at 3.28 V, 0.6 % below VDD) is passed after the lines have
// settled by the rule: RC ln(1 / 0.00606) = 5.1 RC after a release against
// the rule's RC ln(1 / 0.01) = 4.6 RC. The record still ends by the rule,
// at the first ns both lines are within 1 % of VDD.
TEST(TwoLines, TheRecordEndsByTheRuleNotAtALaterCrossing)
{
    LineModel m = model(100000, 400);
    m.chip.levels = {0.6, 3.28};
    BenchRun r = run_bench(&m, 1000);
    double at_end = 1.0, just_before = 1.0;
    for (bench::Line line : {bench::Line::scl, bench::Line::sda}) {
        const auto found = std::find_if(r.segments.rbegin(), r.segments.rend(),
                                        [&](const bench::LineSegment& s) { return s.line == line; });
        ASSERT_NE(found, r.segments.rend());
        at_end = std::min(at_end, found->volts_at(r.end_ns));
        just_before = std::min(just_before, found->volts_at(r.end_ns - 1));
    }
    EXPECT_GE(at_end, 0.99);
    EXPECT_LT(just_before, 0.99) << "the record went on after both had settled";
}

}  // namespace

namespace {

// The sense input's own levels, on the slow rise of 100 kohm / 400 pF
// (RC 40 us) worked out beside SlowRiseReadsOnesAsZeros: a CMOS input sees
// SDA high from 40 us x ln(1/0.3) = 48.16 us after its release, a TTL one
// from 40 us x ln(3.3 / 1.3) = 37.26 us (2.0 V). The high byte's samples
// come 19, 25, ..., 61 us after SDA's release: CMOS reads the last three
// high (0x07), TTL the last four (0x0F). The low byte's come 7, 13, ...,
// 49 us after its release: CMOS reads the last high (0x01), TTL the last
// two (0x03). (0x0F << 3 | 0x03 >> 5) / 8 = 15.0 degrees C.
struct SenseCase {
    const char* name;
    bench::InputLevels levels;
    const char *high, *low, *degrees;
};

std::ostream& operator<<(std::ostream& os, const SenseCase& c)
{
    return os << c.name;
}

class SenseLevels : public testing::TestWithParam<SenseCase> {};

TEST_P(SenseLevels, DecideWhenAStatusReadSeesSdaHigh)
{
    LineModel m = model(100000, 400);
    m.sense = GetParam().levels;
    BenchRun r = run_bench(&m, 1000);
    EXPECT_EQ(r.out, program_output("", GetParam().high, GetParam().low, GetParam().degrees));
}

INSTANTIATE_TEST_SUITE_P(Inputs, SenseLevels,
                         testing::Values(SenseCase{"Cmos", bench::SENSE_CMOS, "7", "1", "7.000000"},
                                         SenseCase{"Ttl", bench::SENSE_TTL, "f", "3", "15.000000"}),
                         [](const testing::TestParamInfo<SenseCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// When the chip's answer reaches its pin, on 1 kohm / 10 pF at 1000 ns per
// access. The 3 mA sink (133.33 ohm) against 1 kohm pulls SCL toward
// 11.76 % of VDD with tau = (133.33 || 1000) x 10 pF = 1.1765 ns: it passes
// the chip's 1.5 V (45.45 %) 1.1765 ln(0.8824 / 0.3369) = 1.13 ns after the
// write and its 0.6 V (18.18 %) at 1.1765 ln(0.8824 / 0.0642) = 3.08 ns, on
// the bench's clock 4 ns; the 50 ns filter lets the fall through at 54 ns,
// when the chip decides. With no valid delay, its SDA moves then (hold 0)
// or 1.13 + 100 ns after the write, on the clock 102 ns (hold 100); with
// the datasheets' 900 ns valid time, 1.13 + 900 ns: 902 ns, still well
// inside SCL's 2000 ns low.
//
// With no filter the chip sees the fall when SCL passes its 0.6 V, on the
// clock 4 ns after the write, and with no hold or valid time answers then;
// a 1 ns filter lets the fall through 1 ns later, at 5 ns.
struct HoldCase {
    const char* name;
    double hold_ns;
    double valid_ns;
    uint64_t answer_after_write_ns;
    double filter_ns = 50;
};

std::ostream& operator<<(std::ostream& os, const HoldCase& c)
{
    return os << c.name;
}

class ChipHold : public testing::TestWithParam<HoldCase> {};

TEST_P(ChipHold, TheAnswerWaitsForTheHoldAfterSclPassesVih)
{
    LineModel m;
    m.pullup_ohms = 1000;
    m.bus_pf = 10;
    m.chip.valid_ns = GetParam().valid_ns;
    m.chip.hold_ns = GetParam().hold_ns;
    m.chip.filter_ns = GetParam().filter_ns;
    BenchRun r = run_bench(&m, 1000);
    EXPECT_EQ(r.out, known_run("Default").output);
    std::size_t answers = 0;
    for (const bench::LineSegment& s : r.segments) {
        if (s.line != bench::Line::sda || s.time_ns % 1000 == 0)
            continue;  // the master's own writes come at whole accesses
        answers++;
        EXPECT_EQ(s.time_ns % 1000, GetParam().answer_after_write_ns) << s.time_ns;
    }
    EXPECT_GE(answers, 5u);
}

INSTANTIATE_TEST_SUITE_P(Holds, ChipHold,
                         testing::Values(HoldCase{"NoHold", 0, 0, 54}, HoldCase{"HundredNs", 100, 0, 102},
                                         HoldCase{"ValidNineHundredNs", 100, 900, 902},
                                         HoldCase{"NoFilter", 0, 0, 4, 0}, HoldCase{"OneNsFilter", 0, 0, 5, 1}),
                         [](const testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The same lines at 100 ns per access: SCL is low for two accesses, 200 ns,
// a bit's clock is six, 600 ns, and the chip's 900 ns valid time is longer
// than either. Each answer still reaches the pin exactly 1.13 + 900 ns,
// on the clock 902 ns, after the write that let SCL fall and so decided it:
// the answers overtake no clock, they queue, each with its own time.
TEST(ChipValid, EachAnswerComesItsValidTimeAfterTheFallThatDecidedIt)
{
    LineModel m;
    m.pullup_ohms = 1000;
    m.bus_pf = 10;
    BenchRun r = run_bench(&m, 100);
    std::set<uint64_t> scl_falls;
    for (const bench::LineSegment& s : r.segments)
        if (s.line == bench::Line::scl && s.target < 0.5)
            scl_falls.insert(s.time_ns);
    std::size_t answers = 0;
    for (const bench::LineSegment& s : r.segments) {
        if (s.line != bench::Line::sda || s.time_ns % 100 == 0)
            continue;  // the master's own writes come at whole accesses
        answers++;
        EXPECT_EQ(scl_falls.count(s.time_ns - 902), 1u) << "an answer at " << s.time_ns << " ns";
    }
    // The acknowledges of the address, the register and the read address,
    // and the bits of the two bytes read that move SDA.
    EXPECT_GE(answers, 10u);
}

// The low levels a receiver can never see, as level_problems says them.
// The master's 3 mA sink is 0.4 V / 3 mA = 133.33 ohm, the chip's 4 mA one
// 0.4 V / 4 mA = 100 ohm; held low a line sits at 3.3 V x Rs / (Rs + Rp):
//   4700 ohm: 0.091 V (port), 0.068 V (chip): under every VIL;
//    500 ohm: 0.69 V (port), over the chip's 0.6 V; (VDD - VOL) / IOL =
//             2.9 V / 3 mA = 967 ohm is the smallest pull-up the sink takes;
//    300 ohm: 1.02 V (port), over the CMOS sense's 0.3 x 3.3 = 0.99 V too;
//             the chip's 0.825 V stays under it;
//    280 ohm, TTL sense (0.8 V): 1.06 V (port), and the chip's own low,
//             3.3 x 100 / 380 = 0.87 V, over the sense's VIL as well.
// A fixed fall time draws the sinks as ideal: no level problem is said.
struct LowLevelCase {
    const char* name;
    double ohms;
    bench::InputLevels sense;
    double fall_ns;
    std::vector<std::string> problems;
};

std::ostream& operator<<(std::ostream& os, const LowLevelCase& c)
{
    return os << c.name;
}

class LowLevels : public testing::TestWithParam<LowLevelCase> {};

TEST_P(LowLevels, HeldLowAboveAReceiversVilIsSaid)
{
    LineModel m;
    m.pullup_ohms = GetParam().ohms;
    m.sense = GetParam().sense;
    m.fall_ns = GetParam().fall_ns;
    EXPECT_EQ(bench::level_problems(m), GetParam().problems);
}

const char CHIP_VIL_500[] = "a line the port holds low stays at 0.69 V, above the chip's VIL of 0.60 V, so the chip "
                            "never sees it low: a 3 mA sink needs a pull-up of at least (VDD - VOL) / IOL = 967 ohm";
const char CHIP_VIL_300[] = "a line the port holds low stays at 1.02 V, above the chip's VIL of 0.60 V, so the chip "
                            "never sees it low: a 3 mA sink needs a pull-up of at least (VDD - VOL) / IOL = 967 ohm";
const char CHIP_VIL_280[] = "a line the port holds low stays at 1.06 V, above the chip's VIL of 0.60 V, so the chip "
                            "never sees it low: a 3 mA sink needs a pull-up of at least (VDD - VOL) / IOL = 967 ohm";
// The same held line against UM10204's VOL of 0.4 V at 3 mA: the pull-up
// draws (3.3 - V) / Rp into the sink: 500 ohm 2.61 V / 500 = 5.21 mA,
// 300 ohm 7.62 mA, 280 ohm 7.98 mA.
std::string vol_problem(double volts, double ohms, double ma)
{
    char text[200];
    snprintf(text, sizeof text,
             "a line the port holds low settles at %.2f V, above UM10204's VOL of 0.4 V: the %.0f ohm pull-up draws "
             "%.2f mA into a 3 mA sink; a pull-up of at least (VDD - VOL) / IOL = 967 ohm keeps it",
             volts, ohms, ma);
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    PullUps, LowLevels,
    testing::Values(
        LowLevelCase{"Sound", 4700, bench::SENSE_CMOS, 0, {}},
        LowLevelCase{"AboveTheChipsVil", 500, bench::SENSE_CMOS, 0, {CHIP_VIL_500, vol_problem(0.69, 500, 5.21)}},
        LowLevelCase{"AboveTheSensesVilToo", 300, bench::SENSE_CMOS, 0,
                     {CHIP_VIL_300, vol_problem(1.02, 300, 7.62),
                      "SDA held low by the port stays at 1.02 V, above the sense input's VIL of 0.99 V"}},
        LowLevelCase{"TheChipsLowAboveTtlVil", 280, bench::SENSE_TTL, 0,
                     {CHIP_VIL_280, vol_problem(1.06, 280, 7.98),
                      "SDA held low by the port stays at 1.06 V, above the sense input's VIL of 0.80 V",
                      "SDA held low by the chip stays at 0.87 V, above the sense input's VIL of 0.80 V: every status "
                      "read sees its 0 bits and acknowledges as high"}},
        LowLevelCase{"AFixedFallTime", 280, bench::SENSE_TTL, 20, {}}),
    [](const testing::TestParamInfo<LowLevelCase>& info) { return std::string(info.param.name); });

// The chip's 250 uA pull-down against the pull-up, before the first
// access: a released SDA has long settled at 3.3 V - 250 uA x Rp. At
// 5200 ohm that is 2.0 V, the TTL sense's VIH itself, which it reads high:
// status 0xD8 at the first read. At 5300 ohm, 1.975 V, never high: bit 5
// set, 0xF8.
struct SettledCase {
    const char* name;
    double ohms;
    uint8_t status;
};

std::ostream& operator<<(std::ostream& os, const SettledCase& c)
{
    return os << c.name;
}

class SettledBeforeTheRun : public testing::TestWithParam<SettledCase> {};

TEST_P(SettledBeforeTheRun, TheFirstStatusReadSeesWhereSdaSettled)
{
    LineModel m;
    m.pullup_ohms = GetParam().ohms;
    m.chip.pulldown_ua = 250;
    m.sense = bench::SENSE_TTL;
    bench::Bench b;
    b.set_line_model(m);
    EXPECT_EQ(b.read(bench::STATUS_REGISTER), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(PullUps, SettledBeforeTheRun,
                         testing::Values(SettledCase{"AtTheSensesVih", 5200, 0xD8},
                                         SettledCase{"UnderIt", 5300, 0xF8}),
                         [](const testing::TestParamInfo<SettledCase>& info) { return std::string(info.param.name); });

using Names = std::vector<std::string>;

// The rows the bus itself answers for, computed here from the model's own
// physics (a sink is the resistance passing its current at 0.4 V): where a
// held line settles, the fastest fall and the chip's data valid time.
constexpr double VDD = 3.3;

double parallel(double a, double b)
{
    return a * b / (a + b);
}

// A line pulled from v0 (fraction of VDD) by a sink of rs against the
// pull-up rp on pf: the time to pass the fraction v, and where it settles.
double settles(double rp, double rs)
{
    return rs / (rp + rs);
}
double fall_to(double rp, double rs, double pf, double v0, double v)
{
    const double tau = parallel(rp, rs) * pf * 1e-3, vf = settles(rp, rs);
    return tau * std::log((v0 - vf) / (v - vf));  // t = RC ln((V0 - Vf) / (Vth - Vf))
}

struct BusCase {
    const char* name;
    double ohms, pf;
    uint64_t access_ns;
    double vol_volts;     // the highest low level: the master's 3 mA sink (133.3 ohm) against the pull-up
    double tf_min_ns;     // the faster of the master's fall and the chip's (4 mA: 100 ohm)
    Names fast_fails;     // of the new rows, what fast mode fails on
};

std::ostream& operator<<(std::ostream& os, const BusCase& c)
{
    return os << c.name;
}

const double MASTER = 0.4 / 3e-3, CHIP = 0.4 / 4e-3;

std::vector<BusCase> bus_cases()
{
    auto fastest_fall = [](double rp, double pf) {
        return std::min(fall_to(rp, MASTER, pf, 1.0, 0.3) - fall_to(rp, MASTER, pf, 1.0, 0.7),
                        fall_to(rp, CHIP, pf, 1.0, 0.3) - fall_to(rp, CHIP, pf, 1.0, 0.7));
    };
    return {
        // 700 ohm: 3.3 x 133.3 / 833.3 = 0.528 V, (3.3 - 0.528) / 700 = 3.96 mA into a 3 mA sink.
        {"StrongPullUpLiftsTheLowLevel", 700, 100, 2500, VDD * settles(700, MASTER), fastest_fall(700, 100),
         {"tf(min)", "VOL"}},
        // 4.7 kohm on 100 pF: the chip's 100 ohm falls in about 8.7 ns, under 12.
        {"LightBusFallsTooFast", 4700, 100, 1000, VDD * settles(4700, MASTER), fastest_fall(4700, 100),
         {"tf(min)"}},
        // 400 pF: tf(min) about 35 ns, within; Cb at its limit.
        {"FourHundredPfAtTheLimit", 1000, 400, 5000, VDD * settles(1000, MASTER), fastest_fall(1000, 400), {}},
        // 401 pF: the times as good, Cb past its limit.
        {"FourHundredAndOnePfBreaksBothModes", 1000, 401, 5000, VDD * settles(1000, MASTER),
         fastest_fall(1000, 401), {"Cb"}},
    };
}

class BusRows : public testing::TestWithParam<BusCase> {};

TEST_P(BusRows, LowLevelFastestFallAndCapacitance)
{
    const BusCase& c = GetParam();
    LineModel m;
    m.pullup_ohms = c.ohms;
    m.bus_pf = c.pf;
    const bench::BusTiming t = run_bench(&m, c.access_ns).timing;
    EXPECT_NEAR(t.vol, c.vol_volts, 1e-9);
    EXPECT_NEAR(t.t_f_min, c.tf_min_ns, 1e-6);
    EXPECT_EQ(t.bus_pf, c.pf);
    const Names all = bench::timing_violations(t, bench::FAST_MODE);
    Names fails;
    std::copy_if(all.begin(), all.end(), std::back_inserter(fails), [](const std::string& name) {
        return name == "VOL" || name == "Cb" || name == "tf(min)" || name == "tr(min)";
    });
    EXPECT_EQ(fails, c.fast_fails);
    // VOL and Cb hold standard mode to the same limits.
    const Names standard = bench::timing_violations(t, bench::STANDARD_MODE);
    for (const char* name : {"VOL", "Cb"})
        EXPECT_EQ(std::count(standard.begin(), standard.end(), name),
                  std::count(c.fast_fails.begin(), c.fast_fails.end(), name))
            << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BusRows, testing::ValuesIn(bus_cases()),
                         [](const testing::TestParamInfo<BusCase>& info) { return std::string(info.param.name); });

// The chip's answer at 1 kohm / 100 pF: SCL falls from VDD through the
// master's sink and passes the chip's VIH (1.5 V) at t1 and 30 % at t30;
// the chip moves SDA 900 ns after t1, at that instant (not the bench's next
// whole ns); SDA rises from where the chip held it (100 ohm against 1 kohm)
// through RC = 100 ns to 70 %: tVD;DAT = t1 + 900 + RC ln((1 - v0) / 0.3) -
// t30.
TEST(ChipAnswer, DataValidIsCountedToWhereSdaArrived)
{
    LineModel m;
    m.pullup_ohms = 1000;
    m.bus_pf = 100;
    const double t1 = fall_to(1000, MASTER, 100, 1.0, 1.5 / VDD);
    const double t30 = fall_to(1000, MASTER, 100, 1.0, 0.3);
    const double v0 = settles(1000, CHIP);
    const double expected = t1 + 900 + 100 * std::log((1 - v0) / 0.3) - t30;
    const bench::BusTiming t = run_bench(&m, 1000).timing;
    EXPECT_NEAR(t.t_vd_dat, expected, 1e-6);  // about 1004 ns: past fast mode's 900
    const Names fast = bench::timing_violations(t, bench::FAST_MODE);
    EXPECT_NE(std::find(fast.begin(), fast.end(), "tVD;DAT"), fast.end());
}

}  // namespace

namespace {

// A UM10204 receiver answers at the instant it sees SCL fall: no filter, no
// hold, no valid time. With a 100 mA sink (0.4 V / 100 mA = 4 ohm) against
// 1 kohm and 10 pF SCL falls with tau = (4 || 1000) x 10 pF = 0.0398 ns,
// toward 0.4 %: it passes 70 % 0.0398 x ln(0.996 / 0.696) = 0.014 ns and
// 30 % (the receiver's VIL) 0.0398 x ln(0.996 / 0.296) = 0.048 ns after the
// write, on the bench's clock 1 ns: every answer is on SDA then. A hold of
// even 1 ns would put it at 0.014 + 1 ns, on the clock 2 ns.
TEST(Um10204Pins, AnswerTheNanosecondTheyFirstSeeSclLow)
{
    LineModel m;
    m.pullup_ohms = 1000;
    m.bus_pf = 10;
    m.sink_ma = 100;
    m.chip = bench::UM10204_PINS;
    BenchRun r = run_bench(&m, 1000);
    EXPECT_EQ(r.out, known_run("Default").output);
    std::size_t answers = 0;
    for (const bench::LineSegment& s : r.segments) {
        if (s.line != bench::Line::sda || s.time_ns % 1000 == 0)
            continue;  // the master's own writes come at whole accesses
        answers++;
        EXPECT_EQ(s.time_ns % 1000, 1u) << s.time_ns;
    }
    EXPECT_GE(answers, 5u);
}

// A pull-up stronger than the sink: said before the run, with the level and
// the current. 700 ohm against 0.4 V / 3 mA = 133.3 ohm settles at
// 3.3 x 133.3 / 833.3 = 0.528 V and draws (3.3 - 0.528) / 700 = 3.96 mA;
// (3.3 - 0.4) / 3 mA = 967 ohm is the weakest that keeps 0.4 V.
TEST(LevelProblems, APullUpStrongerThanTheSinkLiftsVolAndSaysByHowMuch)
{
    LineModel m;
    m.pullup_ohms = 700;
    const std::vector<std::string> strong = bench::level_problems(m);
    ASSERT_EQ(strong.size(), 1u);
    EXPECT_NE(strong[0].find("settles at 0.53 V"), std::string::npos) << strong[0];
    EXPECT_NE(strong[0].find("draws 3.96 mA into a 3 mA sink"), std::string::npos) << strong[0];
    EXPECT_NE(strong[0].find("967 ohm"), std::string::npos) << strong[0];
    m.pullup_ohms = 967;  // 3.3 x 133.33 / 1100.33 = 0.39988 V: within
    EXPECT_TRUE(bench::level_problems(m).empty());
}

}  // namespace

namespace {

// The VCD's first voltage of each line is where it idles: VDD less the
// chip's pull-down through the pull-up, 3.3 - 100 uA x 4.7 kohm = 2.83 V
// (0 uA: 3.3 V), not the logic level's rail.
struct IdleCase {
    const char* name;
    double pulldown_ua;
    const char* scl_first, *sda_first;
};

class VcdIdle : public testing::TestWithParam<IdleCase> {};

TEST_P(VcdIdle, TheFirstVoltageIsTheIdleLevel)
{
    LineModel m;
    m.pullup_ohms = 4700;
    m.chip.pulldown_ua = GetParam().pulldown_ua;
    const std::string vcd = run_bench(&m, 1000).vcd;
    auto first = [&](char id) {
        const std::string tail = std::string(" ") + id + "\n";
        for (std::size_t at = vcd.find("\nr"); at != std::string::npos; at = vcd.find("\nr", at + 1)) {
            const std::size_t end = vcd.find('\n', at + 1);
            const std::string line = vcd.substr(at + 1, end - at);
            if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                return line.substr(0, line.size() - tail.size());
        }
        return std::string("none");
    };
    EXPECT_EQ(first('e'), GetParam().scl_first);
    EXPECT_EQ(first('f'), GetParam().sda_first);
}

INSTANTIATE_TEST_SUITE_P(PullDowns, VcdIdle,
                         testing::Values(IdleCase{"None", 0, "r3.3", "r3.3"},
                                         IdleCase{"HundredMicroamps", 100, "r2.83", "r2.83"}),
                         [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The true instants decide at the edge. A chip that sees SCL low at 1.28 V
// (above the analyser's 30 %, 0.99 V) and answers at once pulls SDA down
// before SCL has passed 30 %: a hold below 0, which fails. At 3 kohm the
// port's sink (133.3 ohm) takes SCL from VDD to 1.28 V in t1 and to 30 % in
// t30; the chip's sink (100 ohm) takes SDA from VDD to 70 % in t70 from
// t1: tHD;DAT = t1 + t70 - t30 = -0.157 ns. Rounded up to the next whole ns
// the chip's answer would have given +0.82 ns and "meets".
TEST(TrueInstants, AnAnswerBeforeTheClockPassedThirtyPercentHasANegativeHold)
{
    LineModel m;
    m.pullup_ohms = 3000;
    m.bus_pf = 100;
    m.chip.levels = {1.28, 2.31};
    m.chip.filter_ns = m.chip.hold_ns = m.chip.valid_ns = 0;
    const double t1 = fall_to(3000, MASTER, 100, 1.0, 1.28 / VDD);
    const double t30 = fall_to(3000, MASTER, 100, 1.0, 0.3);
    const double t70 = fall_to(3000, CHIP, 100, 1.0, 0.7);
    const bench::BusTiming t = run_bench(&m, 2500).timing;
    EXPECT_NEAR(t.t_hd_dat, t1 + t70 - t30, 0.01);
    EXPECT_LT(t.t_hd_dat, 0);
    const Names standard = bench::timing_violations(t, bench::STANDARD_MODE);
    EXPECT_NE(std::find(standard.begin(), standard.end(), "tHD;DAT"), standard.end());
}

// 32589 ohm on 100 pF: the narrowest SCL pulse above the chip's 1.5 V lasts
// 50.50 ns, longer than its 50 ns filter, so the chip sees every clock and
// the program reads right; with the filter's end and the crossings rounded
// up to whole ns the chip missed a clock ("no address acknowledge").
TEST(TrueInstants, APulseJustLongerThanTheFilterIsSeen)
{
    LineModel m;
    m.pullup_ohms = 32589;
    m.bus_pf = 100;
    EXPECT_EQ(run_bench(&m, 1000).out, known_run("Default").output);
}

}  // namespace
