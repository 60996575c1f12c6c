// ds2782-probe: checks the port and the adapter before the first reading.
// Built for each port library as ds2782-test is; on the bench
// (ds2782-probe-sim) a few options set up the simulated adapter.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe.h"
#ifndef _WIN32
#include "output_files.h"
#endif
#include "tool_support.h"

#ifdef DS2782_PROBE_BENCH
#include "bench_port.h"
#define PROGRAM "ds2782-probe-sim"
#else
#define PROGRAM "ds2782-probe"
#endif

namespace {

const char USAGE[] =
    "Usage: " PROGRAM " [OPTION]...\n"
    "Check the parallel port and the I2C adapter on it before the first reading:\n"
    "is there a port, is the bus idle, does SDA follow, how long does one port\n"
    "access take, and what will the program's bus timing be at that speed.\n"
    "SCL is never clocked, unless --record is given.\n"
    "\n"
    "  --record FILE   then run the program's transaction once on the port and\n"
    "                  write driven SCL and SDA and sampled SDA as a VCD;\n"
    "                  print what the program saw\n"
#ifdef DS2782_PROBE_BENCH
    "\n"
    "The simulated bench:\n"
    "  --no-port       no port at the address: every read gives 0xFF\n"
    "  --sda-low       SDA stuck low\n"
    "  --sense-open    status bit 5 not wired to SDA\n"
    "  --absent        no device on the bus\n"
    "  --access-ns N   time one port access takes (default 1000)\n"
#endif
    "  --help          show this help and exit\n"
    "\n"
    "Exit status: 0 when the adapter looks sound, 1 when something is wrong\n"
    "(each problem is an Error line on stderr), 2 on a bad option.\n";

enum Option { OPT_RECORD = 256, OPT_HELP, OPT_NO_PORT, OPT_SDA_LOW, OPT_SENSE_OPEN, OPT_ABSENT, OPT_ACCESS_NS };

const struct option OPTIONS[] = {
    {"record", required_argument, nullptr, OPT_RECORD},
    {"help", no_argument, nullptr, OPT_HELP},
#ifdef DS2782_PROBE_BENCH
    {"no-port", no_argument, nullptr, OPT_NO_PORT},
    {"sda-low", no_argument, nullptr, OPT_SDA_LOW},
    {"sense-open", no_argument, nullptr, OPT_SENSE_OPEN},
    {"absent", no_argument, nullptr, OPT_ABSENT},
    {"access-ns", required_argument, nullptr, OPT_ACCESS_NS},
#endif
    {nullptr, 0, nullptr, 0},
};

struct Options {
    const char* record = nullptr;
#ifdef DS2782_PROBE_BENCH
    bench::Scenario scenario;
    uint64_t access_ns = 1000;
    probe_bench::Adapter adapter = probe_bench::Adapter::sound;
    bool no_port = false;
    bool sense_open = false;
    const char* bus_option = nullptr;  // the last option about the bus
#endif
};

Options parse_options(int argc, char** argv)
{
    Options options;
    opterr = 0;  // our own messages, in our own form
    for (;;) {
        int index = optind;
        int opt = getopt_long(argc, argv, "+:", OPTIONS, nullptr);
        if (opt == -1)
            break;
        const char* given = index < argc ? argv[index] : "";
        switch (opt) {
        case OPT_RECORD:
            options.record = optarg;
            break;
        case OPT_HELP:
            fputs(USAGE, stdout);
            exit(0);
#ifdef DS2782_PROBE_BENCH
        case OPT_NO_PORT:
            options.no_port = true;
            options.adapter = probe_bench::Adapter::no_port;
            break;
        case OPT_SDA_LOW:
            options.scenario.sda_stuck_low = true;
            options.bus_option = "--sda-low";
            break;
        case OPT_SENSE_OPEN:
            options.sense_open = true;
            options.adapter = probe_bench::Adapter::sense_open;
            break;
        case OPT_ABSENT:
            options.scenario.device_present = false;
            options.bus_option = "--absent";
            break;
        case OPT_ACCESS_NS:
            if (!parse_ns(optarg, &options.access_ns))
                usage_error(PROGRAM, "--access-ns wants whole nanoseconds, 1 to 1000000000", optarg);
            break;
#endif
        case ':':
            usage_error(PROGRAM, "option needs a value", given);
        default:
            usage_error(PROGRAM, "unknown option", given);
        }
    }
    if (optind < argc)
        usage_error(PROGRAM, "unexpected argument", argv[optind]);
#ifdef DS2782_PROBE_BENCH
    // With no port there is no adapter and no bus behind it: nothing else
    // about them can hold at once.
    if (options.no_port && options.sense_open)
        usage_error(PROGRAM, "--no-port and --sense-open cannot both hold", nullptr);
    if (options.no_port && options.bus_option != nullptr)
        usage_error(PROGRAM, (std::string("--no-port and ") + options.bus_option + " cannot both hold").c_str(),
                    nullptr);
#endif
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    reserve_standard_streams();
    Options options = parse_options(argc, argv);
#ifndef _WIN32
    // The record goes to a temporary file beside FILE and replaces it only
    // when the run got as far as recording: a run that stops earlier leaves
    // an existing FILE as it was.
    OutputFiles outputs(PROGRAM);
    OutputFile* record_out = outputs.add("--record", options.record);
    outputs.open();
    FILE* record = record_out->file;
#else
    FILE* record = open_output(options.record);
#endif
#ifdef DS2782_PROBE_BENCH
    static bench::Bench bench(options.scenario, false);
    bench.set_access_ns(options.access_ns);
    probe_bench::attach(&bench, options.adapter);
#endif
    int status = probe::run_probe(record, options.record);
    if (!flush_stdout())
        status = 1;
#ifndef _WIN32
    OutputFiles::note_write(record_out);
    if (!record_out->temp.empty() && record_out->error == 0 && ftell(record) <= 0) {
        outputs.discard();  // nothing was recorded
        return status;
    }
    return outputs.finish() ? status : 1;
#else
    return close_output(record, options.record) ? status : 1;
#endif
}
