// The bus master's line sequences, seen as the data-register values it
// writes and the status reads that follow each write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "dlportio_bench.h"
#include "i2c_master.h"

namespace {

// A bench of the test's own, with the master's lines released as at the
// start of a run.
class I2cMaster : public testing::Test {
protected:
    // Swaps in a new bench with an empty log and attaches it. A mark taken before this call means
    // nothing afterwards. The master itself is not reset: it keeps the line state it last wrote.
    void use(const bench::Scenario& scenario)
    {
        bench_ = bench::Bench(scenario);
        bench::attach(&bench_);
    }

    void SetUp() override
    {
        // The master remembers its line state from one test to the next, so it is reset first on a
        // bench that is thrown away. The ten writes of that reset stay out of bench_'s log, and a
        // mark of 0 then means the start of the test. The scratch bench must stay attached until
        // use() replaces it.
        bench::Bench scratch;
        bench::attach(&scratch);
        i2c_bus_reset();
        use({});
    }

    // Detaches before the fixture, and bench_ with it, is destroyed; otherwise the port functions
    // would keep a pointer to a dead bench.
    void TearDown() override { bench::attach(nullptr); }

    // Data-register values written since the log mark.
    std::vector<uint8_t> writes_since(size_t mark) const
    {
        std::vector<uint8_t> out;
        const auto& log = bench_.recorder().log();
        for (size_t i = mark; i < log.size(); i++)
            if (log[i].kind == bench::Access::write)
                out.push_back(log[i].value);
        return out;
    }

    // Status reads after each write since the mark: settle reads plus any sample.
    std::vector<int> reads_per_write_since(size_t mark) const
    {
        std::vector<int> out;
        const auto& log = bench_.recorder().log();
        // Each write opens a new count and the reads after it add to that count. Reads between the
        // mark and the first write belong to an earlier write and are dropped.
        for (size_t i = mark; i < log.size(); i++) {
            if (log[i].kind == bench::Access::write)
                out.push_back(0);
            else if (!out.empty())
                out.back()++;
        }
        return out;
    }

    // SDA as the master left it at each rising SCL edge, one entry a clock.
    std::vector<bool> sda_at_clocks_since(size_t mark) const
    {
        std::vector<bool> out;
        // The level before the mark decides whether the first write is an edge: SCL already high
        // there must not count as a clock.
        bool scl_high = (last_write_before(mark) & bench::DATA_SCL_LOW) == 0;
        for (uint8_t v : writes_since(mark)) {
            bool high = (v & bench::DATA_SCL_LOW) == 0;
            if (high && !scl_high)
                out.push_back((v & bench::DATA_SDA_LOW) == 0);
            scl_high = high;
        }
        return out;
    }

    // The value in force at the mark, found by scanning the log from its beginning.
    uint8_t last_write_before(size_t mark) const
    {
        uint8_t value = bench::DATA_SCL_LOW;  // only ever asked after a START
        const auto& log = bench_.recorder().log();
        for (size_t i = 0; i < mark; i++)
            if (log[i].kind == bench::Access::write)
                value = log[i].value;
        return value;
    }

    // A position in the log: pass it to the helpers above to see only what comes later.
    size_t mark() const { return bench_.recorder().log().size(); }

    bench::Bench bench_;
};

using Bytes = std::vector<uint8_t>;

TEST_F(I2cMaster, BusResetWritesIdleThriceThenStartAndStop)
{
    i2c_bus_reset();
    // Bit 0 set holds SCL low and bit 1 set holds SDA low, so 0xFC is idle. Three idle writes come
    // first, then START (FC, FC, FE, FF) and STOP (FF, FE, FC).
    EXPECT_EQ(writes_since(0), (Bytes{0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFE, 0xFF, 0xFF, 0xFE, 0xFC}));
    EXPECT_EQ(reads_per_write_since(0), (std::vector<int>{1, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
}

TEST_F(I2cMaster, BusResetReleasesBothLinesFromAnyState)
{
    i2c_start();
    size_t m = mark();
    i2c_bus_reset();
    // START left 0xFF, both lines low; the very first reset write must already release them.
    EXPECT_EQ(writes_since(m).front(), 0xFC);
    EXPECT_EQ(bench_.data_register(), 0xFC);
}

TEST_F(I2cMaster, StartAfterAByteTransferIsARepeatedStart)
{
    i2c_start();
    i2c_write_byte(0x64);
    size_t m = mark();
    i2c_start();
    // The byte left SCL low and SDA released (0xFD). SCL has to rise with SDA high before SDA can
    // fall again, which is what makes this a START.
    EXPECT_EQ(writes_since(m), (Bytes{0xFD, 0xFC, 0xFE, 0xFF}));
    EXPECT_EQ(reads_per_write_since(m), (std::vector<int>{2, 2, 2, 2}));
}

TEST_F(I2cMaster, StopAfterAReadReleasesSclThenSda)
{
    i2c_start();
    i2c_write_byte(0x65);
    i2c_read_byte(0);
    size_t m = mark();
    i2c_stop();
    // SDA is driven low while SCL is still low, so that its later rise, with SCL high, is the
    // STOP.
    EXPECT_EQ(writes_since(m), (Bytes{0xFF, 0xFE, 0xFC}));
    EXPECT_EQ(reads_per_write_since(m), (std::vector<int>{2, 2, 2}));
}

TEST_F(I2cMaster, WriteOf0x64AfterStartBeginsWithBits011)
{
    i2c_start();
    size_t m = mark();
    i2c_write_byte(0x64);
    Bytes written = writes_since(m);
    // Three writes a bit: set SDA, raise SCL, lower SCL. Nine writes are the top three bits of
    // 0x64 (0110 0100): 0 gives FF, FE, FF and each 1 gives FD, FC, FD.
    written.resize(9);
    EXPECT_EQ(written, (Bytes{0xFF, 0xFE, 0xFF, 0xFD, 0xFC, 0xFD, 0xFD, 0xFC, 0xFD}));
}

TEST_F(I2cMaster, WriteByteSettlesOnceAndSamplesTheAcknowledgeOnce)
{
    i2c_start();
    size_t m = mark();
    i2c_write_byte(0xA5);
    // Eight data bits of three writes each, one read after every write. In the ninth clock the
    // raised SCL is followed by three reads, the acknowledge sample among them.
    std::vector<int> expected(24, 1);
    expected.insert(expected.end(), {1, 3, 1});
    EXPECT_EQ(reads_per_write_since(m), expected);
    EXPECT_EQ(bench_.data_register(), 0xFD);  // SCL held low, SDA released
}

TEST_F(I2cMaster, ReadByteSettlesTwiceAndSamplesEachBit)
{
    i2c_start();
    size_t m = mark();
    i2c_read_byte(1);
    // One write before the clocks, then two a bit: SCL up with three reads, SCL down with one. The
    // last four set the acknowledge, raise SCL, lower it and release SDA, 21 writes in all.
    std::vector<int> expected{1};
    for (int i = 0; i < 8; i++)
        expected.insert(expected.end(), {3, 1});
    expected.insert(expected.end(), {1, 2, 1, 1});
    EXPECT_EQ(reads_per_write_since(m), expected);
    EXPECT_EQ(bench_.data_register(), 0xFD);
}

class WriteBitOrder : public I2cMaster, public testing::WithParamInterface<uint8_t> {};

// Eight data clocks carry the byte most significant bit first; the ninth
// has SDA released for the device's acknowledge.
TEST_P(WriteBitOrder, SdaAtEachClockSpellsTheByteThenReleases)
{
    uint8_t b = GetParam();
    i2c_start();
    size_t m = mark();
    i2c_write_byte(b);
    std::vector<bool> expected;
    for (int bit = 7; bit >= 0; bit--)
        expected.push_back(((b >> bit) & 1) != 0);
    expected.push_back(true);
    EXPECT_EQ(sda_at_clocks_since(m), expected);
}

// Each byte named in hex: Byte0x64.
std::string byte_name(unsigned value)
{
    char name[16];
    snprintf(name, sizeof name, "Byte0x%02X", value);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Bytes, WriteBitOrder, testing::Values(0x00, 0xFF, 0x64, 0x0A, 0x65, 0x80, 0x01, 0xA5),
                         [](const testing::TestParamInfo<uint8_t>& info) { return byte_name(info.param); });

// The master's acknowledge argument and the SDA level it should leave: zero releases the line
// (NACK), anything else pulls it low (ACK).
struct AckCase {
    uint8_t ack;
    bool sda_released_in_ninth_clock;
};

class ReadAcknowledge : public I2cMaster, public testing::WithParamInterface<AckCase> {};

TEST_P(ReadAcknowledge, NinthClockHoldsSdaLowForAnyNonzeroAck)
{
    use(bench::Scenario{{}, false, false});  // nobody else on SDA
    i2c_start();
    size_t m = mark();
    i2c_read_byte(GetParam().ack);
    // These are the master's own writes, not the bus level: it must keep SDA released for all
    // eight data clocks so that a device could drive it.
    std::vector<bool> expected(8, true);
    expected.push_back(GetParam().sda_released_in_ninth_clock);
    EXPECT_EQ(sda_at_clocks_since(m), expected);
}

INSTANTIATE_TEST_SUITE_P(Acks, ReadAcknowledge,
                         testing::Values(AckCase{0, true}, AckCase{1, false}, AckCase{2, false},
                                         AckCase{0x80, false}, AckCase{0xFF, false}),
                         [](const testing::TestParamInfo<AckCase>& info) {
                             // Drops the four letters of "Byte": 0x80 becomes Ack0x80.
                             return "Ack" + byte_name(info.param.ack).substr(4);
                         });

TEST_F(I2cMaster, NobodyOnTheBusReadsAsNackAndOnes)
{
    use(bench::Scenario{{}, false, false});
    i2c_start();
    // A released line reads high, so the acknowledge comes back as 1 and each data bit as 1.
    EXPECT_EQ(i2c_write_byte(0x64), 1);
    EXPECT_EQ(i2c_read_byte(1), 0xFF);
    i2c_stop();
}

TEST_F(I2cMaster, SdaLowAtEverySampleReadsAsAckAndZeros)
{
    use(bench::Scenario{{}, true, true});
    i2c_start();
    EXPECT_EQ(i2c_write_byte(0xFF), 0);
    EXPECT_EQ(i2c_read_byte(0), 0x00);
    i2c_stop();
}

TEST_F(I2cMaster, MissingAcknowledgeDoesNotShortenTheTransfer)
{
    use(bench::Scenario{{}, false, false});
    i2c_start();
    size_t m = mark();
    EXPECT_EQ(i2c_write_byte(0x64), 1);
    // Nine clocks of three writes make 27: the full byte and its acknowledge clock, the same as
    // when a device answers.
    EXPECT_EQ(sda_at_clocks_since(m).size(), 9u);
    EXPECT_EQ(writes_since(m).size(), 27u);
}

}  // namespace
