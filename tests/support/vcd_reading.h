// A VCD as a waveform viewer reads it (GTKWave, PulseView): each variable's
// values with their timestamps. On the way it notes what such a reader
// relies on and would show wrongly: a timestamp that does not move forward,
// a variable given two values at one timestamp (a zero-width glitch, or a
// value lost), a variable with no value at the first timestamp, a value
// before any timestamp or of an undeclared variable.
#ifndef TESTS_SUPPORT_VCD_READING_H
#define TESTS_SUPPORT_VCD_READING_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct VcdValue {
    uint64_t time;
    double value;  // a wire's 0 or 1, or a real
};

class VcdReading {
public:
    explicit VcdReading(const std::string& text);

    // What a reader would trip over, one line each; empty for a sound file.
    const std::vector<std::string>& faults() const { return faults_; }
    const std::vector<uint64_t>& timestamps() const { return timestamps_; }
    // A variable's values in time order, by its name ("SCL", "SDA_V").
    const std::vector<VcdValue>& values(const std::string& name) const;
    // The value in effect at t: the last one given at or before it.
    double at(const std::string& name, uint64_t t) const;
    // The last value given before t (not at it); nullptr if none.
    const VcdValue* before(const std::string& name, uint64_t t) const;

private:
    std::vector<std::string> faults_;
    std::vector<uint64_t> timestamps_;
    std::map<std::string, std::vector<VcdValue>> values_;
};

#endif
