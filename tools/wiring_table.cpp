// ds2782-wiring-table: for a few bus capacitances, the largest pull-up with
// which the program still reads the right temperature on the bench, and the
// largest whose rise time meets each UM10204 mode, measured by the bench's
// monitor; beside them UM10204's own bound, Rp(max) = tr / (0.8473 Cb).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench.h"
#include "bus_monitor.h"
#include "dlportio_bench.h"
#include "standard_streams.h"
#include "stdout_buffer.h"
#include "tool_support.h"

namespace {

constexpr double CAPACITANCES_PF[] = {50, 100, 200, 400};
constexpr double SMALLEST_OHMS = 100;
constexpr double LARGEST_OHMS = 10000000;
constexpr double GRID_STEP = 1.01;  // the scan upwards, before the last step is halved down to 1 ohm

StdoutBuffer output;

struct Run {
    std::string out;
    bench::BusTiming timing;
};

Run run(const bench::LineModel* lines, uint64_t access_ns)
{
    bench::Bench b({}, false);
    bench::BusMonitor monitor;
    b.set_access_ns(access_ns);
    b.add_observer(&monitor);
    if (lines != nullptr)
        b.set_line_model(*lines);
    bench::attach(&b);
    output.run_program();
    monitor.finish(b.finish());
    bench::attach(nullptr);
    return {output.text(), monitor.timing()};
}

bench::LineModel pullup(double ohms, double pf)
{
    bench::LineModel m;
    m.pullup_ohms = ohms;
    m.bus_pf = pf;
    return m;
}

// Every rise, SCL and SDA, complete and no slower than the limit.
bool rises_within(const bench::BusTiming& t, uint64_t limit_ns)
{
    return t.t_r != bench::BusTiming::NOT_SEEN && t.t_r <= limit_ns && t.rises_cut_short == 0;
}

// The largest whole number of ohms up to which every pull-up on the scan
// holds good(): up a 1 % grid to the first that fails, then halving the
// last step.
template <class Good>
double largest_pullup(Good good)
{
    double ok = SMALLEST_OHMS;
    if (!good(ok))
        return 0;
    double bad = ok * GRID_STEP;
    while (bad <= LARGEST_OHMS && good(bad)) {
        ok = bad;
        bad *= GRID_STEP;
    }
    if (bad > LARGEST_OHMS)
        return ok;
    double lo = std::floor(ok), hi = std::ceil(bad);
    while (hi - lo > 1) {
        double mid = std::floor((lo + hi) / 2);
        (good(mid) ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        fprintf(stderr, "Error: unexpected argument: '%s'\nUsage: ds2782-wiring-table\n", escaped(argv[1]).c_str());
        return 2;
    }
    const uint64_t access_ns = 1000;  // the bench's default
    const std::string right = run(nullptr, access_ns).out;
    printf("| Bus capacitance | Reads right up to | tr within 1000 ns (standard mode) up to | tr within 300 ns "
           "(fast mode) up to | UM10204 Rp(max) = tr / (0.8473 Cb), standard / fast |\n"
           "|---|---|---|---|---|\n");
    for (double pf : CAPACITANCES_PF) {
        auto reads_right = [&](double ohms) {
            bench::LineModel m = pullup(ohms, pf);
            return run(&m, access_ns).out == right;
        };
        auto rise_meets = [&](uint64_t limit_ns) {
            return [=](double ohms) {
                bench::LineModel m = pullup(ohms, pf);
                return rises_within(run(&m, access_ns).timing, limit_ns);
            };
        };
        const double bound_standard = bench::STANDARD_MODE.t_r / (0.8473 * pf * 1e-3);
        const double bound_fast = bench::FAST_MODE.t_r / (0.8473 * pf * 1e-3);
        printf("| %.0f pF | %.0f ohm | %.0f ohm | %.0f ohm | %.0f / %.0f ohm |\n", pf, largest_pullup(reads_right),
               largest_pullup(rise_meets(bench::STANDARD_MODE.t_r)), largest_pullup(rise_meets(bench::FAST_MODE.t_r)),
               std::floor(bound_standard), std::floor(bound_fast));
    }
    if (!standard_output_kept()) {
        fprintf(stderr, "Error: cannot write standard output\n");
        return 1;
    }
    return 0;
}
