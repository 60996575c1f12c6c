// The simulated DS2782 on its own, driven by a bus driver of the test's
// own: address match, pointer and auto-increment, the end of a read, and
// START and STOP at any point.
#include <gtest/gtest.h>

#include <vector>

#include "ds2782.h"

namespace {

using bench::Ds2782;

// A master straight on the chip's pins, with the wired-AND of SDA. It also
// checks that the chip moves SDA only while SCL is low.
class Wire {
public:
    explicit Wire(const bench::DeviceConfig& config = {}) : chip_(config) {}

    void start()
    {
        set(scl_, true);
        set(true, true);
        set(true, false);
        set(false, false);
    }

    void stop()
    {
        set(false, false);
        set(true, false);
        set(true, true);
    }

    void clock_out_bit(bool bit)
    {
        set(false, bit);
        set(true, bit);
        set(false, bit);
    }

    bool clock_in_bit(bool master_sda = true)
    {
        set(false, master_sda);
        set(true, master_sda);
        bool level = sda();
        set(false, master_sda);
        return level;
    }

    // true: acknowledged
    bool write(uint8_t b)
    {
        for (int bit = 7; bit >= 0; bit--)
            clock_out_bit(((b >> bit) & 1) != 0);
        return !clock_in_bit();
    }

    uint8_t read(bool ack)
    {
        uint8_t b = 0;
        for (int i = 0; i < 8; i++)
            b = static_cast<uint8_t>((b << 1) | (clock_in_bit() ? 1 : 0));
        clock_out_bit(!ack);
        set(false, true);
        return b;
    }

    bool sda() const { return master_sda_ && !chip_.sda_low(); }
    Ds2782& chip() { return chip_; }

private:
    void set(bool scl, bool sda)
    {
        scl_ = scl;
        master_sda_ = sda;
        for (int settle = 0; settle < 4; settle++) {
            bool before = chip_.sda_low();
            chip_.lines(scl_, this->sda());
            EXPECT_TRUE(chip_.state_valid()) << "phase " << static_cast<int>(chip_.phase());
            if (chip_.sda_low() == before)
                return;
            EXPECT_FALSE(scl_) << "the chip moved SDA while SCL was high";
        }
        ADD_FAILURE() << "SDA does not settle";
    }

    Ds2782 chip_;
    bool scl_ = true;
    bool master_sda_ = true;
};

// A register read as the program makes it.
std::vector<uint8_t> read_registers(Wire& w, uint8_t reg, int count)
{
    w.start();
    EXPECT_TRUE(w.write(0x64));
    EXPECT_TRUE(w.write(reg));
    w.start();
    EXPECT_TRUE(w.write(0x65));
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        out.push_back(w.read(i + 1 < count));
    w.stop();
    return out;
}

// The chip's line decoder made without levels starts from an idle bus,
// both lines pulled up: those levels again are no event, SDA falling under
// the high SCL is a START, SCL falling is a clock edge.
TEST(LineDecoder, StartsFromAnIdleBus)
{
    struct Case {
        bool scl, sda;
        bench::LineEvent event;
    };
    const Case cases[] = {
        {true, true, bench::LineEvent::none},
        {true, false, bench::LineEvent::start},
        {false, true, bench::LineEvent::scl_fall},
    };
    for (const Case& c : cases) {
        bench::LineDecoder decoder;
        EXPECT_EQ(decoder.update(c.scl, c.sda), c.event) << "SCL " << c.scl << ", SDA " << c.sda;
    }
}

TEST(Ds2782Model, AcknowledgesItsOwnAddressOnly)
{
    for (unsigned byte = 0; byte < 256; byte++) {
        Wire w;
        w.start();
        EXPECT_EQ(w.write(static_cast<uint8_t>(byte)), (byte >> 1) == 0x32) << std::hex << byte;
        w.stop();
    }
}

TEST(Ds2782Model, StaysOffTheBusAfterAnotherAddressUntilStart)
{
    Wire w;
    w.start();
    EXPECT_FALSE(w.write(0x90));
    EXPECT_FALSE(w.write(0x64));  // its own address, but as a data byte
    EXPECT_EQ(w.chip().registers().pointer(), 0x00);
    w.start();
    EXPECT_TRUE(w.write(0x64));
}

TEST(Ds2782Model, DefaultTemperatureAtRegisters0x0AAnd0x0B)
{
    Wire w;
    EXPECT_EQ(read_registers(w, 0x0A, 2), (std::vector<uint8_t>{0x19, 0x60}));
}

TEST(Ds2782Model, ReadAutoIncrementsAndOtherRegistersReadFF)
{
    Wire w(bench::DeviceConfig{0x1A, 0xE0, false, false, false});
    EXPECT_EQ(read_registers(w, 0x09, 4), (std::vector<uint8_t>{0xFF, 0x1A, 0xE0, 0xFF}));
    EXPECT_EQ(w.chip().registers().pointer(), 0x0D);
}

TEST(Ds2782Model, WriteSetsThePointerThenStoresWithAutoIncrement)
{
    Wire w;
    w.start();
    EXPECT_TRUE(w.write(0x64));
    EXPECT_TRUE(w.write(0x20));
    EXPECT_TRUE(w.write(0xAA));
    EXPECT_TRUE(w.write(0x55));
    w.stop();
    EXPECT_EQ(w.chip().registers().reg(0x20), 0xAA);
    EXPECT_EQ(w.chip().registers().reg(0x21), 0x55);
    EXPECT_EQ(read_registers(w, 0x20, 2), (std::vector<uint8_t>{0xAA, 0x55}));
}

TEST(Ds2782Model, PointerWrapsAfterRegister0xFF)
{
    Wire w;
    EXPECT_EQ(read_registers(w, 0xFF, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(w.chip().registers().pointer(), 0x01);
}

TEST(Ds2782Model, MasterNackEndsTheRead)
{
    Wire w;
    read_registers(w, 0x0A, 1);  // high byte, not acknowledged
    EXPECT_EQ(w.chip().phase(), Ds2782::Phase::idle);
    Wire v;
    v.start();
    v.write(0x64);
    v.write(0x0A);
    v.start();
    v.write(0x65);
    EXPECT_EQ(v.read(false), 0x19);
    EXPECT_EQ(v.read(false), 0xFF);  // nobody drives SDA any more
    EXPECT_EQ(v.chip().registers().pointer(), 0x0B);
}

TEST(Ds2782Model, StartInTheMiddleOfAByteBeginsAnewTransfer)
{
    Wire w;
    w.start();
    w.clock_out_bit(false);
    w.clock_out_bit(true);
    w.clock_out_bit(true);
    w.start();
    EXPECT_TRUE(w.write(0x64));
}

TEST(Ds2782Model, StartDuringAReadReleasesSdaAndListens)
{
    Wire w;
    w.start();
    w.write(0x64);
    w.write(0x0A);
    w.start();
    w.write(0x65);
    for (int bit = 7; bit >= 5; bit--)
        w.clock_in_bit();  // 0x19: 0, 0, 0; bit 4, a 1, leaves SDA free for a START
    w.start();
    EXPECT_TRUE(w.write(0x65));
    EXPECT_EQ(w.read(false), 0x60);
}

TEST(Ds2782Model, StopResetsTheTransfer)
{
    Wire w;
    w.start();
    w.write(0x64);
    w.stop();
    EXPECT_EQ(w.chip().phase(), Ds2782::Phase::idle);
    EXPECT_FALSE(w.write(0x64));  // no START: nobody listens
    w.start();
    w.write(0x64);
    w.write(0x0B);
    w.stop();
    w.start();
    w.write(0x64);
    EXPECT_TRUE(w.write(0x30));  // after a STOP the first byte is a pointer again
    w.stop();
    EXPECT_EQ(w.chip().registers().pointer(), 0x30);
}

// After a repeated START the first byte written is a pointer again, not
// data at the pointer.
TEST(Ds2782Model, RepeatedStartMakesTheNextByteAPointer)
{
    Wire w;
    w.start();
    EXPECT_TRUE(w.write(0x64));
    EXPECT_TRUE(w.write(0x20));
    EXPECT_TRUE(w.write(0xAA));  // stored at 0x20; the pointer moves to 0x21
    w.start();
    EXPECT_TRUE(w.write(0x64));
    EXPECT_TRUE(w.write(0x30));
    w.stop();
    EXPECT_EQ(w.chip().registers().pointer(), 0x30);
    EXPECT_EQ(w.chip().registers().reg(0x20), 0xAA);
    EXPECT_EQ(w.chip().registers().reg(0x21), 0xFF);
}

struct Refusal {
    const char* name;
    bench::DeviceConfig config;
    bool address_ack, register_ack, read_ack;
};

class Ds2782Refusal : public testing::TestWithParam<Refusal> {};

TEST_P(Ds2782Refusal, RefusedByteChangesNothing)
{
    const Refusal& r = GetParam();
    Wire w(r.config);
    w.start();
    EXPECT_EQ(w.write(0x64), r.address_ack);
    EXPECT_EQ(w.write(0x0A), r.register_ack);
    w.start();
    EXPECT_EQ(w.write(0x65), r.read_ack);
    uint8_t high = w.read(true);
    w.read(false);
    w.stop();
    bool pointer_set = r.address_ack && r.register_ack;
    EXPECT_EQ(high, r.read_ack && pointer_set ? 0x19 : 0xFF);
    EXPECT_EQ(w.chip().registers().reg(0x0A), 0x19);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Ds2782Refusal,
    testing::Values(Refusal{"WriteAddress", {0x19, 0x60, true, false, false}, false, false, true},
                    Refusal{"Register", {0x19, 0x60, false, true, false}, true, false, true},
                    Refusal{"ReadAddress", {0x19, 0x60, false, false, true}, true, true, false}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
