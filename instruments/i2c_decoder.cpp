#include "i2c_decoder.h"

namespace bench {

bool ends_read(const std::vector<BusEvent>& events, std::size_t i)
{
    const BusEvent& e = events[i];
    if (e.kind != BusEvent::data || e.ack || (i + 1 < events.size() && events[i + 1].kind == BusEvent::data))
        return false;
    for (std::size_t j = i; j-- > 0;)
        if (events[j].kind == BusEvent::address)
            return (events[j].value & 1U) != 0;
    return false;
}

void I2cDecoder::begin(uint64_t t, bool scl, bool sda)
{
    decoder_ = LineDecoder(scl, sda);
    begin_ns_ = t;
    begin_scl_ = scl;
    begin_sda_ = sda;
}

void I2cDecoder::finish(uint64_t end_ns)
{
    if (finished_)
        return;
    finished_ = true;
    // A line that never moved is marked where the record starts.
    std::vector<BusError> at_start;
    if (!scl_moved_)
        at_start.push_back(BusError::stuck(begin_ns_, false, begin_scl_));
    if (!sda_moved_)
        at_start.push_back(BusError::stuck(begin_ns_, true, begin_sda_));
    errors_.insert(errors_.begin(), at_start.begin(), at_start.end());
    if (!seen_start_)
        errors_.push_back({BusError::no_start, end_ns});
    if (in_transaction_)
        errors_.push_back(BusError::open(end_ns, whole_bits()));
}

void I2cDecoder::lines(uint64_t t, bool scl, bool sda)
{
    scl_moved_ = scl_moved_ || scl != decoder_.scl();
    sda_moved_ = sda_moved_ || sda != decoder_.sda();
    switch (decoder_.update(scl, sda)) {
    case LineEvent::start:
        on_start(t);
        break;
    case LineEvent::stop:
        if (in_transaction_)
            cut_off(t, BusEvent::stop);
        events_.push_back({BusEvent::stop, t});
        in_transaction_ = false;
        bits_ = 0;
        break;
    case LineEvent::scl_rise:
        on_bit(t, sda);
        break;
    case LineEvent::scl_fall:
        if (bit_in_high_ && bits_ == 8)
            bits_to_ = t;
        bit_in_high_ = false;
        break;
    case LineEvent::none:
        break;
    }
}

// A START or STOP while a byte had bits: the byte is lost. The bit sampled
// in the SCL high that carries the condition is no bit: SCL never fell.
void I2cDecoder::cut_off(uint64_t t, BusEvent::Kind by)
{
    if (whole_bits() > 0)
        errors_.push_back(BusError::cut(t, whole_bits(), by));
}

// SDA fell while SCL was high.
void I2cDecoder::on_start(uint64_t t)
{
    seen_start_ = true;
    if (in_transaction_) {
        cut_off(t, BusEvent::repeated_start);
        events_.push_back({BusEvent::repeated_start, t});
    } else {
        events_.push_back({BusEvent::start, t});
    }
    in_transaction_ = true;
    expect_address_ = true;
    bits_ = 0;
    bit_in_high_ = false;
    shift_ = 0;
}

// A rising SCL inside a transaction: a data bit, or the ninth (ACK) bit.
void I2cDecoder::on_bit(uint64_t t, bool sda)
{
    if (!in_transaction_)
        return;
    if (bits_ < 8) {
        if (bits_ == 0)
            bits_from_ = t;
        shift_ = static_cast<uint8_t>((shift_ << 1) | (sda ? 1 : 0));
        bits_++;
        bit_in_high_ = true;
        return;
    }
    events_.push_back({expect_address_ ? BusEvent::address : BusEvent::data, t, shift_, !sda, bits_from_, bits_to_});
    expect_address_ = false;
    bits_ = 0;
    shift_ = 0;
}

}  // namespace bench
