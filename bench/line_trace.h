// The wire as it was over a run: each change of SCL or SDA with its time,
// one entry per instant (changes at the same instant are merged).
#ifndef BENCH_LINE_TRACE_H
#define BENCH_LINE_TRACE_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench.h"

namespace bench {

struct LineLevels {
    uint64_t time_ns;
    bool scl;
    bool sda;
};

class LineTrace : public LineObserver {
public:
    LineTrace() { changes_.reserve(512); }  // more than a whole run: no allocation while it runs

    // The record starts with the levels standing when it is attached.
    void begin(uint64_t time_ns, bool scl, bool sda) override { changes_.assign(1, {time_ns, scl, sda}); }

    void lines(uint64_t time_ns, bool scl, bool sda) override
    {
        if (!changes_.empty() && changes_.back().time_ns == time_ns)
            changes_.back() = {time_ns, scl, sda};
        else
            changes_.push_back({time_ns, scl, sda});
    }

    const std::vector<LineLevels>& changes() const { return changes_; }

private:
    std::vector<LineLevels> changes_;
};

// Value Change Dump of SCL and SDA, 1 ns resolution: the levels at the
// start of the record, every change, and a bare timestamp at end_ns so that
// a viewer or decoder sees the levels last to the end of the run.
void write_vcd(FILE* out, const LineTrace& trace, uint64_t end_ns);

// Every port access, one a line: "W 0378 FC", "R 0379 D8".
void write_port_log(FILE* out, const Recorder& recorder);
// The same, kept as text while the bench ran.
void write_port_log(FILE* out, const PortLogText& text);

}  // namespace bench

#endif
