// The bench's ways of running an access: plain (nothing kept, nobody
// watching), with a log, with the port log's text, and with observers.
// Each must put the same levels on the wire at the same instant.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "bus_monitor.h"
#include "line_trace.h"
#include "program_run.h"
#include "run_counts.h"

namespace {

// A bench as one of the paths makes it, with what it keeps.
struct Kept {
    std::unique_ptr<bench::Bench> bench;
    bench::PortLogText text;
    bench::LineTrace trace;
    bench::BusMonitor monitor;
};

struct Path {
    const char* name;
    std::function<void(Kept&, const bench::Scenario&)> make;
};

const Path PATHS[] = {
    {"Plain", [](Kept& k, const bench::Scenario& s) { k.bench = std::make_unique<bench::Bench>(s, false); }},
    {"Logged", [](Kept& k, const bench::Scenario& s) { k.bench = std::make_unique<bench::Bench>(s, true); }},
    {"Text",
     [](Kept& k, const bench::Scenario& s) {
         k.bench = std::make_unique<bench::Bench>(s, false);
         k.bench->keep_port_log_text(&k.text);
     }},
    {"Observed",
     [](Kept& k, const bench::Scenario& s) {
         k.bench = std::make_unique<bench::Bench>(s, false);
         k.bench->add_observer(&k.trace);
         k.bench->add_observer(&k.monitor);
     }},
    {"Everything",
     [](Kept& k, const bench::Scenario& s) {
         k.bench = std::make_unique<bench::Bench>(s, true);
         k.bench->keep_port_log_text(&k.text);
         k.bench->add_observer(&k.trace);
     }},
};

class BenchPath : public testing::TestWithParam<Path> {};

constexpr uint8_t IDLE = 0xFC;  // both lines released
constexpr uint8_t SCL = bench::DATA_SCL_LOW;
constexpr uint8_t SDA = bench::DATA_SDA_LOW;

// START, then 0x65 (address 0x32, read) clocked in by hand. Its last bit
// is 1, so the master has SDA released when SCL falls after it: SDA low
// right after that write can only be the chip's ACK, on the wire at the
// instant of the edge that the chip answered.
TEST_P(BenchPath, ChipsAckIsOnTheWireAtTheInstantOfTheEdge)
{
    Kept k;
    GetParam().make(k, {});
    bench::Bench& b = *k.bench;
    b.write(bench::DATA_REGISTER, IDLE);
    b.write(bench::DATA_REGISTER, IDLE | SDA);        // START
    b.write(bench::DATA_REGISTER, IDLE | SDA | SCL);  // SCL low
    for (int bit = 7; bit >= 0; bit--) {
        uint8_t sda = ((0x65 >> bit) & 1) != 0 ? 0 : SDA;
        b.write(bench::DATA_REGISTER, IDLE | sda | SCL);
        b.write(bench::DATA_REGISTER, IDLE | sda);  // SCL high: the chip samples
        ASSERT_TRUE(b.scl());
        b.write(bench::DATA_REGISTER, IDLE | sda | SCL);
        if (bit > 0) {
            EXPECT_EQ(b.sda(), sda == 0) << "bit " << bit;
        }
    }
    EXPECT_FALSE(b.sda()) << "no ACK right after the eighth falling edge";
    EXPECT_EQ(b.read(bench::STATUS_REGISTER), bench::STATUS_FIXED | bench::STATUS_SDA_LOW);
}

bench::Scenario changed(const std::function<void(bench::Scenario&)>& change)
{
    bench::Scenario s;
    change(s);
    return s;
}

// The program's run replayed access by access on this path and on a
// logged bench: the same wire and the same status value after each one.
TEST_P(BenchPath, SameWireAtEveryAccessAsALoggedBench)
{
    const bench::Scenario scenarios[] = {
        {},
        changed([](bench::Scenario& s) { s.device_present = false; }),
        changed([](bench::Scenario& s) { s.sda_stuck_low = true; }),
        changed([](bench::Scenario& s) { s.device.refuse_read_address = true; }),
    };
    for (const bench::Scenario& scenario : scenarios) {
        bench::Bench reference(scenario, true);
        run_program_on(reference);
        std::vector<bench::Access> accesses(reference.recorder().log().begin(), reference.recorder().log().end());
        ASSERT_EQ(accesses.size(), PORT_ACCESSES);

        bench::Bench replayed(scenario, true);
        Kept k;
        GetParam().make(k, scenario);
        bench::Bench& b = *k.bench;
        for (size_t i = 0; i < accesses.size(); i++) {
            const bench::Access& a = accesses[i];
            if (a.kind == bench::Access::write) {
                replayed.write(a.port, a.value);
                b.write(a.port, a.value);
            } else {
                uint8_t value = b.read(a.port);
                ASSERT_EQ(value, replayed.read(a.port)) << "access " << i;
                ASSERT_EQ(value, a.value) << "access " << i;
            }
            ASSERT_EQ(b.scl(), replayed.scl()) << "access " << i;
            ASSERT_EQ(b.sda(), replayed.sda()) << "access " << i;
        }
        EXPECT_EQ(b.now_ns(), replayed.now_ns());
    }
}

// Only the data register drives the lines: a write anywhere else (the
// status register, the control register, a port nothing decodes) is
// counted and leaves the wire and the data latch as they were.
TEST_P(BenchPath, WritesElsewhereMoveNoLine)
{
    Kept k;
    GetParam().make(k, {});
    bench::Bench& b = *k.bench;
    b.write(bench::DATA_REGISTER, IDLE | SDA);  // SDA held low, SCL released
    for (uint32_t port : {bench::STATUS_REGISTER, bench::DATA_REGISTER + 2, 0x80u}) {
        b.write(port, IDLE | SCL);  // would hold SCL low and release SDA, were it the data register
        EXPECT_TRUE(b.scl()) << std::hex << port;
        EXPECT_FALSE(b.sda()) << std::hex << port;
        EXPECT_EQ(b.read(bench::DATA_REGISTER), IDLE | SDA) << std::hex << port;
    }
    EXPECT_EQ(b.recorder().faults(), 3u + 3u) << "three odd writes and three reads of the latch, each a fault";
}

INSTANTIATE_TEST_SUITE_P(Paths, BenchPath, testing::ValuesIn(PATHS),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

}  // namespace
