// The UM10204 timing check fed by hand, as a capture would feed it: levels
// with their times, threshold crossings without curves (what a scope's
// record gives), or the curves themselves. Every expected value is worked
// out here from the instants given, not by the check's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bus_monitor.h"
#include "bus_text.h"
#include "timing_check.h"

namespace {

using Names = std::vector<std::string>;
using bench::BusTiming;
using bench::Line;

const bench::TimingRow& row(const std::vector<bench::TimingRow>& rows, const std::string& name)
{
    auto found = std::find_if(rows.begin(), rows.end(), [&](const bench::TimingRow& r) { return r.name == name; });
    if (found == rows.end()) {
        ADD_FAILURE() << "no row " << name;
        return rows.front();
    }
    return *found;
}

// The same levels told twice are no change: no data change under a low SCL.
TEST(TimingCheck, LevelsToldAgainAreNoDataChange)
{
    bench::TimingCheck c;
    c.begin(0, true, true);
    c.lines(100, false, true);  // SCL falls
    c.lines(200, false, true);  // nothing moved
    c.lines(300, false, false);
    c.finish();
    EXPECT_EQ(c.timing().t_hd_dat, 200);  // 300 - 100
    EXPECT_EQ(c.timing().t_hd_dat_at, 300);
}

// Data set up in a low phase whose start the record does not hold has no
// setup time; in the record's first low phase it has.
TEST(TimingCheck, SetupTimeOnlyInALowPhaseTheRecordSawBegin)
{
    bench::TimingCheck unseen_fall;
    unseen_fall.begin(0, false, true);
    unseen_fall.lines(100, false, false);
    unseen_fall.lines(400, true, false);
    EXPECT_EQ(unseen_fall.timing().t_su_dat, BusTiming::NOT_SEEN);
    EXPECT_EQ(unseen_fall.timing().t_low, BusTiming::NOT_SEEN);

    bench::TimingCheck first_fall;
    first_fall.begin(0, true, true);
    first_fall.lines(100, false, true);   // the record's first instant: SCL falls
    first_fall.lines(300, false, false);  // data changes
    first_fall.lines(700, true, false);   // SCL rises
    EXPECT_EQ(first_fall.timing().t_su_dat, 400);
    EXPECT_EQ(first_fall.timing().t_su_dat_at, 700);
    EXPECT_EQ(first_fall.timing().t_hd_dat, 200);
    EXPECT_EQ(first_fall.timing().t_low, 600);
}

// A place runs from where the earlier edge ended to where the later one
// began, in whole ns of the record, from its very first instant on.
TEST(TimingCheck, PlacesRunFromTheEarlierEdgeToTheLater)
{
    bench::TimingCheck from_zero;
    from_zero.begin(0, true, true);
    from_zero.lines(0, false, true);  // SCL falls at once
    from_zero.lines(300, false, false);
    const bench::TimingPlace hold = row(bench::timing_rows(from_zero.timing()), "tHD;DAT").place;
    EXPECT_TRUE(hold.seen);
    EXPECT_EQ(hold.from_ns, 0u);
    EXPECT_EQ(hold.to_ns, 300u);

    bench::TimingCheck from_one;
    from_one.begin(0, false, true);
    from_one.lines(1, true, true);
    from_one.lines(501, false, true);
    const bench::TimingPlace high = row(bench::timing_rows(from_one.timing()), "tHIGH").place;
    EXPECT_EQ(high.from_ns, 1u);
    EXPECT_EQ(high.to_ns, 501u);
    EXPECT_FALSE(row(bench::timing_rows(from_one.timing()), "tLOW").place.seen);
}

// What a text report says, read back.
std::string printed(void (*print)(FILE*, const BusTiming&), const BusTiming& t)
{
    FILE* f = tmpfile();
    if (f == nullptr)
        return "(no temporary file)";
    print(f, t);
    std::string out;
    rewind(f);
    for (int c = fgetc(f); c != EOF; c = fgetc(f))
        out += static_cast<char>(c);
    fclose(f);
    return out;
}

void print_timing_at_1000(FILE* out, const BusTiming& t)
{
    bench::print_timing(out, t, 1000);
}

// The record's first START is on a free bus: no repeated START's setup,
// and no bus free time either, for want of a STOP before it.
TEST(TimingCheck, TheFirstStartIsNoRepeatedStart)
{
    bench::TimingCheck c;
    c.begin(0, false, true);
    c.lines(100, true, true);    // SCL rises
    c.lines(5000, true, false);  // START
    EXPECT_EQ(c.timing().t_su_sta, BusTiming::NOT_SEEN);
    EXPECT_EQ(c.timing().t_buf, BusTiming::NOT_SEEN);
}

// Never begun, the record starts on an idle bus: both lines released, so
// the first hold of either is a fall.
TEST(TimingCheck, NeverBegunBothLinesAreReleased)
{
    for (Line line : {Line::scl, Line::sda}) {
        bench::TimingCheck c;
        c.rc_lines();
        c.segment(100, line, 1.0, 0.0, 10, true);
        EXPECT_NEAR(c.timing().t_f, 10 * std::log(7.0 / 3.0), 1e-9);
        EXPECT_EQ(c.timing().t_f_on_sda, line == Line::sda);
    }
}

// A START, one clock and a STOP, given as a scope gives them: where each
// edge passed 70 % and 30 % of VDD, then the receivers' new levels.
TEST(TimingCheck, ThresholdCrossingsAloneTimeTheIntervalsAndTheEdges)
{
    bench::TimingCheck c;
    c.begin(0, true, true);
    c.threshold(100, Line::sda, false, true);  // SDA falls: leaves high
    c.threshold(130, Line::sda, false, false);  // low
    c.lines(130, true, false);                  // START
    c.threshold(200, Line::scl, false, true);
    c.threshold(210, Line::scl, false, false);
    c.lines(210, false, false);
    c.threshold(300, Line::scl, true, false);  // SCL rises: leaves low
    c.threshold(350, Line::scl, true, true);   // high
    c.lines(350, true, false);
    c.threshold(400, Line::sda, true, false);
    c.threshold(480, Line::sda, true, true);
    c.lines(480, true, true);  // STOP
    c.finish();
    const BusTiming& t = c.timing();
    EXPECT_EQ(t.t_hd_sta, 70);  // SCL began to fall at 200, SDA was low at 130
    EXPECT_EQ(t.t_hd_sta_at, 200);
    EXPECT_EQ(t.t_low, 90);  // low at 210, rising from 300
    EXPECT_EQ(t.t_su_sto, 50);  // high at 350, SDA rising from 400
    // The slowest rise is SDA's 400 to 480, the slowest fall SDA's 100 to
    // 130 (SCL's took 10 ns, its rise 50).
    EXPECT_EQ(t.t_r, 80);
    EXPECT_EQ(t.t_r_at, 400);
    EXPECT_TRUE(t.t_r_on_sda);
    EXPECT_EQ(t.t_f, 30);
    EXPECT_TRUE(t.t_f_on_sda);
    // SCL fell in 10 ns, under fast mode's 20 ns x 3.3 V / 5.5 V = 12 ns;
    // no byte the chip answers, and no curves or capacitance came.
    EXPECT_EQ(bench::timing_verdict(t, bench::FAST_MODE),
              "fails fast mode (400 kHz): tLOW tHD;STA tSU;STO tf(min); not seen: tHIGH tSU;STA tBUF tSU;DAT tHD;DAT "
              "tVD;DAT tVD;ACK fSCL VOL Cb");
    EXPECT_EQ(t.t_f_min, 10);
    EXPECT_FALSE(t.t_f_min_on_sda);
    EXPECT_EQ(t.t_r_min, 50);  // SCL's rise, 300 to 350

    const std::vector<bench::TimingRow> rows = bench::timing_rows(t);
    const bench::TimingRow& tr = row(rows, "tr");
    EXPECT_TRUE(tr.place.seen && tr.place.sda);
    EXPECT_EQ(tr.place.from_ns, 400u);
    EXPECT_EQ(tr.place.to_ns, 480u);
    // 80 ns is within both modes' 1000 and 300 ns; 90 ns of tLOW within
    // neither; tBUF, never seen, is met in neither and fails neither.
    EXPECT_TRUE(tr.standard_met && tr.fast_met);
    const bench::TimingRow& low = row(rows, "tLOW");
    EXPECT_TRUE(low.fails_standard && low.fails_fast);
    EXPECT_FALSE(low.standard_met || low.fast_met);
    const bench::TimingRow& buf = row(rows, "tBUF");
    EXPECT_FALSE(buf.standard_met || buf.fast_met || buf.fails_standard || buf.fails_fast);
}

// An edge still between the thresholds when the record ends never arrived:
// too slow for either mode. Finishing twice counts it once.
TEST(TimingCheck, EdgesUnderWayAtTheEndNeverArrived)
{
    bench::TimingCheck c;
    c.begin(0, true, false);
    c.threshold(100, Line::scl, false, true);  // SCL leaves high
    c.threshold(150, Line::sda, true, false);  // SDA leaves low
    c.finish();
    c.finish();
    EXPECT_EQ(c.timing().falls_unfinished, 1u);
    EXPECT_EQ(c.timing().rises_unfinished, 1u);
    // The same through the monitor, which finishes its check with its decoder.
    bench::BusMonitor m;
    m.begin(0, true, false);
    m.threshold(100, Line::scl, false, true);
    m.finish(200);
    EXPECT_EQ(m.timing().falls_unfinished, 1u);
    EXPECT_EQ(bench::timing_violations(c.timing(), bench::FAST_MODE), (Names{"tr", "tf"}));
    EXPECT_EQ(bench::timing_violations(c.timing(), bench::STANDARD_MODE), (Names{"tr", "tf"}));
    const std::string report = printed(print_timing_at_1000, c.timing());
    EXPECT_NE(report.find("  tr          never    (standard  1000 ns, fast  300 ns)\n"
                          "  tf          never    (standard   300 ns, fast  300 ns)\n"
                          "  1 rise still under way when the record ended\n"
                          "  1 fall still under way when the record ended\n"),
              std::string::npos)
        << report;
    // Where each was seen: nothing, with each limit beside it, and the two
    // edges that never arrived.
    EXPECT_EQ(printed(bench::print_timing_where, c.timing()),
              "  tLOW     not seen    (standard  4700 ns, fast 1300 ns)\n"
              "  tHIGH    not seen    (standard  4000 ns, fast  600 ns)\n"
              "  tHD;STA  not seen    (standard  4000 ns, fast  600 ns)\n"
              "  tSU;STA  not seen    (standard  4700 ns, fast  600 ns)\n"
              "  tSU;STO  not seen    (standard  4000 ns, fast  600 ns)\n"
              "  tBUF     not seen    (standard  4700 ns, fast 1300 ns)\n"
              "  tSU;DAT  not seen    (standard   250 ns, fast  100 ns)\n"
              "  tHD;DAT  not seen    (standard     0 ns, fast    0 ns)\n"
              "  fSCL     not seen    (standard <= 100 kHz, fast <= 400 kHz)\n"
              "the chip's answers, SCL falling to its SDA there (largest seen; UM10204 maximum):\n"
              "  tVD;DAT  not seen    (standard  3450 ns, fast  900 ns)\n"
              "  tVD;ACK  not seen    (standard  3450 ns, fast  900 ns)\n"
              "edges of SCL and SDA, 30 % to 70 % of VDD (largest seen; UM10204 maximum):\n"
              "  tr          never    (standard  1000 ns, fast  300 ns)\n"
              "  tf          never    (standard   300 ns, fast  300 ns)\n"
              "  1 rise still under way when the record ended\n"
              "  1 fall still under way when the record ended\n"
              "the fastest edges (smallest seen; UM10204 minimum, fast mode only):\n"
              "  tr(min)  not seen    (standard     0 ns, fast   20 ns)\n"
              "  tf(min)  not seen    (standard     0 ns, fast   12 ns)\n"
              "the bus: a held line's highest low level, the capacitance (UM10204 maximum):\n"
              "  VOL      not seen    (standard  0.40 V, fast 0.40 V)\n"
              "  Cb       not seen    (standard   400 pF, fast  400 pF)\n"
              "tSP: no pulse shorter than the chip's 50 ns filter\n"
              "fails fast mode (400 kHz): tr tf; not seen: tLOW tHIGH tHD;STA tSU;STA tSU;STO tBUF tSU;DAT tHD;DAT "
              "tVD;DAT tVD;ACK tr(min) tf(min) fSCL VOL Cb\n"
              "fails standard mode (100 kHz): tr tf; not seen: tLOW tHIGH tHD;STA tSU;STA tSU;STO tBUF tSU;DAT "
              "tHD;DAT tVD;DAT tVD;ACK tr(min) tf(min) fSCL VOL Cb\n");
}

// On RC lines with no rise at all, tr is not seen: not met, and not failed.
TEST(TimingCheck, AnEdgeNeverMadeIsNotSeenNotFailed)
{
    bench::TimingCheck c;
    c.begin(0, true, true);
    c.threshold(100, Line::scl, false, true);
    c.threshold(110, Line::scl, false, false);
    c.lines(110, false, true);
    c.finish();
    EXPECT_EQ(c.timing().t_f, 10);
    // 10 ns is under fast mode's tf minimum, 20 ns x 3.3 V / 5.5 V = 12 ns;
    // standard mode has none.
    EXPECT_EQ(bench::timing_violations(c.timing(), bench::FAST_MODE), Names{"tf(min)"});
    EXPECT_EQ(bench::timing_violations(c.timing(), bench::STANDARD_MODE), Names{});
    EXPECT_EQ(bench::timing_not_seen(c.timing(), bench::FAST_MODE),
              (Names{"tLOW", "tHIGH", "tHD;STA", "tSU;STA", "tSU;STO", "tBUF", "tSU;DAT", "tHD;DAT", "tVD;DAT",
                     "tVD;ACK", "tr", "tr(min)", "fSCL", "VOL", "Cb"}));
}

// The curves: v = target - (target - v0) e^(-t/tau) passes 70 % and 30 %
// tau ln(7/3) apart whichever way it goes to a rail.
TEST(TimingCheck, CurvesGiveEachEdgeAndTheOnesThatNeverArrive)
{
    const double edge = 10 * std::log(7.0 / 3.0);
    bench::TimingCheck c;
    c.rc_lines();
    c.begin(0, true, true);
    // SCL pulled from VDD to ground: at 70 % after 10 ln(1 / 0.7) ns.
    c.segment(100, Line::scl, 1.0, 0.0, 10, true);
    // Released towards 70 % exactly, which it never reaches.
    c.segment(200, Line::scl, 0.0, 0.7, 10, false);
    // SDA pulled towards 30 % exactly.
    c.segment(300, Line::sda, 1.0, 0.3, 10, true);
    // Released from 30 %: the rise starts there at once.
    c.segment(400, Line::sda, 0.3, 1.0, 10, false);
    // SCL held again (a fall no slower than the first), then edges that
    // start at or past their far threshold: no edges to time, however slow
    // their curves.
    c.segment(500, Line::scl, 0.69, 0.0, 10, true);
    c.segment(600, Line::scl, 0.7, 1.0, 100, false);
    c.segment(700, Line::scl, 0.3, 0.0, 100, true);
    // A second sink joining a held line starts no edge.
    c.segment(800, Line::scl, 0.9, 0.0, 100, true);
    c.finish();
    const BusTiming& t = c.timing();
    EXPECT_NEAR(t.t_f, edge, 1e-9);
    EXPECT_NEAR(t.t_f_at, 100 + 10 * std::log(1 / 0.7), 1e-9);
    EXPECT_FALSE(t.t_f_on_sda);
    EXPECT_NEAR(t.t_r, edge, 1e-9);
    EXPECT_EQ(t.t_r_at, 400);
    EXPECT_TRUE(t.t_r_on_sda);
    EXPECT_EQ(t.rises_never_arrive, 1u);
    EXPECT_EQ(t.falls_never_arrive, 1u);
    EXPECT_EQ(bench::timing_violations(t, bench::STANDARD_MODE), (Names{"tr", "tf"}));
    const std::string report = printed(print_timing_at_1000, t);
    EXPECT_NE(report.find("  1 rise headed for a level below 70 % and never reached it\n"
                          "  1 fall headed for a level above 30 % and never reached it\n"),
              std::string::npos)
        << report;
}

}  // namespace

namespace {

// tHD;STA runs from a START to its first clock, and only to its first: a
// STOP before any clock leaves that START without one, and a later clock
// belongs to no START. Levels alone (ideal lines), each time by hand.
struct HoldCase {
    const char* name;
    std::vector<std::array<int, 3>> changes;  // time, SCL, SDA after the idle begin
    double expected;                          // NOT_SEEN: no START had a clock
    double at;
};

std::vector<HoldCase> hold_cases()
{
    const double none = BusTiming::NOT_SEEN;
    return {
        // START at 100, SCL falls at 400: 300.
        {"ClockAfterStart", {{100, 1, 0}, {400, 0, 0}}, 300, 400},
        // START at 100, STOP at 300 (SDA rises with SCL high), SCL falls at
        // 5000: no hold for that START.
        {"StopBeforeAnyClock", {{100, 1, 0}, {300, 1, 1}, {5000, 0, 1}}, none, none},
        // The same, then a START at 6000 whose clock falls at 6700: 700.
        {"NextStartHasItsOwn", {{100, 1, 0}, {300, 1, 1}, {5000, 0, 1}, {5500, 1, 1}, {6000, 1, 0}, {6700, 0, 0}},
         700, 6700},
        // A repeated START at 2000 (SDA high, SCL high, SDA falls), its
        // clock at 2250: 250, shorter than the first START's 300.
        {"RepeatedStartToo", {{100, 1, 0}, {400, 0, 0}, {1000, 0, 1}, {1500, 1, 1}, {2000, 1, 0}, {2250, 0, 0}}, 250,
         2250},
    };
}

class StartHold : public testing::TestWithParam<HoldCase> {};

TEST_P(StartHold, EndsAtTheFirstClockAfterItsStart)
{
    bench::TimingCheck c;
    c.begin(0, true, true);
    for (const auto& change : GetParam().changes)
        c.lines(static_cast<uint64_t>(change[0]), change[1] != 0, change[2] != 0);
    c.finish();
    EXPECT_EQ(c.timing().t_hd_sta, GetParam().expected);
    EXPECT_EQ(c.timing().t_hd_sta_at, GetParam().at);
}

INSTANTIATE_TEST_SUITE_P(Rules, StartHold, testing::ValuesIn(hold_cases()),
                         [](const testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// tSP: a level held for less than the chip's filter is a pulse the chip
// ignores; counted, the first one's place and line kept, and the
// narrowest. Ideal levels, each width by hand.
struct SpikeCase {
    const char* name;
    double filter_ns;                          // as the source tells it (0: not told, UM10204's 50 ns)
    std::vector<std::array<int, 3>> changes;  // time, SCL, SDA after an idle begin at 0
    unsigned count;
    double first_at, narrowest;
    bool on_sda;
};

std::vector<SpikeCase> spike_cases()
{
    const double none = BusTiming::NOT_SEEN;
    return {
        // SCL low 100 to 130: 30 ns; high from 130 to 1000: none.
        {"ShortLowOnScl", 0, {{100, 0, 1}, {130, 1, 1}, {1000, 0, 1}}, 1, 100, 30, false},
        // The same 30 ns under a chip filter of 20 ns: not shorter.
        {"NotShorterThanTheChipsFilter", 20, {{100, 0, 1}, {130, 1, 1}, {1000, 0, 1}}, 0, none, none, false},
        // The record's first level began before it: 10 ns of it is no pulse.
        {"TheFirstLevelIsNone", 0, {{10, 0, 1}, {5000, 1, 1}}, 0, none, none, false},
        // SDA high 49 ns (2000 to 2049), then 50 ns (3000 to 3050): one.
        {"FortyNineIsFiftyIsNot", 0, {{1000, 1, 0}, {2000, 1, 1}, {2049, 1, 0}, {3000, 1, 1}, {3050, 1, 0}}, 1, 2000,
         49, true},
        // Two: SCL 40 ns at 500, SDA 20 ns at 800; the first kept, the narrowest SDA's.
        {"TheFirstAndTheNarrowest", 0, {{500, 0, 1}, {540, 1, 1}, {800, 1, 0}, {820, 1, 1}, {2000, 0, 1}}, 2, 500, 20,
         false},
    };
}

class Spikes : public testing::TestWithParam<SpikeCase> {};

TEST_P(Spikes, PulsesShorterThanTheFilterAreCountedWithTheirPlace)
{
    const SpikeCase& s = GetParam();
    bench::TimingCheck c;
    c.begin(0, true, true);
    if (s.filter_ns > 0)
        c.bus(100, s.filter_ns);
    for (const auto& change : s.changes)
        c.lines(static_cast<uint64_t>(change[0]), change[1] != 0, change[2] != 0);
    c.finish();
    const BusTiming& t = c.timing();
    EXPECT_EQ(t.spikes, s.count);
    EXPECT_EQ(t.spike_at, s.first_at);
    EXPECT_EQ(t.spike_narrowest, s.narrowest);
    if (s.count > 0) {
        EXPECT_EQ(t.spike_on_sda, s.on_sda);
    }
    // A finding, not a limit: no mode fails or misses on it.
    for (const bench::SpeedMode* mode : {&bench::STANDARD_MODE, &bench::FAST_MODE}) {
        const Names bad = bench::timing_violations(t, *mode);
        EXPECT_EQ(std::count(bad.begin(), bad.end(), "tSP"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Spikes, testing::ValuesIn(spike_cases()),
                         [](const testing::TestParamInfo<SpikeCase>& info) { return std::string(info.param.name); });

}  // namespace
