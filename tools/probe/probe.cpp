#include "probe.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cinttypes>
#include <string>
#include <vector>

#include "bus_monitor.h"
#include "dlportio.h"
#include "i2c_master.h"
#include "port_io.h"
#include "probe_clock.h"
#include "pullup_search.h"
#include "temperature_read.h"

namespace probe {

namespace {

std::vector<Finding> found;
int problems = 0;

// One problem, one line: what was seen and what it means for the wiring.
// The report so far goes out first, so that with both streams in one file
// the Error line follows what it is about.
void finding(const char* id, const std::string& text)
{
    fflush(stdout);
    fprintf(stderr, "Error: %s\n", text.c_str());
    found.push_back({id, true, text});
    problems++;
}

// Something the probe saw and dealt with: a line of the report.
void note(const char* id, const std::string& text)
{
    printf("%s\n", text.c_str());
    found.push_back({id, false, text});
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
        finding("no-port", text);
        return false;
    }
    printf("port 0x%03X: the data register reads back 0x%02X: a port answers\n", static_cast<unsigned>(data_port),
           back);
    print_status(DlPortReadPortUchar(status_port));
    return true;
}

// --- Is the bus idle, and does SDA follow? --------------------------------

// The PC parallel port's status inputs with nothing plugged in (bits 7 to
// 3; bits 2 to 0 are on no pin): pins 10 to 13 and 15 float high, and BUSY
// on pin 11 is read inverted.
constexpr uint8_t UNCONNECTED_MASK = 0xF8;
constexpr uint8_t UNCONNECTED_INPUTS = 0x78;

// UM10204 3.1.16: a device cut off in the middle of a byte it sends holds
// SDA low for its 0 bits and lets go at a 1 or at the acknowledge; nine
// clocks always reach one.
constexpr int BUS_CLEAR_CLOCKS = 9;

// Clocks SCL with SDA released until SDA reads high, then a STOP.
// returns: the clocks it took, or 0 when SDA stayed low through all nine.
int bus_clear()
{
    for (int clock = 1; clock <= BUS_CLEAR_CLOCKS; clock++) {
        write_then_sample(lines_value(true, false));
        if (!sda_reads_low(write_then_sample(lines_value(false, false)))) {
            // STOP: SDA low while SCL is low, SCL released, then SDA.
            write_then_sample(lines_value(true, false));
            write_then_sample(lines_value(true, true));
            write_then_sample(lines_value(false, true));
            write_then_sample(lines_value(false, false));
            return clock;
        }
    }
    return 0;
}

// SDA reads low with both lines released: the sense, the adapter, or SDA
// itself. Holding SDA low tells an inverted sense; the bus clear frees a
// device stuck in a byte. false when SDA cannot be used.
bool sda_low_when_released(uint8_t released)
{
    bool held_reads_high = !sda_reads_low(write_then_sample(lines_value(false, true)));
    write_then_sample(lines_value(false, false));
    if (held_reads_high) {
        finding("sense-inverted", "the SDA sense is inverted: status bit 5 reads SDA low with both lines released "
                                  "and SDA high while the probe holds SDA low; the sense needs its inverter into "
                                  "pin 12");
        return false;
    }
    int clocks = bus_clear();
    if (clocks > 0) {
        note("bus-cleared", "bus clear: SDA was held by a device stuck in a byte; freed after " +
                                std::to_string(clocks) + " clock" + (clocks == 1 ? "" : "s") + ", then a STOP");
        return true;
    }
    char text[320];
    if ((released & UNCONNECTED_MASK) == UNCONNECTED_INPUTS)
        snprintf(text, sizeof text,
                 "no adapter on the port: the status register reads 0x%02X, as a parallel port's unconnected inputs "
                 "float (pins 10 to 13 and 15 high, BUSY on pin 11 read inverted as 0), and nine clocks do not "
                 "change it; or an adapter that leaves those pins open, with SDA shorted to ground",
                 released);
    else
        snprintf(text, sizeof text,
                 "SDA stays low after nine clocks: a short to ground or a device that holds it (or no pull-up on "
                 "SDA, or the adapter unpowered)");
    finding(UNCONNECTED_INPUTS == (released & UNCONNECTED_MASK) ? "no-adapter" : "sda-held", text);
    return false;
}

// Pulling SDA low with SCL released and letting it go is a START and a
// STOP, which no device answers. false when the bus cannot be used.
bool check_bus()
{
    uint8_t released = write_then_sample(lines_value(false, false));
    if (sda_reads_low(released)) {
        if (!sda_low_when_released(released)) {
            printf("SDA path: not tried, since SDA reads low with both lines released\n");
            return false;
        }
    } else {
        printf("bus idle: SDA reads high with both lines released\n");
    }
    bool followed_low = sda_reads_low(write_then_sample(lines_value(false, true)));
    bool came_back = !sda_reads_low(write_then_sample(lines_value(false, false)));
    if (!followed_low)
        finding("sda-path", "SDA held low but status bit 5 still reads SDA high: the SDA path through the adapter "
                            "does not work (data bit 1 to SDA, SDA to status bit 5 on pin 12), or nothing is "
                            "connected");
    else if (!came_back)
        finding("sda-stays-low", "SDA stays low after it was released: no pull-up on SDA, or a device holds it");
    else
        printf("SDA path: status bit 5 follows SDA held low and released (a START and a STOP)\n");
    return followed_low && came_back;
}

// --- Is the chip there? ------------------------------------------------

constexpr uint8_t CHIP_ADDRESS = 0x32;  // the DS2782 as shipped
constexpr uint8_t FIRST_ADDRESS = 0x08, LAST_ADDRESS = 0x77;  // the 7-bit addresses a device may have

// A write of no bytes: START, the address with R/W 0, STOP. A device that
// acknowledges has seen eight clocks; no register pointer is written, so
// nothing in the chip changes.
bool answers(uint8_t address)
{
    i2c_start();
    bool nack = i2c_write_byte(static_cast<uint8_t>(address << 1)) != 0;
    i2c_stop();
    return !nack;
}

// i2cdetect's table: a row of 16 per line, "--" where nobody answered,
// blank outside the range asked.
std::vector<uint8_t> scan_bus()
{
    std::vector<uint8_t> answered;
    printf("scan: a write of no bytes to each address from 0x%02x to 0x%02x\n", FIRST_ADDRESS, LAST_ADDRESS);
    printf("     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n");
    for (unsigned row = 0; row < 128; row += 16) {
        printf("%02x: ", row);
        for (unsigned a = row; a < row + 16; a++) {
            if (a < FIRST_ADDRESS || a > LAST_ADDRESS) {
                printf("   ");
            } else if (answers(static_cast<uint8_t>(a))) {
                answered.push_back(static_cast<uint8_t>(a));
                printf("%02x ", a);
            } else {
                printf("-- ");
            }
        }
        putchar('\n');
    }
    return answered;
}

std::string address_list(const std::vector<uint8_t>& addresses)
{
    std::string out;
    for (uint8_t a : addresses) {
        char one[8];
        snprintf(one, sizeof one, "0x%02x", a);
        out += (out.empty() ? "" : ", ") + std::string(one);
    }
    return out;
}

void check_chip(bool scan)
{
    bool chip = answers(CHIP_ADDRESS);
    if (chip)
        printf("chip: a device answers at 0x32 (START, 0x64, STOP): SCL reaches it\n");
    std::vector<uint8_t> answered;
    if (scan)
        answered = scan_bus();
    if (chip)
        return;
    if (!answered.empty()) {
        finding("chip-elsewhere", "a device answers at " + address_list(answered) +
                                      ", none at 0x32: the DS2782's address may have been reprogrammed");
        return;
    }
    finding("no-chip", std::string("no device answers at 0x32 (START, 0x64, STOP: not acknowledged): check the "
                                   "DS2782's supply, SCL's path (data bit 0, pin 2, its open-drain stage) and the "
                                   "address") +
                           (scan ? ": no address from 0x08 to 0x77 answers" : " (--scan tries every address)"));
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

// The program prints its own lines; here they would only mislead. With
// into, they go there instead of nowhere.
int quiet_stdout(FILE* into = nullptr)
{
    fflush(stdout);
#ifdef _WIN32
    FILE* null = into != nullptr ? nullptr : fopen("NUL", "w");
#else
    FILE* null = into != nullptr ? nullptr : fopen("/dev/null", "w");
#endif
    FILE* to = into != nullptr ? into : null;
    int saved = to != nullptr ? dup(fileno(stdout)) : -1;
    if (saved >= 0)
        dup2(fileno(to), fileno(stdout));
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
    int saved = quiet_stdout(capture);
    run_temperature_test();
    restore_stdout(saved);
    route_to_port(nullptr);
    monitor->finish(model.finish());
    if (capture != nullptr) {
        rewind(capture);
        char text[256];
        lines_out->clear();
        for (std::size_t n; (n = fread(text, 1, sizeof text, capture)) > 0;)
            lines_out->append(text, n);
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
    const double largest = bench::largest_pullup(
        [&](double ohms) {
            bench::LineModel m = lines;
            m.pullup_ohms = ohms;
            return reads_right(access_ns, m, right);
        },
        std::ceil(lines.min_pullup_ohms()));
    printf("largest pull-up that reads right at %" PRIu64 " ns per access on %.0f pF: %.0f ohm\n", access_ns,
           wiring.bus_pf, largest);
    if (out == right) {
        printf("on these lines the program reads what it reads on ideal ones\n");
        return;
    }
    char text[200];
    snprintf(text, sizeof text,
             "on %.0f ohm pull-ups and %.0f pF at %" PRIu64 " ns per access the program misreads: a rise is too slow "
             "for its reads; use %.0f ohm or less",
             wiring.pullup_ohms, wiring.bus_pf, access_ns, largest);
    finding("wiring-misreads", text);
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
    std::vector<std::string> fast = bench::timing_violations(monitor.timing(), bench::FAST_MODE);
    std::string names;
    for (const std::string& name : fast)
        names += (names.empty() ? "" : " ") + name;
    if (!fast.empty())
        finding("too-fast", "at " + std::to_string(access_ns) + " ns per access the bus breaks fast mode (" + names +
                                "): the port is too fast for the DS2782; " + slowing_remedy());
    else if (!bench::timing_not_seen(monitor.timing(), bench::FAST_MODE).empty())
        finding("timing-unseen",
                "the predicted bus cannot show fast mode: " + bench::timing_verdict(monitor.timing(), bench::FAST_MODE));
    if (wiring.given)
        predict_wiring(access_ns, wiring);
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

// The DS2782's temperature register: an 11-bit two's complement count of
// 0.125 degrees C in bits 15 to 5, so 0xFF 0xE0 is -0.125 degrees C.
double datasheet_degrees(uint8_t high, uint8_t low)
{
    int16_t word = static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low));
    return static_cast<double>(word & ~0x1F) / 256;  // the low five bits are not part of the count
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
           high, low, datasheet_degrees(high, low));
}

// What the program saw: driven SCL with sampled SDA, through the bus monitor.
// The path as a shell takes it back: as it is when plain, else in single
// quotes; one with bytes a terminal would act on is not printed at all.
std::string shell_word(const char* path)
{
    std::string plain = "+,-./:=@_%";
    bool quote = *path == '\0';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != 0; p++) {
        if (*p < 0x20 || *p >= 0x7F)
            return "FILE";
        if (isalnum(*p) == 0 && plain.find(static_cast<char>(*p)) == std::string::npos)
            quote = true;
    }
    if (!quote)
        return path;
    std::string out = "'";
    for (const char* p = path; *p != 0; p++)
        out += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return out + "'";
}

// sigrok's i2c decoder misreads the first address after the bus reset (a
// START and a STOP with no clock between): skip to halfway between the
// reset's STOP and the transaction's START.
void print_sigrok_command(const std::vector<bench::BusEvent>& events, const char* path)
{
    if (events.size() < 3 || events[0].kind != bench::BusEvent::start || events[1].kind != bench::BusEvent::stop ||
        events[2].kind != bench::BusEvent::start)
        return;
    uint64_t skip = (events[1].time_ns + events[2].time_ns) / 2;
    printf("decode it with sigrok, past the bus reset:\n  sigrok-cli -I vcd:skip=%" PRIu64
           " -i %s -P i2c:scl=SCL_driven:sda=SDA_sampled -A i2c=addr-data\n",
           skip, shell_word(path).c_str());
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
    driven.drive_only();
    watch_record(r, false, &driven);
    print_sigrok_command(driven.events(), path);
    printf("measured in the recorded run (SCL and SDA as driven; smallest seen, and where it ended, from the first "
           "access):\n");
    driven.print_timing_where(stdout);
}

const Recording& record_transaction(FILE* out, const char* path)
{
    static Recording recording;
    recording.count = 0;  // each run records afresh
    recording.end_ns = 0;
    int saved = quiet_stdout();
    route_to_port(&recording);
    run_temperature_test();
    route_to_port(nullptr);
    restore_stdout(saved);

    write_record_vcd(out, recording);
    printf("recorded the program's transaction: %zu port accesses in %" PRIu64 " ns, written to %s\n",
           recording.count, recording.end_ns - first_access_ns(recording), path);
    print_record_decode(recording, path);
    return recording;
}

// The problems' texts, as the reports list them.
std::vector<std::string> problem_texts()
{
    std::vector<std::string> texts;
    for (const Finding& f : found)
        if (f.problem)
            texts.push_back(f.text);
    return texts;
}

}  // namespace

const std::vector<Finding>& findings()
{
    return found;
}

int run_probe(const Options& options)
{
    found.clear();
    problems = 0;
    route_to_port(nullptr);
    if (!port_answers())
        return 1;  // nothing more to ask of a port that is not there
    if (check_bus())
        check_chip(options.scan);
    predict(measure_access_time(), options.wiring);
    if (options.record != nullptr) {
        const Recording& recorded = record_transaction(options.record, options.record_path);
        if (options.reports.html != nullptr || options.reports.json != nullptr)
            write_probe_reports(options.reports, recorded, problem_texts());
    }
    if (problems == 0)
        printf("the adapter looks sound\n");
    else
        printf("%d problem%s found: see the Error lines\n", problems, problems == 1 ? "" : "s");
    return problems == 0 ? 0 : 1;
}

int run_probe(FILE* record, const char* record_path)
{
    Options options;
    options.record = record;
    options.record_path = record_path;
    return run_probe(options);
}

}  // namespace probe
