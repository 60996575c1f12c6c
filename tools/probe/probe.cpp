#include "probe.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cinttypes>
#include <string>
#include <vector>

#include "bus_monitor.h"
#include "dlportio.h"
#include "i2c_master.h"
#include "port_io.h"
#include "probe_clock.h"
#include "temperature_read.h"

namespace probe {

namespace {

int findings = 0;
std::vector<std::string> finding_texts;  // for the reports

// One problem, one line: what was seen and what it means for the wiring.
void finding(const char* text)
{
    fprintf(stderr, "Error: %s\n", text);
    findings++;
    finding_texts.emplace_back(text);
}

// The data-register value for the lines as given, as the bus master makes it.
uint8_t lines_value(bool scl_low, bool sda_low)
{
    return static_cast<uint8_t>(DATA_IDLE | (scl_low ? scl_mask : 0) | (sda_low ? sda_mask : 0));
}

bool sda_reads_low(uint8_t status)
{
    return (status & sda_sense_mask) != 0;
}

// A line change and its settle reads, as the bus master makes them; then
// one sample of the status register.
uint8_t write_then_sample(uint8_t value)
{
    DlPortWritePortUchar(data_port, value);
    (void)DlPortReadPortUchar(status_port);
    (void)DlPortReadPortUchar(status_port);
    return DlPortReadPortUchar(status_port);
}

// --- Is there a port? ---------------------------------------------------

struct StatusBit {
    uint8_t mask;
    const char* name;
    const char* pin;
};

// The status register as the PC's parallel port defines it.
const StatusBit STATUS_BITS[] = {
    {0x80, "BUSY", "pin 11, inverted"}, {0x40, "ACK", "pin 10"}, {0x20, "PAPER OUT", "pin 12"},
    {0x10, "SELECT", "pin 13"},         {0x08, "ERROR", "pin 15"},
};

void print_status(uint8_t status)
{
    printf("status register 0x%03X reads 0x%02X:\n", static_cast<unsigned>(status_port), status);
    for (const StatusBit& b : STATUS_BITS) {
        printf("  bit %d     %-9s  %-16s  %d", __builtin_ctz(b.mask), b.name, b.pin, (status & b.mask) != 0 ? 1 : 0);
        if (b.mask == sda_sense_mask)
            printf("  SDA sense: SDA %s", sda_reads_low(status) ? "low" : "high");
        putchar('\n');
    }
    printf("  bits 2-0  (no pin)                   %d%d%d\n", (status >> 2) & 1, (status >> 1) & 1, status & 1);
}

// A port latches its data register and reads it back; with none at the
// address the bus floats and every read gives 0xFF.
bool port_answers()
{
    DlPortWritePortUchar(data_port, DATA_IDLE);
    uint8_t back = DlPortReadPortUchar(data_port);
    if (back != DATA_IDLE) {
        char text[160];
        snprintf(text, sizeof text,
                 "no port answers at 0x%03X: the data register reads 0x%02X after writing 0x%02X (none fitted, "
                 "disabled in the firmware, or at another address)",
                 static_cast<unsigned>(data_port), back, DATA_IDLE);
        finding(text);
        return false;
    }
    printf("port 0x%03X: the data register reads back 0x%02X: a port answers\n", static_cast<unsigned>(data_port),
           back);
    print_status(DlPortReadPortUchar(status_port));
    return true;
}

// --- Is the bus idle, and does SDA follow? --------------------------------

// Pulling SDA low with SCL released and letting it go is a START and a
// STOP, which no device answers; SCL is never clocked.
void check_bus()
{
    if (sda_reads_low(write_then_sample(lines_value(false, false)))) {
        finding("SDA reads low with both lines released: adapter not connected or unpowered, no pull-up, or a "
                "device holds it");
        printf("SDA path: not tried, since SDA already reads low\n");
        return;
    }
    printf("bus idle: SDA reads high with both lines released\n");
    bool followed_low = sda_reads_low(write_then_sample(lines_value(false, true)));
    bool came_back = !sda_reads_low(write_then_sample(lines_value(false, false)));
    if (!followed_low)
        finding("SDA held low but status bit 5 still reads SDA high: the SDA path through the adapter does not "
                "work (data bit 1 to SDA, SDA to status bit 5 on pin 12), or nothing is connected");
    else if (!came_back)
        finding("SDA stays low after it was released: no pull-up on SDA, or a device holds it");
    else
        printf("SDA path: status bit 5 follows SDA held low and released (a START and a STOP)\n");
}

// --- How fast is this port? ------------------------------------------------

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

// --- What will the bus look like? ----------------------------------------

// The program prints its own lines; here they would only mislead.
int quiet_stdout()
{
    fflush(stdout);
#ifdef _WIN32
    FILE* null = fopen("NUL", "w");
#else
    FILE* null = fopen("/dev/null", "w");
#endif
    int saved = null != nullptr ? dup(fileno(stdout)) : -1;
    if (saved >= 0)
        dup2(fileno(null), fileno(stdout));
    if (null != nullptr)
        fclose(null);
    return saved;
}

void restore_stdout(int saved)
{
    fflush(stdout);
    if (saved < 0)
        return;
    dup2(saved, fileno(stdout));
    close(saved);
}

void predict(uint64_t access_ns)
{
    bench::Bench model({}, false);  // a healthy DS2782 on a sound adapter
    bench::BusMonitor monitor;
    model.set_access_ns(access_ns);
    model.add_observer(&monitor);
    route_to_model(&model);
    int saved = quiet_stdout();
    run_temperature_test();
    restore_stdout(saved);
    route_to_port(nullptr);
    monitor.finish(model.now_ns());

    printf("predicted bus: the program's transaction at %" PRIu64 " ns per access\n", access_ns);
    monitor.print_timing(stdout, access_ns);
    std::vector<std::string> fast = bench::timing_violations(monitor.timing(), bench::FAST_MODE);
    std::string names;
    for (const std::string& name : fast)
        names += (names.empty() ? "" : " ") + name;
    if (!fast.empty())
        finding(("at " + std::to_string(access_ns) + " ns per access the bus breaks fast mode (" + names +
                 "): the port is too fast for the DS2782")
                    .c_str());
    else if (!bench::timing_not_seen(monitor.timing(), bench::FAST_MODE).empty())
        finding(("the predicted bus cannot show fast mode: " +
                 bench::timing_verdict(monitor.timing(), bench::FAST_MODE))
                    .c_str());
}

// --- --record ----------------------------------------------------------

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

// What the program saw: driven SCL with sampled SDA, through the bus monitor.
void print_record_decode(const Recording& r)
{
    bench::BusMonitor monitor;
    replay_record(r, monitor);
    monitor.finish(r.end_ns - first_access_ns(r));
    printf("what the program saw (driven SCL, sampled SDA):\n");
    fflush(stdout);
    monitor.print_decode(stdout);
}

const Recording& record_transaction(FILE* out, const char* path)
{
    static Recording recording;
    recording.count = 0;  // each run records afresh
    route_to_port(&recording);
    int saved = quiet_stdout();
    run_temperature_test();
    restore_stdout(saved);
    recording.end_ns = probe_clock_ns();
    route_to_port(nullptr);

    write_record_vcd(out, recording);
    printf("recorded the program's transaction: %zu port accesses in %" PRIu64 " ns, written to %s\n",
           recording.count, recording.end_ns - first_access_ns(recording), path);
    print_record_decode(recording);
    return recording;
}

}  // namespace

void replay_record(const Recording& r, bench::LineObserver& observer)
{
    const uint64_t t0 = first_access_ns(r);
    bool scl = true, sampled = first_sample_high(r);
    observer.begin(0, scl, sampled);
    for (std::size_t i = 0; i < r.count; i++) {
        const RecordedAccess& a = r.accesses[i];
        bool new_scl = a.write ? driven_high(a.value, scl_mask) : scl;
        bool new_sampled = a.write ? sampled : !sda_reads_low(a.value);
        if (new_scl != scl || new_sampled != sampled)
            observer.lines(a.time_ns - t0, new_scl, new_sampled);
        scl = new_scl;
        sampled = new_sampled;
    }
}

int run_probe(FILE* record, const char* record_path, const ReportFiles& reports)
{
    findings = 0;
    finding_texts.clear();
    route_to_port(nullptr);
    if (!port_answers())
        return 1;  // nothing more to ask of a port that is not there
    check_bus();
    predict(measure_access_time());
    const Recording* recorded = record != nullptr ? &record_transaction(record, record_path) : nullptr;
    if (recorded != nullptr && (reports.html != nullptr || reports.json != nullptr))
        write_probe_reports(reports, *recorded, finding_texts);
    if (findings == 0)
        printf("the adapter looks sound\n");
    else
        printf("%d problem%s found: see the Error lines\n", findings, findings == 1 ? "" : "s");
    return findings == 0 ? 0 : 1;
}

}  // namespace probe
