// ngspice as the electrical bench's referee: the bench's run written as a
// SPICE deck, simulated by ngspice from the same drives, must give the
// curves the bench drew. Every crossing of 30 % and 70 % of VDD and of the
// chip's VIL and VIH on both lines, every edge's tr and tf, and the line
// voltages at every drive change are compared; then ds2782-sim's --spice
// as a user runs it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"
#include "line_model.h"
#include "line_trace.h"
#include "process.h"
#include "program_run.h"
#include "spice_deck.h"
#include "temp_dir.h"
#include "vcd_reading.h"

namespace {

using bench::Line;
using bench::LineModel;
using bench::VDD_VOLTS;

// How close ngspice must come to the bench. The bench keeps its instants
// on a 1 ns clock (its VCD's unit), but each crossing's own instant too,
// unrounded: ngspice, stepping as the deck tells it, lands within a tenth
// of a nanosecond of that.
constexpr double CROSSING_NS = 0.1;
constexpr double EDGE_SHARE = 0.005;  // tr and tf of each edge
constexpr double VOLTS = 0.001;       // the lines' levels at each drive change

// One case of the table: the lines and the port's pace. The chip has the
// DS27xx pins unless a case changes them.
struct DeckCase {
    const char* name;
    LineModel model;
    uint64_t access_ns = 1000;
    bool sda_stuck_low = false;
    bool chip_present = true;
    bool lines_cross = true;  // some line passes some threshold
    const char* shows;  // what the case is there for

    DeckCase(const char* n, double ohms, double pf, const char* what) : name(n), shows(what)
    {
        model.pullup_ohms = ohms;
        model.bus_pf = pf;
    }
    DeckCase& access(uint64_t ns) { return access_ns = ns, *this; }
    DeckCase& fall(double ns) { return model.fall_ns = ns, *this; }
    DeckCase& sink(double ma) { return model.sink_ma = ma, *this; }
    DeckCase& pulldown(double ua) { return model.chip.pulldown_ua = ua, *this; }
    DeckCase& stuck() { return sda_stuck_low = true, *this; }
    DeckCase& absent() { return chip_present = false, *this; }
    DeckCase& still() { return lines_cross = false, *this; }
};

std::ostream& operator<<(std::ostream& os, const DeckCase& c)
{
    return os << c.name;
}

const std::vector<DeckCase>& deck_cases()
{
    static const std::vector<DeckCase> cases = {
        DeckCase("FastLines", 1000, 10, "edges of a few ns on a 1000 ns port: the lines look ideal"),
        DeckCase("Standard", 4700, 100, "UM10204's textbook bus: tr 398 ns, tf 12 ns"),
        DeckCase("SlowBus", 100000, 400, "RC 40 us: SCL never reaches the chip's VIH, SDA creeps"),
        DeckCase("PullDown", 4700, 100, "the chip's pull-down holds a released line at 2.83 V").pulldown(100),
        DeckCase("FixedFall", 4700, 100, "--fall-ns: the fall fixed whatever the load").fall(30),
        DeckCase("SinkLimited", 4700, 100, "a 0.5 mA sink: the fall takes 68 ns and stops at 0.48 V").sink(0.5),
        DeckCase("ChipSlowerThanClock", 1000, 100,
                 "a 600 ns clock, the chip's 900 ns valid time: answers a clock late; a strong pull-up's low level")
            .access(100),
        DeckCase("FixedFallPullDown", 4700, 100, "the fixed fall beside the chip's pull-down").fall(30).pulldown(100),
        DeckCase("FixedFallBothHold", 4700, 47, "the fixed fall with port and chip holding SDA at once")
            .fall(30)
            .access(100),
        DeckCase("SdaStuckLow", 4700, 100, "SDA held by the port's sink for the whole run").stuck(),
        DeckCase("NoChip", 4700, 100, "no chip: nobody answers, and its pull-down goes with it").pulldown(100).absent(),
        DeckCase("EdgesCutShort", 4700, 100, "a 50 ns port access: every edge cut short by the next").access(50),
        DeckCase("FixedFallCutShort", 4700, 100, "the fixed fall on a 20 ns port access, cut short too")
            .fall(40)
            .access(20),
        DeckCase("PullDownBeyondPullUp", 10000, 100, "400 uA against 10 kohm: both lines stay at 0 V")
            .pulldown(400)
            .still(),
    };
    return cases;
}

// --- the bench's side --------------------------------------------------------

struct Crossing {
    double exact_ns;
    uint64_t vcd_ns;  // the bench's 1 ns instant, as its VCD has it
    bool rising;
};

// The analyser's crossings of 30 % and 70 %, as the bench reports them.
class AnalyserCrossings : public bench::LineObserver {
public:
    void begin(uint64_t, bool, bool) override {}
    void lines(uint64_t, bool, bool) override {}
    void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih, double exact_ns) override
    {
        at[line == Line::scl ? 0 : 1][at_vih ? 1 : 0].push_back({exact_ns, time_ns, rising});
    }
    std::vector<Crossing> at[2][2];  // [SCL, SDA][VIL, VIH]
};

struct BenchRun {
    bench::LineTrace trace;
    AnalyserCrossings analyser;
    bench::DriveRecord drives;
    uint64_t end_ns = 0;
    LineModel model;
};

void run_on_bench(const DeckCase& c, BenchRun& run)
{
    bench::Scenario scenario;
    scenario.sda_stuck_low = c.sda_stuck_low;
    scenario.device_present = c.chip_present;
    bench::Bench b(scenario, false);
    b.set_access_ns(c.access_ns);
    b.set_line_model(c.model);
    run.model = c.model;
    if (!c.chip_present)
        run.model.chip.pulldown_ua = 0;  // no chip, no pin pulling down
    b.add_observer(&run.trace);
    b.add_observer(&run.analyser);
    b.add_observer(&run.drives);
    run_program_on(b);
    run.end_ns = b.finish();
}

// Where the bench's curve of a line passes a level, from its segments: each
// is V(t) = target - (target - v0) e^(-(t - t0)/tau) until the next one.
std::vector<Crossing> bench_crossings(const bench::LineTrace& trace, uint64_t end_ns, Line line, double volts)
{
    const double level = volts / VDD_VOLTS;
    std::vector<Crossing> out;
    const auto& segments = trace.segments();
    for (std::size_t i = 0; i < segments.size(); i++) {
        const bench::LineSegment& s = segments[i];
        if (s.line != line)
            continue;
        // From the segment's own start: a drive the chip changed between
        // two whole ns crosses from there.
        const bool rising = s.v0_exact < level && level < s.target;
        if (!rising && !(s.v0_exact > level && level > s.target))
            continue;
        const double t = s.exact_ns + s.tau_ns * std::log((s.target - s.v0_exact) / (s.target - level));
        if (t < static_cast<double>(trace.segment_end(i, end_ns)))
            out.push_back({t, static_cast<uint64_t>(std::ceil(t)), rising});
    }
    return out;
}

// The bench's voltage of a line at t, in volts: on the segment in effect
// then, or where the line settled before its first one.
double bench_volts(const BenchRun& run, Line line, double t)
{
    const auto& segments = run.trace.segments();
    const auto in_effect = std::find_if(segments.rbegin(), segments.rend(), [&](const bench::LineSegment& s) {
        return s.line == line && s.exact_ns <= t;
    });
    if (in_effect != segments.rend())
        return in_effect->volts_at_exact(t) * VDD_VOLTS;
    const bool held = line == Line::scl ? run.drives.initially(bench::PORT_SCL) : run.drives.initially(bench::PORT_SDA);
    return run.model.drive(held, false).target * VDD_VOLTS;
}

// --- ngspice's side -----------------------------------------------------------

struct Waveform {
    std::vector<double> t_ns, scl, sda;
    // Which smooth piece of the curve each point is on: a drive change at
    // b bends it, its point at b ends one piece and the next starts after.
    std::vector<std::size_t> piece;

    void set_drive_changes(std::vector<double> at_ns)
    {
        std::sort(at_ns.begin(), at_ns.end());
        piece.clear();
        std::size_t k = 0;
        for (double t : t_ns) {
            while (k < at_ns.size() && at_ns[k] + 1e-6 < t)
                k++;
            piece.push_back(k);
        }
    }

    const std::vector<double>& of(Line line) const { return line == Line::scl ? scl : sda; }

    // Read linearly between two time points, as ngspice's meas reads.
    double at(Line line, double t) const
    {
        const std::vector<double>& v_of = of(line);
        auto i = static_cast<std::size_t>(std::upper_bound(t_ns.begin(), t_ns.end(), t) - t_ns.begin());
        if (i == 0)
            return v_of.front();
        if (i == t_ns.size())
            return v_of.back();
        const double share = (t - t_ns[i - 1]) / (t_ns[i] - t_ns[i - 1]);
        return v_of[i - 1] + share * (v_of[i] - v_of[i - 1]);
    }

    // Each pass of a level, read on the parabola through the two points
    // around it and a third on the same piece of the curve: ngspice's
    // trapezoidal steps are second order, and a straight line between two
    // long steps of a slow curve misses its crossing by step^2 / (8 tau).
    std::vector<Crossing> crossings(Line line, double volts) const
    {
        const std::vector<double>& v_of = of(line);
        std::vector<Crossing> out;
        for (std::size_t i = 1; i < t_ns.size(); i++) {
            const bool was = v_of[i - 1] >= volts, is = v_of[i] >= volts;
            if (was == is)
                continue;
            std::size_t third = SIZE_MAX;
            if (i + 1 < t_ns.size() && piece[i + 1] == piece[i - 1])
                third = i + 1;
            else if (i >= 2 && piece[i - 2] == piece[i])
                third = i - 2;
            out.push_back({read_crossing(v_of, i - 1, i, third, volts), 0, is});
        }
        return out;
    }

private:
    double read_crossing(const std::vector<double>& v_of, std::size_t a, std::size_t b, std::size_t c,
                         double volts) const
    {
        auto curve = [&](double t) {
            if (c == SIZE_MAX || piece[a] != piece[b])
                return v_of[a] + (t - t_ns[a]) * (v_of[b] - v_of[a]) / (t_ns[b] - t_ns[a]);
            const double ta = t_ns[a], tb = t_ns[b], tc = t_ns[c];
            return v_of[a] * (t - tb) * (t - tc) / ((ta - tb) * (ta - tc)) +
                   v_of[b] * (t - ta) * (t - tc) / ((tb - ta) * (tb - tc)) +
                   v_of[c] * (t - ta) * (t - tb) / ((tc - ta) * (tc - tb));
        };
        double lo = t_ns[a], hi = t_ns[b];
        const bool rising = v_of[b] > v_of[a];
        for (int n = 0; n < 60; n++) {
            const double mid = (lo + hi) / 2;
            ((curve(mid) >= volts) == rising ? hi : lo) = mid;
        }
        return (lo + hi) / 2;
    }
};

// ngspice's file beside the deck: a header row, then time, v(scl), v(sda).
Waveform read_waveform(const std::string& path)
{
    std::istringstream in(read_file(path));
    std::string header;
    std::getline(in, header);
    Waveform w;
    double t, scl, sda;
    while (in >> t >> scl >> sda) {
        w.t_ns.push_back(t * 1e9);
        w.scl.push_back(scl);
        w.sda.push_back(sda);
    }
    return w;
}

// Each meas line: "tr_scl_1 = 3.981974e-07 targ= 2.355272e-05 trig= 2.315452e-05".
struct Measured {
    double seconds, targ_ns, trig_ns;
};

std::map<std::string, Measured> read_measurements(const std::string& out)
{
    std::map<std::string, Measured> m;
    const std::regex row(R"(^(t[rf]_(scl|sda)_[0-9]+)\s+=\s+(\S+) targ=\s+(\S+) trig=\s+(\S+))");
    for (const std::string& line : split_lines(out)) {
        std::smatch match;
        if (std::regex_search(line, match, row))
            m[match[1]] = {std::stod(match[3]), std::stod(match[4]) * 1e9, std::stod(match[5]) * 1e9};
    }
    return m;
}

struct SpiceRun {
    ProcessResult ngspice;
    Waveform wave;
    std::map<std::string, Measured> measured;
};

SpiceRun run_ngspice(const TempDir& dir, const std::string& deck_text)
{
    const std::string deck = dir.file("run.cir");
    FILE* f = fopen(deck.c_str(), "w");
    fwrite(deck_text.data(), 1, deck_text.size(), f);
    fclose(f);
    SpiceRun r;
    r.ngspice = run_process({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" -b run.cir", NGSPICE, dir.path()});
    r.wave = read_waveform(dir.file("run.data"));
    r.measured = read_measurements(r.ngspice.out);
    return r;
}

// --- the comparison ------------------------------------------------------------

const char* line_name(Line line)
{
    return line == Line::scl ? "SCL" : "SDA";
}

// Each crossing of one level on one line: the same ones, in the same
// direction, at the same instants.
void expect_same_crossings(const std::vector<Crossing>& bench_side, const std::vector<Crossing>& spice_side,
                           const std::string& what, bool on_vcd_clock, std::size_t& compared)
{
    compared += bench_side.size();
    ASSERT_EQ(spice_side.size(), bench_side.size()) << what << ": ngspice and the bench cross it a different number of times";
    for (std::size_t i = 0; i < bench_side.size(); i++) {
        const Crossing& b = bench_side[i];
        const Crossing& s = spice_side[i];
        EXPECT_EQ(s.rising, b.rising) << what << " #" << i;
        EXPECT_NEAR(s.exact_ns, b.exact_ns, CROSSING_NS) << what << " #" << i << (b.rising ? " rising" : " falling");
        if (on_vcd_clock) {  // within the VCD's 1 ns unit: after the instant before, not after the instant itself
            EXPECT_GT(s.exact_ns, static_cast<double>(b.vcd_ns) - 1 - CROSSING_NS) << what << " #" << i;
            EXPECT_LE(s.exact_ns, static_cast<double>(b.vcd_ns) + CROSSING_NS) << what << " #" << i;
        }
    }
}

// Edges: a crossing of the near threshold followed by one of the far one
// in the same direction, with nothing between.
struct EdgeTime {
    double start_ns, ns;
    bool rising;
};

std::vector<EdgeTime> edge_times(const std::vector<Crossing>& vil, const std::vector<Crossing>& vih)
{
    struct Pass {
        double t;
        bool rising, at_vih;
    };
    std::vector<Pass> all(vil.size() + vih.size());
    auto pass_at = [](bool at_vih) { return [at_vih](const Crossing& c) { return Pass{c.exact_ns, c.rising, at_vih}; }; };
    std::transform(vih.begin(), vih.end(), std::transform(vil.begin(), vil.end(), all.begin(), pass_at(false)),
                   pass_at(true));
    std::sort(all.begin(), all.end(), [](const Pass& a, const Pass& b) { return a.t < b.t; });
    std::vector<EdgeTime> out;
    for (std::size_t i = 1; i < all.size(); i++) {
        const Pass& a = all[i - 1];
        const Pass& b = all[i];
        if (a.rising == b.rising && a.at_vih != b.at_vih && b.at_vih == b.rising)
            out.push_back({a.t, b.t - a.t, b.rising});
    }
    return out;
}

// Every instant a holder let go of a line or took it.
std::vector<double> drive_changes(const bench::DriveRecord& drives)
{
    std::vector<double> out;
    for (bench::Holder h : {bench::PORT_SCL, bench::PORT_SDA, bench::CHIP_SDA})
        std::transform(drives.changes(h).begin(), drives.changes(h).end(), std::back_inserter(out),
                       [](const bench::HoldChange& change) { return static_cast<double>(change.time_ns); });
    return out;
}

class SpiceReferee : public testing::TestWithParam<DeckCase> {};

TEST_P(SpiceReferee, NgspiceDrawsTheBenchsCurves)
{
    const DeckCase& c = GetParam();
    SCOPED_TRACE(c.shows);
    BenchRun run;
    run_on_bench(c, run);
    bench::DeckSettings settings{run.model, c.chip_present, run.end_ns, "ds2782-sim (test)", {"case: " + std::string(c.name)},
                                 "run.data"};
    TempDir dir;
    SpiceRun spice = run_ngspice(dir, bench::spice_deck(run.drives, settings));
    spice.wave.set_drive_changes(drive_changes(run.drives));
    ASSERT_EQ(spice.ngspice.status, 0) << spice.ngspice.err;
    ASSERT_GT(spice.wave.t_ns.size(), 100u) << "ngspice wrote no waveform";
    EXPECT_NEAR(spice.wave.t_ns.back(), static_cast<double>(run.end_ns), 1) << "the simulation spans the record";

    const double vil = bench::VIL * VDD_VOLTS, vih = bench::VIH * VDD_VOLTS;
    std::size_t compared = 0;
    for (Line line : {Line::scl, Line::sda}) {
        const int l = line == Line::scl ? 0 : 1;
        const std::string name = line_name(line);
        // UM10204's 30 % and 70 %, where the bench's instruments measure.
        expect_same_crossings(run.analyser.at[l][0], spice.wave.crossings(line, vil), name + " at 30 % of VDD", true,
                              compared);
        expect_same_crossings(run.analyser.at[l][1], spice.wave.crossings(line, vih), name + " at 70 % of VDD", true,
                              compared);
        // The chip's own levels, where it decides.
        const bench::InputLevels& chip = run.model.chip.levels;
        for (double level : {chip.vil_volts, chip.vih_volts})
            expect_same_crossings(bench_crossings(run.trace, run.end_ns, line, level),
                                  spice.wave.crossings(line, level),
                                  name + (level == chip.vil_volts ? " at the chip's VIL" : " at the chip's VIH"),
                                  false, compared);

        // tr and tf of every edge, from both sides' crossings.
        const auto bench_edges = edge_times(run.analyser.at[l][0], run.analyser.at[l][1]);
        const auto spice_edges = edge_times(spice.wave.crossings(line, vil), spice.wave.crossings(line, vih));
        ASSERT_EQ(spice_edges.size(), bench_edges.size()) << name;
        for (std::size_t i = 0; i < bench_edges.size(); i++)
            EXPECT_NEAR(spice_edges[i].ns, bench_edges[i].ns, EDGE_SHARE * bench_edges[i].ns)
                << name << (bench_edges[i].rising ? " tr" : " tf") << " of the edge at " << bench_edges[i].start_ns;

        // And as the deck's own meas lines print them: one for each edge
        // that finished before the next drive change.
        std::size_t matched = 0;
        for (const auto& measurement : spice.measured) {
            const std::string& label = measurement.first;
            const Measured& m = measurement.second;
            if (label.find(line == Line::scl ? "_scl_" : "_sda_") == std::string::npos)
                continue;
            const bool rising = label[1] == 'r';
            const auto edge = std::find_if(bench_edges.begin(), bench_edges.end(), [&](const EdgeTime& e) {
                return e.rising == rising && std::fabs(e.start_ns - m.trig_ns) < 1;
            });
            ASSERT_NE(edge, bench_edges.end()) << label << " measures an edge the bench does not have";
            EXPECT_NEAR(m.seconds * 1e9, edge->ns, EDGE_SHARE * edge->ns) << label;
            matched++;
        }
        EXPECT_EQ(matched, bench_edges.size()) << name << ": an edge without its meas line";
    }

    if (c.lines_cross)
        EXPECT_GT(compared, 0u) << "no line crossed a threshold: nothing was compared";
    else
        EXPECT_EQ(compared, 0u) << "the bench has lines that never move here";

    // The levels at every drive change: the low level a strong pull-up
    // leaves, the high level a pull-down leaves, and all between.
    std::vector<double> instants = drive_changes(run.drives);
    instants.push_back(static_cast<double>(run.end_ns));
    for (double t : instants)
        for (Line line : {Line::scl, Line::sda})
            EXPECT_NEAR(spice.wave.at(line, t), bench_volts(run, line, t), VOLTS)
                << line_name(line) << " at " << t << " ns";
}

INSTANTIATE_TEST_SUITE_P(Lines, SpiceReferee, testing::ValuesIn(deck_cases()),
                         [](const testing::TestParamInfo<DeckCase>& info) { return std::string(info.param.name); });

// --- ds2782-sim --spice, as a user runs it -----------------------------------

ProcessResult sim(std::vector<std::string> args)
{
    args.insert(args.begin(), DS2782_SIM);
    return run_process(args);
}

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

TEST(SimSpice, IdealLinesHaveNoDeckAndNothingIsWritten)
{
    TempDir dir;
    const std::string deck = dir.file("run.cir");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--spice", deck}, std::vector<std::string>{"--spice", deck, "--vcd", dir.file("v")},
          std::vector<std::string>{"--bus-pf", "100", "--spice", deck}}) {
        const ProcessResult r = sim(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
        EXPECT_FALSE(exists(deck)) << args.size();
        EXPECT_FALSE(exists(dir.file("v")));
    }
}

// The analyser's level on a line as ngspice's curve gives it: it goes low
// where the curve passes 30 % falling from high, high where it passes 70 %
// rising from low.
std::vector<std::pair<double, bool>> analyser_levels(const Waveform& w, Line line)
{
    std::vector<std::pair<double, bool>> all;
    for (const Crossing& c : w.crossings(line, bench::VIL * VDD_VOLTS))
        if (!c.rising)
            all.emplace_back(c.exact_ns, false);
    for (const Crossing& c : w.crossings(line, bench::VIH * VDD_VOLTS))
        if (c.rising)
            all.emplace_back(c.exact_ns, true);
    std::sort(all.begin(), all.end());
    std::vector<std::pair<double, bool>> out;
    bool level = true;
    for (const auto& change : all)
        if (change.second != level)
            out.push_back(change), level = change.second;
    return out;
}

TEST(SimSpice, NgspiceRunsTheDeckFromAnywhereAndAgreesWithTheVcd)
{
    TempDir dir;
    const ProcessResult r = sim({"--pullup-ohms", "4700", "--bus-pf", "100", "--spice", dir.file("run.cir"), "--vcd",
                                 dir.file("run.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    const ProcessResult plain = sim({"--pullup-ohms", "4700", "--bus-pf", "100"});
    EXPECT_EQ(r.out, plain.out) << "a deck changes nothing of the run";
    // Run where the deck is not: the voltages still go beside it.
    TempDir elsewhere;
    const ProcessResult ng = run_process(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" -b \"$2\"", NGSPICE, elsewhere.path(), dir.file("run.cir")});
    ASSERT_EQ(ng.status, 0) << ng.err;
    ASSERT_TRUE(exists(dir.file("run.data")));
    EXPECT_EQ(rmdir(elsewhere.path().c_str()), 0) << "ngspice left something where it ran";
    Waveform wave = read_waveform(dir.file("run.data"));
    wave.set_drive_changes({});

    // Each level change in the VCD, at the bench's 1 ns instant: ngspice's
    // curve passes the threshold in the nanosecond before it.
    const VcdReading vcd(read_file(dir.file("run.vcd")));
    ASSERT_TRUE(vcd.faults().empty());
    for (Line line : {Line::scl, Line::sda}) {
        const std::vector<VcdValue>& changes = vcd.values(line_name(line));
        const auto levels = analyser_levels(wave, line);
        ASSERT_EQ(levels.size() + 1, changes.size()) << line_name(line);
        ASSERT_GT(levels.size(), 10u);
        for (std::size_t i = 0; i < levels.size(); i++) {
            const auto vcd_ns = static_cast<double>(changes[i + 1].time);
            EXPECT_EQ(levels[i].second, changes[i + 1].value != 0) << line_name(line) << " #" << i;
            EXPECT_GT(levels[i].first, vcd_ns - 1) << line_name(line) << " #" << i;
            EXPECT_LE(levels[i].first, vcd_ns) << line_name(line) << " #" << i;
        }
    }

    // The deck's own measurements: tr = RC ln(7/3) = 470 ns x 0.8473 =
    // 398.23 ns; tf through the sink's 133.3 ohm beside the pull-up,
    // 129.66 ohm x 100 pF x ln((0.7 - 0.0276) / (0.3 - 0.0276)) = 11.72 ns.
    const auto measured = read_measurements(ng.out);
    ASSERT_TRUE(measured.count("tr_scl_1") && measured.count("tf_scl_1")) << ng.out;
    EXPECT_NEAR(measured.at("tr_scl_1").seconds * 1e9, 398.23, 398.23 * EDGE_SHARE);
    EXPECT_NEAR(measured.at("tf_scl_1").seconds * 1e9, 11.72, 11.72 * EDGE_SHARE);
}

TEST(SimSpice, TheDeckGrowsWithLineChangesNotWithTime)
{
    TempDir dir;
    std::vector<std::size_t> lines;
    for (const char* access_ns : {"1000", "100000"}) {
        const std::string deck = dir.file(std::string("run") + access_ns + ".cir");
        ASSERT_EQ(sim({"--pullup-ohms", "4700", "--bus-pf", "100", "--access-ns", access_ns, "--spice", deck}).status, 0);
        lines.push_back(split_lines(read_file(deck)).size());
    }
    // A run 100 times as long, with the same changes of the lines.
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_LT(lines[0], 400u);
}

TEST(SimSpice, TheDeckSaysWhatItIsAndWhatItLeavesOut)
{
    TempDir dir;
    const std::string path = dir.file("fixed fall.cir");
    ASSERT_EQ(sim({"--pullup-ohms", "4700", "--bus-pf", "100", "--fall-ns", "30", "--spice", path}).status, 0);
    const std::string deck = read_file(path);
    EXPECT_EQ(deck.rfind("* ds2782-sim --pullup-ohms 4700 --bus-pf 100 --fall-ns 30: ", 0), 0u);
    for (const char* says : {"*   lines: 4700 ohm pull-up, 100 pF, fall 30 ns\n", "* Not modelled here:\n",
                             "I2C protocol is not\n", ".subckt PORT_SCL_SINK ", ".subckt PORT_SDA_SINK ",
                             ".subckt CHIP_SDA_OUT ", "\nRP_scl vdd scl {RP}\n", "\nC_sda sda 0 {CBUS}\n",
                             "FALL_NS=30n", "wrdata $inputdir/fixed_fall.data v(scl) v(sda)\n"})
        EXPECT_NE(deck.find(says), std::string::npos) << says;
    EXPECT_TRUE(std::all_of(deck.begin(), deck.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << "a deck in plain ASCII";
}

// What the deck's sources are made from: each holder's first state, then
// its changes, a change undone at its own instant leaving nothing.
TEST(DriveRecord, KeepsEachHoldersChangesOnceAndInOrder)
{
    bench::DriveRecord r;
    r.rc_lines();
    r.holders(0, false, true, false);     // set up: SDA stuck low
    r.holders(0, true, true, false);      // the first write holds SCL at once
    r.holders(1000, true, true, false);   // told again, nothing changed
    r.holders(2000, false, true, true);   // SCL let go, the chip answers
    r.holders(2000, false, true, false);  // and takes it back at that instant
    r.holders(3000, false, false, false);
    EXPECT_FALSE(r.initially(bench::PORT_SCL));
    EXPECT_TRUE(r.initially(bench::PORT_SDA));
    auto times = [&](bench::Holder h) {
        std::vector<std::pair<uint64_t, bool>> out(r.changes(h).size());
        std::transform(r.changes(h).begin(), r.changes(h).end(), out.begin(),
                       [](const bench::HoldChange& c) { return std::make_pair(c.time_ns, c.holds); });
        return out;
    };
    using Changes = std::vector<std::pair<uint64_t, bool>>;
    EXPECT_EQ(times(bench::PORT_SCL), (Changes{{0, true}, {2000, false}}));
    EXPECT_EQ(times(bench::PORT_SDA), (Changes{{3000, false}}));
    EXPECT_EQ(times(bench::CHIP_SDA), Changes{});
    // A change at the record's first instant starts its source there.
    bench::DeckSettings settings;
    settings.end_ns = 4000;
    settings.data_name = "run.data";
    const std::string deck = bench::spice_deck(r, settings);
    EXPECT_NE(deck.find("V_PORT_SCL port_scl 0 PWL(0 0\n+ 0.001n 1\n+ 2000n 1 2000.001n 0)\n"), std::string::npos)
        << deck;
    EXPECT_NE(deck.find("V_CHIP_SDA chip_sda 0 PWL(0 0)\n"), std::string::npos);
}

TEST(SpiceDataName, TheDecksNameWithDataForItsExtension)
{
    const std::pair<const char*, const char*> names[] = {
        {"run.cir", "run.data"},     {"out/run.cir", "run.data"}, {"deck", "deck.data"},
        {"a.b.cir", "a.b.data"},     {".hidden", ".hidden.data"}, {"my run.cir", "my_run.data"},
        {"x$y;z.sp", "x_y_z.data"},  {"dir.d/deck", "deck.data"},
    };
    for (const auto& [deck, data] : names)
        EXPECT_EQ(bench::spice_data_name(deck), data) << deck;
}

}  // namespace
