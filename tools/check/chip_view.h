// The DS2782's own view of a captured bus: what it was asked (its
// registers by name), how fast its answers came against its data valid
// time, the pulses its input filter swallows, and the sleep it takes when
// both lines stay low.
#ifndef TOOLS_CHECK_CHIP_VIEW_H
#define TOOLS_CHECK_CHIP_VIEW_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "i2c_decoder.h"
#include "line_decoder.h"
#include "line_observer.h"

namespace check {

constexpr uint8_t CHIP_ADDRESS = 0x32;
// The chip's answer is on SDA at most this long after SCL fell (its tVD).
constexpr double CHIP_VALID_NS = 900;
// Its inputs' filter swallows pulses shorter than this.
constexpr double CHIP_FILTER_NS = 50;
// Both lines low longer than this puts it to sleep.
constexpr double CHIP_SLEEP_NS = 2e9;

// The datasheet's name of a register ("TEMP MSB"), or "" for none.
const char* register_name(uint8_t reg);

class ChipView : public bench::LineObserver {
public:
    void begin(uint64_t time_ns, bool scl, bool sda) override;
    void lines(uint64_t time_ns, bool scl, bool sda) override;
    void finish(uint64_t end_ns);

    // The longest the chip took to put a bit on SDA after SCL fell, and
    // where; answers counted (a bit equal to the one before moves nothing).
    double valid_ns = -1;
    uint64_t valid_at_ns = 0;
    unsigned answers = 0;
    // Pulses on either line shorter than the filter, and the first's place.
    unsigned glitches = 0;
    uint64_t first_glitch_ns = 0;
    // Each time both lines stayed low for longer than CHIP_SLEEP_NS.
    struct Low {
        uint64_t from_ns, to_ns;
    };
    std::vector<Low> sleeps;

private:
    void answered(uint64_t t);

    bench::LineDecoder decoder_;
    bool scl_ = true, sda_ = true;
    uint64_t last_change_[2] = {0, 0};
    bool changed_[2] = {false, false};
    bool both_low_ = false;
    uint64_t both_low_since_ = 0;
    // The byte under way: bits clocked (the ninth the ACK), which byte of
    // the transaction it is, and whether the chip is the one sending.
    int bit_ = 0;
    int byte_ = 0;
    uint8_t address_ = 0;
    bool chip_addressed_ = false, reading_ = false;
    bool in_transaction_ = false;
    bool waiting_ = false;
    uint64_t fell_at_ = 0;
};

// The chip's transfers, from the decoder's events: each register the
// master asked for or wrote, by name, and the temperature as the program
// prints it and as the datasheet reads it.
void print_chip_transfers(FILE* out, const std::vector<bench::BusEvent>& events);

}  // namespace check

#endif
