// The largest pull-up for which something still holds on the bench's RC
// lines: the wiring table's search, and the probe's for its own port.
#ifndef BENCH_PULLUP_SEARCH_H
#define BENCH_PULLUP_SEARCH_H

#include <cmath>

namespace bench {

constexpr double SMALLEST_PULLUP_OHMS = 100;
constexpr double LARGEST_PULLUP_OHMS = 10000000;
constexpr double PULLUP_GRID_STEP = 1.01;  // the scan upwards, before the last step is halved down to 1 ohm

// The largest whole number of ohms up to which every pull-up on the scan
// holds good(): up a 1 % grid to the first that fails, then halving the
// last step, from smallest on. 0 when even the smallest fails.
template <class Good>
double largest_pullup(Good good, double smallest = SMALLEST_PULLUP_OHMS)
{
    double ok = smallest;
    if (!good(ok))
        return 0;
    double bad = ok * PULLUP_GRID_STEP;
    while (bad <= LARGEST_PULLUP_OHMS && good(bad)) {
        ok = bad;
        bad *= PULLUP_GRID_STEP;
    }
    if (bad > LARGEST_PULLUP_OHMS)
        return ok;
    double lo = std::floor(ok), hi = std::ceil(bad);
    while (hi - lo > 1) {
        double mid = std::floor((lo + hi) / 2);
        (good(mid) ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace bench

#endif
