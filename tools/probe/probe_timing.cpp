// How fast is this port, and what will the program's bus look like at that
// speed (on these lines, when given)? The prediction runs the program's
// transaction on a bench model of a sound adapter and a healthy DS2782.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bus_monitor.h"
#include "i2c_master.h"
#include "dlportio.h"
#include "port_io.h"
#include "probe_checks.h"
#include "reading.h"
#include "tool_support.h"
#include "probe_clock.h"
#include "pullup_search.h"
#include "temperature_read.h"

namespace probe {

namespace {

constexpr int BATCHES = 64;
constexpr int PER_BATCH = 32;

struct Spread {
    uint64_t median, p10, p90;
};

// Time per access in batches, so that reading the clock costs little.
Spread time_accesses(bool writes)
{
    uint64_t per_access[BATCHES];
    for (uint64_t& slot : per_access) {
        uint64_t t0 = probe_clock_ns();
        for (int i = 0; i < PER_BATCH; i++) {
            if (writes)
                DlPortWritePortUchar(data_port, DATA_IDLE);  // both lines stay released
            else
                (void)DlPortReadPortUchar(status_port);
        }
        slot = (probe_clock_ns() - t0 + PER_BATCH / 2) / PER_BATCH;
    }
    std::sort(per_access, per_access + BATCHES);
    return {per_access[BATCHES / 2], per_access[BATCHES / 10], per_access[BATCHES - 1 - BATCHES / 10]};
}

}  // namespace

uint64_t measure_access_time()
{
    Spread reads = time_accesses(false);
    Spread writes = time_accesses(true);
    const char* what = probe_clock_simulated() ? "the bench's simulated access time, not a measurement"
                                               : "the platform's monotonic clock";
    printf("access time (%d status reads and %d idle writes, %s):\n", BATCHES * PER_BATCH, BATCHES * PER_BATCH, what);
    printf("  status read  median %6" PRIu64 " ns, spread %" PRIu64 "-%" PRIu64 " ns\n", reads.median, reads.p10,
           reads.p90);
    printf("  idle write   median %6" PRIu64 " ns, spread %" PRIu64 "-%" PRIu64 " ns\n", writes.median, writes.p10,
           writes.p90);
    // Every short phase of the clock is one write and one read.
    return std::max<uint64_t>(1, (reads.median + writes.median + 1) / 2);
}

namespace {

// --- What will the bus look like? ----------------------------------------

// The program's transaction on a healthy DS2782 and a sound adapter at
// that access time, through the bus monitor; on RC lines when given. With
// lines_out, what the program printed.
void run_on_model(uint64_t access_ns, bench::BusMonitor* monitor, const bench::LineModel* lines = nullptr,
                  std::string* lines_out = nullptr)
{
    bench::Bench model({}, false);
    model.set_access_ns(access_ns);
    model.add_observer(monitor);
    if (lines != nullptr)
        model.set_line_model(*lines);
    FILE* capture = lines_out != nullptr ? tmpfile() : nullptr;
    route_to_model(&model);
    int saved = divert_stdout(capture);  // the program's lines would only mislead here
    run_temperature_test();
    restore_stdout(saved);
    route_to_port(nullptr);
    monitor->finish(model.finish());
    if (capture != nullptr) {
        *lines_out = read_back(capture);
        fclose(capture);
    }
}

// --- On these lines? ------------------------------------------------------

// The program's lines on those pull-ups and that capacitance at the access
// time, beside its lines on ideal ones.
bool reads_right(uint64_t access_ns, const bench::LineModel& lines, const std::string& right)
{
    bench::BusMonitor monitor;
    std::string out;
    run_on_model(access_ns, &monitor, &lines, &out);
    return out == right;
}

void predict_wiring(uint64_t access_ns, const Wiring& wiring)
{
    bench::LineModel lines;
    lines.pullup_ohms = wiring.pullup_ohms;
    lines.bus_pf = wiring.bus_pf;
    std::string right, out;
    bench::BusMonitor ideal, monitor;
    run_on_model(access_ns, &ideal, nullptr, &right);
    run_on_model(access_ns, &monitor, &lines, &out);
    printf("predicted on the lines: %.0f ohm pull-ups, %.0f pF, at %" PRIu64 " ns per access\n", wiring.pullup_ohms,
           wiring.bus_pf, access_ns);
    monitor.print_timing(stdout, access_ns);
    // From the smallest pull-up the port's sink can pull low, as the wiring
    // table searches.
    const double smallest = std::ceil(lines.min_pullup_ohms());
    const double largest = bench::largest_pullup(
        [&](double ohms) {
            bench::LineModel m = lines;
            m.pullup_ohms = ohms;
            return reads_right(access_ns, m, right);
        },
        smallest);
    if (largest > 0)
        printf("largest pull-up that reads right at %" PRIu64 " ns per access on %.0f pF: %.0f ohm\n", access_ns,
               wiring.bus_pf, largest);
    else
        printf("largest pull-up that reads right at %" PRIu64 " ns per access on %.0f pF: none from %.0f ohm up\n",
               access_ns, wiring.bus_pf, smallest);
    if (out == right)
        printf("on these lines the program reads what it reads on ideal ones\n");
    // The lines' own timing, against the DS2782's mode: a rise too slow for
    // fast mode is an Error even where this port's reads still come right.
    const bench::TimingFindings judged = bench::timing_findings(monitor.timing());
    char lines_text[96];
    snprintf(lines_text, sizeof lines_text, "on %.0f ohm pull-ups and %.0f pF", wiring.pullup_ohms, wiring.bus_pf);
    const unsigned never = monitor.timing().rises_never_arrive + monitor.timing().rises_unfinished;
    const std::string short_rises =
        never == 0 ? "" : "; " + std::to_string(never) + " rise" + (never == 1 ? " never reaches" : "s never reach") + " 70 %";
    if (!judged.errors.empty())
        finding("wiring-too-slow", std::string(lines_text) + " the bus breaks fast mode (" + joined(judged.errors) +
                                       ")" + short_rises + ": pick a pull-up between the port's least (" +
                                       std::to_string(static_cast<long>(std::ceil(lines.min_pullup_ohms()))) +
                                       " ohm) and the one that brings tr to 300 ns (ds2782-wiring-table)");
    if (!judged.warnings.empty())
        warning("wiring-standard-mode", std::string(lines_text) + " the bus misses limits that do not stop the DS2782 reading: " +
                                            joined(judged.warnings) +
                                            " (standard mode's only, an edge faster than UM10204's least, or the simulated chip's own data valid "
                                            "time)");
    if (out == right)
        return;
    // Why: a level a receiver never sees (a pull-up too small for the sink),
    // else a rise too slow for the reads.
    const std::vector<std::string> levels = bench::level_problems(lines);
    char text[160];
    snprintf(text, sizeof text, "on %.0f ohm pull-ups and %.0f pF at %" PRIu64 " ns per access the program misreads: ",
             wiring.pullup_ohms, wiring.bus_pf, access_ns);
    char remedy[160];
    if (largest <= 0)
        snprintf(remedy, sizeof remedy, "; no pull-up from %.0f ohm up reads right here: less capacitance or a "
                                        "slower access", smallest);
    else if (wiring.pullup_ohms < smallest)
        snprintf(remedy, sizeof remedy, "; use %.0f to %.0f ohm", smallest, largest);
    else
        snprintf(remedy, sizeof remedy, "; use %.0f ohm or less", largest);
    finding("wiring-misreads", text + (levels.empty() ? std::string("a rise is too slow for its reads") : levels[0]) +
                                   remedy);
}

// The least access time at which the program's bus meets the mode: every
// phase is a whole number of accesses, so a longer access never breaks
// what a shorter one met.
uint64_t least_access_ns(const bench::SpeedMode& mode)
{
    uint64_t low = 1, high = 1000000;
    while (low < high) {
        uint64_t mid = low + (high - low) / 2;
        bench::BusMonitor monitor;
        run_on_model(mid, &monitor);
        if (bench::timing_violations(monitor.timing(), mode).empty())
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// The margin a suggested access time has over the least that meets the
// mode, for the clock's granularity and a port whose accesses vary: 20 %,
// rounded up to whole 100 ns.
constexpr uint64_t MARGIN_PERCENT = 20;
uint64_t with_margin(uint64_t ns)
{
    uint64_t padded = ns + (ns * MARGIN_PERCENT + 99) / 100;
    return (padded + 99) / 100 * 100;
}

// What can be done about a port that is too fast, where the program runs.
std::string slowing_remedy()
{
    const std::string fast = std::to_string(with_margin(least_access_ns(bench::FAST_MODE)));
    const std::string standard = std::to_string(with_margin(least_access_ns(bench::STANDARD_MODE)));
#ifdef _WIN32
    return "DlPortIO.dll is the user's, and this build has no setting that slows each access; a port (or a driver) "
           "whose accesses take " +
           fast + " ns or more meets fast mode (" + standard + " ns standard mode)";
#else
    return "build the port library with each access paced, cmake -DDS2782_MIN_ACCESS_NS=" + fast +
           " (fast mode with margin; " + standard + " for standard mode)";
#endif
}

}  // namespace

void predict(uint64_t access_ns, const Wiring& wiring)
{
#ifdef DS2782_PROBE_MIN_ACCESS_NS
    if (DS2782_PROBE_MIN_ACCESS_NS > 0)
        printf("paced: the port library makes each access take at least %d ns (DS2782_MIN_ACCESS_NS)\n",
               DS2782_PROBE_MIN_ACCESS_NS);
#endif
    bench::BusMonitor monitor;
    run_on_model(access_ns, &monitor);
    printf("predicted bus: the program's transaction at %" PRIu64 " ns per access\n", access_ns);
    monitor.print_timing(stdout, access_ns);
    const bench::TimingFindings judged = bench::timing_findings(monitor.timing());
    if (!judged.errors.empty())
        finding("too-fast", "at " + std::to_string(access_ns) + " ns per access the bus breaks fast mode (" +
                                joined(judged.errors) + "): the port is too fast for the DS2782; " + slowing_remedy());
    else if (!bench::timing_not_seen(monitor.timing(), bench::FAST_MODE).empty())
        finding("timing-unseen",
                "the predicted bus cannot show fast mode: " + bench::timing_verdict(monitor.timing(), bench::FAST_MODE));
    if (!judged.warnings.empty())
        warning("standard-mode", "at " + std::to_string(access_ns) + " ns per access the bus misses limits that do not "
                                 "stop the DS2782 reading: " + joined(judged.warnings) +
                                 " (standard mode's only, an edge faster than UM10204's least, or the simulated chip's own data valid "
                                            "time)");
    if (wiring.given)
        predict_wiring(access_ns, wiring);
}

}  // namespace probe
