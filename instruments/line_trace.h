// The wire as it was over a run: each change of SCL or SDA with its time,
// one entry per instant (changes at the same instant are merged).
#ifndef INSTRUMENTS_LINE_TRACE_H
#define INSTRUMENTS_LINE_TRACE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "line_observer.h"
#include "port_record.h"

namespace bench {

struct LineLevels {
    uint64_t time_ns;
    bool scl;
    bool sda;
};

// RC lines: from time_ns on, a line heads from v0 to target (fractions of
// VDD) with time constant tau_ns.
struct LineSegment {
    uint64_t time_ns;  // on the bench's 1 ns clock, v0 there
    Line line;
    double v0, target, tau_ns;
    // Where the drive truly changed (at or before time_ns), and the
    // voltage then: the same curve, from its own start.
    double exact_ns = static_cast<double>(time_ns), v0_exact = v0;

    double volts_at(uint64_t t) const;  // a fraction of VDD
    double volts_at_exact(double t) const;
};

// The changes kept so far, in time order.
class LineChanges {
public:
    LineChanges(const LineLevels* first, std::size_t size) : first_(first), size_(size) {}
    const LineLevels* begin() const { return first_; }
    const LineLevels* end() const { return first_ + size_; }
    const LineLevels* data() const { return first_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const LineLevels& operator[](std::size_t i) const { return first_[i]; }
    const LineLevels& front() const { return first_[0]; }
    const LineLevels& back() const { return first_[size_ - 1]; }

private:
    const LineLevels* first_;
    std::size_t size_;
};

class LineTrace : public LineObserver {
public:
    LineTrace() { grow(); }  // room for more than a whole run: no allocation while it runs
    LineTrace(const LineTrace&) = delete;  // attached by address: a copy would watch nothing
    LineTrace& operator=(const LineTrace&) = delete;

    // The record starts with the levels standing when it is attached.
    void begin(uint64_t time_ns, bool scl, bool sda) override
    {
        changes_[0] = {time_ns, scl, sda};
        size_ = 1;
    }

    // A change at the instant of the last one replaces it. No call but a
    // tail call: nothing to save and restore.
    void lines(uint64_t time_ns, bool scl, bool sda) override
    {
        if (size_ > 0 && changes_[size_ - 1].time_ns == time_ns) {
            changes_[size_ - 1] = {time_ns, scl, sda};
            return;
        }
        if (size_ == capacity_) {
            grow_and_add(time_ns, scl, sda);
            return;
        }
        changes_[size_++] = {time_ns, scl, sda};
    }

    LineChanges changes() const { return {changes_.get(), size_}; }

    // RC lines only: each line's voltage, segment by segment, with room
    // made before the run.
    void rc_lines() override { segments_.reserve(1024); }
    void segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns) override;
    void segment_at(uint64_t time_ns, double exact_ns, Line line, double v0_exact, double target, double tau_ns,
                    bool held_low) override;
    const std::vector<LineSegment>& segments() const { return segments_; }
    // When segment i gives way to the next one on its line; end_ns if none.
    uint64_t segment_end(std::size_t i, uint64_t end_ns) const;

private:
    [[gnu::noinline]] void grow_and_add(uint64_t time_ns, bool scl, bool sda)
    {
        grow();
        changes_[size_++] = {time_ns, scl, sda};
    }
    void grow();

    std::unique_ptr<LineLevels[]> changes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::vector<LineSegment> segments_;
};

// Value Change Dump of SCL and SDA, 1 ns resolution: the levels at the
// start of the record, every change, and a bare timestamp at end_ns so that
// a viewer or decoder sees the levels last to the end of the run. On RC
// lines, each line's voltage too, as a real variable (SCL_V, SDA_V, in
// volts): GTKWave draws it as an analog trace; sigrok's VCD input skips it.
void write_vcd(FILE* out, const LineTrace& trace, uint64_t end_ns);

// Every port access, one a line: "W 0378 FC", "R 0379 D8".
void write_port_log(FILE* out, const Recorder& recorder);
// The same, kept as text while the bench ran.
void write_port_log(FILE* out, const PortLogText& text);

}  // namespace bench

#endif
