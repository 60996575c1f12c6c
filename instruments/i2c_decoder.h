// The I2C decoder: turns the line levels into the bus conditions and bytes,
// with their times, as a logic analyser would, and marks what it could not
// decode. It listens to the lines from any source (the bench, a real port's
// record, a capture) and knows nothing of the master or the device.
#ifndef INSTRUMENTS_I2C_DECODER_H
#define INSTRUMENTS_I2C_DECODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "line_decoder.h"
#include "line_observer.h"

namespace bench {

struct BusEvent {
    enum Kind : uint8_t { start, repeated_start, stop, address, data };
    Kind kind;
    uint64_t time_ns;
    uint8_t value = 0;  // address byte (with R/W) or data byte
    bool ack = false;   // SDA low in the ninth clock
    // address, data: the eight bits, from SCL rising for the first to SCL
    // falling after the eighth (time_ns is the ninth clock's rise).
    uint64_t bits_from_ns = 0, bits_to_ns = 0;
};

// Whether events[i] is the master's NACK after the last byte it reads (the
// address before it asked to read): the read's normal end, no refusal.
bool ends_read(const std::vector<BusEvent>& events, std::size_t i);

// What a logic analyser marks as a bus error: what the monitor could not
// decode, or never saw at all.
struct BusError {
    enum Kind : uint8_t {
        line_stuck,   // a line never left one level in the whole record
        no_start,     // no START in the whole record
        cut_off,      // a byte ended early by a START or STOP
        open_at_end,  // the record ended inside a transaction: no STOP
    };
    Kind kind;
    uint64_t time_ns;
    bool sda = false;    // line_stuck: which line (false: SCL)
    bool level = false;  // line_stuck: the level it kept
    int bits = 0;        // cut_off, open_at_end: bits of the byte in progress
    BusEvent::Kind by = BusEvent::stop;  // cut_off: the condition that cut it

    static BusError stuck(uint64_t t, bool sda_line, bool kept)
    {
        BusError e{line_stuck, t};
        e.sda = sda_line;
        e.level = kept;
        return e;
    }
    static BusError cut(uint64_t t, int bits_clocked, BusEvent::Kind condition)
    {
        BusError e{cut_off, t};
        e.bits = bits_clocked;
        e.by = condition;
        return e;
    }
    static BusError open(uint64_t t, int bits_clocked)
    {
        BusError e{open_at_end, t};
        e.bits = bits_clocked;
        return e;
    }

    std::string text() const;
};

class I2cDecoder : public LineObserver {
public:
    I2cDecoder()  // a run has about ten events: none allocated while it runs
    {
        events_.reserve(64);
        errors_.reserve(16);
    }

    // Until begun, the record starts at 0 on an idle bus.
    void begin(uint64_t time_ns, bool scl, bool sda) override;
    void lines(uint64_t time_ns, bool scl, bool sda) override;
    // The end of the record: adds what only the whole run can show (a line
    // that never moved, no START, a transaction left open). Once.
    void finish(uint64_t end_ns);

    const std::vector<BusEvent>& events() const { return events_; }
    // Bus errors in time order; the end-of-record ones after finish().
    const std::vector<BusError>& errors() const { return errors_; }
    bool in_transaction() const { return in_transaction_; }
    int bits_pending() const { return bits_; }

private:
    void on_start(uint64_t t);
    void on_bit(uint64_t t, bool sda);
    void cut_off(uint64_t t, BusEvent::Kind by);
    int whole_bits() const { return bits_ - (bit_in_high_ ? 1 : 0); }

    LineDecoder decoder_;
    std::vector<BusEvent> events_;
    std::vector<BusError> errors_;
    bool in_transaction_ = false;
    bool expect_address_ = false;
    int bits_ = 0;  // of the byte in progress; the ninth is the ACK
    bool bit_in_high_ = false;  // bits_ counts the one sampled in this SCL high
    uint8_t shift_ = 0;
    uint64_t bits_from_ = 0, bits_to_ = 0;  // of the byte in progress

    uint64_t begin_ns_ = 0;
    bool begin_scl_ = true, begin_sda_ = true;
    bool scl_moved_ = false, sda_moved_ = false, seen_start_ = false, finished_ = false;
};

}  // namespace bench

#endif
