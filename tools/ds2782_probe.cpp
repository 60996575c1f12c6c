// ds2782-probe: checks the port and the adapter before the first reading.
// Built for each port library as ds2782-test is; on the bench
// (ds2782-probe-sim) a few options set up the simulated adapter.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hold.h"
#include "probe.h"
#ifndef _WIN32
#include "output_files.h"
#endif
#include "tool_support.h"

#ifdef DS2782_PROBE_PREPARES_PORT
#include <unistd.h>

#include "port_prepare.h"
#endif
#ifdef DS2782_PROBE_BENCH
#include "bench_port.h"
// This is a macro and not a constant because it is joined to string literals at compile time, in
// USAGE and in the perror messages.
#define PROGRAM "ds2782-probe-sim"
#else
#define PROGRAM "ds2782-probe"
#endif

namespace {

// The text is kept by hand beside OPTIONS and parse_options: a new option needs an entry in each,
// and a changed range or default has to be changed here as well. The bench options stand under the
// same macro in all three places.
const char USAGE[] =
    "Usage: " PROGRAM " [OPTION]...\n"
    "Check the parallel port and the I2C adapter on it before the first reading:\n"
    "is there a port, is the bus idle, does SDA follow, does the DS2782 answer\n"
    "at 0x32, how long does one port access take, and what will the program's\n"
    "bus timing be at that speed. The chip is only addressed (START, 0x64,\n"
    "STOP): no register of it is written.\n"
    "\n"
    "  --scan          address every 7-bit address from 0x08 to 0x77 the same way\n"
    "                  and print the answers as i2cdetect does\n"
    "  --pullup-ohms R predict the program's reads and timing on lines with pull-ups\n"
    "                  of R ohms (1 to 10000000, default 4700) at the measured\n"
    "                  access time, and the largest pull-up that reads right\n"
    "  --bus-pf C      the same, with C pF on each line (1 to 100000, default 100)\n"
    "  --hold LINES    set the lines and keep them for a meter, until SIGINT or\n"
    "                  SIGTERM: idle, scl-low, sda-low or both-low\n"
    "  --toggle LINE   hold LINE (scl or sda) low and release it in turn\n"
    "  --period-us N   the toggle's period in microseconds (default 1000)\n"
    "  --record FILE   then run the program's transaction once on the port and\n"
    "                  write driven SCL and SDA and sampled SDA as a VCD;\n"
    "                  print what the program saw\n"
    "  --report FILE   with --record: one HTML file with the findings, the\n"
    "                  picture, timing, decode and port log of the recording\n"
    "  --json FILE     with --record: the same for scripts\n"
#ifdef DS2782_PROBE_BENCH
    "\n"
    "The simulated bench:\n"
    "  --no-port       no port at the address: every read gives 0xFF\n"
    "  --sda-low       SDA stuck low\n"
    "  --sense-open    status bit 5 not wired to SDA\n"
    "  --absent        no device on the bus\n"
    "  --address N     the DS2782 answers at 7-bit address N, not 0x32\n"
    "  --scl-open      SCL's open-drain stage open: data bit 0 never pulls SCL\n"
    "  --sense-inverted  SDA reaches pin 12 without its inverter\n"
    "  --no-adapter    nothing plugged into the port: its status inputs float\n"
    "  --stuck-byte    the DS2782 left in a byte it sends, holding SDA low\n"
    "  --access-ns N   time one port access takes (default 1000)\n"
#endif
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit status: 0 when the adapter looks sound, 1 when something is wrong\n"
    "(each problem is an Error line on stderr), 2 on a bad option.\n";

// The codes start at 256, above any character, so none can be taken for the ':' or '?' that
// getopt_long returns on an error. The bench codes exist in every build, but their table entries
// do not: elsewhere those options are refused as unknown.
enum Option {
    OPT_RECORD = 256,
    OPT_REPORT,
    OPT_JSON,
    OPT_SCAN,
    OPT_HOLD,
    OPT_PULLUP_OHMS,
    OPT_BUS_PF,
    OPT_TOGGLE,
    OPT_PERIOD_US,
    OPT_HELP,
    OPT_NO_PORT,
    OPT_SDA_LOW,
    OPT_SENSE_OPEN,
    OPT_ABSENT,
    OPT_ACCESS_NS,
    OPT_ADDRESS,
    OPT_SCL_OPEN,
    OPT_SENSE_INVERTED,
    OPT_NO_ADAPTER,
    OPT_STUCK_BYTE,
    OPT_VERSION,
};

// The null flag pointers make getopt_long return the OPT_ code itself. The entry of zeros ends the
// table and must stay last.
const struct option OPTIONS[] = {
    {"record", required_argument, nullptr, OPT_RECORD},
    {"report", required_argument, nullptr, OPT_REPORT},
    {"json", required_argument, nullptr, OPT_JSON},
    {"scan", no_argument, nullptr, OPT_SCAN},
    {"hold", required_argument, nullptr, OPT_HOLD},
    {"pullup-ohms", required_argument, nullptr, OPT_PULLUP_OHMS},
    {"bus-pf", required_argument, nullptr, OPT_BUS_PF},
    {"toggle", required_argument, nullptr, OPT_TOGGLE},
    {"period-us", required_argument, nullptr, OPT_PERIOD_US},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
#ifdef DS2782_PROBE_BENCH
    {"no-port", no_argument, nullptr, OPT_NO_PORT},
    {"sda-low", no_argument, nullptr, OPT_SDA_LOW},
    {"sense-open", no_argument, nullptr, OPT_SENSE_OPEN},
    {"absent", no_argument, nullptr, OPT_ABSENT},
    {"access-ns", required_argument, nullptr, OPT_ACCESS_NS},
    {"address", required_argument, nullptr, OPT_ADDRESS},
    {"scl-open", no_argument, nullptr, OPT_SCL_OPEN},
    {"sense-inverted", no_argument, nullptr, OPT_SENSE_INVERTED},
    {"no-adapter", no_argument, nullptr, OPT_NO_ADAPTER},
    {"stuck-byte", no_argument, nullptr, OPT_STUCK_BYTE},
#endif
    {nullptr, 0, nullptr, 0},
};

// What the command line asked for, with the defaults that stand when an option is absent. The char
// pointers refer to argv or to string literals and own nothing; a null path means that the output
// was not asked for.
struct Options {
    const char* record = nullptr;
    bool scan = false;
    probe::Wiring wiring;
    // period_given is needed beside period_us because a user may type the default: --period-us
    // 1000 without --toggle has to be refused, and the number alone would not show that it was
    // given.
    bool hold = false, toggle = false, period_given = false;
    probe::Hold hold_lines = probe::Hold::idle;
    probe::Toggle toggle_line = probe::Toggle::scl;
    uint64_t period_us = 1000;  // 1 kHz: a meter averages it, a scope shows it at once
    const char* report = nullptr;
    const char* json = nullptr;
#ifdef DS2782_PROBE_BENCH
    bool stuck_byte = false;
    bench::Scenario scenario;
    uint64_t access_ns = 1000;
    probe_bench::Adapter adapter = probe_bench::Adapter::sound;
    bool no_port = false;
    const char* adapter_option = nullptr;  // the one fault of the adapter given
    const char* bus_option = nullptr;  // the last option about the bus
#endif
};

#ifdef DS2782_PROBE_BENCH
// The adapter has one fault at a time: a second, other one cannot hold with
// the first.
void set_adapter(Options& options, const char* option, probe_bench::Adapter adapter)
{
    // The names are compared as text, so the same fault given twice passes, while --scl-open
    // followed by --no-adapter stops here.
    if (options.adapter_option != nullptr && strcmp(options.adapter_option, option) != 0)
        usage_error(PROGRAM, (std::string(options.adapter_option) + " and " + option + " cannot both hold").c_str(),
                    nullptr);
    options.adapter_option = option;
    options.adapter = adapter;
}
#endif

// Reads the whole command line before main touches a port or an output. Single values are checked
// in the switch; rules that need the full set of options wait until after the loop, so they hold
// in whatever order the options come.
Options parse_options(int argc, char** argv)
{
    Options options;
    opterr = 0;  // our own messages, in our own form
    for (;;) {
        // Read before the call, because getopt_long moves optind past the option and its value.
        // argv[index] is then the word as the user typed it, for the error messages.
        int index = optind;
        // The '+' stops at the first word that is not an option. The ':' makes a missing value
        // come back as ':' and not as '?', so that it gets its own message. No short options are
        // listed, so -h ends in the default case.
        int opt = getopt_long(argc, argv, "+:", OPTIONS, nullptr);
        if (opt == -1)
            break;
        const char* given = index < argc ? argv[index] : "";
        switch (opt) {
        case OPT_RECORD:
            options.record = optarg;
            break;
        case OPT_REPORT:
            options.report = optarg;
            break;
        case OPT_JSON:
            // Standard output carries the probe's answers: no room for JSON.
            if (strcmp(optarg, "-") == 0)
                usage_error(PROGRAM, "--json wants a file: standard output carries the probe's answers", optarg);
            options.json = optarg;
            break;
        case OPT_SCAN:
            options.scan = true;
            break;
        case OPT_PULLUP_OHMS:
        case OPT_BUS_PF: {
            uint64_t value = 0;
            const bool ohms = opt == OPT_PULLUP_OHMS;
            if (!parse_decimal(optarg, 1, ohms ? 10000000 : 100000, &value))
                usage_error(PROGRAM,
                            ohms ? "--pullup-ohms wants whole ohms, 1 to 10000000"
                                 : "--bus-pf wants whole picofarads, 1 to 100000",
                            optarg);
            (ohms ? options.wiring.pullup_ohms : options.wiring.bus_pf) = static_cast<double>(value);
            options.wiring.given = true;
            break;
        }
        case OPT_HOLD: {
            const std::string what = optarg;
            options.hold = true;
            if (what == "idle")
                options.hold_lines = probe::Hold::idle;
            else if (what == "scl-low")
                options.hold_lines = probe::Hold::scl_low;
            else if (what == "sda-low")
                options.hold_lines = probe::Hold::sda_low;
            else if (what == "both-low")
                options.hold_lines = probe::Hold::both_low;
            else
                usage_error(PROGRAM, "--hold wants idle, scl-low, sda-low or both-low", optarg);
            break;
        }
        case OPT_TOGGLE: {
            const std::string what = optarg;
            options.toggle = true;
            if (what == "scl")
                options.toggle_line = probe::Toggle::scl;
            else if (what == "sda")
                options.toggle_line = probe::Toggle::sda;
            else
                usage_error(PROGRAM, "--toggle wants scl or sda", optarg);
            break;
        }
        case OPT_PERIOD_US:
            if (!parse_decimal(optarg, 2, 10000000, &options.period_us))
                usage_error(PROGRAM, "--period-us wants whole microseconds, 2 to 10000000", optarg);
            options.period_given = true;
            break;
        case OPT_HELP:
            fputs(USAGE, stdout);
            exit(0);
        case OPT_VERSION:
            // There is no break here or after usage_error in the last cases: the switch relies on
            // these calls not returning. If one did, control would run on into the next case.
            print_version(PROGRAM);
#ifdef DS2782_PROBE_BENCH
        case OPT_NO_PORT:
            options.no_port = true;
            set_adapter(options, "--no-port", probe_bench::Adapter::no_port);
            break;
        case OPT_SDA_LOW:
            options.scenario.sda_stuck_low = true;
            // Unlike the adapter's faults, the bus options may be combined. Only the last name is
            // kept, which is enough for the message that refuses them together with --no-port.
            options.bus_option = "--sda-low";
            break;
        case OPT_SENSE_OPEN:
            set_adapter(options, "--sense-open", probe_bench::Adapter::sense_open);
            break;
        case OPT_ABSENT:
            options.scenario.device_present = false;
            options.bus_option = "--absent";
            break;
        case OPT_ACCESS_NS:
            if (!parse_ns(optarg, &options.access_ns))
                usage_error(PROGRAM, "--access-ns wants whole nanoseconds, 1 to 1000000000", optarg);
            break;
        case OPT_ADDRESS: {
            uint8_t address = 0;
            // The range leaves out the addresses that I2C reserves at both ends and is the one
            // --scan covers. The number is the 7-bit address and not the byte on the bus: 0x64 is
            // accepted, but as address 0x64, not as the write byte of 0x32.
            if (!parse_byte(optarg, &address) || address < 0x08 || address > 0x77)
                usage_error(PROGRAM, "--address wants a 7-bit address, 0x08 to 0x77", optarg);
            options.scenario.device.address = address;
            options.bus_option = "--address";
            break;
        }
        case OPT_SCL_OPEN:
            set_adapter(options, "--scl-open", probe_bench::Adapter::scl_open);
            break;
        case OPT_SENSE_INVERTED:
            set_adapter(options, "--sense-inverted", probe_bench::Adapter::sense_inverted);
            break;
        case OPT_NO_ADAPTER:
            set_adapter(options, "--no-adapter", probe_bench::Adapter::no_adapter);
            break;
        case OPT_STUCK_BYTE:
            options.stuck_byte = true;
            options.bus_option = "--stuck-byte";
            break;
#endif
        case ':':
            usage_error(PROGRAM, "option needs a value", given);
        default:
            usage_error(PROGRAM, "unknown option", given);
        }
    }
    // Parsing ended at the first plain word, so in "--scan foo --record x" foo is named here and
    // --record is not looked at.
    if (optind < argc)
        usage_error(PROGRAM, "unexpected argument", argv[optind]);
    if (options.hold && options.toggle)
        usage_error(PROGRAM, "--hold and --toggle cannot go together", "--toggle");
    // main returns from a hold or a toggle before run_probe, so options meant for the checks would
    // be dropped without a word. --report and --json need no mention: record is null once this
    // test has passed, and the test for --record below refuses them.
    if ((options.hold || options.toggle) && (options.scan || options.record != nullptr || options.wiring.given))
        usage_error(PROGRAM, "--hold and --toggle run alone, without the checks",
                    options.scan ? "--scan" : options.record != nullptr ? "--record" : "--pullup-ohms");
    if (options.period_given && !options.toggle)
        usage_error(PROGRAM, "--period-us goes with --toggle", "--period-us");
    // The reports show the recorded transaction; only --record clocks SCL.
    if ((options.report != nullptr || options.json != nullptr) && options.record == nullptr)
        usage_error(PROGRAM, options.report != nullptr ? "--report needs --record" : "--json needs --record", nullptr);
#ifdef DS2782_PROBE_BENCH
    // With no port there is no bus behind it: nothing about the bus can
    // hold at once.
    if (options.no_port && options.bus_option != nullptr)
        usage_error(PROGRAM, (std::string("--no-port and ") + options.bus_option + " cannot both hold").c_str(),
                    nullptr);
#endif
    return options;
}

#ifdef DS2782_PROBE_PREPARES_PORT
// The output names are checked before the port is touched, with the rights
// of the user who ran the probe: a set-user-ID probe must tell nothing of
// files that user may not see (whether a path is a directory, whose a file
// is). The saved IDs keep the privilege the port needs next; the port
// library makes the process undumpable again as it starts.
template <typename Check>
void as_invoking_user(Check check)
{
    // Noted before anything changes, since these are the IDs to return to. In the calls below, -1
    // leaves an ID as it is, so only the effective ones move.
    const uid_t euid = geteuid();
    const gid_t egid = getegid();
    const uid_t keep_uid = static_cast<uid_t>(-1);
    const gid_t keep_gid = static_cast<gid_t>(-1);
    // The group is changed first here and last on the way back, so both group changes are made
    // while the effective user ID is still the one the process started with. A failure ends the
    // program before any name is checked.
    if (setresgid(keep_gid, getgid(), keep_gid) != 0 || setresuid(keep_uid, getuid(), keep_uid) != 0) {
        perror(PROGRAM ": cannot check the output names as the invoking user");
        exit(1);
    }
    check();
    // Going on without the IDs would take the run to the port lacking the rights it started with,
    // so it ends here.
    if (setresuid(keep_uid, euid, keep_uid) != 0 || setresgid(keep_gid, egid, keep_gid) != 0) {
        perror(PROGRAM ": cannot take back the privilege for the port");
        exit(1);
    }
}
#else
template <typename Check>
void as_invoking_user(Check check)
{
    // No IDs are changed in this build; the function is there so that main makes the same call in
    // each.
    check();
}
#endif

#ifdef DS2782_PROBE_BENCH
// The simulated adapter and chip, as the options make them.
void set_up_bench(const Options& options)
{
    // Static because attach is given its address and the probe uses it long after this function
    // has returned. It is built from the options of the first call only, so a second call would
    // not bring in another scenario.
    static bench::Bench bench(options.scenario, false);
    bench.set_access_ns(options.access_ns);
    probe_bench::attach(&bench, options.adapter);
    if (options.stuck_byte)
        bench::leave_chip_in_a_byte(bench);
}
#endif

}  // namespace

// The order is options, output names, port, and only then the output files. The exit status is the
// probe's own, turned into 1 when standard output or an output file could not be written in full.
int main(int argc, char** argv)
{
    reserve_standard_streams();
    Options options = parse_options(argc, argv);
#ifndef _WIN32
    // Each output goes to a temporary file beside it and replaces it only
    // when the run got as far as recording: a run that stops earlier leaves
    // every existing file as it was. A name that cannot be an output is
    // refused first, before the port is touched, whatever holds it.
    OutputFiles outputs(PROGRAM);
    OutputFile* record_out = nullptr;
    OutputFile* report_out = nullptr;
    OutputFile* json_out = nullptr;
    // The lambda captures by reference, so the pointers it sets are seen by the code below. That
    // code uses all three without a test for null, so add has to return an entry even for an
    // output that was not asked for.
    auto check_names = [&] {
        record_out = outputs.add("--record", options.record);
        report_out = outputs.add("--report", options.report);
        json_out = outputs.add("--json", options.json);
        outputs.check_names();
    };
    // Without any output name the IDs can stay as they are, but check_names still has to run,
    // because it fills in the three pointers.
    if (options.record != nullptr || options.report != nullptr || options.json != nullptr)
        as_invoking_user(check_names);
    else
        check_names();
#endif
#ifdef DS2782_PROBE_PREPARES_PORT
    // The port now, before the output files: they are never opened with the
    // privilege the port may take.
    ds2782_port_prepare();
#endif
#ifdef DS2782_PROBE_BENCH
    // Has to come before both the hold and the checks, which reach the simulated port through the
    // bench attached here.
    set_up_bench(options);
#endif
    // These modes leave before outputs.open, so they create no files. Lines still in the buffer
    // are flushed first, and losing them makes the status 1.
    if (options.hold || options.toggle) {
        int status = options.hold ? probe::hold_lines(options.hold_lines)
                                  : probe::toggle_line(options.toggle_line, options.period_us);
        return flush_stdout() ? status : 1;
    }
#ifndef _WIN32
    outputs.open();
    FILE* record = record_out->file;
    const probe::ReportFiles reports{report_out->file, json_out->file};
#else
    FILE* record = open_output(options.record);
    const probe::ReportFiles reports{open_output(options.report), open_output(options.json)};
#endif
    probe::Options run;
    run.scan = options.scan;
    run.wiring = options.wiring;
    // The stream and the name are passed separately: the stream may belong to a temporary file,
    // while record_path is the name the user typed.
    run.record = record;
    run.record_path = options.record;
    run.reports = reports;
    int status = probe::run_probe(run);
    // A failed flush changes the status but does not end the run: the recording is still put in
    // its place below.
    if (!flush_stdout())
        status = 1;
#ifndef _WIN32
    // Done before the test that follows, which reads the recording's error.
    for (OutputFile* out : {record_out, report_out, json_out})
        OutputFiles::note_write(out);
    // A position of 0 or less means that run_probe wrote no recording. The test of temp must stay
    // first, since without --record there is no stream to give ftell. A write error is not taken
    // for an empty recording but goes on to finish. Dropping all outputs together fits, because a
    // report or JSON file is only accepted along with --record.
    if (!record_out->temp.empty() && record_out->error == 0 && ftell(record) <= 0) {
        outputs.discard();  // nothing was recorded
        return status;
    }
    // Success needs both a good probe and every output in place: a lost file turns 0 into 1, and a
    // probe that found a problem keeps its own status.
    return outputs.finish() ? status : 1;
#else
    bool closed = close_output(record, options.record);
    // close_output stands to the left of &&, so an earlier failure cannot skip it. If the
    // recording fails to close and the report closes well, true && false keeps closed false.
    closed = close_output(reports.html, options.report) && closed;  // each closed, each loss said
    closed = close_output(reports.json, options.json) && closed;
    return closed ? status : 1;
#endif
}
