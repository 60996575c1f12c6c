/*
 * Simulates the chip's end of the bus, one line change at a time. Each change is decoded into an
 * event: START and STOP reset the transfer from whatever phase it is in, a rising SCL samples SDA,
 * and a falling SCL advances the phase and sets or releases the chip's hold on SDA. Completed
 * bytes go to the register half, whose answer decides whether the chip acknowledges or drops off
 * the bus.
 */
#include "ds2782.h"

namespace bench {

Ds2782Registers::Ds2782Registers(const DeviceConfig& config) : config_(config)
{
    registers_.fill(0xFF);
    registers_[TEMP_HIGH_REGISTER] = config.temp_high;
    registers_[TEMP_HIGH_REGISTER + 1] = config.temp_low;
}

bool Ds2782Registers::address(uint8_t byte) const
{
    // 0x64 and 0x65 both shift down to 0x32; bit 0 then selects which refusal setting applies.
    if ((byte >> 1) != config_.address)
        return false;
    return (byte & 1) != 0 ? !config_.refuse_read_address : !config_.refuse_write_address;
}

bool Ds2782Registers::write(uint8_t byte)
{
    // While a pointer is expected, 0x0A, 0x12, 0x34 stores 0x12 at 0x0A and 0x34 at 0x0B.
    if (expect_pointer_) {
        if (config_.refuse_register)
            return false;  // refused: the pointer stays where it was
        pointer_ = byte;
        expect_pointer_ = false;
    } else {
        registers_[pointer_++] = byte;
    }
    return true;
}

void Ds2782::lines(bool scl, bool sda)
{
    switch (decoder_.update(scl, sda)) {
    case LineEvent::start:
        registers_.begin_transfer();
        phase_ = Phase::receive;
        address_byte_ = true;
        shift_ = 0;
        bits_ = 0;
        sda_low_ = false;
        break;
    case LineEvent::stop:
        registers_.begin_transfer();
        phase_ = Phase::idle;
        sda_low_ = false;
        break;
    case LineEvent::scl_rise:
        on_scl_rise(sda);
        break;
    case LineEvent::scl_fall:
        on_scl_fall();
        break;
    case LineEvent::none:
        break;
    }
}

void Ds2782::on_scl_rise(bool sda)
{
    if (phase_ == Phase::receive && bits_ < 8) {
        shift_ = static_cast<uint8_t>((shift_ << 1) | (sda ? 1 : 0));
        bits_++;
    } else if (phase_ == Phase::ack_in) {
        master_ack_ = !sda;
    }
}

// SCL has just gone low: the only moment the chip changes SDA.
void Ds2782::on_scl_fall()
{
    switch (phase_) {
    case Phase::receive:
        // The fall right after START comes with bits_ at 0 and must not count as a finished byte.
        if (bits_ < 8)
            break;
        {
            bool ack = address_byte_ ? registers_.address(shift_) : registers_.write(shift_);
            if (!ack) {
                phase_ = Phase::idle;  // refused: changes nothing, leaves the bus
                break;
            }
            // Only an address byte sets the direction; an odd data byte must not start a read.
            reading_ = address_byte_ && (shift_ & 1) != 0;
        }
        sda_low_ = true;
        phase_ = Phase::ack_out;
        break;
    case Phase::ack_out:
        sda_low_ = false;  // end of the ninth clock
        if (reading_) {
            shift_ = registers_.read();
            // drive_bit() counts down before it shifts, so 8 puts bit 7 out on this same fall,
            // ready for the next rise.
            bits_ = 8;
            phase_ = Phase::transmit;
            drive_bit();
        } else {
            phase_ = Phase::receive;
            address_byte_ = false;
            shift_ = 0;
            bits_ = 0;
        }
        break;
    case Phase::transmit:
        if (bits_ > 0) {
            drive_bit();
        } else {
            sda_low_ = false;  // let the master acknowledge
            master_ack_ = false;
            phase_ = Phase::ack_in;
        }
        break;
    case Phase::ack_in:
        if (master_ack_) {
            shift_ = registers_.read();
            bits_ = 8;
            phase_ = Phase::transmit;
            drive_bit();
        } else {
            phase_ = Phase::idle;  // NACK: the read is over
        }
        break;
    case Phase::idle:
        break;
    }
}

// In ack_out the count is still 8 from the received byte; in transmit drive_bit() has already
// taken at least one.
bool Ds2782::state_valid() const
{
    switch (phase_) {
    case Phase::idle:
    case Phase::receive:
    case Phase::ack_in:
        return !sda_low_ && bits_ >= 0 && bits_ <= 8;
    case Phase::ack_out:
        return sda_low_ && bits_ == 8;
    case Phase::transmit:
        return bits_ >= 0 && bits_ < 8;
    }
    return false;
}

// Next bit of shift_, most significant first.
void Ds2782::drive_bit()
{
    bits_--;
    sda_low_ = ((shift_ >> bits_) & 1) == 0;
}

}  // namespace bench
