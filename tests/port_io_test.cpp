// Port access reaches the port library with the full address and value.
#include <gtest/gtest.h>

#include "bench.h"
#include "dlportio_bench.h"
#include "port_io.h"

namespace {

// GoogleTest builds a new fixture for each test, so the access log and the fault count start from
// zero and the exact counts below hold.
class PortIo : public testing::Test {
protected:
    void SetUp() override { bench::attach(&bench_); }
    // Detach while bench_ still exists: it is destroyed with the fixture, after TearDown.
    void TearDown() override { bench::attach(nullptr); }
    bench::Bench bench_;
};

TEST_F(PortIo, RegistersOfTheParallelPortAt0x378)
{
    EXPECT_EQ(data_port, 0x378);
    EXPECT_EQ(status_port, 0x379);
}

TEST_F(PortIo, EveryValueBitReachesTheLibraryUnchanged)
{
    // The counter is wider than the value: a uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (unsigned v = 0; v < 256; v++)
        port_write(static_cast<uint8_t>(v), data_port);
    const auto& log = bench_.recorder().log();
    // Fatal on a mismatch, since the loop below indexes the log up to 255.
    ASSERT_EQ(log.size(), 256u);
    for (unsigned v = 0; v < 256; v++)
        EXPECT_EQ(log[v], (bench::Access{bench::Access::write, 0x378, static_cast<uint8_t>(v)}));
    EXPECT_EQ(bench_.recorder().faults(), 0u);
}

TEST_F(PortIo, AddressesAbove0xFFReachTheLibraryUnchanged)
{
    port_write(0xA5, 0xFFFF);
    // Cut to eight bits, 0x0100 would become port 0x00.
    port_write(0x5A, 0x0100);
    (void)port_read(0xABCD);
    (void)port_read(0x0079);  // the status register's low byte alone is another port
    const auto& log = bench_.recorder().log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], (bench::Access{bench::Access::write, 0xFFFF, 0xA5}));
    EXPECT_EQ(log[1], (bench::Access{bench::Access::write, 0x0100, 0x5A}));
    EXPECT_EQ(log[2].port, 0xABCDu);
    EXPECT_EQ(log[3].port, 0x0079u);
    // None of the four ports is 0x378 or 0x379: each access counts as a fault, yet is still
    // logged.
    EXPECT_EQ(bench_.recorder().faults(), 4u);
}

TEST_F(PortIo, ReadReturnsTheRegistersPresentValue)
{
    EXPECT_EQ(port_read(status_port), bench::STATUS_FIXED);
    port_write(0xFE, data_port);  // the PC holds SDA low
    // Bit 1 of 0xFE pulls SDA low, so status bit 5 joins the fixed bits: 0xD8 becomes 0xF8.
    EXPECT_EQ(port_read(status_port), bench::STATUS_FIXED | bench::STATUS_SDA_LOW);
}

}  // namespace
