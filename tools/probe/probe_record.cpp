// --record: the program's transaction on the port, as a VCD of the lines
// it drove and sampled, decoded as it saw it.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "bus_monitor.h"
#include "capture_export.h"
#include "i2c_master.h"
#include "port_io.h"
#include "probe_checks.h"
#include "reading.h"
#include "tool_support.h"
#include "temperature_read.h"

namespace probe {

namespace {

bool driven_high(uint8_t value, uint8_t mask)
{
    return (value & mask) == 0;
}

// The first sampled SDA, for the levels at the start of a record: until
// the first read nothing is known of it.
bool first_sample_high(const Recording& r)
{
    for (std::size_t i = 0; i < r.count; i++)
        if (!r.accesses[i].write)
            return !sda_reads_low(r.accesses[i].value);
    return true;
}

// Where the record's times start: its first access.
uint64_t first_access_ns(const Recording& r)
{
    return r.count > 0 ? r.accesses[0].time_ns : 0;
}

// Driven SCL and SDA from each write, sampled SDA from each read: the
// transaction as the program made it and saw it.
void write_record_vcd(FILE* out, const Recording& r)
{
    fputs("$date ds2782-probe $end\n"
          "$version ds2782-probe: the program's transaction on the port $end\n"
          "$comment SCL_driven and SDA_driven from the data register; SDA_sampled from status bit 5 at each read "
          "$end\n"
          "$timescale 1 ns $end\n"
          "$scope module port $end\n"
          "$var wire 1 c SCL_driven $end\n"
          "$var wire 1 d SDA_driven $end\n"
          "$var wire 1 s SDA_sampled $end\n"
          "$upscope $end\n"
          "$enddefinitions $end\n",
          out);
    const uint64_t t0 = first_access_ns(r);
    // Before the first write both lines are taken as released; before the
    // first read SDA as the first read shows it.
    bool scl = true, sda = true, sampled = first_sample_high(r);
    fprintf(out, "#0\n%dc\n%dd\n%ds\n", scl, sda, sampled);
    for (std::size_t i = 0; i < r.count; i++) {
        const RecordedAccess& a = r.accesses[i];
        bool new_scl = a.write ? driven_high(a.value, scl_mask) : scl;
        bool new_sda = a.write ? driven_high(a.value, sda_mask) : sda;
        bool new_sampled = a.write ? sampled : !sda_reads_low(a.value);
        if (new_scl == scl && new_sda == sda && new_sampled == sampled)
            continue;
        fprintf(out, "#%" PRIu64 "\n", a.time_ns - t0);
        if (new_scl != scl)
            fprintf(out, "%dc\n", new_scl);
        if (new_sda != sda)
            fprintf(out, "%dd\n", new_sda);
        if (new_sampled != sampled)
            fprintf(out, "%ds\n", new_sampled);
        scl = new_scl;
        sda = new_sda;
        sampled = new_sampled;
    }
    fprintf(out, "#%" PRIu64 "\n", r.end_ns - t0);
}

// The two bytes read after the DS2782's read address, as the datasheet
// reads them; the program's own lines take the register as unsigned, so a
// sub-zero pack prints as 256 degrees less than it is.
void print_datasheet_temperature(const std::vector<bench::BusEvent>& events)
{
    auto read_address = std::find_if(events.begin(), events.end(), [](const bench::BusEvent& e) {
        return e.kind == bench::BusEvent::address && e.value == (CHIP_ADDRESS << 1 | 1) && e.ack;
    });
    if (read_address == events.end() || events.end() - read_address < 3 ||
        read_address[1].kind != bench::BusEvent::data || read_address[2].kind != bench::BusEvent::data)
        return;
    uint8_t high = read_address[1].value, low = read_address[2].value;
    printf("temperature as the DS2782's datasheet reads it (two's complement, 0.125 degrees C per count): 0x%02X "
           "0x%02X is %+.3f degrees C\n",
           high, low, bench::datasheet_degrees(high, low));
}

// sigrok's i2c decoder misreads the first address after the bus reset:
// the command skips past it (capture_export.h).
void print_sigrok_command(const std::vector<bench::BusEvent>& events, const char* path)
{
    const std::string command = bench::sigrok_command(events, path, "SCL_driven", "SDA_sampled");
    if (!command.empty())
        printf("decode it with sigrok, past the bus reset:\n  %s\n", command.c_str());
}

}  // namespace

// The recorded lines to an observer from time 0 at the record's first
// access: driven SCL, and SDA as each status read sampled it or as the data
// register drove it.
void replay_record(const Recording& r, bench::LineObserver& observer, bool sampled_sda)
{
    const uint64_t t0 = first_access_ns(r);
    bool scl = true, sda = sampled_sda ? first_sample_high(r) : true;
    observer.begin(0, scl, sda);
    for (std::size_t i = 0; i < r.count; i++) {
        const RecordedAccess& a = r.accesses[i];
        bool new_scl = a.write ? driven_high(a.value, scl_mask) : scl;
        bool new_sda = sda;
        if (sampled_sda && !a.write)
            new_sda = !sda_reads_low(a.value);
        else if (!sampled_sda && a.write)
            new_sda = driven_high(a.value, sda_mask);
        if (new_scl != scl || new_sda != sda)
            observer.lines(a.time_ns - t0, new_scl, new_sda);
        scl = new_scl;
        sda = new_sda;
    }
}

namespace {

// The same through a bus monitor, to the record's end.
void watch_record(const Recording& r, bool sampled_sda, bench::BusMonitor* monitor)
{
    replay_record(r, *monitor, sampled_sda);
    monitor->finish(r.end_ns - first_access_ns(r));
}

void print_record_decode(const Recording& r, const char* path)
{
    bench::BusMonitor monitor;
    watch_record(r, true, &monitor);
    printf("what the program saw (driven SCL, sampled SDA):\n");
    fflush(stdout);
    monitor.print_decode(stdout);
    print_datasheet_temperature(monitor.events());
    // The clock's own account of the run, beside the prediction above: the
    // master's timing as the data register drove the lines. The bus reset
    // is there whatever SDA the status reads saw.
    bench::BusMonitor driven;
    driven.drive_only();  // the chip's answers are not in what the port drove
    watch_record(r, false, &driven);
    print_sigrok_command(driven.events(), path);
    printf("measured in the recorded run (SCL and SDA as driven; smallest seen, at where it begins, from the first "
           "access; UM10204 limits):\n");
    driven.print_timing_where(stdout);
}

}  // namespace

// What the program printed in the recorded run, and what it returned, for
// the reports.
std::string recorded_output;
int recorded_status = 0;

const Recording& record_transaction(FILE* out, const char* path)
{
    static Recording recording;
    recording.count = 0;  // each run records afresh
    recording.end_ns = 0;
    FILE* kept = tmpfile();
    int saved = divert_stdout(kept);  // kept for the reports, not shown
    route_to_port(&recording);
    recorded_status = run_temperature_test();
    route_to_port(nullptr);
    restore_stdout(saved);
    recorded_output = kept != nullptr && saved >= 0 ? read_back(kept) : std::string();
    if (kept != nullptr)
        fclose(kept);

    write_record_vcd(out, recording);
    printf("recorded the program's transaction: %zu port accesses in %" PRIu64 " ns, written to %s\n",
           recording.count, recording.end_ns - first_access_ns(recording), path);
    print_record_decode(recording, path);
    return recording;
}

}  // namespace probe
