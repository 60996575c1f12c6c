/*
 * Follows the chip's side of an I2C bus in two independent ways. ChipView listens to the line
 * changes as they come: begin() sets the starting levels, lines() times short pulses, long
 * stretches with both lines low and the chip's own SDA changes, and finish() closes a stretch
 * still open at the end. print_chip_transfers() works on decoded bus events instead and follows
 * the register pointer through them to name what was read or written.
 */
#include "chip_view.h"

#include <cinttypes>

#include "reading.h"

namespace check {

// Returns a string constant, empty and not null where there is no name, so callers can test the
// first character. Addresses such as 0x00 or 0x7D match neither a case nor a range and give the
// empty string.
const char* register_name(uint8_t reg)
{
    // The DS2782's memory map: the status and the measurements in RAM
    // (0x00-0x1F), the user EEPROM (0x20-0x2F), the parameter EEPROM
    // (0x60-0x7F) and the function command register.
    // clang-format off
    switch (reg) {
    case 0x01: return "STATUS";
    case 0x02: return "RAAC MSB";
    case 0x03: return "RAAC LSB";
    case 0x04: return "RSAC MSB";
    case 0x05: return "RSAC LSB";
    case 0x06: return "RARC";
    case 0x07: return "RSRC";
    case 0x08: return "IAVG MSB";
    case 0x09: return "IAVG LSB";
    case 0x0A: return "TEMP MSB";
    case 0x0B: return "TEMP LSB";
    case 0x0C: return "VOLT MSB";
    case 0x0D: return "VOLT LSB";
    case 0x0E: return "CURRENT MSB";
    case 0x0F: return "CURRENT LSB";
    case 0x10: return "ACR MSB";
    case 0x11: return "ACR LSB";
    case 0x12: return "ACRL MSB";
    case 0x13: return "ACRL LSB";
    case 0x14: return "AS";
    case 0x15: return "SFR";
    case 0x16: return "FULL MSB";
    case 0x17: return "FULL LSB";
    case 0x18: return "AE MSB";
    case 0x19: return "AE LSB";
    case 0x1A: return "SE MSB";
    case 0x1B: return "SE LSB";
    case 0x1F: return "EEPROM";
    case 0x60: return "CONTROL";
    case 0x61: return "AB";
    case 0x62: return "AC MSB";
    case 0x63: return "AC LSB";
    case 0x64: return "VCHG";
    case 0x65: return "IMIN";
    case 0x66: return "VAE";
    case 0x67: return "IAE";
    case 0x68: return "AE40";
    case 0x69: return "RSNSP";
    case 0x6A: return "FULL40 MSB";
    case 0x6B: return "FULL40 LSB";
    case 0x78: return "RSGAIN MSB";
    case 0x79: return "RSGAIN LSB";
    case 0x7A: return "RSTC";
    case 0x7B: return "FRSGAIN MSB";
    case 0x7C: return "FRSGAIN LSB";
    case 0x7E: return "2-WIRE SLAVE ADDRESS";
    case 0xFE: return "FUNCTION COMMAND";
    default: break;
    }
    // clang-format on
    if (reg >= 0x20 && reg <= 0x2F)
        return "USER EEPROM";
    if (reg >= 0x6C && reg <= 0x77)
        return "PARAMETER EEPROM";
    return "";
}

void ChipView::begin(uint64_t time_ns, bool scl, bool sda)
{
    // The decoder starts afresh from the first levels. The counts and the times of the last
    // changes are not reset, so one object serves one capture.
    decoder_ = bench::LineDecoder(scl, sda);
    scl_ = scl;
    sda_ = sda;
    both_low_ = !scl && !sda;
    both_low_since_ = time_ns;
}

void ChipView::lines(uint64_t t, bool scl, bool sda)
{
    const bool moved[2] = {scl != scl_, sda != sda_};
    for (int k = 0; k < 2; k++) {
        if (!moved[k])
            continue;
        // Two changes of one line closer than the filter: a pulse the chip
        // never sees.
        if (changed_[k] && static_cast<double>(t - last_change_[k]) < CHIP_FILTER_NS) {
            // Changes at 100 and 130 ns count as one glitch, placed at 100 ns where the pulse
            // began. A further change at 160 ns counts again, being 30 ns after the last; a
            // distance of exactly 50 ns does not count.
            if (glitches++ == 0)
                first_glitch_ns = last_change_[k];
        }
        // Until this is set last_change_ holds no real time, so a line's first change is not
        // measured.
        changed_[k] = true;
        last_change_[k] = t;
    }
    scl_ = scl;
    sda_ = sda;
    if (!scl && !sda) {
        if (!both_low_) {
            both_low_ = true;
            both_low_since_ = t;
        }
    } else if (both_low_) {
        both_low_ = false;
        if (static_cast<double>(t - both_low_since_) > CHIP_SLEEP_NS)
            sleeps.push_back({both_low_since_, t});
    }

    switch (decoder_.update(scl, sda)) {
    case bench::LineEvent::start:
        in_transaction_ = true;
        bit_ = byte_ = 0;
        address_ = 0;
        chip_addressed_ = reading_ = waiting_ = false;
        break;
    case bench::LineEvent::stop:
        in_transaction_ = waiting_ = false;
        break;
    case bench::LineEvent::scl_rise:
        waiting_ = false;  // the bit stayed as it was: nothing to time
        if (!in_transaction_)
            break;
        // Bits are counted and read on the rising edge. Bits 1 to 8 of byte 0 are shifted in high
        // bit first, so 0x32 with the read bit arrives as 0x65; bit 9 is the ACK slot.
        bit_++;
        if (byte_ == 0 && bit_ <= 8)
            address_ = static_cast<uint8_t>(address_ << 1 | (sda ? 1 : 0));
        if (byte_ == 0 && bit_ == 9) {
            chip_addressed_ = (address_ >> 1) == CHIP_ADDRESS && !sda;
            reading_ = (address_ & 1) != 0;
        } else if (bit_ == 9 && reading_ && sda) {
            chip_addressed_ = false;  // the master's NACK: the chip sends no more
        }
        break;
    case bench::LineEvent::scl_fall: {
        if (!in_transaction_)
            break;
        // The fall after the ninth bit begins the next byte, so bit_ goes back to 0 before the
        // coming bit's number is worked out.
        if (bit_ >= 9) {
            byte_++;
            bit_ = 0;
        }
        // This is the bit that SDA is about to carry. For the address byte's ACK the address
        // itself is compared, because chip_addressed_ is not set until SCL rises for that bit.
        // While the chip is being read, bit 9 of a data byte is the master's and is not timed.
        const int next = bit_ + 1;
        // The chip drives SDA for its ACKs and for the bytes it sends.
        const bool chip_sends = next == 9 ? (byte_ == 0 ? (address_ >> 1) == CHIP_ADDRESS
                                                        : chip_addressed_ && !reading_)
                                          : byte_ > 0 && chip_addressed_ && reading_;
        waiting_ = chip_sends;
        fell_at_ = t;
        break;
    }
    case bench::LineEvent::none:
        // waiting_ is set at a fall of SCL and cleared when it rises. answered() clears it too, so
        // later moves of SDA in the same bit are not timed.
        if (waiting_)
            answered(t);
        break;
    }
}

void ChipView::answered(uint64_t t)
{
    waiting_ = false;
    answers++;
    const double took = static_cast<double>(t - fell_at_);
    // valid_ns starts at -1, so the first answer is taken even at 0 ns; of equal times the
    // earliest keeps its place.
    if (took > valid_ns) {
        valid_ns = took;
        valid_at_ns = t;
    }
}

void ChipView::finish(uint64_t end_ns)
{
    // both_low_ stays set, so a second call would add the stretch again: call this once, after the
    // last change.
    if (both_low_ && static_cast<double>(end_ns - both_low_since_) > CHIP_SLEEP_NS)
        sleeps.push_back({both_low_since_, end_ns});
}

void print_chip_transfers(FILE* out, const std::vector<bench::BusEvent>& events)
{
    int address = -1;
    bool reading = false;
    // The pointer outlives STOP and START, for a read takes up where an earlier write left it:
    // writing 0x0A and then reading two bytes names 0x0A and 0x0B. Until a write has set it, bytes
    // are printed without a register name.
    bool pointer_set = false;
    int pointer = 0;
    int byte = 0;  // data bytes since the address
    unsigned transfers = 0;
    uint8_t temp[2] = {0, 0};
    bool temp_seen[2] = {false, false};
    for (const bench::BusEvent& e : events) {
        switch (e.kind) {
        case bench::BusEvent::start:
        case bench::BusEvent::repeated_start:
        case bench::BusEvent::stop:
            address = -1;
            break;
        case bench::BusEvent::address:
            address = e.value >> 1;
            reading = (e.value & 1) != 0;
            byte = 0;
            if (address == CHIP_ADDRESS) {
                transfers++;
                fprintf(out, "%10" PRIu64 " ns  chip: %s, %s\n", e.time_ns, reading ? "read" : "write",
                        e.ack ? "acknowledged" : "not acknowledged");
            }
            break;
        case bench::BusEvent::data: {
            if (address != CHIP_ADDRESS)
                break;
            // The first byte of a write sets the pointer; later written bytes, and read bytes from
            // the first on, are register contents.
            if (!reading && byte == 0) {
                pointer = e.value;
                pointer_set = true;
                const char* name = register_name(e.value);
                fprintf(out, "%10" PRIu64 " ns  chip: register 0x%02x%s%s%s, %s\n", e.time_ns, e.value,
                        *name ? " (" : "", name, *name ? ")" : "", e.ack ? "ACK" : "NACK");
            } else {
                const char* name = pointer_set ? register_name(static_cast<uint8_t>(pointer)) : "";
                if (pointer_set)
                    fprintf(out, "%10" PRIu64 " ns  chip: %s 0x%02x%s%s%s = 0x%02x\n", e.time_ns,
                            reading ? "read" : "wrote", pointer & 0xFF, *name ? " (" : "", name, *name ? ")" : "",
                            e.value);
                else
                    fprintf(out, "%10" PRIu64 " ns  chip: %s 0x%02x at a register not seen set\n", e.time_ns,
                            reading ? "read" : "wrote", e.value);
                if (pointer_set && reading && (pointer == 0x0A || pointer == 0x0B)) {
                    // A later read replaces the earlier bytes, so the temperature printed at the
                    // end comes from the last ones seen.
                    temp[pointer - 0x0A] = e.value;
                    temp_seen[pointer - 0x0A] = true;
                }
                pointer = (pointer + 1) & 0xFF;  // the chip's pointer moves on after each byte
            }
            byte++;
            break;
        }
        }
    }
    if (transfers == 0) {
        fprintf(out, "chip: no transfer to 0x%02x seen\n", CHIP_ADDRESS);
        return;
    }
    if (temp_seen[0] && temp_seen[1]) {
        // The program: an 11-bit count, high byte bits 10..3 and the low
        // byte's top three bits 2..0, 0.125 degrees each. The datasheet:
        // the same bits signed (reading.h).
        const unsigned count = temp[0] * 8u + (temp[1] >> 5);
        fprintf(out, "chip: temperature bytes 0x%02x 0x%02x: temp is %f degrees C as the program prints it; "
                     "%+.3f degrees C as the datasheet's signed reading\n",
                temp[0], temp[1], count * 0.125, bench::datasheet_degrees(temp[0], temp[1]));
    } else {
        fputs("chip: temperature not read (TEMP MSB and LSB not both seen)\n", out);
    }
}

}  // namespace check
