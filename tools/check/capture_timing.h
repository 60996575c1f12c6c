// The UM10204 timing table of a capture, with what its sampling can tell:
// every instant is known only to within one sample period, so each value
// carries that much either way, and a limit inside it is neither met nor
// failed.
#ifndef TOOLS_CHECK_CAPTURE_TIMING_H
#define TOOLS_CHECK_CAPTURE_TIMING_H

#include <cstdio>
#include <string>
#include <vector>

#include "timing_check.h"

namespace check {

enum class Verdict { meets, fails, cannot_tell, not_seen };

struct RowVerdict {
    Verdict verdict;
    // cannot_tell: the sample rate above which this value would be judged
    // (0: the value is on the limit, no rate settles it).
    double settling_hz = 0;
};

// One parameter against one limit, the value known to within ±period_ns.
RowVerdict judge(const bench::TimingRow& row, double limit, double period_ns);

// "25 MHz", "1.5 GHz", "400 kHz".
std::string rate_text(double hz);

// The table: each parameter the check has (tr and tf "not seen" on logic
// samples), its value ± one sample period, where it was seen, and its
// verdict in each mode; then each mode's verdict with the rate that would
// settle what is open.
void print_capture_timing(FILE* out, const bench::BusTiming& timing, double period_ns, bool analog);

// Each mode's verdict in one line, as the table ends.
std::string mode_verdict(const bench::BusTiming& timing, const bench::SpeedMode& mode, double period_ns);

}  // namespace check

#endif
