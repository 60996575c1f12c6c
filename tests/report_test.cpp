// What ds2782-sim's picture and reports say about a run, read as their
// readers read them: the JSON through python3-jsonschema and its schema in
// docs/, the HTML report in headless Chromium, the picture's SVG text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bus_monitor.h"
#include "line_trace.h"
#include "process.h"
#include "scenarios.h"
#include "temp_dir.h"
#include "waveform_svg.h"

namespace {

const std::vector<std::string> RC_4K7_100PF = {"--pullup-ohms", "4700", "--bus-pf", "100"};

std::string schema()
{
    return std::string(DOCS_DIR) + "/report.schema.json";
}

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The JSON of a run, validated and read back by the check script.
struct JsonRun {
    ProcessResult sim, check;
    std::vector<std::string> facts;
};

JsonRun json_run(const std::vector<std::string>& args, const std::string& name)
{
    TempDir dir;
    std::string json = dir.file(name + ".json");
    std::vector<std::string> argv = {DS2782_SIM, "--json", json, "--decode"};
    argv.insert(argv.end(), args.begin(), args.end());
    JsonRun r{run_process(argv), {}, {}};
    r.check = run_process({PYTHON3, CHECK_REPORT, "json", schema(), json});
    r.facts = split_lines(r.check.out);
    return r;
}

// Every scenario the bench knows, on ideal lines and on RC lines.
struct JsonCase {
    KnownRun run;
    bool rc;
};

std::vector<JsonCase> json_cases()
{
    std::vector<JsonCase> out;
    for (bool rc : {false, true})
        std::transform(known_runs().begin(), known_runs().end(), std::back_inserter(out),
                       [rc](const KnownRun& run) { return JsonCase{run, rc}; });
    return out;
}

void PrintTo(const JsonCase& c, std::ostream* os)
{
    *os << c.run.name << (c.rc ? " on RC lines" : "");
}

class JsonReport : public testing::TestWithParam<JsonCase> {};

// Valid against the schema, and what it says of the bus is what the decode
// printed: the same events at the same instants, the same bus errors.
TEST_P(JsonReport, ValidatesAndAgreesWithTheDecode)
{
    const JsonCase& c = GetParam();
    std::vector<std::string> args = c.run.sim_args;
    if (c.rc)
        args.insert(args.end(), RC_4K7_100PF.begin(), RC_4K7_100PF.end());
    JsonRun r = json_run(args, c.run.name);
    ASSERT_EQ(r.sim.status, 0) << r.sim.err;
    EXPECT_EQ(r.sim.out, c.run.output) << "the JSON must not touch the program's lines";
    ASSERT_EQ(r.check.status, 0) << r.check.err;
    std::vector<std::string> decoded, read_back;
    for (const std::string& line : split_lines(r.sim.err)) {
        std::istringstream in(line);
        std::string time, ns, what;
        if (!(in >> time >> ns) || ns != "ns")
            continue;  // transfer: and summary: lines
        std::getline(in >> std::ws, what);
        if (what.rfind("bus error: ", 0) == 0)
            decoded.push_back(time + " error " + what.substr(11));
        else
            decoded.push_back(time + " " + what.substr(0, what.find(' ')));
    }
    for (const std::string& fact : r.facts) {
        std::istringstream in(fact);
        std::string kind, a, b, time;
        in >> kind >> a >> b;
        if (kind == "event") {
            // The decode's words for the JSON's kinds.
            const std::string word = b == "start" ? "START" : b == "stop" ? "STOP" : b == "repeated_start" ? "repeated" : b;
            read_back.push_back(a.append(" ").append(word));
        } else if (kind == "error") {
            in >> time;
            std::string mark, text;
            in >> mark;
            std::getline(in >> std::ws, text);
            EXPECT_EQ(mark, "bus-error-" + a);
            read_back.push_back(time.append(" error ").append(text));
        }
    }
    std::sort(decoded.begin(), decoded.end());
    std::sort(read_back.begin(), read_back.end());
    EXPECT_EQ(read_back, decoded);
    EXPECT_FALSE(decoded.empty());
    // Every parameter is there; tr and tf on RC lines only.
    std::size_t parameters = std::count_if(r.facts.begin(), r.facts.end(),
                                           [](const std::string& f) { return f.rfind("parameter ", 0) == 0; });
    EXPECT_EQ(parameters, c.rc ? 17u : 11u);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, JsonReport, testing::ValuesIn(json_cases()),
                         [](const testing::TestParamInfo<JsonCase>& info) {
                             return std::string(info.param.run.name) + (info.param.rc ? "OnRcLines" : "");
                         });

// The program's run counted by hand in accesses of 1000 ns (as the decode
// test counts it): the address's first bit clocked at 43, each bit six
// accesses, the eighth's SCL falling at 43 + 7 * 6 + 2 = 87; the register
// byte's first bit after the ACK clock (91 to 95) at 99, its eighth falling
// at 143. tLOW 2000 ns fails standard mode's 4700 and meets fast mode's 1300.
TEST(JsonReport, TheProgramsRunByHand)
{
    JsonRun r = json_run({}, "default");
    ASSERT_EQ(r.check.status, 0) << r.check.err;
    EXPECT_TRUE(has_line(r.facts, "event 91000 address 0x64 ACK bits 43000-87000")) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, "event 147000 data 0x0a ACK bits 99000-143000")) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, "parameter tLOW 2000 ns 227000-229000 standard fails fast meets")) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, "parameter tBUF 9000 ns 26000-35000 standard meets fast meets")) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, "mode fast meets")) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, "mode standard fails")) << r.check.out;
}

// 4.7 kohm on 100 pF (RC = 470 ns), the port's 3 mA sink: 133.3 ohm to
// ground (0.4 V at 3 mA) against the pull-up holds a line at
// 133.3 / 4833.3 = 2.759 % of VDD. A rise from there passes 30 % at
// 470 ln(0.97241 / 0.7) = 154.49 ns and 70 % at 470 ln(0.97241 / 0.3) =
// 552.73 ns after its write: tr 470 ln(7/3) = 398.23 ns, over fast mode's
// 300. Every rise from the low level takes as long; the first is SCL's in
// the bus reset's STOP, written at 23000.
TEST(JsonReport, SlowestRiseOnRcLines)
{
    JsonRun r = json_run(RC_4K7_100PF, "rc");
    ASSERT_EQ(r.check.status, 0) << r.check.err;
    EXPECT_TRUE(has_line(r.facts, "parameter tr 398.23 ns 23154-23553 SCL standard meets fast fails")) << r.check.out;
    // A fall through the sink and the pull-up in parallel (129.6 ohm, tau
    // 12.96 ns) heads for 2.759 %: it passes 70 % at
    // 12.96 ln(0.97241 / 0.67241) = 4.78 ns and 30 % at
    // 12.96 ln(0.97241 / 0.27241) = 16.49 ns, tf 11.715 ns; the first is
    // SDA's in the bus reset's START, at 14000.
    EXPECT_TRUE(has_line(r.facts, "parameter tf 11.715 ns 14005-14016 SDA standard meets fast meets")) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, "mode fast fails")) << r.check.out;
}

// The new rows in the JSON, by hand: 1 kohm on 401 pF past Cb's 400; the
// port's sink (133.3 ohm) against 1 kohm settles at 3.3 x 133.3 / 1133.3 =
// 0.388 V, within VOL's 0.4.
TEST(JsonReport, BusRowsOnRcLines)
{
    JsonRun r = json_run({"--pullup-ohms", "1000", "--bus-pf", "401", "--access-ns", "5000"}, "bus_rows");
    ASSERT_EQ(r.check.status, 0) << r.check.err;
    EXPECT_TRUE(has_line(r.facts, "parameter Cb 401 pF standard fails fast fails")) << r.check.out;
    // First held at the bus reset's START, the 14th access of 5000 ns.
    EXPECT_TRUE(has_line(r.facts, "parameter VOL 0.388 V 70000-70000 standard meets fast meets")) << r.check.out;
}

TEST(JsonReport, StuckSdaHasItsBusErrors)
{
    JsonRun r = json_run({"--sda-low"}, "sda_low");
    ASSERT_EQ(r.check.status, 0) << r.check.err;
    EXPECT_TRUE(has_line(r.facts, "error 0 line_stuck 0 bus-error-0 SDA low for the whole run")) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, "error 1 no_start 348000 bus-error-1 no START seen")) << r.check.out;  // 348 accesses
    EXPECT_TRUE(has_line(r.facts, "parameter tHD;STA not seen standard not_seen fast not_seen")) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, "mode fast cannot_show")) << r.check.out;
}

// --- the picture -----------------------------------------------------------

std::string picture(const std::vector<std::string>& args)
{
    TempDir dir;
    std::vector<std::string> argv = {DS2782_SIM, "--svg", dir.file("run.svg")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = run_process(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir.file("run.svg"));
}

// The lines of the SVG from the element with id to its group's end.
std::string element(const std::string& svg, const std::string& id)
{
    std::size_t at = svg.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return "";
    return svg.substr(at, svg.find("</g>", at) - at);
}

bool has_text_at(const std::string& svg, const std::string& x, const std::string& text)
{
    const std::vector<std::string> lines = split_lines(svg);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind("<text x=\"" + x + "\"", 0) == 0 && line.find(">" + text + "</text>") != std::string::npos;
    });
}

// 3 px per access of 1000 ns from x = 64. The address's bits span 43 to 87
// accesses (above): its label stands at 64 + 3 * 65 = 259; the register
// byte's, 99 to 143, at 64 + 3 * 121 = 427. Ticks every 50 us, 150 px.
TEST(Picture, BytesOverTheirBitsTitleAndTimeAxis)
{
    std::string svg = picture({});
    EXPECT_TRUE(has_text_at(svg, "259.0", "0x32 W")) << svg.substr(0, 3000);
    EXPECT_TRUE(has_text_at(svg, "427.0", "0x0A")) << svg.substr(0, 3000);
    std::string axis = element(svg, "time-axis");
    EXPECT_TRUE(has_text_at(axis, "364.0", "100")) << axis;
    EXPECT_NE(axis.find(">time, \xC2\xB5s</text>"), std::string::npos) << axis;
    EXPECT_NE(svg.find(">ds2782-sim: 1000 ns per access; ideal"), std::string::npos) << svg.substr(0, 1000);
}

// SDA stuck low: a band over SDA's whole row, 348 accesses of 3 px.
TEST(Picture, StuckSdaIsABandOverItsRow)
{
    std::string svg = picture({"--sda-low"});
    std::string band = element(svg, "bus-error-0");
    EXPECT_NE(band.find("<rect x=\"64.0\""), std::string::npos) << band;
    EXPECT_NE(band.find("width=\"1044.0\""), std::string::npos) << band;
    EXPECT_NE(band.find(">bus error: SDA low for the whole run</text>"), std::string::npos) << band;
    EXPECT_NE(svg.find(">ds2782-sim --sda-low:"), std::string::npos);
    EXPECT_NE(element(svg, "bus-error-1").find("no START seen"), std::string::npos);
}

// The tr mark from 23168 to 23566 ns (above): x 64 + 3 * 23.168 = 133.5 to
// 134.7, red, with the value and fast mode's limit it fails.
TEST(Picture, TrMarkAtTheSlowestEdge)
{
    std::string svg = picture(RC_4K7_100PF);
    std::string mark = element(svg, "mark-tr");
    EXPECT_NE(mark.find("M133.5,"), std::string::npos) << mark;
    EXPECT_NE(mark.find(" H134.7 "), std::string::npos) << mark;
    EXPECT_NE(mark.find("stroke=\"#c00000\""), std::string::npos) << mark;
    EXPECT_NE(mark.find("tr 398 ns on SCL: standard \xE2\x89\xA4" "1000 ok, fast \xE2\x89\xA4" "300 <tspan font-weight=\"bold\">FAILS</tspan>"),
              std::string::npos)
        << mark;
    // A parameter that meets both modes is not red: tBUF, 8439 ns.
    EXPECT_EQ(element(svg, "mark-tBUF").find("#c00000"), std::string::npos) << element(svg, "mark-tBUF");
}

// --- the HTML report, in a real browser ------------------------------------

struct HtmlCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expects;  // ID=TEXT
};

void PrintTo(const HtmlCase& c, std::ostream* os)
{
    *os << c.name;
}

class HtmlReport : public testing::TestWithParam<HtmlCase> {};

// Headless Chromium opens the file (nothing else to fetch); the check
// reads the page it built and makes a screenshot in the build tree.
TEST_P(HtmlReport, OpensInChromiumWithEveryLinkResolved)
{
    const HtmlCase& c = GetParam();
    TempDir dir;
    std::string html = dir.file(std::string(c.name) + ".html");
    std::vector<std::string> argv = {DS2782_SIM, "--report", html};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = run_process(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> check = {PYTHON3, CHECK_REPORT, "html", CHROMIUM, html,
                                      std::string(REPORT_SCREENSHOTS) + "/" + c.name + ".png"};
    for (const std::string& e : c.expects) {
        check.push_back("--expect");
        check.push_back(e);
    }
    ProcessResult page = run_process(check);
    EXPECT_EQ(page.status, 0) << page.err;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HtmlReport,
    testing::Values(HtmlCase{"Default", {}, {"verdict=meets fast mode", "verdict=w1@0x32 0x0a r2 = 0x19 0x60",
                                             "row-tLOW=2000 ns", "decode=data0x60NACK"}},
                    HtmlCase{"SdaLow", {"--sda-low"}, {"verdict=no START seen: SDA low for the whole run",
                                                       "bus-error-0=bus error: SDA low for the whole run"}},
                    HtmlCase{"Rc4k7And100pF", RC_4K7_100PF, {"mark-tr=tr 398 ns on SCL", "mark-tr=fast \xE2\x89\xA4" "300 FAILS",
                                                            "row-tr=\xE2\x88\x92" "98 ns fails"}}),
    [](const testing::TestParamInfo<HtmlCase>& info) { return std::string(info.param.name); });

}  // namespace

// --- the probe's reports ---------------------------------------------------

namespace {

// The reports show the recorded transaction, and only --record clocks SCL.
TEST(ProbeReport, NeedsRecord)
{
    for (const char* option : {"--report", "--json"}) {
        TempDir dir;
        ProcessResult r = run_process({DS2782_PROBE_SIM, option, dir.file("r")});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_EQ(split_lines(r.err).at(0), std::string("Error: ") + option + " needs --record") << option;
        EXPECT_EQ(r.out, "") << option;
    }
}

// A stuck SDA: the finding the probe prints as an Error line is in both
// reports, with the recording's bus errors; the page opens in Chromium.
TEST(ProbeReport, CarriesTheFindingsAndTheRecording)
{
    TempDir dir;
    ProcessResult r = run_process({DS2782_PROBE_SIM, "--sda-low", "--record", dir.file("r.vcd"), "--report",
                                   dir.file("r.html"), "--json", dir.file("r.json")});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> errors = split_lines(r.err);
    ASSERT_FALSE(errors.empty());
    const std::string finding = errors.at(0).substr(std::string("Error: ").size());
    ProcessResult json = run_process({PYTHON3, CHECK_REPORT, "json", schema(), dir.file("r.json")});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(has_line(split_lines(json.out), "error 0 line_stuck 0 bus-error-0 SDA low for the whole run"))
        << json.out;
    EXPECT_NE(read_file(dir.file("r.json")).find("\"findings\": [\"" + finding + "\"]"), std::string::npos);
    ProcessResult page = run_process({PYTHON3, CHECK_REPORT, "html", CHROMIUM, dir.file("r.html"),
                                      std::string(REPORT_SCREENSHOTS) + "/ProbeSdaLow.png", "--expect",
                                      "findings=" + finding, "--expect", "verdict=" + finding, "--expect",
                                      "bus-error-0=SDA low for the whole run"});
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_NE(read_file(dir.file("r.html")).find("recorded on the port at 0x378"), std::string::npos);
}

}  // namespace

// --- a bus error at an instant, drawn in process ----------------------------

namespace {

// START at 10 ns, three bits clocked (1, 0, 1), then a STOP at 100 ns: the
// byte is cut off after 3 bits. At 10 ns per access the picture draws
// 0.3 px per ns from x = 64: the STOP's marker at 64 + 30 = 94.
TEST(Picture, AByteCutOffIsMarkedAtItsStop)
{
    bench::BusMonitor monitor;
    bench::LineTrace trace;
    const struct {
        uint64_t t;
        bool scl, sda;
    } steps[] = {{10, true, false}, {20, false, false}, {25, false, true}, {30, true, true}, {40, false, true},
                 {45, false, false}, {50, true, false}, {60, false, false}, {65, false, true}, {70, true, true},
                 {80, false, true}, {85, false, false}, {90, true, false}, {100, true, true}};
    for (bench::LineObserver* o : {static_cast<bench::LineObserver*>(&monitor), static_cast<bench::LineObserver*>(&trace)}) {
        o->begin(0, true, true);
        for (const auto& s : steps)
            o->lines(s.t, s.scl, s.sda);
    }
    monitor.finish(110);
    ASSERT_EQ(monitor.errors().size(), 1u);
    std::vector<char> text(1 << 16);
    FILE* f = fmemopen(text.data(), text.size() - 1, "w");
    bench::write_waveform_svg(f, trace, monitor, 110, 10);
    fclose(f);
    const std::string marker = element(text.data(), "bus-error-0");
    EXPECT_NE(marker.find("<line x1=\"94.0\""), std::string::npos) << marker;
    EXPECT_NE(marker.find(">bus error: byte cut off after 3 bits by STOP</text>"), std::string::npos) << marker;
}

}  // namespace
