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
#include "pullup_search.h"
#include "standard_streams.h"
#include "stdout_buffer.h"

namespace {

constexpr double CAPACITANCES_PF[] = {50, 100, 200, 400};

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        fprintf(stderr, "Error: unexpected argument: '%s'\nUsage: ds2782-wiring-table\n", argv[1]);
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
        printf("| %.0f pF | %.0f ohm | %.0f ohm | %.0f ohm | %.0f / %.0f ohm |\n", pf, bench::largest_pullup(reads_right),
               bench::largest_pullup(rise_meets(bench::STANDARD_MODE.t_r)), bench::largest_pullup(rise_meets(bench::FAST_MODE.t_r)),
               std::floor(bound_standard), std::floor(bound_fast));
    }
    if (!standard_output_kept()) {
        fprintf(stderr, "Error: cannot write standard output\n");
        return 1;
    }
    return 0;
}
