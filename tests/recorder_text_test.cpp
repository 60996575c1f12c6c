// The recorders' text: every number as printf would print it, the port log
// and the VCD byte for byte as printf-made lines of the same records, and
// the port log's storage past a whole run.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "line_trace.h"
#include "program_run.h"
#include "run_counts.h"
#include "text_out.h"
#include "written.h"

namespace {

std::string with_text_out(const std::function<void(bench::TextOut&)>& write)
{
    return written([&](FILE* f) {
        bench::TextOut out(f);
        write(out);
    });
}

template <typename... Args>
std::string printed(const char* format, Args... args)
{
    char text[512];
    snprintf(text, sizeof text, format, args...);
    return text;
}

// A fixed sequence of numbers spread over every size, the same each run.
struct Lcg {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    uint64_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state;
    }
};

std::vector<uint64_t> decimal_cases()
{
    std::vector<uint64_t> v = {0, 4294967295u, 4294967296u, 99999999, 100000000, 18446744073709551615ull};
    for (uint64_t p = 1; p <= 1000000000000000000ull; p *= 10) {
        v.push_back(p - 1);
        v.push_back(p);
        v.push_back(p + 1);
    }
    Lcg lcg;
    for (int i = 0; i < 2000; i++)
        v.push_back(lcg.next() >> (lcg.next() % 64));
    return v;
}

TEST(TextOut, DecimalsAsPrintfHasThem)
{
    for (uint64_t n : decimal_cases())
        ASSERT_EQ(with_text_out([&](bench::TextOut& t) { t.decimal(n); }), printed("%" PRIu64, n)) << n;
}

TEST(TextOut, HexPairsAsPrintfHasThem)
{
    for (unsigned b = 0; b < 256; b++)
        ASSERT_EQ(with_text_out([&](bench::TextOut& t) { t.hex2(static_cast<uint8_t>(b)); }), printed("%02X", b));
}

// The rounding cases by hand: exact halves go to the even digit, values a
// hair off a half go the way their binary value lies.
TEST(TextOut, FixedPointRoundsAsPrintf)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {0.25, 1, "0.2"},   {0.75, 1, "0.8"},    {2.5, 0, "2"},         {3.5, 0, "4"},
        {0.125, 2, "0.12"}, {0.375, 2, "0.38"},  {0.35, 1, "0.3"},      {0.45, 1, "0.5"},
        {1.0, 3, "1.000"},  {-0.0, 1, "-0.0"},   {-0.04, 1, "-0.0"},    {-2.5, 0, "-2"},
        {1e-300, 1, "0.0"}, {0.05, 1, "0.1"},    {40.0, 1, "40.0"},     {1084.0, 0, "1084"},
        {1e300, 0, nullptr}, {4503599627370496.5, 1, nullptr},           {123456.789, 3, "123456.789"},
        // More places than the integer rounding takes, and a negative
        // precision, which printf reads as none given: six places.
        {2.71875, 4, "2.7188"}, {0.5, 6, "0.500000"}, {1.25, -1, "1.250000"},
    };
    for (const Case& c : cases) {
        std::string expected = c.text != nullptr ? c.text : printed("%.*f", c.decimals, c.value);
        EXPECT_EQ(with_text_out([&](bench::TextOut& t) { t.fixed(c.value, c.decimals); }), expected)
            << c.value << " to " << c.decimals;
        EXPECT_EQ(expected, printed("%.*f", c.decimals, c.value)) << "the table itself";
    }
}

// The picture's coordinates at many access times, and values of every
// magnitude, against printf.
TEST(TextOut, FixedPointAgreesWithPrintfEverywhere)
{
    std::vector<double> values;
    for (uint64_t ns : {1u, 3u, 7u, 17u, 333u, 650u, 1000u, 2350u, 123457u, 999999999u})
        for (uint64_t t = 0; t <= PORT_ACCESSES * ns; t += ns)
            values.push_back(40.0 + static_cast<double>(t) * (3.0 / static_cast<double>(ns)));
    Lcg lcg;
    for (int i = 0; i < 20000; i++) {
        double d = static_cast<double>(lcg.next() >> 11) / static_cast<double>(1ull << 53);  // [0, 1)
        values.push_back(std::ldexp(d, static_cast<int>(lcg.next() % 80) - 30));
        values.push_back(-values.back());
    }
    for (double v : values)
        for (int decimals = 0; decimals <= 3; decimals++)
            ASSERT_EQ(with_text_out([&](bench::TextOut& t) { t.fixed(v, decimals); }), printed("%.*f", decimals, v))
                << v << " to " << decimals;
}

TEST(TextOut, LongTextAndManyBlocksArriveWhole)
{
    std::string expected;
    std::string got = with_text_out([&](bench::TextOut& t) {
        for (int i = 0; i < 5000; i++) {
            t.text("line ").decimal(static_cast<uint64_t>(i)).ch('\n');
            expected += "line " + std::to_string(i) + "\n";
        }
        std::string big(20000, 'x');  // more than the buffer at once
        t.text(big.data(), big.size());
        expected += big;
    });
    EXPECT_EQ(got, expected);
}

// The writers for claimed room touch only the bytes up to the end they
// return: a line made in place may end exactly at the end of its room.
TEST(TextOut, WritersStopAtTheEndTheyReturn)
{
    constexpr std::size_t ROOM = 24;
    auto check = [](const std::function<char*(char*)>& put, const std::string& expected) {
        char room[ROOM + 4];
        memset(room, '#', sizeof room);
        char* end = put(room);
        ASSERT_EQ(std::string(room, static_cast<std::size_t>(end - room)), expected);
        ASSERT_EQ(std::string(end, room + sizeof room), std::string(static_cast<std::size_t>(room + sizeof room - end), '#'))
            << expected;
    };
    for (unsigned b = 0; b < 256; b++)
        check([&](char* p) { return bench::TextOut::put_hex2(p, static_cast<uint8_t>(b)); }, printed("%02X", b));
    for (uint64_t n : decimal_cases())
        check([&](char* p) { return bench::TextOut::put_decimal(p, n); }, printed("%" PRIu64, n));
}

// A buffer filled to its last byte: the next character goes out after a
// flush, never past the buffer. A guard right behind the writer (its
// buffer is its last member, and nothing pads it) shows a byte written
// beyond the end.
TEST(TextOut, FullBufferFlushesBeforeTheNextCharacter)
{
    static_assert(sizeof(bench::TextOut) == sizeof(FILE*) + sizeof(std::size_t) + 8192,
                  "the writer's 8192-byte buffer, its last member, ends where the writer does");
    struct Guarded {
        explicit Guarded(FILE* f) : out(f) { memset(guard, '#', sizeof guard); }
        bench::TextOut out;
        char guard[16];
    };
    std::string expected;
    std::string got = written([&](FILE* f) {
        auto g = std::make_unique<Guarded>(f);
        for (std::size_t fill : {std::size_t{8192}, std::size_t{8191}}) {
            std::string block(fill, 'x');
            g->out.text(block.data(), block.size());
            g->out.ch('a').ch('b');
            expected += block + "ab";
            g->out.flush();
            ASSERT_EQ(std::string(g->guard, sizeof g->guard), std::string(sizeof g->guard, '#')) << fill;
        }
    });
    EXPECT_EQ(got, expected);
}

// The text reaches the file in large blocks, not a write per field: a
// file with no buffer of its own sees each of them.
TEST(TextOut, ReachesTheFileInLargeBlocks)
{
    struct Sink {
        std::string text;
        std::size_t writes = 0;
    } sink;
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, size_t n) -> ssize_t {
        auto* s = static_cast<Sink*>(cookie);
        s->text.append(data, n);
        s->writes++;
        return static_cast<ssize_t>(n);
    };
    FILE* f = fopencookie(&sink, "w", io);
    ASSERT_NE(f, nullptr);
    setvbuf(f, nullptr, _IONBF, 0);
    std::string expected;
    {
        bench::TextOut t(f);
        for (unsigned i = 0; i < 5000; i++) {
            t.text("line ").decimal(i).ch(' ').hex2(static_cast<uint8_t>(i)).ch(' ');
            t.commit(bench::TextOut::put_decimal(t.claim(20), i));
            t.ch('\n');
            expected += printed("line %u %02X %u\n", i, i & 0xFF, i);
        }
    }
    fclose(f);
    EXPECT_EQ(sink.text, expected);
    EXPECT_LE(sink.writes, expected.size() / 4096 + 1);
}

// --- the port log ------------------------------------------------------------

std::string port_log_by_printf(const bench::AccessLog& log)
{
    std::string out;
    for (const bench::Access& a : log)
        out += printed("%c %04" PRIX32 " %02X\n", a.kind == bench::Access::write ? 'W' : 'R', a.port, a.value);
    return out;
}

using Accesses = std::function<void(bench::Bench&)>;

struct LogCase {
    const char* name;
    Accesses accesses;
    bench::Scenario scenario;
    bool moves_lines;  // the wire changes, so a trace has something to show
};

bench::Scenario no_device()
{
    bench::Scenario s;
    s.device_present = false;
    return s;
}

void program(bench::Bench& b)
{
    run_program_on(b);
}

void odd_ports(bench::Bench& b)
{
    for (uint32_t port : {0x0u, 0x79u, 0x378u, 0x379u, 0xFFFFu, 0x10000u, 0x12345u, 0xFFFFFFFFu, 0x379u}) {
        b.write(port, static_cast<uint8_t>(port));
        (void)b.read(port);
    }
}

// A write of the status port from the start, while the line start kept
// for reads is that port's: the write's line must name the port written.
void status_port_written(bench::Bench& b)
{
    b.write(0x379, 0x55);
    (void)b.read(0x379);
    b.write(0x379, 0xAA);
    b.write(0x378, 0xFC);
    (void)b.read(0x378);
    b.write(0x378, 0xFD);
}

// Far past a whole run: both stores grow.
void many(bench::Bench& b)
{
    for (int i = 0; i < 3000; i++) {
        b.write(0x378, static_cast<uint8_t>(0xFC | (i & 3)));
        (void)b.read(i % 7 == 0 ? 0x37A : 0x379);
    }
}

const LogCase LOG_CASES[] = {
    {"Program", program, {}, true},
    {"ProgramNoDevice", program, no_device(), true},
    {"OddPorts", odd_ports, {}, false},
    {"StatusPortWritten", status_port_written, {}, true},
    {"PastAWholeRun", many, {}, true},
};

class PortLog : public testing::TestWithParam<LogCase> {};

// The log kept as accesses, written after the run, and the log kept as
// text while it ran, on a bench with both and on one with text alone.
TEST_P(PortLog, EveryWayOfKeepingItPrintsTheSameLines)
{
    bench::Bench both(GetParam().scenario, true);
    bench::PortLogText both_text;
    both.keep_port_log_text(&both_text);
    GetParam().accesses(both);

    bench::Bench text_only(GetParam().scenario, false);
    bench::PortLogText text;
    text_only.keep_port_log_text(&text);
    GetParam().accesses(text_only);

    std::string expected = port_log_by_printf(both.recorder().log());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(written([&](FILE* f) { bench::write_port_log(f, both.recorder()); }), expected);
    EXPECT_EQ(written([&](FILE* f) { bench::write_port_log(f, both_text); }), expected);
    EXPECT_EQ(written([&](FILE* f) { bench::write_port_log(f, text); }), expected);
    EXPECT_EQ(text_only.recorder().accesses(), both.recorder().accesses());
    EXPECT_EQ(text_only.recorder().faults(), both.recorder().faults());
    EXPECT_TRUE(text_only.recorder().log().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PortLog, testing::ValuesIn(LOG_CASES),
                         [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// What a read of each port returns, as on a PC's parallel port: the status
// register's fixed bits 7, 6, 4 and 3 (0xD8) with bit 5 set while SDA is
// low; the data register's latch, what was last written; a port nothing
// decodes floats high. Each on the quick path (no log) and the recorded one.
TEST(Bench, ReadsOfEachPort)
{
    for (bool keep_log : {false, true}) {
        bench::Bench b({}, keep_log);
        EXPECT_EQ(b.read(0x379), 0xD8) << keep_log;
        EXPECT_EQ(b.read(0x378), 0x00) << keep_log;  // nothing written yet
        EXPECT_EQ(b.read(0x37A), 0xFF) << keep_log;
        b.write(0x378, 0xFE);  // SDA held low
        EXPECT_EQ(b.read(0x379), 0xF8) << keep_log;
        EXPECT_EQ(b.read(0x378), 0xFE) << keep_log;
        EXPECT_EQ(b.read(0x37A), 0xFF) << keep_log;
    }
}

// Every access takes one access time on the bench's clock, a fault (a port
// the adapter does not use) too: three of each kind, 500 ns each.
TEST(Bench, EveryAccessTakesItsTime)
{
    for (bool keep_log : {false, true}) {
        bench::Bench b({}, keep_log);
        b.set_access_ns(500);
        b.write(0x378, 0xFC);
        (void)b.read(0x379);
        b.write(0x37A, 0x00);
        (void)b.read(0x37A);
        b.write(0x379, 0x00);
        (void)b.read(0x378);
        EXPECT_EQ(b.recorder().data_writes(), 1u) << keep_log;
        EXPECT_EQ(b.recorder().status_reads(), 1u) << keep_log;
        EXPECT_EQ(b.recorder().faults(), 4u) << keep_log;
        EXPECT_EQ(b.recorder().accesses(), 6u) << keep_log;
        EXPECT_EQ(b.now_ns(), 3000u) << keep_log;
    }
}

TEST(Recorder, CopyKeepsItsOwnLog)
{
    bench::Bench original({}, true);
    many(original);
    bench::Bench copy = original;
    copy.write(0x378, 0xFF);
    EXPECT_EQ(copy.recorder().log().size(), original.recorder().log().size() + 1);
    EXPECT_EQ(port_log_by_printf(copy.recorder().log()),
              port_log_by_printf(original.recorder().log()) + "W 0378 FF\n");
    bench::Bench moved = std::move(copy);
    EXPECT_EQ(moved.recorder().log().size(), original.recorder().log().size() + 1);
    EXPECT_EQ(moved.recorder().log()[0], original.recorder().log()[0]);
}

// A copy has the room its original had: a full log is full in the copy
// too, which grows only where growing is allowed.
TEST(Recorder, ACopyOfAFullLogIsFull)
{
    bench::Recorder original;
    std::size_t kept = 0;
    while (kept < 100000 && original.try_record(bench::Access::write, bench::DATA_REGISTER, 0xFC))
        kept++;
    ASSERT_LT(kept, 100000u) << "the log never filled";
    bench::Recorder copy = original;
    EXPECT_FALSE(copy.try_record(bench::Access::read, bench::STATUS_REGISTER, 0xD8));
    EXPECT_EQ(copy.log().size(), kept);
    copy.record(bench::Access::read, bench::STATUS_REGISTER, 0xD8);
    ASSERT_EQ(copy.log().size(), kept + 1);
    EXPECT_EQ(copy.log()[kept], (bench::Access{bench::Access::read, bench::STATUS_REGISTER, 0xD8}));
    EXPECT_EQ(original.log().size(), kept);
}

// A bench holds a fixed few observers, so that attaching one allocates
// nothing; one more is a fault of the program that attaches it.
TEST(BenchDeathTest, OneObserverTooManyStopsTheProgram)
{
    bench::Bench b;
    bench::LineTrace traces[9];
    for (int i = 0; i < 8; i++)
        b.add_observer(&traces[i]);
    EXPECT_DEATH(b.add_observer(&traces[8]), "more than 8 line observers");
}

// --- the VCD -----------------------------------------------------------------

// Every VCD this suite writes, in process or by the programs it runs, is
// dated 2000-02-29 12:34:56 UTC (date -u -d @951827696).
const bool EPOCH_SET = setenv("SOURCE_DATE_EPOCH", "951827696", 1) == 0;

std::string vcd_by_printf(const bench::LineTrace& trace, uint64_t end_ns)
{
    EXPECT_TRUE(EPOCH_SET);
    std::string out =
        "$date 2000-02-29 12:34:56 UTC $end\n$version ds2782-sim simulated parallel-port I2C bench $end\n"
        "$comment SCL and SDA as on the wire, after the wired-AND $end\n$timescale 1 ns $end\n"
        "$scope module bench $end\n$var wire 1 c SCL $end\n$var wire 1 d SDA $end\n$upscope $end\n"
        "$enddefinitions $end\n";
    const auto& changes = trace.changes();
    if (changes.empty())
        return out + printed("#%" PRIu64 "\n", end_ns);
    bool scl = !changes.front().scl;
    bool sda = !changes.front().sda;
    for (const bench::LineLevels& c : changes) {
        out += printed("#%" PRIu64 "\n", c.time_ns);
        if (c.scl != scl)
            out += printed("%dc\n", c.scl ? 1 : 0);
        if (c.sda != sda)
            out += printed("%dd\n", c.sda ? 1 : 0);
        scl = c.scl;
        sda = c.sda;
    }
    if (end_ns > changes.back().time_ns)
        out += printed("#%" PRIu64 "\n", end_ns);
    return out;
}

// Past the room for a whole run the trace grows and keeps every change;
// changes at one instant still merge into one.
TEST(LineTrace, KeepsEveryInstantPastAWholeRun)
{
    bench::LineTrace trace;
    trace.begin(0, true, true);
    for (uint64_t t = 1; t <= 3000; t++) {
        trace.lines(10 * t, (t & 1) != 0, (t & 2) != 0);
        trace.lines(10 * t, (t & 1) == 0, (t & 2) != 0);  // the same instant: replaces
    }
    ASSERT_EQ(trace.changes().size(), 3001u);
    for (uint64_t t = 1; t <= 3000; t++) {
        const bench::LineLevels& c = trace.changes()[t];
        ASSERT_EQ(c.time_ns, 10 * t);
        ASSERT_EQ(c.scl, (t & 1) == 0);
        ASSERT_EQ(c.sda, (t & 2) != 0);
    }
}

// SOURCE_DATE_EPOCH for a date that is the same every run, dates from
// date -u -d @N; anything but a number of seconds up to the end of year
// 9999 is no date at all.
struct DateCase {
    const char* name;
    const char* epoch;
    const char* line;  // the VCD's first line; nullptr: no $date
};

class VcdDate : public testing::TestWithParam<DateCase> {
protected:
    void TearDown() override { setenv("SOURCE_DATE_EPOCH", "951827696", 1); }
};

TEST_P(VcdDate, FromSourceDateEpoch)
{
    setenv("SOURCE_DATE_EPOCH", GetParam().epoch, 1);
    bench::LineTrace trace;
    std::string vcd = written([&](FILE* f) { bench::write_vcd(f, trace, 10); });
    std::string first = vcd.substr(0, vcd.find('\n'));
    if (GetParam().line != nullptr) {
        EXPECT_EQ(first, GetParam().line);
    } else {
        EXPECT_EQ(first, "$version ds2782-sim simulated parallel-port I2C bench $end");
        EXPECT_EQ(vcd.find("$date"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Epochs, VcdDate,
    testing::Values(DateCase{"Zero", "0", "$date 1970-01-01 00:00:00 UTC $end"},
                    DateCase{"LeapDay2000", "951782400", "$date 2000-02-29 00:00:00 UTC $end"},
                    DateCase{"EndOfLeapDay2024", "1709251199", "$date 2024-02-29 23:59:59 UTC $end"},
                    DateCase{"NoLeapDay2100", "4107542400", "$date 2100-03-01 00:00:00 UTC $end"},
                    DateCase{"LastSecondOf9999", "253402300799", "$date 9999-12-31 23:59:59 UTC $end"},
                    DateCase{"Year10000", "253402300800", nullptr}, DateCase{"Negative", "-1", nullptr},
                    DateCase{"LeadingBlank", " 1", nullptr}, DateCase{"TrailingText", "1x", nullptr},
                    DateCase{"Empty", "", nullptr}, DateCase{"Huge", "99999999999999999999999", nullptr}),
    [](const testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

// Without SOURCE_DATE_EPOCH the date is when the file was written, read
// back with strptime and timegm.
TEST(Vcd, DatedWhenWrittenWithoutSourceDateEpoch)
{
    unsetenv("SOURCE_DATE_EPOCH");
    bench::LineTrace trace;
    time_t before = time(nullptr);
    std::string vcd = written([&](FILE* f) { bench::write_vcd(f, trace, 10); });
    time_t after = time(nullptr);
    setenv("SOURCE_DATE_EPOCH", "951827696", 1);
    std::tm tm{};
    const char* end = strptime(vcd.c_str(), "$date %Y-%m-%d %H:%M:%S UTC $end\n", &tm);
    ASSERT_NE(end, nullptr) << vcd.substr(0, 60);
    EXPECT_EQ(std::string(end).rfind("$version ", 0), 0u);
    time_t written_at = timegm(&tm);
    EXPECT_LE(before, written_at);
    EXPECT_LE(written_at, after);
}

TEST(Vcd, TraceNeverAttachedIsTheHeaderAndTheEnd)
{
    bench::LineTrace trace;
    EXPECT_EQ(written([&](FILE* f) { bench::write_vcd(f, trace, 5000); }), vcd_by_printf(trace, 5000));
}

// The value changes of small traces, worked out by hand: levels at the
// start of the record, one entry per instant, and a bare end timestamp only
// when the run lasts past the last change.
struct SmallTrace {
    const char* name;
    std::function<void(bench::LineTrace&)> make;
    uint64_t end_ns;
    const char* changes;  // the VCD after $enddefinitions
};

class VcdOf : public testing::TestWithParam<SmallTrace> {};

TEST_P(VcdOf, SmallTraces)
{
    bench::LineTrace trace;
    GetParam().make(trace);
    std::string vcd = written([&](FILE* f) { bench::write_vcd(f, trace, GetParam().end_ns); });
    const std::string defs = "$enddefinitions $end\n";
    ASSERT_NE(vcd.find(defs), std::string::npos);
    EXPECT_EQ(vcd.substr(vcd.find(defs) + defs.size()), GetParam().changes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VcdOf,
    testing::Values(
        SmallTrace{"FlatBus", [](bench::LineTrace& t) { t.begin(0, true, false); }, 5000, "#0\n1c\n0d\n#5000\n"},
        SmallTrace{"LastChangeAtTheEnd",
                   [](bench::LineTrace& t) {
                       t.begin(0, true, true);
                       t.lines(100, false, true);
                   },
                   100, "#0\n1c\n1d\n#100\n0c\n"},
        SmallTrace{"ChangeAtTheFirstInstantMerges",
                   [](bench::LineTrace& t) {
                       t.begin(0, true, true);
                       t.lines(0, false, false);
                   },
                   10, "#0\n0c\n0d\n#10\n"}),
    [](const testing::TestParamInfo<SmallTrace>& info) { return std::string(info.param.name); });

// The longest entry the VCD can have: a time of 20 digits (past 10^19 ns)
// and both lines changed, "#10000000000000000123\n1c\n0d\n", 28 bytes. Long
// runs of them, after a lead of short entries of every length from none to
// 300 (which moves where in the writer's buffer each batch falls), come out
// byte for byte as printf makes them.
TEST(Vcd, LongestEntriesWhereverTheyFall)
{
    constexpr uint64_t BIG = 10000000000000000000u;  // 10^19: 20 digits
    for (uint64_t lead = 0; lead <= 300; lead++) {
        bench::LineTrace trace;
        trace.begin(0, true, true);
        for (uint64_t t = 1; t <= lead; t++)
            trace.lines(t, (t & 1) == 0, true);  // SCL only: "#t\n0c\n"
        for (uint64_t k = 1; k <= 700; k++) {
            bool level = (k & 1) == 0;
            trace.lines(BIG + k, level, level);  // both lines change every time
        }
        std::string vcd = written([&](FILE* f) { bench::write_vcd(f, trace, BIG + 1000); });
        ASSERT_EQ(vcd, vcd_by_printf(trace, BIG + 1000)) << "after a lead of " << lead << " entries";
    }
}

// Access times up to a second: times past 2^32 ns and 10^8 ns too.
TEST(Vcd, SameBytesAsPrintfAtEveryAccessTime)
{
    for (uint64_t ns : {1u, 7u, 1000u, 123457u, 1000000000u}) {
        for (const LogCase& c : LOG_CASES) {
            if (!c.moves_lines)
                continue;
            bench::Bench b(c.scenario, false);
            bench::LineTrace trace;
            b.set_access_ns(ns);
            b.add_observer(&trace);
            c.accesses(b);
            ASSERT_GT(trace.changes().size(), 1u) << c.name;
            EXPECT_EQ(written([&](FILE* f) { bench::write_vcd(f, trace, b.now_ns()); }),
                      vcd_by_printf(trace, b.now_ns()))
                << c.name << " at " << ns << " ns";
        }
    }
}

}  // namespace

namespace {

// A number beyond the fast path (above 2^52, or more than three decimals)
// comes after the text buffered before it, never ahead of it.
TEST(TextOut, ANumberOnTheSlowPathKeepsItsPlaceInTheText)
{
    std::string text = with_text_out([](bench::TextOut& out) {
        out.text("big=").fixed(1e17, 1).text(" fine=").fixed(0.5, 5).ch('\n');
    });
    EXPECT_EQ(text, "big=100000000000000000.0 fine=0.50000\n");
}

// A recorder moved, by construction or assignment, keeps its counts, its
// log and whether it keeps one: the accesses after the move go on the log.
TEST(Recorder, AMovedRecorderKeepsItsCountsAndGoesOnLogging)
{
    using bench::Access;
    bench::Recorder first(true);
    first.record(Access::write, 0x378, 0xFC);
    first.record(Access::read, 0x379, 0xD8);
    first.record(Access::read, 0x37A, 0xFF);  // a fault
    bench::Recorder moved(std::move(first));
    moved.record(Access::write, 0x378, 0xFE);
    bench::Recorder assigned(false);
    assigned = std::move(moved);
    assigned.record(Access::read, 0x379, 0xF8);
    EXPECT_EQ(assigned.data_writes(), 2u);
    EXPECT_EQ(assigned.status_reads(), 2u);
    EXPECT_EQ(assigned.faults(), 1u);
    ASSERT_EQ(assigned.log().size(), 5u);
    EXPECT_EQ(assigned.log()[3], (Access{Access::write, 0x378, 0xFE}));
    EXPECT_EQ(assigned.log()[4], (Access{Access::read, 0x379, 0xF8}));
    // One that keeps no log keeps none after a move either.
    bench::Recorder counting(false);
    counting.record(Access::write, 0x378, 0xFC);
    bench::Recorder counted(std::move(counting));
    counted.record(Access::write, 0x378, 0xFC);
    EXPECT_EQ(counted.data_writes(), 2u);
    EXPECT_TRUE(counted.log().empty());
}

}  // namespace
