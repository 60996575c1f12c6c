// ds2782-wiring-table: for a few bus capacitances, the smallest pull-up the
// port's sink pulls down to VOL, the largest with which the program reads
// the right temperature on the bench with margin, the largest with which it
// reads right at all, and the largest whose rise time meets each UM10204
// mode, measured by the bench's monitor; beside them UM10204's own bound,
// Rp(max) = tr / (0.8473 Cb). The chip is the bench's default: the DS27xx
// figures.
#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "bus_monitor.h"
#include "dlportio_bench.h"
#include "pullup_search.h"
#include "standard_streams.h"
#include "stdout_buffer.h"
#include "tool_support.h"

namespace {

constexpr char PROGRAM[] = "ds2782-wiring-table";

constexpr double CAPACITANCES_PF[] = {50, 100, 200, 400};
// The design value reads right with the RC product this much larger than
// designed: resistor tolerance, a longer cable, a warmer board.
constexpr double DESIGN_MARGIN = 1.25;
// ... and with the port this much faster than the access time it was
// designed for (another machine, another port card): a share of the access
// time, both at once.
constexpr double ACCESS_MARGIN = 0.25;

const char USAGE[] =
    "Usage: ds2782-wiring-table [OPTION]...\n"
    "Pull-ups for the DS2782 on the simulated bench, one row per bus capacitance:\n"
    "Rp(min) from the port's sink, a design Rp(max) with margin, the largest that\n"
    "reads right, the largest whose rise time meets each UM10204 mode, and\n"
    "UM10204's own bound: a Markdown table on stdout.\n"
    "\n"
    "  --access-ns N   time one port access takes, 1 to 1000000000 (default 1000)\n"
    "  --bus-pf LIST   bus capacitances in pF, comma-separated, 1 to 100000\n"
    "                  (default 50,100,200,400)\n"
    "  --chip-pulldown-ua I  the chip's input pull-down on SCL and SDA, uA\n"
    "                  (default 0)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n";

struct Options {
    uint64_t access_ns = 1000;  // the bench's default
    std::vector<double> capacitances_pf{std::begin(CAPACITANCES_PF), std::end(CAPACITANCES_PF)};
    double pulldown_ua = 0;
};

[[noreturn]] void usage_error(const char* message, const char* value)
{
    ::usage_error(PROGRAM, message, value);
}

// Every option in one place.
Options parse_options(int argc, char** argv)
{
    static const struct option OPTIONS[] = {
        {"access-ns", required_argument, nullptr, 'a'},
        {"bus-pf", required_argument, nullptr, 'c'},
        {"chip-pulldown-ua", required_argument, nullptr, 'p'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;
    for (;;) {
        int index = optind;
        int opt = getopt_long(argc, argv, "+:", OPTIONS, nullptr);
        if (opt == -1)
            break;
        const char* given = index < argc ? argv[index] : "";
        switch (opt) {
        case 'a':
            if (!parse_ns(optarg, &options.access_ns))
                usage_error("--access-ns wants whole nanoseconds, 1 to 1000000000", optarg);
            break;
        case 'c': {
            options.capacitances_pf.clear();
            std::string list = optarg;
            for (std::size_t at = 0; at <= list.size();) {
                std::size_t comma = std::min(list.find(',', at), list.size());
                uint64_t pf = 0;
                if (!parse_decimal(list.substr(at, comma - at).c_str(), 1, 100000, &pf))
                    usage_error("--bus-pf wants whole picofarads, 1 to 100000, comma-separated", optarg);
                options.capacitances_pf.push_back(static_cast<double>(pf));
                at = comma + 1;
            }
            break;
        }
        case 'p':
            if (!parse_real(optarg, 0, 100000, &options.pulldown_ua))
                usage_error("--chip-pulldown-ua wants microamperes, 0 to 100000", optarg);
            break;
        case 'h':
            fputs(USAGE, stdout);
            exit(flush_stdout() ? 0 : 1);
        case 'v':
            print_version(PROGRAM);
        case ':':
            usage_error("option needs a value", given);
        default:
            usage_error("unknown option", given);
        }
    }
    if (optind < argc)
        usage_error("unexpected argument", argv[optind]);
    return options;
}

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

double pulldown_ua = 0;  // the chip's, from the options

bench::LineModel pullup(double ohms, double pf)
{
    bench::LineModel m;
    m.pullup_ohms = ohms;
    m.bus_pf = pf;
    m.chip.pulldown_ua = pulldown_ua;
    return m;
}

// Every rise's curve, SCL and SDA, no slower than the limit, whether or not
// the drive let it finish (the chip's late answers cut some short).
bool rises_within(const bench::BusTiming& t, double limit_ns)
{
    return t.t_r != bench::BusTiming::NOT_SEEN && t.t_r <= limit_ns && t.rises_never_arrive == 0;
}

// A pull-up, or "none" when not even Rp(min) reads right.
std::string ohms(double value)
{
    return value > 0 ? std::to_string(static_cast<uint64_t>(value)) + " ohm" : "none";
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse_options(argc, argv);
    const uint64_t access_ns = options.access_ns;
    pulldown_ua = options.pulldown_ua;
    const std::string right = run(nullptr, access_ns).out;
    // The port faster by the margin, to the whole ns (at least 1).
    const uint64_t faster_ns =
        std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(static_cast<double>(access_ns) * (1 - ACCESS_MARGIN))));
    printf("| Bus capacitance, at %llu ns per port access | Rp(min) = (VDD - VOL) / IOL | "
           "Design Rp(max), reads right at %.2f x RC and %.0f %% faster (%llu ns) | "
           "Reads right up to | tr within 1000 ns (standard mode) up to | tr within 300 ns "
           "(fast mode) up to | UM10204 Rp(max) = tr / (0.8473 Cb), standard / fast |\n"
           "|---|---|---|---|---|---|---|\n",
           static_cast<unsigned long long>(access_ns), DESIGN_MARGIN, ACCESS_MARGIN * 100,
           static_cast<unsigned long long>(faster_ns));
    for (double pf : options.capacitances_pf) {
        auto reads_right_at = [&](double ohms, uint64_t ns) {
            bench::LineModel m = pullup(ohms, pf);
            return run(&m, ns).out == right;
        };
        auto reads_right = [&](double ohms) { return reads_right_at(ohms, access_ns); };
        // Both margins: the larger RC on the faster port (and each alone, the
        // larger RC on the designed port).
        auto reads_right_with_margin = [&](double ohms) {
            return reads_right_at(ohms * DESIGN_MARGIN, faster_ns) && reads_right_at(ohms * DESIGN_MARGIN, access_ns);
        };
        auto rise_meets = [&](double limit_ns) {
            return [=](double ohms) {
                bench::LineModel m = pullup(ohms, pf);
                return rises_within(run(&m, access_ns).timing, limit_ns);
            };
        };
        const double rp_min = std::ceil(bench::LineModel{}.min_pullup_ohms());
        const bench::TimingParameter& tr = bench::timing_parameter("tr");
        const double tr_standard = tr.limit_in(bench::STANDARD_MODE), tr_fast = tr.limit_in(bench::FAST_MODE);
        const double bound_standard = tr_standard / (0.8473 * pf * 1e-3);
        const double bound_fast = tr_fast / (0.8473 * pf * 1e-3);
        // A column no pull-up meets says so: "none", not 0 ohm.
        printf("| %.0f pF | %.0f ohm | %s | %s | %s | %s | %.0f / %.0f ohm |\n", pf, rp_min,
               ohms(bench::largest_pullup(reads_right_with_margin, rp_min)).c_str(),
               ohms(bench::largest_pullup(reads_right, rp_min)).c_str(),
               ohms(bench::largest_pullup(rise_meets(tr_standard))).c_str(),
               ohms(bench::largest_pullup(rise_meets(tr_fast))).c_str(), std::floor(bound_standard),
               std::floor(bound_fast));
    }
    if (!standard_output_kept()) {
        fprintf(stderr, "Error: cannot write standard output\n");
        return 1;
    }
    return 0;
}
