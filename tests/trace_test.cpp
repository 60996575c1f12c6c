// What the bench shows of the bus: the VCD as sigrok decodes it, the bench's
// own bus monitor, the port log, the timing check and the README's picture.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "bus_monitor.h"
#include "line_trace.h"
#include "process.h"
#include "program_run.h"

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A file of this test's own: ctest runs tests side by side.
std::string temp_path(const std::string& name)
{
    return testing::TempDir() + "ds2782_" + std::to_string(getpid()) + "_" + name;
}

struct Scenario {
    const char* name;
    std::vector<std::string> sim_args;
    bench::Scenario bench;
    bool address_ack, register_ack, read_ack;
    uint8_t high, low;  // as read off the bus
};

bench::Scenario scenario(uint8_t high, uint8_t low, bool present = true, bool refuse_address = false,
                         bool refuse_register = false, bool refuse_read = false)
{
    bench::Scenario s;
    s.device = {high, low, refuse_address, refuse_register, refuse_read};
    s.device_present = present;
    return s;
}

const Scenario SCENARIOS[] = {
    {"Default", {}, scenario(0x19, 0x60), true, true, true, 0x19, 0x60},
    {"OtherTemperature", {"--high", "0x1a", "--low", "0xe0"}, scenario(0x1A, 0xE0), true, true, true, 0x1A, 0xE0},
    {"Extremes", {"--high", "0", "--low", "255"}, scenario(0x00, 0xFF), true, true, true, 0x00, 0xFF},
    {"NoDevice", {"--absent"}, scenario(0x19, 0x60, false), false, false, false, 0xFF, 0xFF},
    {"RefusedAddress", {"--no-ack", "address"}, scenario(0x19, 0x60, true, true), false, false, true, 0xFF, 0xFF},
    {"RefusedRegister", {"--no-ack", "register"}, scenario(0x19, 0x60, true, false, true), true, false, true, 0xFF, 0xFF},
    {"RefusedRead", {"--no-ack", "read"}, scenario(0x19, 0x60, true, false, false, true), true, true, false, 0xFF, 0xFF},
};

std::ostream& operator<<(std::ostream& os, const Scenario& s)
{
    return os << s.name;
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
std::vector<std::string> expected_annotations(const Scenario& s)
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
void run_traced(const bench::Scenario& scenario, Traced& out, const std::string& tag)
{
    bench::Bench b(scenario);
    bench::LineTrace trace;
    b.add_observer(&trace);
    b.add_observer(&out.monitor);
    run_program_on(b);
    out.vcd_path = temp_path(tag + ".vcd");
    FILE* f = fopen(out.vcd_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    bench::write_vcd(f, trace, b.now_ns());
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

class SigrokDecode : public testing::TestWithParam<Scenario> {};

// sigrok's decoder misreads the address after the bus reset (a START and a
// STOP with one clock between), so the decode skips the reset.
TEST_P(SigrokDecode, VcdDecodesToTheTransaction)
{
    Traced t;
    run_traced(GetParam().bench, t, GetParam().name);
    ProcessResult r = sigrok(t, "A i2c=addr-data");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(split_lines(r.out), expected_annotations(GetParam()));
}

TEST_P(SigrokDecode, BinaryOutputCarriesTheBytes)
{
    Traced t;
    run_traced(GetParam().bench, t, GetParam().name);
    ProcessResult r = sigrok(t, "B i2c=data-read");
    std::string bytes_read{static_cast<char>(GetParam().high), static_cast<char>(GetParam().low)};
    EXPECT_EQ(r.out, bytes_read);
    r = sigrok(t, "B i2c=address-write");
    EXPECT_EQ(r.out, "\x32");
}

TEST_P(SigrokDecode, BenchMonitorAgreesWithSigrok)
{
    Traced t;
    run_traced(GetParam().bench, t, GetParam().name);
    ProcessResult r = sigrok(t, "A i2c=addr-data");
    EXPECT_EQ(monitor_annotations(t.monitor, t.reset_end_ns), split_lines(r.out));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SigrokDecode, testing::ValuesIn(SCENARIOS),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST(BusMonitor, SummaryInI2ctransferNotation)
{
    Traced t;
    run_traced(scenario(0x19, 0x60), t, "summary");
    EXPECT_EQ(t.monitor.summaries(), (std::vector<std::string>{"w1@0x32 0x0a r2 = 0x19 0x60"}));
    Traced absent;
    run_traced(scenario(0x19, 0x60, false), absent, "summary_absent");
    EXPECT_EQ(absent.monitor.summaries(),
              (std::vector<std::string>{
                  "w1@0x32 0x0a r2 = 0xff 0xff; not acknowledged: address 0x64 0x0a address 0x65"}));
}

TEST(BusMonitor, BusResetIsAStartAndAStopWithNoByte)
{
    Traced t;
    run_traced(scenario(0x19, 0x60), t, "reset");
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

// --- the simulator's files ---------------------------------------------

TEST(SimTrace, PortLogListsEveryAccessAsTheRecorderSawIt)
{
    for (const Scenario& s : SCENARIOS) {
        std::string path = temp_path(std::string(s.name) + ".log");
        std::vector<std::string> argv = {DS2782_SIM, "--port-log", path};
        argv.insert(argv.end(), s.sim_args.begin(), s.sim_args.end());
        ProcessResult r = run_process(argv);
        ASSERT_EQ(r.status, 0) << r.err;

        bench::Bench b(s.bench);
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
        ASSERT_EQ(got.size(), 348u);
        EXPECT_EQ(got[0], "W 0378 FC");
        EXPECT_EQ(got[1], "R 0379 D8");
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

// "TIME NAME VALUE" for every value in a VCD, the ids resolved to names,
// and "TIME end" for a bare timestamp with nothing after it; sorted, since
// the order of changes within one instant carries no meaning.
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
        }
    }
    if (pending_time)
        out.push_back(time + " end");
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return std::stoull(a) < std::stoull(b) || (std::stoull(a) == std::stoull(b) && a < b);
    });
    return out;
}

// GTKWave's own reader (vcd2fst) takes the file, and its FST holds the same
// changes at the same times.
TEST(SimTrace, GtkwaveReadsTheVcd)
{
    std::string vcd = temp_path("gtkwave.vcd");
    std::string fst = temp_path("gtkwave.fst");
    ASSERT_EQ(run_process({DS2782_SIM, "--vcd", vcd, "--no-ack", "read"}).status, 0);
    ProcessResult convert = run_process({VCD2FST, vcd, fst});
    ASSERT_EQ(convert.status, 0) << convert.err;
    ProcessResult back = run_process({FST2VCD, fst});
    ASSERT_EQ(back.status, 0) << back.err;
    std::vector<std::string> ours = vcd_changes(read_file(vcd));
    EXPECT_EQ(vcd_changes(back.out), ours);
    EXPECT_EQ(ours.front(), "0 SCL 1");
    EXPECT_EQ(ours.back(), "348000 end");
}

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

TEST(SimTrace, ReadmePictureMatchesTheTrace)
{
    std::string path = temp_path("transaction.svg");
    ProcessResult r = run_process({DS2782_SIM, "--svg", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path), read_file(README_PICTURE))
        << "the picture is stale: build/ds2782-sim --svg docs/transaction.svg";
}

}  // namespace
