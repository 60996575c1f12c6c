// The probe's recorded run as the bench reports one: the HTML file and the
// JSON, with the probe's findings.
#include <cinttypes>
#include <cstdio>

#include "bus_monitor.h"
#include "line_trace.h"
#include "port_io.h"
#include "port_record.h"
#include "probe.h"
#include "run_report.h"

namespace probe {

namespace {

#ifdef DS2782_PROBE_BENCH
constexpr const char* TOOL = "ds2782-probe-sim";
#else
constexpr const char* TOOL = "ds2782-probe";
#endif

// Where the recorded lines came from, said in the title, the settings and
// the JSON: a bench's simulated port is no measurement of a real one.
std::string source()
{
    char text[96];
#ifdef DS2782_PROBE_BENCH
    snprintf(text, sizeof text, "the simulated bench (its port model at 0x%03X, no hardware)",
             static_cast<unsigned>(data_port));
#else
    snprintf(text, sizeof text, "the parallel port at base 0x%03X (status 0x%03X)", static_cast<unsigned>(data_port),
             static_cast<unsigned>(status_port));
#endif
    return text;
}

}  // namespace

void write_probe_reports(const ReportFiles& files, const Recording& r, const std::vector<Finding>& findings,
                         const ProgramRun& program)
{
    // Both watch driven SCL and sampled SDA, as the VCD's and the decode's.
    bench::BusMonitor monitor;
    bench::LineTrace trace;
    replay_record(r, monitor);
    replay_record(r, trace);
    const uint64_t t0 = r.count > 0 ? r.accesses[0].time_ns : 0;
    const uint64_t end_ns = r.end_ns - t0;
    monitor.finish(end_ns);
    bench::Recorder log;
    for (std::size_t i = 0; i < r.count; i++)
        log.record(r.accesses[i].write ? bench::Access::write : bench::Access::read, r.accesses[i].port,
                   r.accesses[i].value);
    // The picture's scale: the mean time an access took on this port.
    const uint64_t access_ns = r.count > 0 && end_ns >= r.count ? end_ns / r.count : 1;
    char port[64], mean[64];
    snprintf(port, sizeof port, "0x%03X (status 0x%03X)", static_cast<unsigned>(data_port),
             static_cast<unsigned>(status_port));
    snprintf(mean, sizeof mean, "%" PRIu64 " ns per access on average (%zu accesses)", access_ns, r.count);
    bench::RunReport report;
    report.tool = TOOL;
    report.source = source();
    report.title = std::string(TOOL) + ": the program's transaction recorded on " + report.source;
    report.settings = {{"port", port},
                       {"port access", mean},
                       {"lines", "SCL as driven, SDA as sampled at each status read"}};
    report.access_ns = access_ns;
    report.end_ns = end_ns;
    report.monitor = &monitor;
    report.trace = &trace;
    report.log = &log;
    // The program always prints its banner: nothing means nothing was kept
    // (no temporary file to take it).
    report.program = {!program.output.empty(), program.output, program.status};
    for (const Finding& f : findings)
        report.findings.push_back({f.id, severity_name(f.severity), f.text});
    if (files.html != nullptr)
        bench::write_html_report(files.html, report);
    if (files.json != nullptr)
        bench::write_json_report(files.json, report);
}

}  // namespace probe
