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

void write_probe_reports(const ReportFiles& files, const Recording& r, const std::vector<std::string>& findings)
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
    char port[64], mean[64], title[96];
    snprintf(port, sizeof port, "0x%03X (status 0x%03X)", static_cast<unsigned>(data_port),
             static_cast<unsigned>(status_port));
    snprintf(mean, sizeof mean, "%" PRIu64 " ns per access on average (%zu accesses)", access_ns, r.count);
    snprintf(title, sizeof title, "ds2782-probe: the program's transaction recorded on the port at 0x%03X",
             static_cast<unsigned>(data_port));
    const bench::RunReport report{"ds2782-probe",
                                  title,
                                  {{"port", port},
                                   {"port access", mean},
                                   {"lines", "SCL as driven, SDA as sampled at each status read"}},
                                  access_ns,
                                  end_ns,
                                  &monitor,
                                  &trace,
                                  &log,
                                  findings};
    if (files.html != nullptr)
        bench::write_html_report(files.html, report);
    if (files.json != nullptr)
        bench::write_json_report(files.json, report);
}

}  // namespace probe
