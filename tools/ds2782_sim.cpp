// ds2782-sim: the temperature read on the simulated bench. The options set
// up the simulated device, never the program; standard output carries only
// the program's own lines.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bench.h"
#include "bus_monitor.h"
#include "dlportio_bench.h"
#include "line_trace.h"
#include "output_files.h"
#include "temperature_read.h"
#include "tool_support.h"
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
    "\n"
    "The lines' electrical side (off unless both are given: ideal lines):\n"
    "  --pullup-ohms R pull-up on SCL and SDA, 1 to 10000000 ohms\n"
    "  --bus-pf C      bus capacitance of each line, 1 to 100000 pF\n"
    "  --fall-ns N     fall time (70 % to 30 %) of a line pulled low,\n"
    "                  1 to 1000000 (default 10)\n"
    "  --help          show this help and exit\n"
    "\n"
    "BYTE is decimal or 0x-prefixed hexadecimal, 0 to 255.\n";

[[noreturn]] void usage_error(const char* message, const char* value)
{
    ::usage_error("ds2782-sim", message, value);
}

struct Options {
    bench::Scenario scenario;
    uint64_t access_ns = 1000;
    const char* vcd = nullptr;
    const char* port_log = nullptr;
    const char* svg = nullptr;
    bool decode = false;
    bool timing = false;
    uint64_t pullup_ohms = 0;  // 0: not given
    uint64_t bus_pf = 0;
    uint64_t fall_ns = 0;
};

enum Option {
    OPT_HIGH = 256, OPT_LOW, OPT_ABSENT, OPT_NO_ACK, OPT_SDA_LOW,
    OPT_VCD, OPT_PORT_LOG, OPT_SVG, OPT_DECODE, OPT_TIMING, OPT_ACCESS_NS,
    OPT_PULLUP_OHMS, OPT_BUS_PF, OPT_FALL_NS, OPT_HELP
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
    {"pullup-ohms", required_argument, nullptr, OPT_PULLUP_OHMS},
    {"bus-pf", required_argument, nullptr, OPT_BUS_PF},
    {"fall-ns", required_argument, nullptr, OPT_FALL_NS},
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
        case OPT_PULLUP_OHMS:
            if (!parse_decimal(optarg, 1, 10000000, &options.pullup_ohms))
                usage_error("--pullup-ohms wants whole ohms, 1 to 10000000", optarg);
            break;
        case OPT_BUS_PF:
            if (!parse_decimal(optarg, 1, 100000, &options.bus_pf))
                usage_error("--bus-pf wants whole picofarads, 1 to 100000", optarg);
            break;
        case OPT_FALL_NS:
            if (!parse_decimal(optarg, 1, 1000000, &options.fall_ns))
                usage_error("--fall-ns wants whole nanoseconds, 1 to 1000000", optarg);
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
    // A pull-up without a capacitance (or the other way round) has no rise time.
    if ((options.pullup_ohms != 0) != (options.bus_pf != 0))
        usage_error(options.pullup_ohms != 0 ? "--pullup-ohms needs --bus-pf" : "--bus-pf needs --pullup-ohms",
                    nullptr);
    if (options.fall_ns != 0 && options.pullup_ohms == 0)
        usage_error("--fall-ns needs --pullup-ohms and --bus-pf", nullptr);
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    reserve_standard_streams();
    Options options = parse_options(argc, argv);
    // Every output file is ready before the run, so that a bad path stops
    // it; a plain run has none and pays nothing for them.
    OutputFiles outputs("ds2782-sim");
    OutputFile* vcd = outputs.add("--vcd", options.vcd);
    OutputFile* port_log = outputs.add("--port-log", options.port_log);
    OutputFile* svg = outputs.add("--svg", options.svg);
    outputs.open();
    if (vcd->file == nullptr)
        vcd = nullptr;
    if (port_log->file == nullptr)
        port_log = nullptr;
    if (svg->file == nullptr)
        svg = nullptr;

    // Watch the wire only when asked to: a plain run costs the bench little
    // more than the port accesses themselves.
    // The picture of RC lines shows the status reads: it needs the access log.
    bench::Bench bench(options.scenario, svg != nullptr && options.pullup_ohms != 0);
    std::optional<bench::PortLogText> port_log_text;
    std::optional<bench::LineTrace> trace;
    std::optional<bench::BusMonitor> monitor;
    bench.set_access_ns(options.access_ns);
    if (port_log != nullptr)
        bench.keep_port_log_text(&port_log_text.emplace());
    if (options.pullup_ohms != 0) {
        bench::LineModel model;
        model.pullup_ohms = static_cast<double>(options.pullup_ohms);
        model.bus_pf = static_cast<double>(options.bus_pf);
        if (options.fall_ns != 0)
            model.fall_ns = static_cast<double>(options.fall_ns);
        bench.set_line_model(model);
    }
    if (vcd != nullptr || svg != nullptr)
        bench.add_observer(&trace.emplace());
    if (svg != nullptr || options.decode || options.timing)
        bench.add_observer(&monitor.emplace());
    bench::attach(&bench);

    int status = run_temperature_test();

    // The program's lines come before the bench's reports, and a result
    // that never reached standard output must not pass for one.
    if (!flush_stdout())
        status = 1;
    uint64_t end_ns = bench.finish();
    if (monitor)
        monitor->finish(end_ns);
    if (vcd != nullptr) {
        bench::write_vcd(vcd->file, *trace, end_ns);
        OutputFiles::note_write(vcd);
    }
    if (port_log != nullptr) {
        bench::write_port_log(port_log->file, *port_log_text);
        OutputFiles::note_write(port_log);
    }
    if (svg != nullptr) {
        bench::write_waveform_svg(svg->file, *trace, *monitor, end_ns, options.access_ns,
                                  options.pullup_ohms != 0 ? &bench.recorder() : nullptr);
        OutputFiles::note_write(svg);
    }
    if (options.decode)
        monitor->print_decode(stderr);
    if (options.timing)
        monitor->print_timing(stderr, options.access_ns);
    bool written = outputs.finish();
    bench::attach(nullptr);
    return written ? status : 1;
}
