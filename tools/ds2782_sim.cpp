// ds2782-sim: the temperature read on the simulated bench. The options set
// up the simulated device, never the program; standard output carries only
// the program's own lines.
#include <getopt.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "bus_monitor.h"
#include "capture_export.h"
#include "dlportio_bench.h"
#include "line_trace.h"
#include "output_files.h"
#include "run_report.h"
#include "spice_deck.h"
#include "temperature_read.h"
#include "tool_support.h"
#include "waveform_svg.h"

namespace {

// The ranges and defaults in this text are also written out in parse_options, in the Options
// fields and in the error messages. A changed limit has to change in each of those places, or the
// help and the check disagree.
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
    "  --svg FILE      picture of the waveform with the decoded bus, bus errors\n"
    "                  and a mark at each timing parameter's smallest value\n"
    "  --report FILE   one HTML file: verdict, settings, picture, timing with\n"
    "                  margins, decode and port log\n"
    "  --json FILE     decode, bus errors and timing for scripts\n"
    "  --gtkw FILE     with --vcd: a GTKWave save file for it, markers at START,\n"
    "                  STOP and the worst timing\n"
    "  --decode-csv FILE  the decode as CSV: time_ns, event, address,\n"
    "                  read_write, data, ack\n"
    "  --decode        the transaction as a bus monitor saw it\n"
    "  --timing        bus timing against UM10204 standard and fast mode\n"
    "  --access-ns N   time one port access takes (default 1000)\n"
    "  --spice FILE    the run on RC lines as an ngspice deck: it writes the\n"
    "                  voltages beside itself (FILE.cir: FILE.data)\n"
    "\n"
    "The lines' electrical side (off unless both are given: ideal lines):\n"
    "  --pullup-ohms R pull-up on SCL and SDA, 1 to 10000000 ohms\n"
    "  --bus-pf C      bus capacitance of each line, 1 to 100000 pF\n"
    "  --sink-ma I     the port's open-drain sink: I mA at 0.4 V, 0.1 to 100\n"
    "                  (default 3, UM10204's VOL); falls follow from it\n"
    "  --fall-ns N     a fixed fall time (70 % to 30 %) of a line pulled low\n"
    "                  in place of the sink, 1 to 1000000\n"
    "  --sense-levels cmos|ttl  the adapter's SDA sense input: 0.3/0.7 VDD or\n"
    "                  0.8/2.0 V (default ttl: the 74LVC06's levels)\n"
    "\n"
    "The chip's pins on RC lines (defaults: the DS27xx datasheets' figures):\n"
    "  --chip-levels ds27xx|um10204  all of them at once: ds27xx (default), or\n"
    "                  a generic receiver at 0.3/0.7 VDD answering at once\n"
    "  --chip-vih V    input high level, volts (default 1.5)\n"
    "  --chip-vil V    input low level, volts (default 0.6)\n"
    "  --chip-pulldown-ua I  input pull-down on SCL and SDA, uA (default 0)\n"
    "  --chip-filter-ns N    pulses shorter than this are not seen (default 50)\n"
    "  --chip-hold-ns N      internal SDA hold after SCL falls (default 100)\n"
    "  --chip-valid-ns N     SDA valid after SCL falls (default 900)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "BYTE is decimal or 0x-prefixed hexadecimal, 0 to 255.\n";

// Fixes the tool's name for the shared usage_error and hides that one inside this namespace, hence
// the :: in the call. It does not return, so a case that ends in a usage error needs no way out of
// its own. The value is nullptr where the message is about a combination of options and not about
// one argument.
[[noreturn]] void usage_error(const char* message, const char* value)
{
    ::usage_error("ds2782-sim", message, value);
}

// What the command line asked for. The strings are not copied: they point into argv, which lasts
// as long as main does. Each "not given" mark lies outside the range its option accepts: nullptr
// for names, 0 where the smallest accepted value is above 0, and -1 for the chip's figures, where
// 0 is a real setting.
struct Options {
    bench::Scenario scenario;
    uint64_t access_ns = 1000;
    const char* vcd = nullptr;
    const char* port_log = nullptr;
    const char* svg = nullptr;
    const char* report = nullptr;
    const char* json = nullptr;
    const char* spice = nullptr;
    const char* gtkw = nullptr;
    const char* decode_csv = nullptr;
    bool decode = false;
    bool timing = false;
    uint64_t pullup_ohms = 0;  // 0: not given
    // 0 means not given here and for fall_ns as well, since both options accept nothing below 1.
    // After parse_options, bus_pf is set exactly when pullup_ohms is.
    uint64_t bus_pf = 0;
    uint64_t fall_ns = 0;
    double sink_ma = 0;  // 0: not given
    const char* sense = nullptr;
    const char* chip_levels = nullptr;
    // The chip's figures given one by one; below 0: not given.
    double chip_vih = -1, chip_vil = -1, chip_pulldown_ua = -1, chip_filter_ns = -1, chip_hold_ns = -1,
           chip_valid_ns = -1;
    // Points at a name in OPTIONS, without the leading dashes. It is kept only for the message
    // that the option needs RC lines.
    const char* electrical_option = nullptr;  // the first that needs RC lines
};

// Starts at 256 to stay clear of the character codes getopt_long returns itself, ':' and '?'. The
// order carries meaning twice: it is the order of the rows in OPTIONS, which parse_options indexes
// by opt - OPT_HIGH, and OPT_FALL_NS to OPT_CHIP_VALID_NS is the unbroken run of options that need
// RC lines. A new option has to go into both lists at the same position, and into that run only if
// ideal lines cannot have it.
enum Option {
    OPT_HIGH = 256, OPT_LOW, OPT_ABSENT, OPT_NO_ACK, OPT_SDA_LOW,
    OPT_VCD, OPT_PORT_LOG, OPT_SVG, OPT_REPORT, OPT_JSON, OPT_SPICE, OPT_DECODE, OPT_TIMING, OPT_ACCESS_NS,
    OPT_PULLUP_OHMS, OPT_BUS_PF, OPT_FALL_NS, OPT_SINK_MA, OPT_SENSE_LEVELS, OPT_CHIP_LEVELS,
    OPT_CHIP_VIH, OPT_CHIP_VIL, OPT_CHIP_PULLDOWN_UA, OPT_CHIP_FILTER_NS, OPT_CHIP_HOLD_NS, OPT_CHIP_VALID_NS,
    OPT_GTKW, OPT_DECODE_CSV, OPT_HELP, OPT_VERSION
};

// One row for each Option value, in the same order. The null flag pointer makes getopt_long return
// the last column, and the row of zeros ends the table.
const struct option OPTIONS[] = {
    {"high", required_argument, nullptr, OPT_HIGH},
    {"low", required_argument, nullptr, OPT_LOW},
    {"absent", no_argument, nullptr, OPT_ABSENT},
    {"no-ack", required_argument, nullptr, OPT_NO_ACK},
    {"sda-low", no_argument, nullptr, OPT_SDA_LOW},
    {"vcd", required_argument, nullptr, OPT_VCD},
    {"port-log", required_argument, nullptr, OPT_PORT_LOG},
    {"svg", required_argument, nullptr, OPT_SVG},
    {"report", required_argument, nullptr, OPT_REPORT},
    {"json", required_argument, nullptr, OPT_JSON},
    {"spice", required_argument, nullptr, OPT_SPICE},
    {"decode", no_argument, nullptr, OPT_DECODE},
    {"timing", no_argument, nullptr, OPT_TIMING},
    {"access-ns", required_argument, nullptr, OPT_ACCESS_NS},
    {"pullup-ohms", required_argument, nullptr, OPT_PULLUP_OHMS},
    {"bus-pf", required_argument, nullptr, OPT_BUS_PF},
    {"fall-ns", required_argument, nullptr, OPT_FALL_NS},
    {"sink-ma", required_argument, nullptr, OPT_SINK_MA},
    {"sense-levels", required_argument, nullptr, OPT_SENSE_LEVELS},
    {"chip-levels", required_argument, nullptr, OPT_CHIP_LEVELS},
    {"chip-vih", required_argument, nullptr, OPT_CHIP_VIH},
    {"chip-vil", required_argument, nullptr, OPT_CHIP_VIL},
    {"chip-pulldown-ua", required_argument, nullptr, OPT_CHIP_PULLDOWN_UA},
    {"chip-filter-ns", required_argument, nullptr, OPT_CHIP_FILTER_NS},
    {"chip-hold-ns", required_argument, nullptr, OPT_CHIP_HOLD_NS},
    {"chip-valid-ns", required_argument, nullptr, OPT_CHIP_VALID_NS},
    {"gtkw", required_argument, nullptr, OPT_GTKW},
    {"decode-csv", required_argument, nullptr, OPT_DECODE_CSV},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Works in two passes. The loop checks each value by itself and stores it; the checks that involve
// two options wait until the loop is over, because options may come in any order. An option given
// twice keeps its last value, except --no-ack, which adds up. On any error the run ends here,
// before an output file has been touched.
Options parse_options(int argc, char** argv)
{
    Options options;
    bench::Scenario& scenario = options.scenario;
    opterr = 0;  // our own messages, in our own form
    for (;;) {
        // Taken before getopt_long moves optind on, so that the messages below can quote the
        // argument as the user typed it. With "--svg" as the last argument, the message for the
        // missing value names "--svg".
        int index = optind;
        // The '+' stops at the first argument that is not an option, which the check after the
        // loop then refuses. The ':' makes a missing value come back as ':' and not as '?', so
        // that the two get different messages.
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
            // Each match sets a flag of its own and clears none, so "--no-ack address --no-ack
            // read" refuses both bytes.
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
        case OPT_REPORT:
            options.report = optarg;
            break;
        case OPT_JSON:
            // Standard output carries the program's lines: no room for JSON.
            if (strcmp(optarg, "-") == 0)
                usage_error("--json wants a file: standard output carries the program's lines", optarg);
            options.json = optarg;
            break;
        case OPT_SPICE:
            options.spice = optarg;
            break;
        case OPT_DECODE:
            options.decode = true;
            break;
        case OPT_GTKW:
            options.gtkw = optarg;
            break;
        case OPT_DECODE_CSV:
            options.decode_csv = optarg;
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
        case OPT_SINK_MA:
            if (!parse_real(optarg, 0.1, 100, &options.sink_ma))
                usage_error("--sink-ma wants milliamperes, 0.1 to 100", optarg);
            break;
        case OPT_SENSE_LEVELS:
            if (strcmp(optarg, "cmos") != 0 && strcmp(optarg, "ttl") != 0)
                usage_error("--sense-levels wants cmos or ttl", optarg);
            options.sense = optarg;
            break;
        case OPT_CHIP_LEVELS:
            if (strcmp(optarg, "ds27xx") != 0 && strcmp(optarg, "um10204") != 0)
                usage_error("--chip-levels wants ds27xx or um10204", optarg);
            options.chip_levels = optarg;
            break;
        case OPT_CHIP_VIH:
        case OPT_CHIP_VIL:
            // Both levels share one check. The upper limit is VDD_VOLTS, while the messages spell
            // it out as 3.3, so the two have to change together. A level of 0 is accepted and
            // counts as given.
            if (!parse_real(optarg, 0, bench::VDD_VOLTS, opt == OPT_CHIP_VIH ? &options.chip_vih : &options.chip_vil))
                usage_error(
                    opt == OPT_CHIP_VIH ? "--chip-vih wants volts, 0 to 3.3" : "--chip-vil wants volts, 0 to 3.3",
                    optarg);
            break;
        case OPT_CHIP_PULLDOWN_UA:
            if (!parse_real(optarg, 0, 100000, &options.chip_pulldown_ua))
                usage_error("--chip-pulldown-ua wants microamperes, 0 to 100000", optarg);
            break;
        case OPT_CHIP_FILTER_NS:
        case OPT_CHIP_HOLD_NS:
        case OPT_CHIP_VALID_NS: {
            // Parsed as a whole number first and then stored as a double, since the fields use -1
            // for not given. The conditional expression below yields the field itself and can
            // therefore be assigned to.
            uint64_t ns = 0;
            if (!parse_decimal(optarg, 0, 1000000, &ns))
                usage_error(opt == OPT_CHIP_FILTER_NS ? "--chip-filter-ns wants whole nanoseconds, 0 to 1000000"
                            : opt == OPT_CHIP_HOLD_NS ? "--chip-hold-ns wants whole nanoseconds, 0 to 1000000"
                                                      : "--chip-valid-ns wants whole nanoseconds, 0 to 1000000",
                            optarg);
            (opt == OPT_CHIP_FILTER_NS ? options.chip_filter_ns
             : opt == OPT_CHIP_HOLD_NS ? options.chip_hold_ns
                                       : options.chip_valid_ns) = static_cast<double>(ns);
            break;
        }
        case OPT_HELP:
            // Acts as soon as it is reached, so only errors in earlier options come first: "--high
            // 300 --help" ends in the usage error, "--help --high 300" prints the help.
            fputs(USAGE, stdout);
            exit(0);
        case OPT_VERSION:
            // There is no break: the case relies on print_version ending the program, or control
            // would run on into the message for a missing value.
            print_version("ds2782-sim");
        case ':':
            usage_error("option needs a value", given);
        default:
            usage_error("unknown option", given);
        }
        // Remembers the first option that makes sense on RC lines only. For --fall-ns, opt is 272,
        // and 272 - 256 = 16 is the row of "fall-ns" in OPTIONS. --pullup-ohms and --bus-pf sit
        // just before this range because they are what switches the RC lines on; --spice lies
        // outside it and has a check of its own.
        if (opt >= OPT_FALL_NS && opt <= OPT_CHIP_VALID_NS && options.electrical_option == nullptr)
            options.electrical_option = OPTIONS[opt - OPT_HIGH].name;
    }
    if (optind < argc)
        usage_error("unexpected argument", argv[optind]);
    // The save file names the VCD it shows.
    if (options.gtkw != nullptr && options.vcd == nullptr)
        usage_error("--gtkw needs --vcd", nullptr);
    // A pull-up without a capacitance (or the other way round) has no rise time.
    if ((options.pullup_ohms != 0) != (options.bus_pf != 0))
        usage_error(options.pullup_ohms != 0 ? "--pullup-ohms needs --bus-pf" : "--bus-pf needs --pullup-ohms",
                    nullptr);
    // The chip's pins, the sink and the sense input are the lines' electrical
    // side: ideal lines have none, and keep every output they have.
    // Ideal lines have no circuit to simulate.
    if (options.spice != nullptr && options.pullup_ohms == 0)
        usage_error("--spice needs --pullup-ohms and --bus-pf", nullptr);
    // With "--sink-ma 5" alone the message reads "--sink-ma needs --pullup-ohms and --bus-pf". The
    // joined string is a temporary, but it lives until the call is over, and the call does not
    // return.
    if (options.electrical_option != nullptr && options.pullup_ohms == 0)
        usage_error(("--" + std::string(options.electrical_option) + " needs --pullup-ohms and --bus-pf").c_str(),
                    nullptr);
    // The figures that hold where no single --chip- option replaces them. main builds the model by
    // the same rule, the preset first and the single values over it, so the checks below judge the
    // values the run will use.
    const bench::ChipPins base = options.chip_levels != nullptr && strcmp(options.chip_levels, "um10204") == 0
                                     ? bench::UM10204_PINS
                                     : bench::ChipPins{};
    // Compares the values in effect, not only the given ones: by the defaults in the help text,
    // "--chip-vih 0.5" alone is refused, since the low level stays at 0.6. Equal levels pass.
    if ((options.chip_vil >= 0 ? options.chip_vil : base.levels.vil_volts) >
        (options.chip_vih >= 0 ? options.chip_vih : base.levels.vih_volts))
        usage_error("--chip-vil above --chip-vih: a receiver's low level is below its high level", nullptr);
    // Neither option accepts 0, so two values other than 0 mean that both were given.
    if (options.fall_ns != 0 && options.sink_ma != 0)
        usage_error("--fall-ns and --sink-ma are two ways to say how a line falls: give one", nullptr);
    // The chip moves SDA no sooner than its hold time: a valid time below it
    // could never happen.
    if ((options.chip_valid_ns >= 0 ? options.chip_valid_ns : base.valid_ns) <
        (options.chip_hold_ns >= 0 ? options.chip_hold_ns : base.hold_ns))
        usage_error("--chip-valid-ns below --chip-hold-ns: the chip's SDA never moves before its hold time has passed",
                    nullptr);
    // From here on the callers may rely on the checked combinations: pullup_ohms alone tells
    // whether the lines are RC lines, --spice implies RC lines, and --gtkw implies --vcd.
    return options;
}

// The run's settings as a user reads them, and the options that make the
// same run, for the picture's title and the reports.
struct RunSettings {
    // Pairs of a setting's name and its value, in the order the reports receive them.
    std::vector<std::pair<std::string, std::string>> list;
    std::string command;  // "ds2782-sim --pullup-ohms 4700 --bus-pf 100"
    // The command followed by the values of the list without their names, except the chip's
    // registers.
    std::string title;
};

std::string hex_byte(uint8_t value)
{
    // Room to spare: "0x", two digits and the ending zero take five bytes.
    char text[8];
    snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// The settings' text for a file that holds only ASCII: the SPICE deck.
std::string ascii_text(const std::string& text)
{
    // Copies byte by byte and knows one character outside ASCII, the two-byte ohm sign that
    // run_settings writes: "4700 Ω pull-up" becomes "4700 ohm pull-up". Any other byte from 0x80
    // up turns into one '?', so another two-byte character would leave two of them.
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 2, "\xCE\xA9") == 0) {
            out += "ohm";
            at += 2;
        } else {
            // The cast matters where char is signed: without it a byte such as 0xCE would be
            // negative, pass as below 0x80 and end up in the ASCII file.
            out += static_cast<unsigned char>(text[at]) < 0x80 ? text[at] : '?';
            at++;
        }
    }
    return out;
}

// Builds two things side by side: the list for reading, which also names values left at their
// defaults, and the command, which takes up only what is needed to get the same run again. The
// output options are left out of both, since they do not change what happens on the bus. A new
// option that does change the run needs an entry here, or the printed command no longer repeats
// it.
RunSettings run_settings(const Options& o)
{
    const bench::Scenario& sc = o.scenario;
    // A freshly made configuration, to tell the register bytes that differ from the preset without
    // writing the preset's values here again.
    const bench::DeviceConfig defaults;
    RunSettings r;
    std::string again;  // the options that set this run up
    // Puts the space in front of each option, so that the whole can follow the tool's name
    // directly and stays empty when nothing differs.
    auto option = [&](const std::string& text) { again += " " + text; };
    r.list.emplace_back("port access", std::to_string(o.access_ns) + " ns per access");
    // The 1000 repeats the initial value of Options::access_ns; the two have to stay equal for the
    // command to leave out just the default.
    if (o.access_ns != 1000)
        option("--access-ns " + std::to_string(o.access_ns));
    if (o.pullup_ohms == 0) {
        r.list.emplace_back("lines", "ideal (no pull-up or capacitance modelled)");
    } else {
        // %g drops trailing zeros and keeps six significant digits: 3.0 gives "3" and 0.45 gives
        // "0.45".
        auto number = [](double v) {
            char text[32];
            snprintf(text, sizeof text, "%g", v);
            return std::string(text);
        };
        // A fixed fall time takes the place of the sink in the text. With neither given, the sink
        // shown is the one a new LineModel starts with, which is also what main leaves in the
        // model; the command then names neither.
        const std::string fall = o.fall_ns != 0
                                     ? "fall " + std::to_string(o.fall_ns) + " ns"
                                     : "sink " + number(o.sink_ma != 0 ? o.sink_ma : bench::LineModel{}.sink_ma) + " mA";
        r.list.emplace_back("lines", std::to_string(o.pullup_ohms) + " \xCE\xA9 pull-up, " + std::to_string(o.bus_pf) +
                                         " pF, " + fall);
        option("--pullup-ohms " + std::to_string(o.pullup_ohms) + " --bus-pf " + std::to_string(o.bus_pf));
        if (o.fall_ns != 0)
            option("--fall-ns " + std::to_string(o.fall_ns));
        if (o.sink_ma != 0)
            option("--sink-ma " + number(o.sink_ma));
        if (o.sense != nullptr) {
            r.list.emplace_back("sense input", o.sense);
            option(std::string("--sense-levels ") + o.sense);
        }
        std::string pins = o.chip_levels != nullptr && strcmp(o.chip_levels, "um10204") == 0
                               ? "the chip a UM10204 receiver"
                               : "the chip's DS27xx pins";
        if (o.chip_levels != nullptr)
            option(std::string("--chip-levels ") + o.chip_levels);
        // The name does double duty as the label in the list and as the end of the option's own
        // name. The test is for 0 and up, so "--chip-hold-ns 0" appears as "hold-ns 0" and as the
        // option, while -1 is passed over.
        for (auto [value, name] : {std::pair{o.chip_vih, "vih"}, std::pair{o.chip_vil, "vil"},
                                   std::pair{o.chip_pulldown_ua, "pulldown-ua"}, std::pair{o.chip_filter_ns, "filter-ns"},
                                   std::pair{o.chip_hold_ns, "hold-ns"}, std::pair{o.chip_valid_ns, "valid-ns"}})
            if (value >= 0) {
                pins += std::string(", ") + name + " " + number(value);
                option(std::string("--chip-") + name + " " + number(value));
            }
        r.list.emplace_back("chip pins", pins);
    }
    // Without a device its bytes and refusals have no effect, so they are dropped from the
    // command: "--absent --high 0x20" is given back as "--absent".
    if (!sc.device_present) {
        r.list.emplace_back("device", "no device on the bus");
        option("--absent");
    } else {
        r.list.emplace_back("device", "DS2782 at 0x32");
        // Compares values, not whether the option was given: a --high equal to the preset does not
        // show up in the command.
        if (sc.device.temp_high != defaults.temp_high)
            option("--high " + hex_byte(sc.device.temp_high));
        if (sc.device.temp_low != defaults.temp_low)
            option("--low " + hex_byte(sc.device.temp_low));
        // Collected in the fixed order address, register, read, whatever the order on the command
        // line. "--no-ack read --no-ack address" gives "no ACK for address, read".
        std::string refused;
        for (const auto& [set, name] : {std::pair{sc.device.refuse_write_address, "address"},
                                        std::pair{sc.device.refuse_register, "register"},
                                        std::pair{sc.device.refuse_read_address, "read"}})
            if (set) {
                refused += std::string(refused.empty() ? "" : ", ") + name;
                option(std::string("--no-ack ") + name);
            }
        if (!refused.empty())
            r.list.emplace_back("device refuses", "no ACK for " + refused);
    }
    // Stands outside the device's branch because a stuck line does not depend on a device being
    // there.
    if (sc.sda_stuck_low) {
        r.list.emplace_back("fault", "SDA stuck low");
        option("--sda-low");
    }
    // A plain run's title becomes "ds2782-sim on the simulated bench: 1000 ns per access; ideal
    // (no pull-up or capacitance modelled); DS2782 at 0x32". The title is put together before the
    // registers join the list, and that order is what keeps them out of it.
    r.command = "ds2782-sim" + again;
    r.title = r.command + " on the simulated bench:";
    for (std::size_t i = 0; i < r.list.size(); i++)
        r.title += (i == 0 ? " " : "; ") + r.list[i].second;
    // The chip's preset is what the chip holds, not what was read: in the
    // settings, not the title.
    if (sc.device_present)
        r.list.emplace_back("simulated chip's registers", "0x0A = " + hex_byte(sc.device.temp_high) + ", 0x0B = " +
                                                              hex_byte(sc.device.temp_low) + " (temperature)");
    return r;
}

}  // namespace

// Goes through fixed stages: check the options, open the outputs, set up the bench and its
// observers, attach it and run the program, then write the outputs from what the observers kept,
// and last put the files in place. The exit status is the program's own unless its result, a
// requested report or a file was lost; then it is 1.
int main(int argc, char** argv)
{
    reserve_standard_streams();
    Options options = parse_options(argc, argv);
    // Every output file is ready before the run, so that a bad path stops
    // it; a plain run has none and pays nothing for them.
    OutputFiles outputs("ds2782-sim");
    // add gives back a shared placeholder for an option that was not given, so the pointer can be
    // followed either way. The pointers to real entries stay good while more outputs are added,
    // because add reserves room for all of them at the first one.
    OutputFile* vcd = outputs.add("--vcd", options.vcd);
    OutputFile* port_log = outputs.add("--port-log", options.port_log);
    OutputFile* svg = outputs.add("--svg", options.svg);
    OutputFile* report = outputs.add("--report", options.report);
    OutputFile* json = outputs.add("--json", options.json);
    OutputFile* spice = outputs.add("--spice", options.spice);
    OutputFile* gtkw = outputs.add("--gtkw", options.gtkw);
    OutputFile* decode_csv = outputs.add("--decode-csv", options.decode_csv);
    // A regular file is written under a temporary name beside its target, and the target is
    // untouched until finish. If one output cannot be opened, the temporary files made so far are
    // removed and the program ends with status 1.
    outputs.open();
    // From here a null pointer means that the output was not asked for. The rest of main tests
    // only these pointers.
    if (vcd->file == nullptr)
        vcd = nullptr;
    if (port_log->file == nullptr)
        port_log = nullptr;
    if (svg->file == nullptr)
        svg = nullptr;
    if (report->file == nullptr)
        report = nullptr;
    if (json->file == nullptr)
        json = nullptr;
    if (spice->file == nullptr)
        spice = nullptr;
    if (gtkw->file == nullptr)
        gtkw = nullptr;
    if (decode_csv->file == nullptr)
        decode_csv = nullptr;

    // Watch the wire only when asked to: a plain run costs the bench little
    // more than the port accesses themselves.
    // The picture of RC lines shows the status reads, the report the port
    // log: they need the access log.
    bench::Bench bench(options.scenario, (svg != nullptr && options.pullup_ohms != 0) || report != nullptr);
    // These are filled only when an output needs them. The bench is handed their addresses, so
    // they have to stay where they are until the run and the writing are over.
    std::optional<bench::PortLogText> port_log_text;
    std::optional<bench::LineTrace> trace;
    std::optional<bench::BusMonitor> monitor;
    // The deck: the drives as the run makes them, and the lines it draws.
    std::optional<bench::DriveRecord> drives;
    std::optional<bench::DeckSettings> deck;
    bench.set_access_ns(options.access_ns);
    if (port_log != nullptr)
        bench.keep_port_log_text(&port_log_text.emplace());
    // Stays empty for ideal lines, which have no voltages to compare with a level.
    std::vector<bench::PictureLevel> levels;
    // The model starts with its own defaults, and only the options that were given write over
    // them. "--sense-levels ttl" therefore needs no branch: it names the default.
    if (options.pullup_ohms != 0) {
        bench::LineModel model;
        model.pullup_ohms = static_cast<double>(options.pullup_ohms);
        model.bus_pf = static_cast<double>(options.bus_pf);
        if (options.fall_ns != 0)
            model.fall_ns = static_cast<double>(options.fall_ns);
        if (options.sink_ma != 0)
            model.sink_ma = options.sink_ma;
        if (options.sense != nullptr && strcmp(options.sense, "cmos") == 0)
            model.sense = bench::SENSE_CMOS;
        // Replaces all the pins at once, so it has to come before the loop below. With
        // "--chip-levels um10204 --chip-hold-ns 300" the preset goes in first and then the hold
        // time is set to 300; the other way round the 300 would be lost.
        if (options.chip_levels != nullptr && strcmp(options.chip_levels, "um10204") == 0)
            model.chip = bench::UM10204_PINS;
        // Each pair holds a copy of the option's value and the address of the field it belongs to.
        // A reference and not a copy, so that the addresses lead into the model itself.
        bench::ChipPins& chip = model.chip;
        for (auto [given, slot] : {std::pair{options.chip_vih, &chip.levels.vih_volts},
                                   std::pair{options.chip_vil, &chip.levels.vil_volts},
                                   std::pair{options.chip_pulldown_ua, &chip.pulldown_ua},
                                   std::pair{options.chip_filter_ns, &chip.filter_ns},
                                   std::pair{options.chip_hold_ns, &chip.hold_ns},
                                   std::pair{options.chip_valid_ns, &chip.valid_ns}})
            if (given >= 0)
                *slot = given;
        // What the levels alone make impossible, said before the run.
        for (const std::string& problem : bench::level_problems(model))
            fprintf(stderr, "ds2782-sim: %s\n", problem.c_str());
        bench.set_line_model(model);
        // The only place where the deck is made. parse_options refuses --spice on ideal lines, so
        // the deck is there whenever the spice output is.
        if (spice != nullptr)
            deck.emplace().model = model;
        // What decides the reads: the chip's levels on both lines, the
        // sense input's on SDA.
        levels = {{"chip VIH", model.chip.levels.vih_volts, true, true},
                  {"chip VIL", model.chip.levels.vil_volts, true, true},
                  {"sense VIH", model.sense.vih_volts, false, true},
                  {"sense VIL", model.sense.vil_volts, false, true}};
    }
    // Has to cover every output that reads the trace below. --gtkw reads it too, but needs no
    // mention because it cannot come without --vcd.
    if (vcd != nullptr || svg != nullptr || report != nullptr)
        bench.add_observer(&trace.emplace());
    // Has to name every output that uses the monitor below: the writers follow it without a test
    // of their own, so a new output that reads the decode must be added here.
    if (svg != nullptr || report != nullptr || json != nullptr || options.decode || options.timing || gtkw != nullptr ||
        decode_csv != nullptr)
        bench.add_observer(&monitor.emplace());
    if (spice != nullptr)
        bench.add_observer(&drives.emplace());
    // run_temperature_test takes no arguments and reaches the bench through this attachment. It
    // comes after the settings and observers, so that the first port access already runs under
    // them and is seen.
    bench::attach(&bench);

    // The reports carry what the program printed: its lines are kept on
    // the way (a temporary file) and go to standard output unchanged after
    // the run, before anything of the bench's.
    const bool keep_output = report != nullptr || json != nullptr || svg != nullptr || options.decode || options.timing;
    // If no temporary file can be had, the program prints straight to standard output as in a
    // plain run, and nothing is kept of its lines for the reports.
    FILE* kept = keep_output ? tmpfile() : nullptr;
    const int saved_stdout = kept != nullptr ? divert_stdout(kept) : -1;
    int status = run_temperature_test();
    bench::ProgramOutput program;
    if (kept != nullptr) {
        // Must come before the fwrite below, or the kept lines would go back into the temporary
        // file.
        restore_stdout(saved_stdout);
        program.text = read_back(kept);
        // A negative result from divert_stdout means that the lines were not caught, so the
        // reports are not told that the text is known.
        program.known = saved_stdout >= 0;
        fclose(kept);
        fwrite(program.text.data(), 1, program.text.size(), stdout);
    }

    // The program's lines come before the bench's reports, and a result
    // that never reached standard output must not pass for one.
    if (!flush_stdout())
        status = 1;
    // The one end time that the monitor, the picture, the VCD and the deck all share, so that they
    // cover the same span.
    uint64_t end_ns = bench.finish();
    // Said only when an output made from the record was asked for; a plain run stays silent about
    // it.
    if (bench.record_cut_at_cap() && (vcd != nullptr || svg != nullptr || monitor))
        fprintf(stderr, "ds2782-sim: the lines were still moving when the record stopped, %.0f s after the last "
                        "access\n", static_cast<double>(bench::SETTLE_CAP_NS) * 1e-9);
    // Comes before anything reads events, errors, markers or timing, so that the readers get a
    // monitor that has been told where the record ends.
    if (monitor)
        monitor->finish(end_ns);
    // note_write follows the writer at once here and for each output below, because it takes errno
    // as the reason when the stream has failed, and a call in between could change it. It only
    // records the failure: finish reports it and then puts none of the temporary files in place.
    if (vcd != nullptr) {
        bench::write_vcd(vcd->file, *trace, end_ns);
        OutputFiles::note_write(vcd);
    }
    if (gtkw != nullptr) {
        // Gets the VCD's name as given on the command line, since the name it is being written
        // under is temporary and disappears in finish.
        bench::write_gtkw(gtkw->file, options.vcd, !trace->segments().empty(), end_ns,
                          bench::capture_markers(*monitor));
        OutputFiles::note_write(gtkw);
    }
    if (decode_csv != nullptr) {
        bench::write_decode_csv(decode_csv->file, monitor->events(), monitor->errors());
        OutputFiles::note_write(decode_csv);
    }
    if (port_log != nullptr) {
        bench::write_port_log(port_log->file, *port_log_text);
        OutputFiles::note_write(port_log);
    }
    // Only a run that draws or reports pays for saying its settings.
    const RunSettings settings = svg != nullptr || report != nullptr || json != nullptr || spice != nullptr
                                     ? run_settings(options)
                                     : RunSettings{};
    // Set before the program's record is copied into facts below, and after a failed flush may
    // have turned the status into 1, so that the reports show the status as it stands then.
    program.exit_status = status;
    bench::RunReport facts;
    // Every reader of facts asks for the monitor too, so facts is filled whenever it is used. It
    // holds pointers to the monitor, the trace and the bench's log, not copies. With --decode or
    // --timing alone no settings were made, and the title and list stay empty.
    if (monitor) {
        facts.tool = "ds2782-sim";
        facts.source = "the simulated bench (no port)";
        facts.title = settings.title;
        facts.settings = settings.list;
        facts.access_ns = options.access_ns;
        facts.end_ns = end_ns;
        facts.monitor = &*monitor;
        // Null when no trace was recorded, as with --json alone.
        facts.trace = trace ? &*trace : nullptr;
        facts.log = &bench.recorder();
        facts.program = program;
        facts.chip = {true, options.scenario.device_present, options.scenario.device.temp_high,
                      options.scenario.device.temp_low};
        facts.levels = levels;
    }
    // Worked out once for both the picture and the text on stderr, so that they give the same
    // answer. The empty one stands only where nothing reads it.
    const bench::Reading reading = monitor ? bench::report_reading(facts) : bench::Reading{};
    if (svg != nullptr) {
        // The access log is passed only for RC lines, matching the condition under which the bench
        // was told to keep it for the picture.
        bench::write_waveform_svg(svg->file, *trace, *monitor, end_ns, options.access_ns,
                                  options.pullup_ohms != 0 ? &bench.recorder() : nullptr, settings.title,
                                  bench::PictureExtras{bench::picture_reading(reading), reading.bad, facts.levels});
        OutputFiles::note_write(svg);
    }
    if (spice != nullptr) {
        // The model went in before the run; what is added here is known only afterwards or comes
        // from the settings.
        bench::DeckSettings& d = *deck;
        d.chip_present = options.scenario.device_present;
        d.end_ns = end_ns;
        d.command = settings.command;
        d.data_name = bench::spice_data_name(options.spice);
        // Only the value goes through ascii_text: the names are plain ASCII literals in
        // run_settings.
        for (const auto& [name, value] : settings.list)
            d.settings.push_back(name + ": " + ascii_text(value));
        bench::write_spice_deck(spice->file, *drives, d);
        OutputFiles::note_write(spice);
    }
    if (report != nullptr || json != nullptr) {
        if (report != nullptr) {
            bench::write_html_report(report->file, facts);
            OutputFiles::note_write(report);
        }
        if (json != nullptr) {
            bench::write_json_report(json->file, facts);
            OutputFiles::note_write(json);
        }
    }
    // A report asked for on stderr and lost there fails the run as a lost
    // result does; with stderr gone there is nowhere to say so. The files
    // were written whole: they still take their place.
    // The text reports open with the answer: what was read, and whether it
    // was right; then the timing against the DS2782's mode.
    if (options.decode || options.timing) {
        fprintf(stderr, "%s\n%s\n", bench::reading_line(reading).c_str(),
                bench::reading_timing_line(monitor->timing()).c_str());
    }
    if (options.decode)
        monitor->print_decode(stderr);

    if (options.timing)
        monitor->print_timing(stderr, options.access_ns);
    // True at once when no text report was asked for, so a closed stderr does not fail such a run.
    // Otherwise the flush brings out what is still buffered, and ferror also catches a write that
    // failed earlier.
    const bool reported = !(options.decode || options.timing) || (fflush(stderr) == 0 && ferror(stderr) == 0);
    // As the probe does for its recording: how to decode the VCD with the
    // tool at hand, from the levels alone (a plain --vcd run keeps no
    // decode), once the file is in place. Advice: its loss fails nothing.
    const std::string sigrok = vcd != nullptr ? bench::sigrok_command(trace->changes(), options.vcd, "SCL", "SDA") : "";
    // finish stands first on purpose: with the operands swapped, a lost report would skip it, and
    // the files would be left under their temporary names.
    bool written = outputs.finish() && reported;
    if (written && !sigrok.empty())
        fprintf(stderr, "ds2782-sim: decode the VCD with sigrok, past the bus reset:\n  %s\n", sigrok.c_str());
    // The bench is a local of main, so it is detached before it goes out of scope.
    bench::attach(nullptr);
    return written ? status : 1;
}
