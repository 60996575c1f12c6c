// The bus monitor on waveforms made here, with every phase's length known
// by construction: each UM10204 parameter at its limit and just under it,
// and each bus error a logic analyser would mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bus_monitor.h"
#include "written.h"

namespace {

// Phase lengths in ns; the defaults meet standard mode with room to spare.
// A low phase in which SDA changes lasts hd_dat + su_dat, one in which it
// does not lasts low.
struct Phases {
    uint64_t low = 6000, high = 5000, hd_sta = 5000, su_sta = 5000, su_sto = 5000, buf = 6000;
    uint64_t hd_dat = 3000, su_dat = 3000;
    // The chip's bits (a read's data, its acknowledge) move SDA this long
    // after SCL falls, in a low phase as long as the master's: tVD.
    uint64_t vd_dat = 800, vd_ack = 700;
    uint64_t idle = 8000;  // from the start of the record to the first START
};

// Drives a monitor the way a master and a slave would drive the wire.
class Wave {
public:
    Wave(bench::BusMonitor& monitor, const Phases& p, bool scl = true, bool sda = true)
        : m_(monitor), p_(p), scl_(scl), sda_(sda)
    {
        m_.begin(0, scl, sda);
    }

    Wave& wait(uint64_t ns)
    {
        t_ += ns;
        return *this;
    }
    Wave& scl(bool level)
    {
        scl_ = level;
        m_.lines(t_, scl_, sda_);
        return *this;
    }
    Wave& sda(bool level)
    {
        sda_ = level;
        m_.lines(t_, scl_, sda_);
        return *this;
    }

    // SCL is high and so is SDA; leaves SCL low.
    Wave& start(uint64_t before)
    {
        wait(before).sda(false);
        return wait(p_.hd_sta).scl(false);
    }
    // SCL low: SDA to the level, then a clock; leaves SCL low.
    Wave& bit(bool level)
    {
        if (level != sda_)
            wait(p_.hd_dat).sda(level).wait(p_.su_dat);
        else
            wait(p_.low);
        return scl(true).wait(p_.high).scl(false);
    }
    // A byte the master writes (the chip acknowledges), or with chip_sends
    // one the chip sends (the master acknowledges).
    Wave& byte(uint8_t value, bool ack, bool chip_sends = false)
    {
        for (int i = 7; i >= 0; i--)
            chip_sends ? chip_bit(((value >> i) & 1) != 0, p_.vd_dat) : bit(((value >> i) & 1) != 0);
        return chip_sends ? bit(!ack) : chip_bit(!ack, p_.vd_ack);
    }
    // A bit the chip sends: SDA moves vd after SCL falls.
    Wave& chip_bit(bool level, uint64_t vd)
    {
        if (level != sda_)
            wait(vd).sda(level).wait(p_.hd_dat + p_.su_dat - vd);
        else
            wait(p_.low);
        return scl(true).wait(p_.high).scl(false);
    }
    // First bits only, most significant first.
    Wave& bits(uint8_t value, int count)
    {
        for (int i = 7; i > 7 - count; i--)
            bit(((value >> i) & 1) != 0);
        return *this;
    }
    // SCL low: SDA to the level, SCL up, and the condition after setup.
    Wave& stop() { return condition(false, p_.su_sto, true); }
    Wave& repeated_start()
    {
        condition(true, p_.su_sta, false);
        return wait(p_.hd_sta).scl(false);
    }

    uint64_t now() const { return t_; }

private:
    Wave& condition(bool before, uint64_t setup, bool after)
    {
        if (sda_ != before)
            wait(p_.hd_dat).sda(before).wait(p_.su_dat);
        else
            wait(p_.low);
        return scl(true).wait(setup).sda(after);
    }

    bench::BusMonitor& m_;
    Phases p_;
    bool scl_, sda_;
    uint64_t t_ = 0;
};

// Two transactions, so that tBUF and tSU;STA both occur: a write of the
// pointer, then the pointer again and a read after a repeated START.
void two_transactions(bench::BusMonitor& m, const Phases& p)
{
    Wave w(m, p);
    w.start(p.idle).byte(0x64, true).byte(0x0A, true).stop();
    w.start(p.buf).byte(0x64, true).byte(0x0B, true).repeated_start().byte(0x65, true).byte(0x19, false, true).stop();
    m.finish(w.now() + 10000);
}

// UM10204 rev. 7, table 10, typed here from the document.
struct Limits {
    const bench::SpeedMode* mode;
    uint64_t low, high, hd_sta, su_sta, su_sto, buf, su_dat, hd_dat;
    uint64_t shortest_period;  // 1 / fSCL max
};
const Limits STANDARD = {&bench::STANDARD_MODE, 4700, 4000, 4000, 4700, 4000, 4700, 250, 0, 10000};
const Limits FAST = {&bench::FAST_MODE, 1300, 600, 600, 600, 600, 1300, 100, 0, 2500};

struct Parameter {
    const char* name;
    uint64_t Limits::*limit;
    double bench::BusTiming::*measured;
    // The default phases with this parameter at the value.
    std::function<Phases(uint64_t)> phases;
};

const Parameter PARAMETERS[] = {
    // The other phase made longer keeps the clock at 100 kHz or slower.
    {"tLOW", &Limits::low, &bench::BusTiming::t_low, [](uint64_t v) { Phases p; p.low = v; p.high = 6000; return p; }},
    {"tHIGH", &Limits::high, &bench::BusTiming::t_high,
     [](uint64_t v) { Phases p; p.high = v; p.low = 6500; p.hd_dat = p.su_dat = 3250; return p; }},
    {"tHD;STA", &Limits::hd_sta, &bench::BusTiming::t_hd_sta, [](uint64_t v) { Phases p; p.hd_sta = v; return p; }},
    {"tSU;STA", &Limits::su_sta, &bench::BusTiming::t_su_sta, [](uint64_t v) { Phases p; p.su_sta = v; return p; }},
    {"tSU;STO", &Limits::su_sto, &bench::BusTiming::t_su_sto, [](uint64_t v) { Phases p; p.su_sto = v; return p; }},
    {"tBUF", &Limits::buf, &bench::BusTiming::t_buf, [](uint64_t v) { Phases p; p.buf = v; return p; }},
    // The data phases share a low phase that stays 6000 ns long.
    {"tSU;DAT", &Limits::su_dat, &bench::BusTiming::t_su_dat,
     [](uint64_t v) { Phases p; p.su_dat = v; p.hd_dat = 6000 - v; return p; }},
    {"tHD;DAT", &Limits::hd_dat, &bench::BusTiming::t_hd_dat,
     [](uint64_t v) { Phases p; p.hd_dat = v; p.su_dat = 6000 - v; return p; }},
};

bench::BusTiming measure(const Phases& p)
{
    bench::BusMonitor m;
    two_transactions(m, p);
    EXPECT_TRUE(m.errors().empty()) << m.error_summary();
    return m.timing();
}

using Names = std::vector<std::string>;

TEST(MonitorTiming, TheDefaultWaveformMeetsBothModesWithEveryParameterSeen)
{
    Phases p;
    bench::BusTiming t = measure(p);
    EXPECT_EQ(t.t_low, 6000u);
    EXPECT_EQ(t.t_high, 5000u);
    EXPECT_EQ(t.t_hd_sta, 5000u);
    EXPECT_EQ(t.t_su_sta, 5000u);
    EXPECT_EQ(t.t_su_sto, 5000u);
    EXPECT_EQ(t.t_buf, 6000u);
    EXPECT_EQ(t.t_su_dat, 3000u);
    EXPECT_EQ(t.t_hd_dat, 700u);  // the chip's acknowledge, vd_ack after SCL fell: the shortest hold
    EXPECT_EQ(t.scl_period, 11000u);
    EXPECT_EQ(t.t_vd_dat, 800u);  // the chip's data, 800 ns after SCL fell
    EXPECT_EQ(t.t_vd_ack, 700u);  // its acknowledge of the read address (0x65 ends in 1: SDA falls)
    for (const Limits* l : {&STANDARD, &FAST}) {
        EXPECT_EQ(bench::timing_not_seen(t, *l->mode), Names{});
        EXPECT_EQ(bench::timing_violations(t, *l->mode), Names{});
        EXPECT_EQ(bench::timing_verdict(t, *l->mode), std::string("meets ") + l->mode->name);
    }
}

struct LimitCase {
    const Limits* limits;
    const Parameter* parameter;
};

std::string case_name(const testing::TestParamInfo<LimitCase>& info)
{
    std::string name = std::string(info.param.limits == &FAST ? "Fast_" : "Standard_") + info.param.parameter->name;
    std::replace(name.begin(), name.end(), ';', '_');
    return name;
}

class AtTheLimit : public testing::TestWithParam<LimitCase> {};

// Exactly the minimum meets the mode; one ns less fails it on that
// parameter alone.
TEST_P(AtTheLimit, MeetsAtTheMinimumAndFailsOnThatOneJustUnder)
{
    const Limits& l = *GetParam().limits;
    const Parameter& p = *GetParam().parameter;
    uint64_t limit = l.*p.limit;
    bench::BusTiming at = measure(p.phases(limit));
    EXPECT_EQ(at.*p.measured, limit);
    EXPECT_EQ(bench::timing_verdict(at, *l.mode), std::string("meets ") + l.mode->name);
    if (limit == 0)
        return;  // nothing is shorter than no time at all
    bench::BusTiming under = measure(p.phases(limit - 1));
    EXPECT_EQ(under.*p.measured, limit - 1);
    EXPECT_EQ(bench::timing_violations(under, *l.mode), Names{p.name});
    EXPECT_EQ(bench::timing_not_seen(under, *l.mode), Names{});
    EXPECT_EQ(bench::timing_verdict(under, *l.mode), std::string("fails ") + l.mode->name + ": " + p.name);
}

std::vector<LimitCase> limit_cases()
{
    std::vector<LimitCase> out;
    for (const Limits* l : {&STANDARD, &FAST})
        std::transform(std::begin(PARAMETERS), std::end(PARAMETERS), std::back_inserter(out),
                       [l](const Parameter& p) { return LimitCase{l, &p}; });
    return out;
}

INSTANTIATE_TEST_SUITE_P(Um10204, AtTheLimit, testing::ValuesIn(limit_cases()), case_name);

// The shortest clock period, with both phases long enough on their own.
TEST(MonitorTiming, SclFrequencyAtItsLimitMeetsAndAboveItFailsAlone)
{
    for (const Limits* l : {&STANDARD, &FAST}) {
        Phases p;
        p.low = l->low + 100;
        p.hd_dat = p.low / 2;
        p.su_dat = p.low - p.hd_dat;
        p.high = l->shortest_period - p.low;
        bench::BusTiming at = measure(p);
        EXPECT_EQ(at.scl_period, l->shortest_period);
        EXPECT_EQ(bench::timing_verdict(at, *l->mode), std::string("meets ") + l->mode->name);
        p.high--;
        bench::BusTiming over = measure(p);
        EXPECT_EQ(bench::timing_violations(over, *l->mode), Names{"fSCL"}) << l->mode->name;
    }
}

// The chip's data valid times, UM10204's maximum typed from the document:
// 3.45 us standard, 0.9 us fast. At the limit the mode is met; one ns past
// it fails on that alone.
struct ValidCase {
    const char* name;
    uint64_t Phases::*phase;
    double bench::BusTiming::*measured;
    const bench::SpeedMode* mode;
    uint64_t limit;
};

class DataValid : public testing::TestWithParam<ValidCase> {};

TEST_P(DataValid, MeetsAtTheMaximumAndFailsOneNsPastIt)
{
    const ValidCase& c = GetParam();
    Phases p;
    p.*c.phase = c.limit;
    bench::BusTiming at = measure(p);
    EXPECT_EQ(at.*c.measured, c.limit);
    EXPECT_EQ(bench::timing_verdict(at, *c.mode), std::string("meets ") + c.mode->name);
    p.*c.phase = c.limit + 1;
    bench::BusTiming over = measure(p);
    EXPECT_EQ(over.*c.measured, c.limit + 1);
    EXPECT_EQ(bench::timing_verdict(over, *c.mode), std::string("fails ") + c.mode->name + ": " + c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Um10204, DataValid,
    testing::Values(ValidCase{"tVD;DAT", &Phases::vd_dat, &bench::BusTiming::t_vd_dat, &bench::STANDARD_MODE, 3450},
                    ValidCase{"tVD;ACK", &Phases::vd_ack, &bench::BusTiming::t_vd_ack, &bench::STANDARD_MODE, 3450},
                    ValidCase{"tVD;DAT", &Phases::vd_dat, &bench::BusTiming::t_vd_dat, &bench::FAST_MODE, 900},
                    ValidCase{"tVD;ACK", &Phases::vd_ack, &bench::BusTiming::t_vd_ack, &bench::FAST_MODE, 900}),
    [](const testing::TestParamInfo<ValidCase>& info) {
        std::string name = std::string(info.param.mode == &bench::FAST_MODE ? "Fast_" : "Standard_") + info.param.name;
        std::replace(name.begin(), name.end(), ';', '_');
        return name;
    });

// --- missing evidence --------------------------------------------------

const Names ALL_PARAMETERS = {"tLOW",    "tHIGH",   "tHD;STA", "tSU;STA", "tSU;STO", "tBUF",
                               "tSU;DAT", "tHD;DAT", "tVD;DAT", "tVD;ACK", "fSCL"};

struct MissingCase {
    const char* name;
    std::function<void(bench::BusMonitor&)> wave;
    Names not_seen;
};

class MissingEvidence : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingEvidence, NoModeIsMetByAParameterThatNeverOccurred)
{
    bench::BusMonitor m;
    GetParam().wave(m);
    for (const Limits* l : {&STANDARD, &FAST}) {
        EXPECT_EQ(bench::timing_not_seen(m.timing(), *l->mode), GetParam().not_seen);
        EXPECT_EQ(bench::timing_violations(m.timing(), *l->mode), Names{});
        std::string not_seen;
        for (const std::string& n : GetParam().not_seen)
            not_seen += " " + n;
        EXPECT_EQ(bench::timing_verdict(m.timing(), *l->mode),
                  std::string("cannot show ") + l->mode->name + " is met: not seen:" + not_seen);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waves, MissingEvidence,
    testing::Values(
        // One transaction: no bus free time, no repeated START.
        MissingCase{"OneWrite",
                    [](bench::BusMonitor& m) {
                        Wave(m, {}).start(8000).byte(0x64, true).byte(0x0A, true).stop();
                    },
                    // 0x64 and 0x0A end in 0: the chip's acknowledge moves no SDA.
                    {"tSU;STA", "tBUF", "tVD;DAT", "tVD;ACK"}},
        // SCL clocks under a SDA held low: no condition, no data change.
        MissingCase{"SdaHeldLow",
                    [](bench::BusMonitor& m) {
                        Wave w(m, {}, true, false);
                        for (int i = 0; i < 9; i++)
                            w.bit(false);
                    },
                    {"tHD;STA", "tSU;STA", "tSU;STO", "tBUF", "tSU;DAT", "tHD;DAT", "tVD;DAT", "tVD;ACK"}},
        // Nothing moves at all.
        MissingCase{"Flat", [](bench::BusMonitor& m) { m.begin(0, true, true); }, ALL_PARAMETERS},
        // A first edge has nothing before it in the record to be timed from.
        MissingCase{"ClockFallsFirst", [](bench::BusMonitor& m) { Wave(m, {}).wait(100).scl(false); },
                    ALL_PARAMETERS},
        MissingCase{"ClockRisesFirst", [](bench::BusMonitor& m) { Wave(m, {}, false, true).wait(100).scl(true); },
                    ALL_PARAMETERS},
        MissingCase{"StopFirst", [](bench::BusMonitor& m) { Wave(m, {}, true, false).wait(100).sda(true); },
                    ALL_PARAMETERS},
        MissingCase{"DataMovesFirstUnderALowClock",
                    [](bench::BusMonitor& m) { Wave(m, {}, false, true).wait(100).sda(false); }, ALL_PARAMETERS},
        // SCL low from the record's first instant, SDA never moved: a low
        // phase, but no data set up in it.
        MissingCase{"ClockLowFromTheFirstInstant",
                    [](bench::BusMonitor& m) { Wave(m, {}).scl(false).wait(6000).scl(true); },
                    {"tHIGH", "tHD;STA", "tSU;STA", "tSU;STO", "tBUF", "tSU;DAT", "tHD;DAT", "tVD;DAT", "tVD;ACK",
                     "fSCL"}}),
    [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// The bus is free before a first START with no STOP before it, but for how
// long the record cannot tell.
TEST(MonitorTiming, NoBusFreeTimeBeforeTheFirstStart)
{
    bench::BusMonitor m;
    Wave(m, {}).start(3).byte(0x64, true).stop();
    EXPECT_EQ(m.timing().t_buf, bench::BusTiming::NOT_SEEN);
}

// --- bus errors ----------------------------------------------------------

struct Error {
    bench::BusError::Kind kind;
    uint64_t time_ns;
    std::string text;
};

bool operator==(const Error& a, const Error& b)
{
    return a.kind == b.kind && a.time_ns == b.time_ns && a.text == b.text;
}

std::ostream& operator<<(std::ostream& os, const Error& e)
{
    return os << e.time_ns << " " << e.text;
}

struct ErrorCase {
    const char* name;
    std::function<uint64_t(bench::BusMonitor&)> wave;  // returns the end of the record
    std::vector<Error> errors;
    std::string summary;
};

class BusErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(BusErrors, MarksExactlyWhatWentWrong)
{
    bench::BusMonitor m;
    uint64_t end = GetParam().wave(m);
    m.finish(end);
    m.finish(end + 1);  // a second end changes nothing
    std::vector<Error> got;
    std::transform(m.errors().begin(), m.errors().end(), std::back_inserter(got),
                   [](const bench::BusError& e) { return Error{e.kind, e.time_ns, e.text()}; });
    EXPECT_EQ(got, GetParam().errors);
    EXPECT_EQ(m.error_summary(), GetParam().summary);
}

// Times by hand from the default phases: a START 8000 ns into the record,
// SCL falls 5000 ns later, each bit 11000 ns (low 6000, high 5000).
INSTANTIATE_TEST_SUITE_P(
    Waves, BusErrors,
    testing::Values(
        ErrorCase{"Clean",
                  [](bench::BusMonitor& m) {
                      Wave w(m, {});
                      w.start(8000).byte(0x64, true).stop();
                      return w.now();
                  },
                  {},
                  ""},
        ErrorCase{"SdaLowForTheWholeRun",
                  [](bench::BusMonitor& m) {
                      Wave w(m, {}, true, false);
                      for (int i = 0; i < 18; i++)
                          w.bit(false);
                      return w.now() + 500;
                  },
                  {{bench::BusError::line_stuck, 0, "SDA low for the whole run"},
                   {bench::BusError::no_start, 198500, "no START seen"}},
                  "no START seen: SDA low for the whole run"},
        ErrorCase{"NothingMoves",
                  [](bench::BusMonitor& m) {
                      m.begin(100, true, true);
                      return uint64_t{5000};
                  },
                  {{bench::BusError::line_stuck, 100, "SCL high for the whole run"},
                   {bench::BusError::line_stuck, 100, "SDA high for the whole run"},
                   {bench::BusError::no_start, 5000, "no START seen"}},
                  "no START seen: SCL high for the whole run, SDA high for the whole run"},
        // START and STOP come and go, but no clock ever moves a bit.
        ErrorCase{"SclHighForTheWholeRun",
                  [](bench::BusMonitor& m) {
                      Wave w(m, {});
                      w.wait(1000).sda(false).wait(1000).sda(true).wait(1000);
                      return w.now();
                  },
                  {{bench::BusError::line_stuck, 0, "SCL high for the whole run"}},
                  "SCL high for the whole run"},
        ErrorCase{"ByteCutOffByStop",
                  [](bench::BusMonitor& m) {
                      Wave w(m, {});
                      w.start(8000).bits(0x64, 3).stop();
                      return w.now();
                  },
                  // 13000 + three bits of 11000; SDA is high after 0, 1, 1, so
                  // it falls (hd_dat 3000, su_dat 3000), then su_sto 5000
                  {{bench::BusError::cut_off, 57000, "byte cut off after 3 bits by STOP"}},
                  "byte cut off after 3 bits by STOP"},
        ErrorCase{"ByteCutOffByRepeatedStart",
                  [](bench::BusMonitor& m) {
                      Wave w(m, {});
                      w.start(8000).byte(0x64, true).bits(0x0A, 5).repeated_start().byte(0x65, true).stop();
                      return w.now();
                  },
                  // 13000 + 9 bits + 5 bits (0, 0, 0, 0, 1) = 167000; SDA is
                  // high already: low 6000, then su_sta 5000
                  {{bench::BusError::cut_off, 178000, "byte cut off after 5 bits by repeated START"}},
                  "byte cut off after 5 bits by repeated START"},
        ErrorCase{"ByteCutOffAfterSevenBits",
                  [](bench::BusMonitor& m) {
                      Wave w(m, {});
                      w.start(8000).bits(0x64, 7).stop();
                      return w.now();
                  },
                  // 13000 + 7 bits; the last is 0, so SDA is low already: 6000 + 5000
                  {{bench::BusError::cut_off, 101000, "byte cut off after 7 bits by STOP"}},
                  "byte cut off after 7 bits by STOP"},
        ErrorCase{"OpenAtTheEnd",
                  [](bench::BusMonitor& m) {
                      Wave w(m, {});
                      w.start(8000).byte(0x64, true);
                      return w.now() + 1;
                  },
                  {{bench::BusError::open_at_end, 112001, "transaction open at the end, no STOP"}},
                  "transaction open at the end, no STOP"},
        // One bit: "bit", not "bits".
        ErrorCase{"OpenAtTheEndAfterOneBit",
                  [](bench::BusMonitor& m) {
                      Wave w(m, {});
                      w.start(8000).bits(0x64, 1);
                      return w.now();
                  },
                  {{bench::BusError::open_at_end, 24000,
                    "transaction open at the end, no STOP (byte cut off after 1 bit)"}},
                  "transaction open at the end, no STOP (byte cut off after 1 bit)"},
        ErrorCase{"ByteCutOffAfterOneBitByStart",
                  [](bench::BusMonitor& m) {
                      Wave w(m, {});
                      w.start(8000).bits(0x64, 1).repeated_start().stop();
                      return w.now();
                  },
                  // 13000 + 11000; SDA is low after the 0, so it rises: 3000 + 3000, then 5000
                  {{bench::BusError::cut_off, 35000, "byte cut off after 1 bit by repeated START"}},
                  "byte cut off after 1 bit by repeated START"},
        ErrorCase{"OpenAtTheEndInAByte",
                  [](bench::BusMonitor& m) {
                      Wave w(m, {});
                      w.start(8000).bits(0x64, 2);
                      return w.now();
                  },
                  {{bench::BusError::open_at_end, 35000,
                    "transaction open at the end, no STOP (byte cut off after 2 bits)"}},
                  "transaction open at the end, no STOP (byte cut off after 2 bits)"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// --- what --decode prints ------------------------------------------------

std::string decode(const bench::BusMonitor& m)
{
    return written([&](FILE* f) { m.print_decode(f); });
}

// Each transaction its own summary; a general call to address 0x00 is
// traffic like any other.
TEST(MonitorDecode, SeveralTransactionsEachTheirOwnSummary)
{
    bench::BusMonitor m;
    Phases p;
    Wave w(m, p);
    w.start(p.idle).byte(0x64, true).byte(0x0A, true).stop();
    w.start(p.buf).byte(0x00, true).byte(0x06, false).stop();
    w.start(p.buf).byte(0x64, true).byte(0x0B, true).repeated_start().byte(0x65, true).byte(0x19, true);
    w.byte(0x60, false).stop();
    m.finish(w.now());
    EXPECT_EQ(m.summaries(), (Names{"w1@0x32 0x0a", "w1@0x00 0x06; not acknowledged: 0x06",
                                    "w1@0x32 0x0b r2 = 0x19 0x60"}));
    EXPECT_EQ(m.error_summary(), "");
}

// A general call first: address 0x00 is named like any other.
TEST(MonitorDecode, GeneralCallFirst)
{
    bench::BusMonitor m;
    Wave w(m, {});
    w.start(8000).byte(0x00, true).byte(0x06, true).stop();
    m.finish(w.now());
    EXPECT_EQ(m.summaries(), Names{"w1@0x00 0x06"});
}

// The decode of a cut-off byte, with the error before the STOP that made it.
TEST(MonitorDecode, ErrorsAmongTheEventsInTimeOrder)
{
    bench::BusMonitor m;
    Wave w(m, {});
    w.start(8000).byte(0x65, false).bits(0xFF, 3).stop();
    m.finish(w.now() + 1000);
    EXPECT_EQ(decode(m),
              "      8000 ns  START\n"
              "    107000 ns  address 0x32 read, NACK\n"  // the ninth clock rises 13000 + 88000 + 6000
              "    156000 ns  bus error: byte cut off after 3 bits by STOP\n"
              "    156000 ns  STOP\n"
              "transfer: r0@0x32; not acknowledged: address 0x32 (read)\n"
              "summary: byte cut off after 3 bits by STOP\n");
}

TEST(MonitorDecode, NothingSeenIsSaid)
{
    bench::BusMonitor m;
    Wave w(m, {}, true, false);
    for (int i = 0; i < 3; i++)
        w.bit(false);
    m.finish(40000);
    EXPECT_EQ(decode(m),
              "         0 ns  bus error: SDA low for the whole run\n"
              "     40000 ns  bus error: no START seen\n"
              "summary: no START seen: SDA low for the whole run\n");
}

// A STOP ends the byte in progress: nothing is pending after it, as
// nothing was before the first START, clocks or not.
TEST(MonitorDecode, NoBitsPendingAfterAStop)
{
    bench::BusMonitor m;
    Wave w(m, {});
    EXPECT_EQ(m.bits_pending(), 0);
    w.scl(false).bit(true).bit(true);
    EXPECT_EQ(m.bits_pending(), 0);
    EXPECT_FALSE(m.in_transaction());
    w.scl(true).start(8000).bits(0x64, 3);
    EXPECT_EQ(m.bits_pending(), 3);
    w.stop();
    EXPECT_EQ(m.bits_pending(), 0);
    EXPECT_FALSE(m.in_transaction());
}

// A monitor that was never begun takes its record as starting at 0 on an
// idle bus, as a decoder does.
TEST(MonitorDecode, NeverBegunIsAnIdleBusFromZero)
{
    bench::BusMonitor m;
    m.finish(40000);
    EXPECT_EQ(decode(m),
              "         0 ns  bus error: SCL high for the whole run\n"
              "         0 ns  bus error: SDA high for the whole run\n"
              "     40000 ns  bus error: no START seen\n"
              "summary: no START seen: SCL high for the whole run, SDA high for the whole run\n");
}

// A bus reset alone, START and STOP: clean, but nothing moved.
TEST(MonitorDecode, StartAndStopAloneMoveNoByte)
{
    bench::BusMonitor m;
    Wave w(m, {});
    w.start(8000).stop();
    m.finish(w.now());
    EXPECT_EQ(m.errors().size(), 0u);
    EXPECT_EQ(m.error_summary(), "no byte moved");
}

}  // namespace
