// Turns the levels of SCL and SDA into the bus conditions that both a
// device and a bus monitor act on. It sees nothing but the two levels.
#ifndef INSTRUMENTS_LINE_DECODER_H
#define INSTRUMENTS_LINE_DECODER_H

namespace bench {

enum class LineEvent {
    none,      // nothing that matters: SDA moved while SCL is low
    start,     // SDA fell while SCL is high (also a repeated START)
    stop,      // SDA rose while SCL is high
    scl_rise,  // a bit is valid: sample SDA now
    scl_fall,  // SDA may change from now on
};

class LineDecoder {
public:
    // The levels it starts from; an idle bus has both lines pulled up.
    explicit LineDecoder(bool scl = true, bool sda = true) : scl_(scl), sda_(sda) {}

    // The meaning of the step from the previous levels to these. A clock
    // edge wins over an SDA change made at the same instant.
    LineEvent update(bool scl, bool sda)
    {
        LineEvent event = LineEvent::none;
        if (scl != scl_)
            event = scl ? LineEvent::scl_rise : LineEvent::scl_fall;
        else if (scl && sda != sda_)
            event = sda ? LineEvent::stop : LineEvent::start;
        scl_ = scl;
        sda_ = sda;
        return event;
    }

    bool scl() const { return scl_; }
    bool sda() const { return sda_; }

private:
    bool scl_;
    bool sda_;
};

}  // namespace bench

#endif
