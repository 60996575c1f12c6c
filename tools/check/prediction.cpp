/*
 * Replays a captured transaction on the simulated bench and prints how far the two runs lie apart.
 * print_prediction takes the first two bytes the chip sent out of the measured events, settles the
 * access time, from the options or by a trial run, and has run_bench fill a second monitor. The
 * timing rows of both monitors are then matched by name and their events by position. run_bench
 * works through process-wide state, the attached bench and the descriptor of standard output, so
 * its runs must follow one another and not overlap.
 */
#include "prediction.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "dlportio_bench.h"
#include "temperature_read.h"

namespace check {
namespace {

// The bench's run with these settings, the DS2782 answering the bytes the
// capture shows it sent.
void run_bench(const PredictOptions& o, uint8_t high, uint8_t low, bench::BusMonitor& monitor)
{
    bench::Scenario scenario;
    scenario.device.temp_high = high;
    scenario.device.temp_low = low;
    bench::Bench b(scenario, false);
    b.set_access_ns(o.access_ns);
    if (o.pullup_ohms != 0) {
        bench::LineModel model;
        model.pullup_ohms = static_cast<double>(o.pullup_ohms);
        model.bus_pf = static_cast<double>(o.bus_pf);
        b.set_line_model(model);
    }
    b.add_observer(&monitor);
    // run_temperature_test takes no argument and reaches the bench through this pointer. It has to
    // be cleared again before b, a local, goes out of scope.
    bench::attach(&b);
    // The program prints its lines as it runs: they are the bench's, not
    // this tool's, and go nowhere.
    fflush(stdout);
    // The switch is made on the descriptor, beneath the stdout stream. Buffered text therefore has
    // to be flushed both before the switch and before the switch back, or it would come out on the
    // wrong side. When dup or fopen fails, nothing is redirected and the program's lines are
    // shown.
    const int saved = dup(STDOUT_FILENO);
    FILE* null = fopen("/dev/null", "w");
    if (saved >= 0 && null != nullptr)
        dup2(fileno(null), STDOUT_FILENO);
    run_temperature_test();
    fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (null != nullptr)
        fclose(null);
    monitor.finish(b.finish());
    bench::attach(nullptr);
}

// Gives the text by which two events are both compared and shown. An address byte carries the
// 7-bit address above the read bit: 0x65 with an ACK gives "address 0x32 read, ACK".
std::string token(const bench::BusEvent& e)
{
    char text[48];
    switch (e.kind) {
    case bench::BusEvent::start:
        return "START";
    case bench::BusEvent::repeated_start:
        return "repeated START";
    case bench::BusEvent::stop:
        return "STOP";
    case bench::BusEvent::address:
        snprintf(text, sizeof text, "address 0x%02x %s, %s", e.value >> 1, (e.value & 1) != 0 ? "read" : "write",
                 e.ack ? "ACK" : "NACK");
        return text;
    case bench::BusEvent::data:
        snprintf(text, sizeof text, "data 0x%02x, %s", e.value, e.ack ? "ACK" : "NACK");
        return text;
    }
    return "";
}

const bench::TimingRow* row_named(const std::vector<bench::TimingRow>& rows, const char* name)
{
    for (const bench::TimingRow& r : rows)
        if (strcmp(r.name, name) == 0)
            return &r;
    return nullptr;
}

// "never" is kept for a row that exists and is flagged so; a missing row reads "not seen". kHz
// values keep one decimal and other units none, the same steps the difference is rounded to.
std::string value_text(const bench::TimingRow* r)
{
    if (r == nullptr || !r->seen)
        return r != nullptr && r->never ? "never" : "not seen";
    char text[32];
    snprintf(text, sizeof text, strcmp(r->unit, "kHz") == 0 ? "%.1f %s" : "%.0f %s", r->value, r->unit);
    return text;
}

}  // namespace

bool print_prediction(FILE* out, const PredictOptions& given, const bench::BusMonitor& measured)
{
    // The bytes the chip sent, so that the bench's chip sends the same.
    uint8_t high = 0x19, low = 0x60;
    // With fewer than two bytes read in the capture, the starting values above stand for those
    // that are missing.
    int read_bytes = 0;
    for (const bench::BusEvent& e : measured.events())
        if (e.kind == bench::BusEvent::data && read_bytes < 2) {
            // A data event does not say which way its byte went, so the last address event up to
            // its time decides: an odd address byte means the chip is sending. The early break
            // relies on the events being in time order.
            bool reading = false;
            for (const bench::BusEvent& a : measured.events()) {
                if (a.time_ns > e.time_ns)
                    break;
                if (a.kind == bench::BusEvent::address)
                    reading = (a.value & 1) != 0;
            }
            if (reading)
                (read_bytes++ == 0 ? high : low) = e.value;
        }

    PredictOptions o = given;
    bool estimated = false;
    if (o.access_ns == 0) {
        // Every phase of the program's clock is a whole number of port
        // accesses: the bench at 1000 ns per access gives the number in
        // one SCL period, and the capture's period over it the access time.
        bench::BusMonitor at_1000;
        PredictOptions probe = o;
        probe.access_ns = 1000;
        // Zero makes run_bench leave out the line model, so the trial period rests on port
        // accesses alone and not on rise times.
        probe.pullup_ohms = 0;
        run_bench(probe, high, low, at_1000);
        const double bench_period = at_1000.timing().scl_period;
        const double capture_period = measured.timing().scl_period;
        if (bench_period == bench::BusTiming::NOT_SEEN || capture_period == bench::BusTiming::NOT_SEEN) {
            fputs("prediction: no SCL period in the capture to estimate the access time from: give --access-ns\n",
                  out);
            return true;
        }
        // If the trial gives a period of 10000 ns, that is ten accesses; a captured period of
        // 14200 ns then gives 14200 * 1000 / 10000 = 1420 ns per access. The floor of 1 keeps a
        // very short period from rounding to 0, which stands for "estimate".
        o.access_ns = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(capture_period * 1000 / bench_period)));
        estimated = true;
    }
    bench::BusMonitor predicted;
    run_bench(o, high, low, predicted);

    fprintf(out, "prediction: ds2782-sim --access-ns %" PRIu64, o.access_ns);
    if (o.pullup_ohms != 0)
        fprintf(out, " --pullup-ohms %" PRIu64 " --bus-pf %" PRIu64, o.pullup_ohms, o.bus_pf);
    fprintf(out, " --high 0x%02x --low 0x%02x%s\n", high, low,
            estimated ? " (--access-ns estimated from the capture's shortest SCL period)" : "");
    const std::vector<bench::TimingRow> p = predicted.timing_rows(), m = measured.timing_rows();
    fprintf(out, "  %-8s %12s %12s %12s\n", "", "predicted", "measured", "difference");
    for (const bench::TimingParameter& param : bench::TIMING_PARAMETERS) {
        const bench::TimingRow* pr = row_named(p, param.name);
        const bench::TimingRow* mr = row_named(m, param.name);
        std::string diff;
        if (pr != nullptr && mr != nullptr && pr->seen && mr->seen) {
            char text[32];
            const bool khz = strcmp(pr->unit, "kHz") == 0;
            const double step = khz ? 10 : 1;  // as shown: 0.1 kHz, 1 ns
            // + 0.0 turns a -0 into 0: no "-0 ns".
            const double d = std::round((mr->value - pr->value) * step) / step + 0.0;
            snprintf(text, sizeof text, khz ? "%+.1f %s" : "%+.0f %s", d, pr->unit);
            diff = text;
        }
        fprintf(out, "  %-8s %12s %12s %12s\n", param.name, value_text(pr).c_str(), value_text(mr).c_str(),
                diff.c_str());
    }
    // The decodes, event by event; the times are each run's own.
    const auto& pe = predicted.events();
    const auto& me = measured.events();
    std::size_t differ = 0;
    // The loop runs to the end of the longer list, so surplus events show up against "(nothing)".
    // Pairing is by position alone: one extra event early on shifts those after it, and they can
    // be listed as different too.
    for (std::size_t i = 0; i < std::max(pe.size(), me.size()); i++) {
        const std::string a = i < pe.size() ? token(pe[i]) : "(nothing)";
        const std::string b = i < me.size() ? token(me[i]) : "(nothing)";
        if (a == b)
            continue;
        if (differ++ == 0)
            fputs("the decodes differ:\n", out);
        fprintf(out, "  event %zu: predicted %s, measured %s\n", i + 1, a.c_str(), b.c_str());
    }
    if (differ == 0)
        fprintf(out, "the decodes agree: %zu events\n", me.size());
    return true;
}

}  // namespace check
