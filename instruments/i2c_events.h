// What an I2C decoder makes of the lines: the bus conditions and bytes, with
// their times, and what it could not decode.
#ifndef INSTRUMENTS_I2C_EVENTS_H
#define INSTRUMENTS_I2C_EVENTS_H

#include <cstdint>
#include <string>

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

}  // namespace bench

#endif
