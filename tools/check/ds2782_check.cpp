// ds2782-check: a logic analyser's or scope's capture of SCL and SDA judged
// by the bus instruments the bench uses: the decode, the bus errors, the
// UM10204 timing to within what the sampling can tell, and the DS2782's own
// view of the bus.
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bus_monitor.h"
#include "capture_reader.h"
#include "capture_timing.h"
#include "chip_view.h"
#include "line_trace.h"
#include "output_files.h"
#include "prediction.h"
#include "run_report.h"
#include "tool_support.h"
#include "waveform_svg.h"

namespace {

constexpr const char* PROGRAM = "ds2782-check";

// A picture or report keeps every line change: a capture with more than
// this many is drawn by no one and would fill memory.
constexpr uint64_t MAX_CHANGES_DRAWN = 2000000;

// Holds the command line once checked. The strings point into argv and are not copied; nullptr
// means the option was not given, and in the numbers of prediction 0 plays that part.
struct Options {
    check::ReadOptions read;
    const char* svg = nullptr;
    const char* report = nullptr;
    const char* json = nullptr;
    bool levels_given = false;
    bool predict = false;
    check::PredictOptions prediction;
};

void usage(FILE* out)
{
    fputs("Usage: ds2782-check [OPTION]... CAPTURE\n"
          "Judges a logic analyser's or scope's capture of SCL and SDA: the I2C decode,\n"
          "bus errors, the UM10204 timing to within one sample period, and the DS2782's\n"
          "view (its registers, its answers' data valid time, glitches, sleep).\n"
          "Reads every format libsigrok reads: sigrok session files (.sr), VCD, CSV,\n"
          "raw binary (with --format binary --samplerate HZ) and the others.\n"
          "\n"
          "  --scl NAME          the SCL channel (default: the one named SCL, any case)\n"
          "  --sda NAME          the SDA channel (default: the one named SDA, any case)\n"
          "  --format ID[:K=V]...  libsigrok input format and its options, as\n"
          "                      sigrok-cli -I takes them (default: found from the file)\n"
          "  --samplerate HZ     sample rate of a capture that gives none (1000000, 4M, 24MHz)\n"
          "  --vdd VOLTS         the pull-ups' supply, for analog channels (default 3.3)\n"
          "  --levels LOW,HIGH   analog thresholds in volts (default 30 % and 70 % of\n"
          "                      VDD, with hysteresis; the DS2782's own: 0.6,1.5)\n"
          "  --predict           the bench's prediction of the same transaction beside\n"
          "                      the capture, parameter by parameter, with these settings:\n"
          "  --access-ns N       time of one port access (default: estimated from the\n"
          "                      capture's SCL period, and said so)\n"
          "  --pullup-ohms R --bus-pf C  RC lines, as ds2782-sim takes them\n"
          "  --svg FILE          the lines and the decode as a picture\n"
          "  --report FILE       the findings as one HTML page\n"
          "  --json FILE         the same as JSON (docs/report.schema.json)\n"
          "  --help              this text\n"
          "  --version           the version\n"
          "\n"
          "Exit status: 0 judged, 1 nothing to judge (no I2C activity) or an output\n"
          "lost, 2 a bad option or a capture that cannot be read.\n",
          out);
}

// "4000000", "4M", "4MHz", "24.5k": a rate in Hz.
bool parse_rate(const char* text, uint64_t* out)
{
    char* end = nullptr;
    const double v = strtod(text, &end);
    // The negated comparison also turns away a NaN, which strtod() reads from "nan" and which v <=
    // 0 would let through.
    if (end == text || !(v > 0))
        return false;
    // One multiplier letter and then "Hz" may follow, both optional, so "4M", "4MHz" and
    // "4000000Hz" give the same rate. A small m is not taken: it is left over, and the check for
    // the end of the text refuses it.
    double scale = 1;
    if (*end == 'k' || *end == 'K')
        scale = 1e3, end++;
    else if (*end == 'M')
        scale = 1e6, end++;
    else if (*end == 'G')
        scale = 1e9, end++;
    if (strcmp(end, "Hz") == 0 || strcmp(end, "hz") == 0)
        end += 2;
    const double hz = v * scale;
    // A fraction is judged after scaling: "1.5k" is 1500 and passes, "1.5" is refused. The upper
    // bound also refuses infinity and keeps the cast to uint64_t in range.
    if (*end != '\0' || hz < 1 || hz > 1e12 || hz != std::floor(hz))
        return false;
    *out = static_cast<uint64_t>(hz);
    return true;
}

Options parse_options(int argc, char** argv)
{
    // Numbered from 256 so that no value equals a character getopt_long() can return itself, such
    // as '?'.
    enum { SCL = 256, SDA, FORMAT, RATE, VDD, LEVELS, SVG, REPORT, JSON, HELP, VERSION, PREDICT, ACCESS, PULLUP, BUS_PF };
    static const option longs[] = {
        {"scl", required_argument, nullptr, SCL},       {"sda", required_argument, nullptr, SDA},
        {"format", required_argument, nullptr, FORMAT}, {"samplerate", required_argument, nullptr, RATE},
        {"vdd", required_argument, nullptr, VDD},       {"levels", required_argument, nullptr, LEVELS},
        {"svg", required_argument, nullptr, SVG},       {"report", required_argument, nullptr, REPORT},
        {"json", required_argument, nullptr, JSON},     {"help", no_argument, nullptr, HELP},
        {"version", no_argument, nullptr, VERSION},     {"predict", no_argument, nullptr, PREDICT},
        {"access-ns", required_argument, nullptr, ACCESS}, {"pullup-ohms", required_argument, nullptr, PULLUP},
        {"bus-pf", required_argument, nullptr, BUS_PF}, {nullptr, 0, nullptr, 0},
    };
    Options o;
    // These are kept apart from the levels until the loop is over, because --vdd may come after
    // --levels and HIGH is checked against it.
    double low = 0, high = 0;
    // This keeps getopt_long() from printing its own messages; usage_error() words them instead.
    opterr = 0;
    int c;
    // The leading + stops the scan at the first word that is not an option. An option after
    // CAPTURE is therefore left over and ends in the "one capture at a time" error.
    while ((c = getopt_long(argc, argv, "+", longs, nullptr)) != -1) {
        switch (c) {
        case SCL:
            o.read.scl = optarg;
            break;
        case SDA:
            o.read.sda = optarg;
            break;
        case FORMAT:
            // A format needs an id before its options, so an empty text or one that starts with
            // the colon is refused. The rest is passed on unsplit, K=V options included.
            if (*optarg == '\0' || *optarg == ':')
                usage_error(PROGRAM, "--format wants an input format such as vcd or binary:samplerate=1000000",
                            optarg);
            o.read.format = optarg;
            break;
        case RATE:
            if (!parse_rate(optarg, &o.read.samplerate))
                usage_error(PROGRAM, "--samplerate wants a rate in Hz, 1 to 1e12 (4000000, 4M, 24MHz)", optarg);
            break;
        case VDD:
            if (!parse_real(optarg, 0.5, 60, &o.read.levels.vdd_volts))
                usage_error(PROGRAM, "--vdd wants volts, 0.5 to 60", optarg);
            break;
        case LEVELS: {
            const char* comma = strchr(optarg, ',');
            // The text is split at the first comma, "0.6,1.5" into "0.6" and "1.5". LOW equal to
            // HIGH is refused as well, since there would be no band between them for the
            // hysteresis.
            const std::string first = comma == nullptr ? "" : std::string(optarg, static_cast<std::size_t>(comma - optarg));
            if (comma == nullptr || !parse_real(first.c_str(), 0, 60, &low) || !parse_real(comma + 1, 0, 60, &high) ||
                !(low < high))
                usage_error(PROGRAM, "--levels wants LOW,HIGH in volts, LOW below HIGH (0.6,1.5)", optarg);
            o.levels_given = true;
            break;
        }
        case PREDICT:
            o.predict = true;
            break;
        case ACCESS:
            if (!parse_ns(optarg, &o.prediction.access_ns))
                usage_error(PROGRAM, "--access-ns wants whole nanoseconds, 1 to 1000000000", optarg);
            break;
        case PULLUP:
            if (!parse_decimal(optarg, 1, 10000000, &o.prediction.pullup_ohms))
                usage_error(PROGRAM, "--pullup-ohms wants ohms, 1 to 10000000", optarg);
            break;
        case BUS_PF:
            if (!parse_decimal(optarg, 1, 100000, &o.prediction.bus_pf))
                usage_error(PROGRAM, "--bus-pf wants picofarads, 1 to 100000", optarg);
            break;
        case SVG:
            o.svg = optarg;
            break;
        case REPORT:
            o.report = optarg;
            break;
        case JSON:
            o.json = optarg;
            break;
        case HELP:
            usage(stdout);
            exit(flush_stdout() ? 0 : 1);
        case VERSION:
            // This case has no break, so print_version() must not return: control would run into
            // the error for unknown options below.
            print_version(PROGRAM);
        default:
            usage_error(PROGRAM, optopt != 0 ? "an option wants a value" : "unknown option",
                        argv[optind - 1]);
        }
    }
    if (optind == argc)
        usage_error(PROGRAM, "no capture given", "");
    if (optind + 1 < argc)
        usage_error(PROGRAM, "one capture at a time", argv[optind + 1]);
    o.read.path = argv[optind];
    // 0 stands for not given. The comparison is true when just one of the two is missing, and the
    // message names the one that was given.
    if ((o.prediction.pullup_ohms == 0) != (o.prediction.bus_pf == 0))
        usage_error(PROGRAM, "RC lines want both --pullup-ohms and --bus-pf", o.prediction.pullup_ohms == 0 ? "--bus-pf" : "--pullup-ohms");
    // bus_pf needs no test of its own, as the check above has made sure that it is set together
    // with pullup_ohms.
    if (!o.predict && (o.prediction.access_ns != 0 || o.prediction.pullup_ohms != 0))
        usage_error(PROGRAM, "--access-ns, --pullup-ohms and --bus-pf set up --predict", "without --predict");
    check::AnalogLevels& levels = o.read.levels;
    if (o.levels_given) {
        if (high > levels.vdd_volts)
            usage_error(PROGRAM, "--levels: HIGH is above --vdd", argv[optind]);
        levels.vil_volts = low;
        levels.vih_volts = high;
    } else {
        // The defaults in AnalogLevels are for 3.3 V, so they are worked out again from the supply
        // given: with --vdd 5, 30 % and 70 % are 1.5 V and 3.5 V.
        levels.vil_volts = bench::VIL * levels.vdd_volts;
        levels.vih_volts = bench::VIH * levels.vdd_volts;
    }
    return o;
}

// Every instrument hears the capture at once.
class Fanout : public bench::LineObserver {
public:
    // Observers are borrowed, not owned, and must outlive the reading. Add them before
    // read_capture(), or they miss begin(). They are called in the order added.
    void add(bench::LineObserver* o) { observers_.push_back(o); }
    void begin(uint64_t t, bool scl, bool sda) override
    {
        for (auto* o : observers_)
            o->begin(t, scl, sda);
    }
    void lines(uint64_t t, bool scl, bool sda) override
    {
        for (auto* o : observers_)
            o->lines(t, scl, sda);
    }
    void threshold(uint64_t t, bench::Line line, bool rising, bool at_vih, double exact_ns) override
    {
        for (auto* o : observers_)
            o->threshold(t, line, rising, at_vih, exact_ns);
    }
    // The form without an exact time is passed on as the one with it, the whole nanosecond
    // standing in for the exact time, so the observers get a single form from here.
    void threshold(uint64_t t, bench::Line line, bool rising, bool at_vih) override
    {
        threshold(t, line, rising, at_vih, static_cast<double>(t));
    }
    void rc_lines() override
    {
        for (auto* o : observers_)
            o->rc_lines();
    }

private:
    std::vector<bench::LineObserver*> observers_;
};

std::string channel_text(const std::string& name, bool analog) { return name + (analog ? " (analog)" : " (logic)"); }

// What the chip saw, as lines for stdout and the report's findings.
std::vector<std::string> chip_findings(const check::ChipView& view, double period_ns)
{
    std::vector<std::string> out;
    // This buffer also tells whether a line is still to be added: the branch that pushes its own
    // line empties it, and the test after the if then adds nothing.
    char text[256];
    if (view.answers == 0) {
        snprintf(text, sizeof text, "chip data valid time: not seen (no bit that the chip sent moved SDA)");
    } else {
        // The measurement is dressed up as a timing row so that judge() can hold it against the
        // chip's limit. The unit has to be set, because judge() compares it with strcmp(). With
        // samples every 42 ns, 880 ns spans 838 to 922 ns: against 900 ns it cannot tell, and 1e9
        // / 20 = 50 MHz would settle it.
        bench::TimingRow row{};
        row.name = "tVD";
        row.unit = "ns";
        row.maximum = true;
        row.seen = true;
        row.value = view.valid_ns;
        const check::RowVerdict v = check::judge(row, check::CHIP_VALID_NS, period_ns);
        // not_seen cannot come back, since row.seen is set, so the last text stands for
        // cannot_tell alone.
        const char* verdict = v.verdict == check::Verdict::meets   ? "meets"
                              : v.verdict == check::Verdict::fails ? "fails"
                                                                   : "cannot tell at this sample rate";
        snprintf(text, sizeof text,
                 "chip data valid time: slowest %.0f ns +/- %.4g ns after SCL fell, at %" PRIu64
                 " ns, of %u answers; the chip's limit %.0f ns: %s",
                 view.valid_ns, period_ns, view.valid_at_ns, view.answers, check::CHIP_VALID_NS, verdict);
        std::string line = text;
        if (v.verdict == check::Verdict::cannot_tell && v.settling_hz > 0)
            line += " (settled above " + check::rate_text(v.settling_hz) + ")";
        out.push_back(line);
        text[0] = '\0';
    }
    if (text[0] != '\0')
        out.emplace_back(text);
    // With samples 50 ns apart or more, two changes cannot be closer than the filter, so a count
    // of zero would say nothing about the bus. The rate named in the message is 1e9 / 50, or 20
    // MHz.
    if (period_ns >= check::CHIP_FILTER_NS)
        snprintf(text, sizeof text,
                 "glitches shorter than %.0f ns: cannot be seen at this sample rate (one sample every %.4g ns; "
                 "above %s shows them)",
                 check::CHIP_FILTER_NS, period_ns, check::rate_text(1e9 / check::CHIP_FILTER_NS).c_str());
    else if (view.glitches == 0)
        snprintf(text, sizeof text,
                 "glitches shorter than %.0f ns (the chip's filter): none seen (a pulse shorter than %.4g ns can "
                 "fall between samples)",
                 check::CHIP_FILTER_NS, period_ns);
    else
        snprintf(text, sizeof text,
                 "glitches shorter than %.0f ns (the chip's filter): %u, the first at %" PRIu64
                 " ns; the chip does not see them, the decode above does",
                 check::CHIP_FILTER_NS, view.glitches, view.first_glitch_ns);
    out.emplace_back(text);
    for (const check::ChipView::Low& low : view.sleeps) {
        snprintf(text, sizeof text,
                 "both lines low for %.3f s from %" PRIu64 " ns: longer than %.0f s, the chip's sleep condition",
                 static_cast<double>(low.to_ns - low.from_ns) * 1e-9, low.from_ns, check::CHIP_SLEEP_NS * 1e-9);
        out.emplace_back(text);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    reserve_standard_streams();
    Options options = parse_options(argc, argv);
    // An output in the capture's own file would replace what it was read
    // from: refused before anything is read or written.
    struct stat capture {};
    // Files are compared by device and inode, so another spelling of the path or a link to the
    // capture is caught too. An output that does not exist yet fails stat() and passes; a capture
    // that is not a regular file, such as a pipe, is not compared.
    if (stat(options.read.path, &capture) == 0 && S_ISREG(capture.st_mode))
        for (const char* path : {options.svg, options.report, options.json}) {
            struct stat out {};
            if (path != nullptr && stat(path, &out) == 0 && out.st_dev == capture.st_dev && out.st_ino == capture.st_ino)
                usage_error(PROGRAM, "an output file is the capture itself", path);
        }
    // Outputs are opened before the capture is read, and their file members are looked at after
    // open(). From there on, the early returns below go through discard().
    OutputFiles outputs(PROGRAM);
    OutputFile* svg = outputs.add("--svg", options.svg);
    OutputFile* report = outputs.add("--report", options.report);
    OutputFile* json = outputs.add("--json", options.json);
    outputs.open();
    // JSON alone does not need the line trace, so it does not bring the lower limit on changes.
    const bool drawn = svg->file != nullptr || report->file != nullptr;

    Fanout fanout;
    bench::BusMonitor monitor;
    bench::LineTrace trace;
    check::ChipView view;
    fanout.add(&monitor);
    fanout.add(&view);
    if (drawn) {
        fanout.add(&trace);
        // The smaller limit wins: the 20000000 of ReadOptions comes down to 2000000 when the trace
        // is kept.
        options.read.max_changes = std::min(options.read.max_changes, MAX_CHANGES_DRAWN);
    }
    check::CaptureInfo info;
    const check::ReadResult read = check::read_capture(options.read, fanout, info);
    if (read.exit_status != 0) {
        outputs.discard();
        fprintf(stderr, "Error: %s\n", read.error.c_str());
        return read.exit_status;
    }
    monitor.finish(info.end_ns);
    // The changes alone do not say when the capture ended. The view needs that time to close a
    // both-low stretch that is still open, and its sleeps are complete only after this call.
    view.finish(info.end_ns);
    // A capture that reads well but holds no START is told apart from an unreadable one: it gives
    // status 1, not 2.
    if (monitor.events().empty()) {
        outputs.discard();
        fprintf(stderr, "Error: no I2C activity in %s: no START in %" PRIu64 " samples of %s and %s\n",
                escaped(options.read.path).c_str(), info.samples, info.scl.c_str(), info.sda.c_str());
        return 1;
    }

    // This is the uncertainty that the timing table, the mode verdicts and the chip's data valid
    // time are judged with; 24 MHz gives 41.67 ns.
    const double period = info.period_ns();
    const std::string rate = check::rate_text(static_cast<double>(info.samplerate));
    printf("capture: %s (%s%s), %" PRIu64 " samples at %s, one every %.4g ns\n", escaped(options.read.path).c_str(),
           info.format.c_str(), info.vcd_real ? ", real variables" : "", info.samples, rate.c_str(), period);
    printf("lines: SCL = %s, SDA = %s", channel_text(info.scl, info.scl_analog).c_str(),
           channel_text(info.sda, info.sda_analog).c_str());
    if (info.analog())
        printf("; analog at %.3g V and %.3g V of VDD %.3g V", options.read.levels.vil_volts,
               options.read.levels.vih_volts, options.read.levels.vdd_volts);
    printf("\n\ndecode:\n");
    monitor.print_decode(stdout);
    printf("\n");
    check::print_capture_timing(stdout, monitor.timing(), period, info.analog());
    printf("\nDS2782 (0x%02x):\n", check::CHIP_ADDRESS);
    check::print_chip_transfers(stdout, monitor.events());
    const std::vector<std::string> chip = chip_findings(view, period);
    for (const std::string& line : chip)
        printf("%s\n", line.c_str());
    // The prediction is set beside what the monitor found, so it has to come after
    // monitor.finish().
    if (options.predict) {
        printf("\n");
        check::print_prediction(stdout, options.prediction, monitor);
    }

    if (svg->file != nullptr || report->file != nullptr || json->file != nullptr) {
        // A capture has no port access time of its own, so the sample period takes that place in
        // the reports, rounded to whole nanoseconds: 41.67 becomes 42. Above 2 GHz the period
        // would round to 0, so 1 is the least.
        const uint64_t access_ns = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(period)));
        std::string channels;
        for (const std::string& c : info.channels)
            channels += (channels.empty() ? "" : ", ") + c;
        const std::string title = "capture " + std::string(options.read.path) + ", " + rate;
        // The source, "capture", leads the settings as every report's does.
        std::vector<std::pair<std::string, std::string>> settings = {
            {"file", options.read.path},
            {"format", info.format},
            {"sample rate", std::to_string(info.samplerate) + " Hz"},
            {"channels", channels},
            {"SCL", channel_text(info.scl, info.scl_analog)},
            {"SDA", channel_text(info.sda, info.sda_analog)},
        };
        // The two mode verdicts lead and the chip's lines are appended after them. They go in as
        // "note" whatever the verdict, and a failed limit does not change the exit status either.
        std::vector<bench::ReportFinding> findings = {
            {"fast-mode", "note", check::mode_verdict(monitor.timing(), bench::FAST_MODE, period)},
            {"standard-mode", "note", check::mode_verdict(monitor.timing(), bench::STANDARD_MODE, period)}};
        std::transform(chip.begin(), chip.end(), std::back_inserter(findings),
                       [](const std::string& c) { return bench::ReportFinding{"ds2782", "note", c}; });
        if (svg->file != nullptr) {
            bench::write_waveform_svg(svg->file, trace, monitor, info.end_ns, access_ns, nullptr, title);
            OutputFiles::note_write(svg);
        }
        // The facts point at the monitor and the trace without owning them, so both must live
        // until the writers are done. One set serves the HTML page and the JSON.
        bench::RunReport facts;
        facts.tool = PROGRAM;
        facts.source = "capture";
        facts.title = title;
        facts.settings = settings;
        facts.access_ns = access_ns;
        facts.end_ns = info.end_ns;
        facts.monitor = &monitor;
        // Without a picture or an HTML page the trace was not added to the fanout and heard
        // nothing, so JSON gets nullptr instead of an empty trace.
        facts.trace = drawn ? &trace : nullptr;
        facts.findings = findings;
        if (report->file != nullptr) {
            bench::write_html_report(report->file, facts);
            OutputFiles::note_write(report);
        }
        if (json->file != nullptr) {
            bench::write_json_report(json->file, facts);
            OutputFiles::note_write(json);
        }
    }
    bool ok = flush_stdout();
    // finish() stands first so that it is called even when stdout could not be flushed; the other
    // way round, && would skip it. Either failure gives status 1.
    ok = outputs.finish() && ok;
    return ok ? 0 : 1;
}
