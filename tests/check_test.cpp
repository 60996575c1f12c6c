// ds2782-check on captures the tests make: the bench's own runs written as
// VCD and turned into sigrok's session files and CSV by sigrok-cli, small
// hand-made captures of each fault, an analog capture with a known RC rise,
// and captures that cannot be judged. The decode is held against
// sigrok-cli's own I2C decoder, event for event.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"
#include "vcd_reading.h"

namespace {

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

ProcessResult check(std::vector<std::string> args)
{
    args.insert(args.begin(), DS2782_CHECK);
    return run_process(args);
}

// The events of a decode, one token each: "S", "Sr", "P", "A 32 W",
// "A 32 R", "D 0a", "ACK", "NACK".
std::vector<std::string> our_events(const std::string& out)
{
    std::vector<std::string> events;
    static const std::regex line(R"(^ *\d+ ns  (START|repeated START|STOP|address 0x(..) (read|write), (N?ACK)|data 0x(..), (N?ACK))$)");
    bool in_decode = false;
    for (const std::string& l : split_lines(out)) {
        if (l == "decode:")
            in_decode = true;
        else if (l.empty())
            in_decode = false;
        std::smatch m;
        if (!in_decode || !std::regex_match(l, m, line))
            continue;
        if (m[1] == "START")
            events.emplace_back("S");
        else if (m[1] == "repeated START")
            events.emplace_back("Sr");
        else if (m[1] == "STOP")
            events.emplace_back("P");
        else if (m[2].matched) {
            events.push_back("A " + m[2].str() + (m[3] == "read" ? " R" : " W"));
            events.push_back(m[4]);
        } else {
            events.push_back("D " + m[5].str());
            events.push_back(m[6]);
        }
    }
    return events;
}

// sigrok-cli's I2C decoder on the same file, in the same tokens.
std::vector<std::string> sigrok_events(const std::vector<std::string>& input)
{
    std::vector<std::string> args = {SIGROK_CLI};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), {"-P", "i2c:scl=SCL:sda=SDA", "-A",
                             "i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write"});
    const ProcessResult r = run_process(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> events;
    static const std::regex line(R"(^i2c-1: (Start|Start repeat|Stop|ACK|NACK|Address (read|write): (..)|Data (read|write): (..)|Read|Write)$)");
    for (const std::string& l : split_lines(r.out)) {
        std::smatch m;
        if (!std::regex_match(l, m, line))
            continue;
        const std::string what = m[1];
        if (what == "Start")
            events.emplace_back("S");
        else if (what == "Start repeat")
            events.emplace_back("Sr");
        else if (what == "Stop")
            events.emplace_back("P");
        else if (what == "ACK" || what == "NACK")
            events.push_back(what);
        else if (m[3].matched) {
            std::string a = m[3];
            for (char& c : a)
                c = static_cast<char>(tolower(c));
            events.push_back("A " + a + (m[2] == "read" ? " R" : " W"));
        } else if (m[5].matched) {
            std::string d = m[5];
            for (char& c : d)
                c = static_cast<char>(tolower(c));
            events.push_back("D " + d);
        }
    }
    return events;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string out;
    for (const std::string& s : v)
        out += s + " ";
    return out;
}

// A wire built by hand: SCL and SDA set step by step, written as a VCD.
class Wire {
public:
    explicit Wire(uint64_t half_ns = 5000) : half_(half_ns) {}
    void at(uint64_t dt, bool scl, bool sda)
    {
        t_ += dt;
        if (scl == scl_ && sda == sda_)
            return;
        scl_ = scl;
        sda_ = sda;
        steps_.push_back({t_, scl, sda});
    }
    void start()
    {
        at(half_, true, true);
        at(half_, true, false);
        at(half_, false, false);
    }
    void repeated_start()
    {
        at(half_ / 2, false, true);
        at(half_ / 2, true, true);
        at(half_, true, false);
        at(half_, false, false);
    }
    void stop()
    {
        at(half_ / 2, false, false);
        at(half_ / 2, true, false);
        at(half_, true, true);
    }
    // Bits from the MSB, SDA set a quarter into SCL low; the ninth the ACK.
    void bits(unsigned value, int count, uint64_t low_extra = 0)
    {
        for (int i = count - 1; i >= 0; i--)
            bit(((value >> i) & 1) != 0, low_extra);
    }
    void bit(bool v, uint64_t low_extra = 0)
    {
        at(half_ / 2, false, v);
        at(half_ / 2 + low_extra, true, v);
        at(half_, false, v);
    }
    void byte(uint8_t value, bool ack) { bits(static_cast<unsigned>(value) << 1 | (ack ? 0 : 1), 9); }
    void idle(uint64_t dt, bool scl = true, bool sda = true) { at(dt, scl, sda); }
    // The bench's temperature read: write 0x0A, repeated START, read two.
    void temperature_read(uint8_t high = 0x19, uint8_t low = 0x60)
    {
        start();
        byte(0x64, true);
        byte(0x0A, true);
        repeated_start();
        byte(0x65, true);
        byte(high, true);  // ACK by the master: SDA low in the ninth clock
        byte(low, false);
        stop();
    }

    // ns_per_unit: the VCD's timescale (1 for 1 ns).
    std::string vcd(uint64_t ns_per_unit = 1, const char* scl = "SCL", const char* sda = "SDA") const
    {
        std::ostringstream out;
        out << "$timescale " << ns_per_unit << " ns $end\n$scope module capture $end\n"
            << "$var wire 1 c " << scl << " $end\n$var wire 1 d " << sda << " $end\n$upscope $end\n"
            << "$enddefinitions $end\n#0\n1c\n1d\n";
        for (const Step& s : steps_)
            out << "#" << s.t / ns_per_unit << "\n" << (s.scl ? 1 : 0) << "c\n" << (s.sda ? 1 : 0) << "d\n";
        out << "#" << (t_ + half_ * 2) / ns_per_unit << "\n";
        return out.str();
    }

private:
    struct Step {
        uint64_t t;
        bool scl, sda;
    };
    uint64_t half_;
    uint64_t t_ = 0;
    bool scl_ = true, sda_ = true;
    std::vector<Step> steps_;
};

// ds2782-sim's VCD from the second START on: its bus reset (START, one
// clock, STOP) is left out where sigrok-cli is the reference, because
// sigrok's I2C decoder (libsigrokdecode 0.5) looks only for SCL rises while
// it collects an address: it takes the reset's clock for the address's
// first bit and decodes every byte after it shifted by one. A STOP may come
// at any time (UM10204 3.1.10: it ends the transfer); ds2782-check reads
// the reset as START, STOP, which is right (the test CheckBench.BusReset below).
std::string without_bus_reset(const std::string& vcd_text)
{
    const VcdReading vcd(vcd_text);
    const auto& scl = vcd.values("SCL");
    const auto& sda = vcd.values("SDA");
    // The second START: SDA falling while SCL is high.
    int starts = 0;
    const auto second = std::find_if(sda.begin(), sda.end(), [&](const VcdValue& v) {
        return v.value == 0 && vcd.at("SCL", v.time) == 1 && ++starts == 2;
    });
    const uint64_t from = second == sda.end() ? 0 : second->time - 1000;
    std::ostringstream out;
    out << "$timescale 1 ns $end\n$scope module bench $end\n$var wire 1 c SCL $end\n$var wire 1 d SDA $end\n"
        << "$upscope $end\n$enddefinitions $end\n#0\n"
        << vcd.at("SCL", from) << "c\n" << vcd.at("SDA", from) << "d\n";
    std::vector<std::pair<uint64_t, std::string>> changes;
    for (const VcdValue& v : scl)
        if (v.time > from)
            changes.emplace_back(v.time - from, std::to_string(static_cast<int>(v.value)) + "c");
    for (const VcdValue& v : sda)
        if (v.time > from)
            changes.emplace_back(v.time - from, std::to_string(static_cast<int>(v.value)) + "d");
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    uint64_t last = UINT64_MAX;
    for (const auto& [t, text] : changes) {
        if (t != last)
            out << "#" << t << "\n";
        out << text << "\n";
        last = t;
    }
    out << "#" << vcd.timestamps().back() - from << "\n";
    return out.str();
}

std::string sim_vcd(const TempDir& dir, const std::vector<std::string>& sim_args)
{
    std::vector<std::string> args = {DS2782_SIM, "--vcd", dir.file("run.vcd")};
    args.insert(args.end(), sim_args.begin(), sim_args.end());
    const ProcessResult r = run_process(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir.file("run.vcd"));
}

// The capture in the format asked for, made by sigrok-cli from the VCD.
std::string capture_in(const TempDir& dir, const std::string& vcd_path, const std::string& format)
{
    if (format == "vcd")
        return vcd_path;
    std::string out = dir.file("capture." + format);
    std::vector<std::string> args = {SIGROK_CLI, "-i", vcd_path, "-o", out};
    // CSV at 100 MHz (every tenth sample: the bench's edges are whole
    // microseconds or quarters), a line a sample.
    if (format == "csv")
        args.insert(args.end(), {"-I", "vcd:downsample=10", "-O", "csv:label=channel"});
    const ProcessResult r = run_process(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

struct BenchCase {
    const char* name;
    std::vector<std::string> sim_args;
    const char* format;
};

class BenchRuns : public ::testing::TestWithParam<BenchCase> {};

// The bench's run through every format: the decode is sigrok's, event for
// event, and the temperature the chip sent is the program's.
TEST_P(BenchRuns, DecodeAgreesWithSigrok)
{
    TempDir dir;
    const std::string vcd = without_bus_reset(sim_vcd(dir, GetParam().sim_args));
    write_file(dir.file("cut.vcd"), vcd);
    const std::string capture = capture_in(dir, dir.file("cut.vcd"), GetParam().format);
    const ProcessResult r = check({capture});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> ours = our_events(r.out);
    ASSERT_FALSE(ours.empty()) << r.out;
    EXPECT_EQ(joined(ours), joined(sigrok_events({"-i", dir.file("cut.vcd")}))) << r.out;
}

const BenchCase BENCH_CASES[] = {
    {"Default_vcd", {}, "vcd"},
    {"Default_sr", {}, "sr"},
    {"Default_csv", {}, "csv"},
    {"Fast_sr", {"--access-ns", "250"}, "sr"},
    {"Cold_csv", {"--high", "0xF6", "--low", "0x20"}, "csv"},
    {"Absent_vcd", {"--absent"}, "vcd"},
    {"NoRegisterAck_sr", {"--no-ack", "register"}, "sr"},
};

INSTANTIATE_TEST_SUITE_P(Check, BenchRuns, ::testing::ValuesIn(BENCH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The bench's own run judged from its VCD: the timing values are the
// bench monitor's own (ds2782-sim --timing), the temperature the program's.
TEST(CheckBench, TimingAndTemperatureAreTheBenchsOwn)
{
    TempDir dir;
    const ProcessResult sim = run_process({DS2782_SIM, "--vcd", dir.file("run.vcd"), "--timing"});
    ASSERT_EQ(sim.status, 0);
    const ProcessResult r = check({dir.file("run.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    // "  tLOW         2000 ns  (standard ..." in the bench's table.
    static const std::regex bench_row(R"(^  (\S+) +(-?\d+) ns .*)");
    int compared = 0;
    for (const std::string& l : split_lines(sim.err)) {
        std::smatch m;
        if (!std::regex_match(l, m, bench_row))
            continue;
        EXPECT_NE(r.out.find("  " + m[1].str() + std::string(9 - m[1].length(), ' ') + m[2].str() + " ns at"),
                  std::string::npos)
            << m[1] << " " << m[2] << "\n" << r.out;
        compared++;
    }
    EXPECT_GE(compared, 8);
    EXPECT_NE(r.out.find("timing (UM10204), each value within +/- 1 ns, one sample period"), std::string::npos);
    // 0x19 0x60: count 203, 25.375 degrees; the signed reading the same.
    EXPECT_NE(r.out.find("temp is 25.375000 degrees C as the program prints it; +25.375 degrees C"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("chip: register 0x0a (TEMP MSB), ACK"), std::string::npos);
    // The bench's chip answers at the instant SCL falls: in the same sample.
    EXPECT_NE(r.out.find("chip data valid time: slowest 0 ns +/- 1 ns after SCL fell"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("chip: read 0x0b (TEMP LSB) = 0x60"), std::string::npos);
    // Logic samples show no edges: tr and tf are not seen, never met.
    EXPECT_NE(r.out.find("  tr       not seen: logic samples show no edges"), std::string::npos);
    EXPECT_NE(r.out.find("fast mode (400 kHz): "), std::string::npos);
    EXPECT_EQ(r.out.find("fast mode (400 kHz): meets"), std::string::npos);
}

// A temperature below zero: the program's unsigned count reads it as a
// high one, the datasheet's signed word as it is. 0xF6 0x30: the program
// 0xF6 * 8 + 1 = 1969 counts, 246.125; the word 0xF630 = -2512, >> 5 =
// -79 (rounded down, as a shift of a negative number is), -9.875.
TEST(CheckBench, TemperatureBelowZero)
{
    TempDir dir;
    ASSERT_EQ(run_process({DS2782_SIM, "--high", "0xF6", "--low", "0x30", "--vcd", dir.file("cold.vcd")}).status, 0);
    const ProcessResult r = check({dir.file("cold.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("temp is 246.125000 degrees C as the program prints it; -9.875 degrees C as the datasheet's "
                         "signed reading"),
              std::string::npos)
        << r.out;
}

// The bus reset, START, one clock, STOP: a START and a STOP, no byte.
// sigrok's decoder takes the clock for an address bit (see
// without_bus_reset); this decode is the right one.
TEST(CheckBench, BusReset)
{
    TempDir dir;
    Wire w;
    w.start();
    w.bit(false);
    w.stop();
    w.temperature_read();
    write_file(dir.file("reset.vcd"), w.vcd());
    const ProcessResult r = check({dir.file("reset.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> ours = our_events(r.out);
    ASSERT_GE(ours.size(), 3u);
    EXPECT_EQ(ours[0], "S");
    EXPECT_EQ(ours[1], "P");
    EXPECT_EQ(ours[2], "S");
    EXPECT_NE(joined(sigrok_events({"-i", dir.file("reset.vcd")})), joined(ours));
}

struct FaultCase {
    const char* name;
    Wire (*make)();
    uint64_t ns_per_unit;
    std::vector<std::string> expected;  // lines or parts of lines of stdout
    bool sigrok_agrees;                 // else the test's comment says which is right
};

Wire glitch()
{
    Wire w;
    w.start();
    w.byte(0x64, true);
    w.at(1000, false, false);
    w.at(20, true, false);  // a 20 ns spike on SCL in its low phase
    w.at(20, false, false);
    w.byte(0x0A, true);
    w.stop();
    return w;
}

Wire missing_stop()
{
    Wire w;
    w.start();
    w.byte(0x64, true);
    w.byte(0x0A, true);
    w.idle(20000, false, false);
    return w;
}

Wire byte_cut_off()
{
    Wire w;
    w.start();
    w.byte(0x64, true);
    w.bits(0x0A >> 4, 4);  // four bits of the register byte, then STOP
    w.stop();
    w.temperature_read();
    return w;
}

Wire address_cut_off()
{
    Wire w;
    w.start();
    w.bits(0x64 >> 4, 4);  // four bits of the address, then STOP
    w.stop();
    w.temperature_read();
    return w;
}

Wire clock_stretched()
{
    Wire w;
    w.start();
    w.byte(0x64, true);
    w.bits(0x0A, 8);
    w.bit(false, 200000);  // the ACK clock held low 200 us by the chip
    w.stop();
    return w;
}

Wire both_low_3s()
{
    Wire w(5000);
    w.temperature_read();
    w.idle(10000, false, true);
    w.idle(10000, false, false);
    w.idle(3000000000ull, true, false);  // both low for 3 s, then SCL released
    w.idle(10000, true, true);
    return w;
}

Wire both_low_to_the_end()
{
    Wire w(5000);
    w.temperature_read();
    w.idle(10000, false, true);
    w.idle(10000, false, false);
    w.idle(2500000000ull, false, false);  // the record ends 2.5 s into it
    return w;
}

Wire sampled_slowly() { Wire w(1500); w.temperature_read(); return w; }

// Every fault with what the report must say. The sigrok decoder agrees
// where marked. Where it does not:
// - an address cut off by a STOP: it keeps collecting the address across
//   the STOP (see without_bus_reset), where UM10204 ends the transfer at
//   the STOP, as this decode does; every byte after it is shifted.
// - both lines low, then SCL released before SDA: that is a STOP condition
//   on the wire (SDA rising while SCL is high), and the chip's interface
//   acts on it; sigrok's decoder looks only for a START outside a
//   transaction and leaves it out. This decode lists it.
const FaultCase FAULT_CASES[] = {
    {"Glitch", glitch, 1, {"glitches shorter than 50 ns (the chip's filter): 1, the first at"}, true},
    {"MissingStop", missing_stop, 1, {"bus error: transaction open at the end, no STOP"}, true},
    {"ByteCutOff", byte_cut_off, 1, {"bus error: byte cut off after 4 bits by STOP"}, true},
    {"AddressCutOff", address_cut_off, 1, {"bus error: byte cut off after 4 bits by STOP", "transfer: w1@0x32 0x0a r2 = 0x19 0x60"}, false},
    // The stretch lengthens one low phase: the shortest stays the others'.
    {"ClockStretched", clock_stretched, 1, {"  tLOW     5000 ns at", "transfer: w1@0x32 0x0a\n"}, true},
    {"BothLow3s", both_low_3s, 1000,
     {"both lines low for 3.000 s from", "longer than 2 s, the chip's sleep condition"}, false},
    {"BothLowToTheEnd", both_low_to_the_end, 1000, {"both lines low for 2.5", "the chip's sleep condition"}, true},
    {"SampledTooSlowly", sampled_slowly, 1000,
     {"each value within +/- 1000 ns", "cannot tell at this sample rate", "settled above",
      // 3000 ns +/- 1000 ns: up to 500 kHz, which fast mode's 400 kHz cannot rule out.
      "fSCL     333.3 kHz at 6000 ns; standard <= 100 kHz: fails, margin -233.3 kHz; fast <= 400 kHz: cannot tell",
      "glitches shorter than 50 ns: cannot be seen at this sample rate"},
     true},
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, AreReportedAndDecodedAsSigrokDoes)
{
    TempDir dir;
    const FaultCase& c = GetParam();
    write_file(dir.file("fault.vcd"), c.make().vcd(c.ns_per_unit));
    const ProcessResult r = check({dir.file("fault.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& e : c.expected)
        EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
    const std::string sigrok = joined(sigrok_events({"-i", dir.file("fault.vcd")}));
    if (c.sigrok_agrees)
        EXPECT_EQ(joined(our_events(r.out)), sigrok) << r.out;
    else
        EXPECT_NE(joined(our_events(r.out)), sigrok) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Check, Faults, ::testing::ValuesIn(FAULT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Analog samples of an RC rise: 4.7 kohm and 100 pF, tau 470 ns, from 0 to
// 3.3 V; 30 % to 70 % takes tau * ln(0.7 / 0.3) = 398.2 ns, read between
// samples by linear interpolation.
// The bench's transaction as voltages at 100 MHz, in CSV: each release an
// RC rise with tau 470 ns, each pull a fall with tau 5 ns.
std::string rc_csv()
{
    Wire w(5000);
    w.temperature_read();
    const std::string digital = w.vcd();
    const VcdReading vcd(digital);
    const double tau_rise = 470, tau_fall = 5, vdd = 3.3, step = 10;
    std::ostringstream csv;
    csv << "SCL,SDA\n";
    const uint64_t end = vcd.timestamps().back();
    double v[2] = {vdd, vdd};
    for (uint64_t t = 0; t <= end; t += static_cast<uint64_t>(step)) {
        for (int k = 0; k < 2; k++) {
            const bool high = vcd.at(k == 0 ? "SCL" : "SDA", t) == 1;
            const double target = high ? vdd : 0;
            v[k] = target + (v[k] - target) * std::exp(-step / (high ? tau_rise : tau_fall));
        }
        char row[64];
        snprintf(row, sizeof row, "%.5f,%.5f\n", v[0], v[1]);
        csv << row;
    }
    return csv.str();
}

TEST(CheckAnalog, RcRiseGivesTr)
{
    TempDir dir;
    write_file(dir.file("rc.csv"), rc_csv());
    const ProcessResult r = check({"--format", "csv:column_formats=a,a", "--samplerate", "100M", dir.file("rc.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(\n  tr +(\d+) ns at)"))) << r.out;
    EXPECT_NEAR(std::stod(m[1]), 398.2, 2.0) << r.out;
    EXPECT_NE(r.out.find("tr and tf between samples by linear interpolation"), std::string::npos);
    EXPECT_NE(r.out.find("SCL = SCL (analog)"), std::string::npos);
    EXPECT_EQ(joined(our_events(r.out)), "S A 32 W ACK D 0a ACK Sr A 32 R ACK D 19 ACK D 60 NACK P ");
    // The same samples in a session file, as sigrok-cli saves analog
    // channels: each channel in packets of its own, merged in time by the
    // tool. Everything after the first line is the same.
    ASSERT_EQ(run_process({SIGROK_CLI, "-I", "csv:column_formats=a,a:samplerate=100000000", "-i", dir.file("rc.csv"),
                           "-o", dir.file("rc.sr")})
                  .status,
              0);
    const ProcessResult sr = check({dir.file("rc.sr")});
    ASSERT_EQ(sr.status, 0) << sr.err;
    EXPECT_NE(sr.out.find("(srzip)"), std::string::npos);
    EXPECT_EQ(sr.out.substr(sr.out.find('\n')), r.out.substr(r.out.find('\n')));
}

// The levels at the DS2782's own 0.6 V and 1.5 V read the same bus; tr is
// still UM10204's 30 % to 70 %. At a VDD of 5 V the lines never pass 70 %
// (3.5 V): the first fall is a START, no rise ever arrives, tr is never.
TEST(CheckAnalog, LevelsAndVdd)
{
    TempDir dir;
    write_file(dir.file("rc.csv"), rc_csv());
    const std::vector<std::string> csv = {"--format", "csv:column_formats=a,a", "--samplerate", "100M"};
    std::vector<std::string> args = csv;
    args.insert(args.end(), {"--levels", "0.6,1.5", dir.file("rc.csv")});
    ProcessResult r = check(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("analog at 0.6 V and 1.5 V of VDD 3.3 V"), std::string::npos) << r.out;
    EXPECT_EQ(joined(our_events(r.out)), "S A 32 W ACK D 0a ACK Sr A 32 R ACK D 19 ACK D 60 NACK P ");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(\n  tr +(\d+) ns at)"))) << r.out;
    EXPECT_NEAR(std::stod(m[1]), 398.2, 2.0);
    args = csv;
    args.insert(args.end(), {"--vdd", "5", dir.file("rc.csv")});
    r = check(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  tr       never; standard <= 1000 ns: fails"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bus error: transaction open at the end, no STOP"), std::string::npos) << r.out;
}

// ds2782-sim's voltages on RC lines are VCD reals (SCL_V, SDA_V), which
// libsigrok's VCD input skips: read by the tool itself, they give the
// bench's own timing, tr and tf included. Within 3 ns: the VCD keeps four
// digits of each voltage and points only as often as the curve needs, and
// the tool draws straight lines between them.
TEST(CheckAnalog, SimVcdRealsGiveTheBenchsTiming)
{
    TempDir dir;
    const ProcessResult sim = run_process(
        {DS2782_SIM, "--pullup-ohms", "4700", "--bus-pf", "100", "--timing", "--vcd", dir.file("rc.vcd")});
    ASSERT_EQ(sim.status, 0);
    const ProcessResult r = check({"--scl", "SCL_V", "--sda", "SDA_V", dir.file("rc.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(vcd, real variables)"), std::string::npos);
    static const std::regex bench_row(R"(^  (\S+) +(-?[0-9.]+) ns .*)");
    int compared = 0;
    for (const std::string& l : split_lines(sim.err)) {
        std::smatch m;
        if (!std::regex_match(l, m, bench_row))
            continue;
        std::smatch ours;
        // The name as it stands (tr(min) has a regex's parentheses in it).
        const std::regex row("\n  " + std::regex_replace(m[1].str(), std::regex(R"([.^$|()\[\]{}*+?\\])"), "\\$&") +
                             " +(-?\\d+) ns at");
        ASSERT_TRUE(std::regex_search(r.out, ours, row)) << m[1] << "\n" << r.out;
        EXPECT_NEAR(std::stod(ours[1]), std::stod(m[2]), 3.0) << m[1];
        compared++;
    }
    EXPECT_EQ(compared, 14);  // eight intervals, the two data valid times, tr and tf, and their least
}

struct BadCase {
    const char* name;
    std::string content;  // the capture's bytes ("" and no file: missing)
    std::vector<std::string> options;
    const char* error;
    int status;
    bool make_file;
};

std::string vcd_of(const char* scl, const char* sda)
{
    Wire w;
    w.temperature_read();
    return w.vcd(1, scl, sda);
}

// SCL toggling every microsecond, SDA high: n changes.
std::string many_changes(unsigned n)
{
    std::string out = "$timescale 1 us $end\n$var wire 1 c SCL $end\n$var wire 1 d SDA $end\n$enddefinitions $end\n"
                      "#0\n1c\n1d\n";
    for (unsigned i = 1; i <= n; i++)
        out += "#" + std::to_string(i) + (i % 2 != 0 ? "\n0c\n" : "\n1c\n");
    return out;
}

std::string idle_vcd()
{
    return "$timescale 1 ns $end\n$var wire 1 c SCL $end\n$var wire 1 d SDA $end\n$enddefinitions $end\n"
           "#0\n1c\n1d\n#100000\n";
}

const BadCase BAD_CASES[] = {
    {"Missing", "", {}, "Error: cannot read ", 2, false},
    {"Empty", "", {}, " is empty", 2, true},
    {"NotACapture", "hello, this is no capture\n", {}, " is not a capture libsigrok reads", 2, true},
    {"NoSclChannel", vcd_of("A", "B"), {}, "no channel named SCL in ", 2, true},
    {"NoSampleRate", std::string(4096, '\x03'), {"--format", "binary", "--scl", "0", "--sda", "1"}, " gives no sample rate", 2, true},
    {"TruncatedSession", "PK\x03\x04 truncated zip", {}, " is a truncated or damaged session file (.sr)", 2, true},
    {"TooLongForAPicture", many_changes(2000010), {}, " is too long to judge: more than 2000000 line changes", 2, true},
    {"NoActivity", idle_vcd(), {}, "Error: no I2C activity in ", 1, true},
};

class BadCaptures : public ::testing::TestWithParam<BadCase> {};

// One Error: line, the status, nothing on stdout and no file written.
TEST_P(BadCaptures, OneErrorLineAndNothingWritten)
{
    TempDir dir;
    const BadCase& c = GetParam();
    const std::string path = dir.file("capture");
    if (c.make_file)
        write_file(path, c.content);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--json", dir.file("out.json"), "--svg", dir.file("out.svg"), path});
    const ProcessResult r = check(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.file("out.json")));
    EXPECT_FALSE(exists(dir.file("out.svg")));
}

INSTANTIATE_TEST_SUITE_P(Check, BadCaptures, ::testing::ValuesIn(BAD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// An output file that is the capture itself (or a link to it) would
// replace it: refused, the capture as it was.
TEST(CheckOutputs, TheCaptureIsNeverAnOutput)
{
    TempDir dir;
    write_file(dir.file("c.vcd"), vcd_of("SCL", "SDA"));
    ASSERT_EQ(link(dir.file("c.vcd").c_str(), dir.file("link.vcd").c_str()), 0);
    for (const char* option : {"--json", "--svg", "--report"})
        for (const char* name : {"c.vcd", "link.vcd"}) {
            const ProcessResult r = check({option, dir.file(name), dir.file("c.vcd")});
            EXPECT_EQ(r.status, 2) << option << " " << name;
            EXPECT_NE(r.err.find("Error: an output file is the capture itself"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(read_file(dir.file("c.vcd")), vcd_of("SCL", "SDA"));
        }
}

// The channels found are named when the ones asked for are not there, and
// --scl/--sda choose others.
TEST(CheckChannels, ListedWhenMissingAndChosenByName)
{
    TempDir dir;
    write_file(dir.file("ab.vcd"), vcd_of("clock", "data"));
    ProcessResult r = check({dir.file("ab.vcd")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("(channels: clock, data; choose with --scl NAME --sda NAME)"), std::string::npos) << r.err;
    r = check({"--scl", "clock", "--sda", "data", dir.file("ab.vcd")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("lines: SCL = clock (logic), SDA = data (logic)"), std::string::npos);
    write_file(dir.file("lower.vcd"), vcd_of("scl", "sda"));
    r = check({dir.file("lower.vcd")});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Raw binary with a stated rate: bit 0 SCL, bit 1 SDA, one byte a sample.
TEST(CheckFormats, RawBinaryWithItsRate)
{
    TempDir dir;
    Wire w(5000);
    w.temperature_read();
    const VcdReading vcd(w.vcd());
    std::string bytes;
    for (uint64_t t = 0; t <= vcd.timestamps().back(); t += 250)
        bytes += static_cast<char>((vcd.at("SCL", t) == 1 ? 1 : 0) | (vcd.at("SDA", t) == 1 ? 2 : 0));
    write_file(dir.file("raw.bin"), bytes);
    const ProcessResult r =
        check({"--format", "binary:numchannels=2", "--samplerate", "4M", "--scl", "0", "--sda", "1", dir.file("raw.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("at 4 MHz, one every 250 ns"), std::string::npos) << r.out;
    EXPECT_EQ(joined(our_events(r.out)), "S A 32 W ACK D 0a ACK Sr A 32 R ACK D 19 ACK D 60 NACK P ");
}

// The files: the JSON names the capture as its source, with its rate and
// channels; the picture and the report are whole.
TEST(CheckOutputs, JsonSvgAndReport)
{
    TempDir dir;
    Wire w;
    w.temperature_read();
    write_file(dir.file("c.vcd"), w.vcd());
    const ProcessResult r = check({"--json", dir.file("c.json"), "--svg", dir.file("c.svg"), "--report",
                                   dir.file("c.html"), dir.file("c.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = read_file(dir.file("c.json"));
    EXPECT_NE(json.find("\"tool\": \"ds2782-check\""), std::string::npos);
    EXPECT_NE(json.find("\"source\""), std::string::npos);
    EXPECT_NE(json.find("\"capture\""), std::string::npos);
    EXPECT_NE(json.find("\"1000000000 Hz\""), std::string::npos);
    EXPECT_NE(json.find("\"SCL, SDA\""), std::string::npos);
    const ProcessResult valid = run_process(
        {"/usr/bin/python3", "-c",
         "import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), json.load(open(sys.argv[2])))",
         dir.file("c.json"), std::string(DOCS_DIR) + "/report.schema.json"});
    EXPECT_EQ(valid.status, 0) << valid.err;
    EXPECT_NE(read_file(dir.file("c.svg")).find("</svg>"), std::string::npos);
    EXPECT_NE(read_file(dir.file("c.html")).find("</html>"), std::string::npos);
}

// docs/capture.md's worked example is what the tool prints for the
// capture made as the page says.
TEST(CheckDocs, WorkedExampleIsTheToolsOutput)
{
    TempDir dir;
    ASSERT_EQ(run_process({DS2782_SIM, "--access-ns", "500", "--vcd", dir.file("run.vcd")}).status, 0);
    ASSERT_EQ(run_process({SIGROK_CLI, "-i", dir.file("run.vcd"), "-I", "vcd:downsample=250", "-o", dir.file("run.sr")})
                  .status,
              0);
    const std::string page = read_file(std::string(DOCS_DIR) + "/capture.md");
    const std::string marker = "<!-- ds2782-check run.sr -->\n```\n";
    const std::size_t from = page.find(marker);
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = page.find("```\n", from + marker.size());
    std::string shown = page.substr(from + marker.size(), to - from - marker.size());
    // The page names the file as a user does, in the directory it is in.
    const ProcessResult r = check({dir.file("run.sr")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out = r.out;
    out.replace(out.find(dir.file("run.sr")), dir.file("run.sr").size(), "run.sr");
    EXPECT_EQ(out, shown);
}

// --predict: the bench run for the capture's transaction. The worked
// example's capture was made at 500 ns per access: estimated from its SCL
// period, the prediction is the capture, parameter for parameter; told
// 1000 ns, every interval is predicted twice as long; a chip that refused
// the register byte differs from the bench's chip at that event.
TEST(CheckPredict, BesideTheBench)
{
    TempDir dir;
    ASSERT_EQ(run_process({DS2782_SIM, "--access-ns", "500", "--vcd", dir.file("run.vcd")}).status, 0);
    ProcessResult r = check({"--predict", dir.file("run.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("prediction: ds2782-sim --access-ns 500 --high 0x19 --low 0x60 (--access-ns estimated from "
                         "the capture's shortest SCL period)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  tLOW          1000 ns      1000 ns        +0 ns\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the decodes agree: 10 events"), std::string::npos);

    r = check({"--predict", "--access-ns", "1000", dir.file("run.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("estimated"), std::string::npos);
    EXPECT_NE(r.out.find("  tLOW          2000 ns      1000 ns     -1000 ns\n"), std::string::npos) << r.out;

    ASSERT_EQ(run_process({DS2782_SIM, "--no-ack", "register", "--vcd", dir.file("nack.vcd")}).status, 0);
    r = check({"--predict", dir.file("nack.vcd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the decodes differ:\n  event 5: predicted data 0x0a, ACK, measured data 0x0a, NACK\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
