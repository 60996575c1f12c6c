// ds2782-sim: the temperature read on the simulated bench. The options set
// up the simulated device, never the program; standard output carries only
// the program's own lines.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "bench.h"
#include "bus_monitor.h"
#include "line_trace.h"
#include "temperature_test.h"
#include "waveform_svg.h"

namespace {

const char USAGE[] =
    "Usage: ds2782-sim [OPTION]...\n"
    "Run the DS2782 temperature read on a simulated parallel-port I2C bench.\n"
    "\n"
    "  --high BYTE     temperature high byte, register 0x0A (default 0x19)\n"
    "  --low BYTE      temperature low byte, register 0x0B (default 0x60)\n"
    "  --absent        no device on the bus\n"
    "  --no-ack WHICH  the device does not acknowledge WHICH byte: address,\n"
    "                  register or read (may be given more than once)\n"
    "  --sda-low       SDA stuck low\n"
    "\n"
    "Seeing the bus (reports go to stderr, files as named):\n"
    "  --vcd FILE      Value Change Dump of SCL and SDA on the wire\n"
    "  --port-log FILE every port access: W 0378 FC, R 0379 D8\n"
    "  --svg FILE      picture of the waveform with the decoded bus\n"
    "  --decode        the transaction as a bus monitor saw it\n"
    "  --timing        bus timing against UM10204 standard and fast mode\n"
    "  --access-ns N   time one port access takes (default 1000)\n"
    "  --help          show this help and exit\n"
    "\n"
    "BYTE is decimal or 0x-prefixed hexadecimal, 0 to 255.\n";

[[noreturn]] void usage_error(const char* message, const char* value)
{
    if (value != nullptr)
        fprintf(stderr, "Error: %s: '%s'\n", message, value);
    else
        fprintf(stderr, "Error: %s\n", message);
    fprintf(stderr, "Try 'ds2782-sim --help' for more information.\n");
    exit(2);
}

// Decimal or 0x-prefixed hex, 0 to 255, nothing else around it.
bool parse_byte(const char* text, uint8_t* out)
{
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (*text == '\0' || strlen(text) > 4)
        return false;
    unsigned value = 0;
    for (const char* p = text; *p != '\0'; p++) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            return false;
        value = value * base + digit;
    }
    if (value > 0xFF)
        return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

// Decimal, 1 to 1e9 ns.
bool parse_ns(const char* text, uint64_t* out)
{
    if (*text == '\0' || strlen(text) > 10)
        return false;
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (value < 1 || value > 1000000000)
        return false;
    *out = value;
    return true;
}

struct Options {
    bench::Scenario scenario;
    uint64_t access_ns = 1000;
    const char* vcd = nullptr;
    const char* port_log = nullptr;
    const char* svg = nullptr;
    bool decode = false;
    bool timing = false;
};

enum Option {
    OPT_HIGH = 256, OPT_LOW, OPT_ABSENT, OPT_NO_ACK, OPT_SDA_LOW,
    OPT_VCD, OPT_PORT_LOG, OPT_SVG, OPT_DECODE, OPT_TIMING, OPT_ACCESS_NS, OPT_HELP
};

const struct option OPTIONS[] = {
    {"high", required_argument, nullptr, OPT_HIGH},
    {"low", required_argument, nullptr, OPT_LOW},
    {"absent", no_argument, nullptr, OPT_ABSENT},
    {"no-ack", required_argument, nullptr, OPT_NO_ACK},
    {"sda-low", no_argument, nullptr, OPT_SDA_LOW},
    {"vcd", required_argument, nullptr, OPT_VCD},
    {"port-log", required_argument, nullptr, OPT_PORT_LOG},
    {"svg", required_argument, nullptr, OPT_SVG},
    {"decode", no_argument, nullptr, OPT_DECODE},
    {"timing", no_argument, nullptr, OPT_TIMING},
    {"access-ns", required_argument, nullptr, OPT_ACCESS_NS},
    {"help", no_argument, nullptr, OPT_HELP},
    {nullptr, 0, nullptr, 0},
};

Options parse_options(int argc, char** argv)
{
    Options options;
    bench::Scenario& scenario = options.scenario;
    opterr = 0;  // our own messages, in our own form
    for (;;) {
        int index = optind;
        int opt = getopt_long(argc, argv, "+:", OPTIONS, nullptr);
        if (opt == -1)
            break;
        const char* given = index < argc ? argv[index] : "";
        switch (opt) {
        case OPT_HIGH:
            if (!parse_byte(optarg, &scenario.device.temp_high))
                usage_error("--high wants a byte, 0 to 255", optarg);
            break;
        case OPT_LOW:
            if (!parse_byte(optarg, &scenario.device.temp_low))
                usage_error("--low wants a byte, 0 to 255", optarg);
            break;
        case OPT_ABSENT:
            scenario.device_present = false;
            break;
        case OPT_NO_ACK:
            if (strcmp(optarg, "address") == 0)
                scenario.device.refuse_write_address = true;
            else if (strcmp(optarg, "register") == 0)
                scenario.device.refuse_register = true;
            else if (strcmp(optarg, "read") == 0)
                scenario.device.refuse_read_address = true;
            else
                usage_error("--no-ack wants address, register or read", optarg);
            break;
        case OPT_SDA_LOW:
            scenario.sda_stuck_low = true;
            break;
        case OPT_VCD:
            options.vcd = optarg;
            break;
        case OPT_PORT_LOG:
            options.port_log = optarg;
            break;
        case OPT_SVG:
            options.svg = optarg;
            break;
        case OPT_DECODE:
            options.decode = true;
            break;
        case OPT_TIMING:
            options.timing = true;
            break;
        case OPT_ACCESS_NS:
            if (!parse_ns(optarg, &options.access_ns))
                usage_error("--access-ns wants whole nanoseconds, 1 to 1000000000", optarg);
            break;
        case OPT_HELP:
            fputs(USAGE, stdout);
            exit(0);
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

// A closed standard stream would hand its number to an output file, and the
// program's lines would land in it. Park /dev/null there, read-only, so that
// writing it still fails.
void reserve_standard_streams()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDONLY) != fd)
            exit(1);
}

// Output files are opened before the run, so that a bad path stops it.
FILE* open_output(const char* path)
{
    if (path == nullptr)
        return nullptr;
    FILE* f = fopen(path, "w");
    if (f == nullptr) {
        fprintf(stderr, "Error: cannot write %s: %s\n", path, strerror(errno));
        exit(1);
    }
    return f;
}

bool close_output(FILE* f, const char* path)
{
    if (f == nullptr)
        return true;
    bool ok = ferror(f) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok)
        fprintf(stderr, "Error: cannot write %s\n", path);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    reserve_standard_streams();
    Options options = parse_options(argc, argv);
    FILE* vcd = open_output(options.vcd);
    FILE* port_log = open_output(options.port_log);
    FILE* svg = open_output(options.svg);

    // Watch the wire only when asked to: a plain run costs the bench little
    // more than the port accesses themselves.
    bench::Bench bench(options.scenario, port_log != nullptr);
    std::optional<bench::LineTrace> trace;
    std::optional<bench::BusMonitor> monitor;
    bench.set_access_ns(options.access_ns);
    if (vcd != nullptr || svg != nullptr)
        bench.add_observer(&trace.emplace());
    if (svg != nullptr || options.decode || options.timing)
        bench.add_observer(&monitor.emplace());
    bench::attach(&bench);

    int status = run_temperature_test();

    // The program's lines come before the bench's reports, and a result
    // that never reached standard output must not pass for one.
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
        fprintf(stderr, "Error: cannot write standard output: %s\n", strerror(errno));
        status = 1;
    }
    uint64_t end_ns = bench.now_ns();
    if (monitor)
        monitor->finish(end_ns);
    if (vcd != nullptr)
        bench::write_vcd(vcd, *trace, end_ns);
    if (port_log != nullptr)
        bench::write_port_log(port_log, bench.recorder());
    if (svg != nullptr)
        bench::write_waveform_svg(svg, *trace, *monitor, end_ns, options.access_ns);
    if (options.decode)
        monitor->print_decode(stderr);
    if (options.timing)
        monitor->print_timing(stderr, options.access_ns);
    bool written = close_output(vcd, options.vcd);
    written = close_output(port_log, options.port_log) && written;
    written = close_output(svg, options.svg) && written;
    bench::attach(nullptr);
    return written ? status : 1;
}
