// What ds2782-sim's picture and reports say about a run, read as their
// readers read them: the JSON through python3-jsonschema and its schema in
// docs/, the HTML report in headless Chromium, the picture's SVG text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bus_monitor.h"
#include "line_trace.h"
#include "process.h"
#include "run_report.h"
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

// What the JSON says beyond the events' times, as a script reads it: each
// bus error's details, each address with its direction, the transfers, the
// summary and the settings. By hand: the program writes the register
// pointer (address 0x32, write) and reads two bytes (0x32, read); with SDA
// stuck low from power-up the line is stuck from 0 ns, and the run's 348
// accesses of 1000 ns end at 348000 ns without a START.
struct JsonFactsCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> facts;  // every fact but the events, parameters and modes
};

void PrintTo(const JsonFactsCase& c, std::ostream* os)
{
    *os << c.name;
}

class JsonFacts : public testing::TestWithParam<JsonFactsCase> {};

TEST_P(JsonFacts, AreWhatTheRunDid)
{
    JsonRun r = json_run(GetParam().args, GetParam().name);
    ASSERT_EQ(r.sim.status, 0) << r.sim.err;
    ASSERT_EQ(r.check.status, 0) << r.check.err;
    std::vector<std::string> facts;
    std::copy_if(r.facts.begin(), r.facts.end(), std::back_inserter(facts), [](const std::string& f) {
        return f.rfind("event ", 0) != 0 && f.rfind("parameter ", 0) != 0 && f.rfind("mode ", 0) != 0;
    });
    EXPECT_EQ(facts, GetParam().facts);
}

const char IDEAL[] = "setting lines: ideal (no pull-up or capacitance modelled)";
const char SOURCE[] = "setting source: the simulated bench (no port)";
const char DEVICE[] = "setting device: DS2782 at 0x32";
// The chip's preset, a setting of the bench: not what was read.
const char REGISTERS[] = "setting simulated chip's registers: 0x0A = 0x19, 0x0B = 0x60 (temperature)";

INSTANTIATE_TEST_SUITE_P(
    Runs, JsonFacts,
    testing::Values(
        JsonFactsCase{"Default", {},
                      {"address 0x32 write", "address 0x32 read", "transfer w1@0x32 0x0a r2 = 0x19 0x60",
                       "summary None", SOURCE, "setting port access: 1000 ns per access", IDEAL, DEVICE, REGISTERS,
                       "reading read_right good bytes 0x19 0x60 printed printed 25.375000 datasheet 25.375",
                       "source the simulated bench (no port)", "program exit 0 lines 3", "chip 0x19 0x60"}},
        JsonFactsCase{"SdaLow", {"--sda-low"},
                      {"error 0 line_stuck 0 bus-error-0 SDA low for the whole run",
                       "error-detail 0 line SDA level low", "error 1 no_start 348000 bus-error-1 no START seen",
                       "summary no START seen: SDA low for the whole run", SOURCE,
                       "setting port access: 1000 ns per access", IDEAL, DEVICE, "setting fault: SDA stuck low",
                       REGISTERS, "reading bus_errors bad bytes 0x00 0x00 printed printed 0.000000 datasheet 0",
                       "source the simulated bench (no port)", "program exit 0 lines 3", "chip 0x19 0x60"}},
        JsonFactsCase{"ReadRefused", {"--no-ack", "read", "--access-ns", "2000"},
                      {"address 0x32 write", "address 0x32 read",
                       "transfer w1@0x32 0x0a r2 = 0xff 0xff; not acknowledged: address 0x32 (read)", "summary None",
                       SOURCE, "setting port access: 2000 ns per access", IDEAL, DEVICE,
                       "setting device refuses: no ACK for read", REGISTERS,
                       // 0xFF 0xFF: 255.875 as printed, -0.125 as the datasheet's signed reading
                       "reading byte_refused bad bytes 0xff 0xff printed printed 255.875000 datasheet -0.125",
                       "source the simulated bench (no port)", "program exit 0 lines 4", "chip 0x19 0x60"}}),
    [](const testing::TestParamInfo<JsonFactsCase>& info) { return std::string(info.param.name); });

class HtmlDecode : public testing::TestWithParam<JsonCase> {};

// The HTML report of the same run as the JSON one, read as written and
// strictly (every element closed in order): its decode table has a row per
// JSON event, in order, each with the event's time, name, direction, byte
// and acknowledge; every label of its picture lies inside the picture.
TEST_P(HtmlDecode, HasARowPerEventOfTheJsonAndItsLabelsInsideThePicture)
{
    const JsonCase& c = GetParam();
    std::vector<std::string> args = c.run.sim_args;
    if (c.rc)
        args.insert(args.end(), RC_4K7_100PF.begin(), RC_4K7_100PF.end());
    JsonRun r = json_run(args, c.run.name);
    ASSERT_EQ(r.check.status, 0) << r.check.err;
    const std::size_t events = std::count_if(r.facts.begin(), r.facts.end(),
                                             [](const std::string& f) { return f.rfind("event ", 0) == 0; });
    TempDir dir;
    std::vector<std::string> argv = {DS2782_SIM, "--json", dir.file("r.json"), "--report", dir.file("r.html")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult sim = run_process(argv);
    ASSERT_EQ(sim.status, 0) << sim.err;
    ProcessResult check = run_process({PYTHON3, CHECK_REPORT, "decode", dir.file("r.json"), dir.file("r.html")});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out.substr(0, check.out.find(',')), std::to_string(events) + " events compared") << check.out;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HtmlDecode, testing::ValuesIn(json_cases()),
                         [](const testing::TestParamInfo<JsonCase>& info) {
                             return std::string(info.param.run.name) + (info.param.rc ? "OnRcLines" : "");
                         });

// A margin of nothing is 0, neither +0 nor -0. At 2350 ns per access tLOW,
// two accesses, is 4700 ns: standard mode's limit exactly, 3400 ns over
// fast mode's 1300. tHD;DAT is 0 ns against limits of 0 in both modes.
TEST(HtmlMargins, AZeroIsNeitherPlusNorMinus)
{
    TempDir dir;
    ProcessResult sim = run_process({DS2782_SIM, "--access-ns", "2350", "--report", dir.file("r.html")});
    ASSERT_EQ(sim.status, 0) << sim.err;
    std::ifstream in(dir.file("r.html"));
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("<tr class=\"parameter", 0) == 0)
            rows.push_back(line);
    auto margins = [&](const std::string& id) {
        std::string out;
        for (const std::string& row : rows) {
            if (row.find("id=\"row-" + id + "\"") == std::string::npos)
                continue;
            // The cells in order: name, value, limit, margin, limit, margin, place.
            std::vector<std::string> cells;
            for (std::size_t at = row.find("<td"); at != std::string::npos; at = row.find("<td", at + 1)) {
                const std::size_t from = row.find('>', at) + 1;
                cells.push_back(row.substr(from, row.find("</td>", from) - from));
            }
            if (cells.size() == 7)
                out = cells[3] + " | " + cells[5];
        }
        return out;
    };
    EXPECT_EQ(margins("tLOW"), "0 ns | +3400 ns");
    EXPECT_EQ(margins("tHD-DAT"), "0 ns | 0 ns");
}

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
    // The master's NACK after the last byte read: the read's end.
    EXPECT_TRUE(has_line(r.facts, "event 332000 data 0x60 NACK bits 282000-328000 ends read")) << r.check.out;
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

// The reading, first in the JSON: the verdict from the wire and the
// program's lines, with the bytes as printed and as the datasheet reads
// them (0x19 0x60: 0x196 counts of 1/16 degree with the low five bits
// dropped, 25.375; 0xFF 0xFF: -0.125 signed where the program prints
// 255.875). The program printed three lines (the run's banner, the bytes,
// the temperature), and one more for each "no ... acknowledge": all three
// with no chip.
struct ReadingCase {
    const char* name;
    std::vector<std::string> args;
    std::string reading;
    std::string program;
    std::string chip = "chip 0x19 0x60";  // the simulated chip's preset registers, whatever was read
};

class JsonReading : public testing::TestWithParam<ReadingCase> {};

TEST_P(JsonReading, OpensWithTheVerdict)
{
    const ReadingCase& c = GetParam();
    JsonRun r = json_run(c.args, c.name);
    ASSERT_EQ(r.check.status, 0) << r.check.err;
    EXPECT_TRUE(has_line(r.facts, c.reading)) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, c.program)) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, c.chip)) << r.check.out;
    EXPECT_TRUE(has_line(r.facts, "source the simulated bench (no port)")) << r.check.out;
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, JsonReading,
    testing::Values(
        ReadingCase{"Good", {}, "reading read_right good bytes 0x19 0x60 printed printed 25.375000 datasheet 25.375",
                    "program exit 0 lines 3"},
        ReadingCase{"Absent", {"--absent"}, "reading no_device bad bytes 0xff 0xff printed printed 255.875000 datasheet -0.125",
                    "program exit 0 lines 6", "chip absent"},
        ReadingCase{"RefusedRead", {"--no-ack", "read"},
                    "reading byte_refused bad bytes 0xff 0xff printed printed 255.875000 datasheet -0.125",
                    "program exit 0 lines 4"},
        ReadingCase{"SlowLines", {"--pullup-ohms", "100000", "--bus-pf", "400"},
                    "reading bytes_differ bad bytes 0x0f 0x03 printed printed 15.000000 datasheet 15", "program exit 0 lines 3"},
        ReadingCase{"SdaLow", {"--sda-low"}, "reading bus_errors bad bytes 0x00 0x00 printed printed 0.000000 datasheet 0",
                    "program exit 0 lines 3"}),
    [](const testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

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
    EXPECT_TRUE(has_text_at(axis, "364.0", "100000")) << axis;
    EXPECT_NE(axis.find(">time, ns</text>"), std::string::npos) << axis;  // the marks' and the tables' unit
    // The reading first, green when right; then the settings and the source.
    EXPECT_NE(svg.find("fill=\"#2a6e2a\" id=\"picture-reading\">Read 0x19 0x60, 25.375000 \xC2\xB0" "C: read right</text>"),
              std::string::npos)
        << svg.substr(0, 1000);
    EXPECT_NE(svg.find(">ds2782-sim on the simulated bench: 1000 ns per access; ideal"), std::string::npos)
        << svg.substr(0, 1000);
    EXPECT_EQ(svg.find("0x19 0x60", svg.find("ds2782-sim on")), std::string::npos) << "the chip's preset is no title";
}

// SDA stuck low: a band over SDA's whole row, 348 accesses of 3 px.
TEST(Picture, StuckSdaIsABandOverItsRow)
{
    std::string svg = picture({"--sda-low"});
    std::string band = element(svg, "bus-error-0");
    EXPECT_NE(band.find("<rect x=\"64.0\""), std::string::npos) << band;
    EXPECT_NE(band.find("width=\"1044.0\""), std::string::npos) << band;
    EXPECT_NE(band.find(">bus error: SDA low for the whole run</text>"), std::string::npos) << band;
    EXPECT_NE(svg.find(">ds2782-sim --sda-low on the simulated bench:"), std::string::npos);
    EXPECT_NE(svg.find("fill=\"#c00000\" id=\"picture-reading\">Read 0x00 0x00, 0.000000 \xC2\xB0" "C: BUS ERRORS</text>"),
              std::string::npos)
        << svg.substr(0, 1000);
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

// Each row of an RC picture in volts: 0 V at the row's low level and VDD,
// 3.3 V, 30 px above it; the chip's VIH of 1.5 V (its datasheet's, the
// default) at 1.5 / 3.3 * 30 = 13.6 px above the low level on both rows,
// and the sense input's levels on SDA's only. SCL's low level is at
// y = 100, SDA's at 152, the picture moved down 16 px under the reading.
TEST(Picture, RcRowsInVoltsWithEachReceiversLevels)
{
    std::string svg = picture({"--pullup-ohms", "100000", "--bus-pf", "400"});
    EXPECT_NE(svg.find("<text x=\"2\" y=\"103.5\" font-size=\"8\" fill=\"#444\" class=\"volts\">0 V</text>"),
              std::string::npos)
        << svg.substr(0, 3000);
    EXPECT_NE(svg.find("<text x=\"2\" y=\"73.5\" font-size=\"8\" fill=\"#444\" class=\"volts\">VDD 3.3 V</text>"),
              std::string::npos)
        << svg.substr(0, 3000);
    std::vector<std::string> receivers;
    for (const std::string& line : split_lines(svg))
        if (line.rfind("<line class=\"receiver-level\"", 0) == 0)
            receivers.push_back(line.substr(line.find(" y1=\"") + 5, line.find("\" x2") - line.find(" y1=\"") - 5) + " " +
                                line.substr(line.find("<title>") + 7, line.find("</title>") - line.find("<title>") - 7));
    // The sense input's default is the 74LVC06's 2.0 V and 0.8 V: on SDA's
    // row of 9 px a volt (0 V at 151.9), 133.9 and 144.7, drawn to 0.1 px.
    EXPECT_EQ(receivers, (std::vector<std::string>{"86.4 chip VIH 1.50 V", "94.5 chip VIL 0.60 V", "138.4 chip VIH 1.50 V",
                                                   "146.5 chip VIL 0.60 V", "133.8 sense VIH 2.00 V",
                                                   "144.7 sense VIL 0.80 V"}))
        << svg.substr(0, 4000);
    EXPECT_NE(svg.find("chip VIH 1.5 V</text>"), std::string::npos);
    // Ideal lines have no volts.
    EXPECT_EQ(picture({}).find("class=\"volts\""), std::string::npos);
}

// 100 kohm on 400 pF: tau 40 us, and SCL is pulled low again long before
// a rise from the low level reaches 70 % (40 us ln(0.97 / 0.3) = 47 us
// after it starts, where a clock phase is a few us): the slowest rise's
// time is its curve's, never measured on the wire. Its mark starts where
// the rise began and points on, with no end; 4.7 kohm on 100 pF, which
// arrives (398 ns), keeps its bracket (TrMarkAtTheSlowestEdge).
TEST(Picture, ARiseThatNeverArrivedIsNoInterval)
{
    const std::string mark = element(picture({"--pullup-ohms", "100000", "--bus-pf", "400"}), "mark-tr");
    EXPECT_NE(mark.find(">tr on SCL: never reached 70 % (its curve needs "), std::string::npos) << mark;
    EXPECT_NE(mark.find(" h24 l-4,-3 m4,3 l-4,3\""), std::string::npos) << mark;
    const std::vector<std::string> lines = split_lines(mark);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("<line ", 0) == 0; }), 1)
        << "one guide line, at the start: " << mark;
}

// In a good run on ideal lines fast mode is met: no mark is red, the
// standard-mode failures are amber, and the master's NACK that ends the
// read is drawn as the ACKs are; a refused byte's N stays red.
TEST(Picture, MarksJudgedAgainstFastModeAndTheReadsEndIsNoRefusal)
{
    std::string svg = picture({});
    EXPECT_EQ(element(svg, "mark-tLOW").find("#c00000"), std::string::npos) << element(svg, "mark-tLOW");
    EXPECT_NE(element(svg, "mark-tLOW").find("stroke=\"#b06000\""), std::string::npos) << element(svg, "mark-tLOW");
    EXPECT_NE(svg.find("fill=\"#222\"><title>NACK: the master's, the read's normal end</title>N</text>"),
              std::string::npos);
    EXPECT_NE(svg.find("id=\"legend\""), std::string::npos);
    std::string refused = picture({"--no-ack", "register"});
    EXPECT_NE(refused.find("fill=\"#c00000\"><title>NACK: the byte was refused</title>N</text>"), std::string::npos);
}

// --- the HTML report, in a real browser ------------------------------------

struct HtmlCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expects;  // ID=TEXT
    std::vector<std::string> colours = {};  // ID=rgb(R, G, B), as Chromium computes it
};

// The report's red and green (#c00000, #2a6e2a), as Chromium gives them.
const std::string RED = "rgb(192, 0, 0)";
const std::string GREEN = "rgb(42, 110, 42)";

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
    for (const std::string& e : c.colours) {
        check.push_back("--colour");
        check.push_back(e);
    }
    ProcessResult page = run_process(check);
    EXPECT_EQ(page.status, 0) << page.err;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HtmlReport,
    testing::Values(HtmlCase{"Default", {}, {"verdict=meets fast mode", "verdict=w1@0x32 0x0a r2 = 0x19 0x60",
                                             "verdict=Source: the simulated bench (no port)",
                                             "verdict=Bus: no bus error.",
                                             // tLOW 2000 ns under standard mode's 4700 (TheProgramsRunByHand).
                                             "verdict=Timing, for comparison: fails standard mode (100 kHz)",
                                             "row-tLOW=2000 ns", "decode=data0x60NACK: the master's, the read's end",
                                             "reading=Reading: bytes 0x19 0x60, printed 25.375000 degrees C: read right",
                                             "timing-line=Timing against the DS2782's mode: meets fast mode (400 kHz)",
                                             "program-output=temp is 25.375000 degrees C",
                                             "program=as the datasheet reads them+25.375 degrees C",
                                             "settings=simulated chip's registers0x0A = 0x19, 0x0B = 0x60",
                                             "settings=sourcethe simulated bench"},
                                            {"reading=" + GREEN, "timing-line=" + GREEN}},
                    // 0xFF 0xE0 is -0.125 degrees C by the datasheet; the program prints 255.875.
                    HtmlCase{"BelowZero", {"--high", "0xff", "--low", "0xe0"},
                             {"reading=printed 255.875000 degrees C: read right",
                              "program=as the datasheet reads them-0.125 degrees C"},
                             {"reading=" + GREEN}},
                    HtmlCase{"AbsentChip", {"--absent"},
                             {"reading=Reading: bytes 0xff 0xff, printed 255.875000 degrees C: no device answered at 0x32",
                              "program-output=no address acknowledge"},
                             // No chip, no answers to time: tVD is not seen, and fast mode cannot be shown.
                             {"reading=" + RED, "timing-line=" + RED}},
                    HtmlCase{"RefusedRegister", {"--no-ack", "register"},
                             {"reading=a byte was refused: the register number 0x0a (no ACK)",
                              "decode=data0x0aNACK: refused"},
                             {"reading=" + RED}},
                    // 100 kohm on 400 pF: the rises are too slow for the port's reads.
                    HtmlCase{"SlowLines", {"--pullup-ohms", "100000", "--bus-pf", "400"},
                             {"reading=Reading: bytes 0x0f 0x03, printed 15.000000 degrees C: the bytes read differ from "
                              "the simulated chip's registers 0x19 0x60: -10.375 degrees C off",
                              "timing-line=fails fast mode (400 kHz)"},
                             {"reading=" + RED, "timing-line=" + RED}},
                    // No START: tHD;STA is not seen, and has no margin to either limit.
                    HtmlCase{"SdaLow", {"--sda-low"}, {"row-tHD-STA=not seen\xE2\x89\xA5 4000 ns\xE2\x80\x93\xE2\x89\xA5 600 ns\xE2\x80\x93",
                                                       "verdict=no START seen: SDA low for the whole run",
                                                       "bus-error-0=bus error: SDA low for the whole run",
                                                       "reading=bus errors: SDA low for the whole run"},
                             {"reading=" + RED}},
                    // VOL 0.388 V by hand (BusRowsOnRcLines): 0.012 V inside its 0.4, a margin under 1 V.
                    HtmlCase{"BusRows", {"--pullup-ohms", "1000", "--bus-pf", "401", "--access-ns", "5000"},
                             {"row-VOL=+0.01 V"}},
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
    const std::string prefix = "Error [sda-held]: ";
    ASSERT_EQ(errors.at(0).rfind(prefix, 0), 0u) << r.err;
    const std::string finding = errors.at(0).substr(prefix.size());
    ProcessResult json = run_process({PYTHON3, CHECK_REPORT, "json", schema(), dir.file("r.json")});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(has_line(split_lines(json.out), "error 0 line_stuck 0 bus-error-0 SDA low for the whole run"))
        << json.out;
    EXPECT_NE(read_file(dir.file("r.json")).find("{\"id\": \"sda-held\", \"severity\": \"error\", \"text\": \"" +
                                                 finding + "\"}"),
              std::string::npos);
    ProcessResult page = run_process({PYTHON3, CHECK_REPORT, "html", CHROMIUM, dir.file("r.html"),
                                      std::string(REPORT_SCREENSHOTS) + "/ProbeSdaLow.png", "--expect",
                                      "findings=Error [sda-held]: " + finding, "--expect", "verdict=" + finding, "--expect",
                                      "bus-error-0=SDA low for the whole run"});
    EXPECT_EQ(page.status, 0) << page.err;
    // The bench's port is named as the bench's, in the title and the JSON.
    EXPECT_NE(read_file(dir.file("r.html")).find("<h1>ds2782-probe-sim: the program's transaction recorded on the "
                                                 "simulated bench (its port model at 0x378, no hardware)</h1>"),
              std::string::npos);
    EXPECT_NE(read_file(dir.file("r.json")).find("\"tool\": \"ds2782-probe-sim\",\n  \"source\": \"the simulated bench"),
              std::string::npos);
}

}  // namespace

// --- a bus error at an instant, drawn in process ----------------------------

namespace {

// Line levels at instants, as both the monitor and the picture's trace see them.
struct Step {
    uint64_t t;
    bool scl, sda;
};

// START at 10 ns, three bits clocked (1, 0, 1) by the rises at 30, 50 and
// 70 ns, the fourth bit's rise at 90, then a STOP at 100 ns.
const Step CUT_OFF_STEPS[] = {{10, true, false}, {20, false, false}, {25, false, true}, {30, true, true},
                              {40, false, true},  {45, false, false}, {50, true, false}, {60, false, false},
                              {65, false, true},  {70, true, true},  {80, false, true}, {85, false, false},
                              {90, true, false},  {100, true, true}};

void play(bench::BusMonitor& monitor, bench::LineTrace& trace, const Step* steps, std::size_t count)
{
    for (bench::LineObserver* o : {static_cast<bench::LineObserver*>(&monitor), static_cast<bench::LineObserver*>(&trace)}) {
        o->begin(0, true, true);
        for (std::size_t i = 0; i < count; i++)
            o->lines(steps[i].t, steps[i].scl, steps[i].sda);
    }
}

// The report written by the given writer into name in dir; its path.
std::string written(const TempDir& dir, const char* name, void (*writer)(FILE*, const bench::RunReport&),
                    const bench::RunReport& report)
{
    std::string path = dir.file(name);
    FILE* f = fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr) << path;
    if (f != nullptr) {
        writer(f, report);
        EXPECT_EQ(fclose(f), 0) << path;
    }
    return path;
}

// START at 10 ns, three bits clocked (1, 0, 1), then a STOP at 100 ns: the
// byte is cut off after 3 bits. At 10 ns per access the picture draws
// 0.3 px per ns from x = 64: the STOP's marker at 64 + 30 = 94.
TEST(Picture, AByteCutOffIsMarkedAtItsStop)
{
    bench::BusMonitor monitor;
    bench::LineTrace trace;
    play(monitor, trace, CUT_OFF_STEPS, std::size(CUT_OFF_STEPS));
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

// A byte cut off, as the JSON report tells it to a script: the same START
// and three bits, ended by the STOP at 100 ns (all 14 steps) or by the end
// of the record while SCL is low after the third bit (the first 12). The title and a finding
// carry a quote, a backslash and a tab, which JSON must escape to read
// back whole.
struct CutOffCase {
    const char* name;
    std::size_t steps;  // of the picture's steps above, from the first
    std::string error;  // the check's line for the bus error, up to its time
    std::string detail;
};

void PrintTo(const CutOffCase& c, std::ostream* os)
{
    *os << c.name;
}

class JsonCutOff : public testing::TestWithParam<CutOffCase> {};

TEST_P(JsonCutOff, NamesTheErrorItsBitsAndWhatEndedIt)
{
    const CutOffCase& c = GetParam();
    bench::BusMonitor monitor;
    bench::LineTrace trace;
    play(monitor, trace, CUT_OFF_STEPS, c.steps);
    monitor.finish(110);
    bench::RunReport report;
    report.tool = "ds2782-sim";
    report.source = "steps by hand";
    report.title = "a \"quoted\" C:\\path\tand a tab";
    report.access_ns = 10;
    report.end_ns = 110;
    report.monitor = &monitor;
    report.trace = &trace;
    // Two of the probe's findings, each listed with its own id and severity.
    report.findings = {{"first-one", "warning", "said \"first\""}, {"second-one", "note", "said second"}};
    TempDir dir;
    const std::string json = written(dir, "r.json", bench::write_json_report, report);
    ProcessResult check = run_process({PYTHON3, CHECK_REPORT, "json", schema(), json});
    ASSERT_EQ(check.status, 0) << check.err << read_file(json);
    const std::vector<std::string> facts = split_lines(check.out);
    EXPECT_TRUE(std::any_of(facts.begin(), facts.end(), [&](const std::string& fact) {
        return fact.rfind(c.error, 0) == 0;
    })) << check.out;
    EXPECT_TRUE(has_line(facts, c.detail)) << check.out;
    EXPECT_TRUE(has_line(facts, "finding first-one warning said \"first\"")) << check.out;
    EXPECT_TRUE(has_line(facts, "finding second-one note said second")) << check.out;
    ProcessResult title = run_process(
        {PYTHON3, "-c", "import json, sys; sys.stdout.write(json.load(open(sys.argv[1]))['title'])", json});
    EXPECT_EQ(title.out, report.title) << title.err;
    // The HTML report lists the findings with their severities as words.
    const std::string page = read_file(written(dir, "r.html", bench::write_html_report, report));
    EXPECT_NE(page.find(">Warning [first-one]: said &quot;first&quot;<"), std::string::npos);
    EXPECT_NE(page.find(">Note [second-one]: said second<"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, JsonCutOff,
    testing::Values(CutOffCase{"ByTheStop", 14, "error 0 cut_off 100 bus-error-0 byte cut off after 3 bits by STOP",
                               "error-detail 0 bits 3 by stop"},
                    CutOffCase{"ByTheEndOfTheRecord", 12, "error 0 open_at_end ", "error-detail 0 bits 3"}),
    [](const testing::TestParamInfo<CutOffCase>& info) { return std::string(info.param.name); });

// One pulse on SCL, low from 100 to 110 ns while SDA stays high: 10 ns,
// under the 50 ns the receivers' filter suppresses, so one spike, and it
// is both the first and the narrowest.
TEST(JsonReport, ASingleSpikeIsTheFirstAndTheNarrowest)
{
    bench::BusMonitor monitor;
    bench::LineTrace trace;
    const Step pulse[] = {{100, false, true}, {110, true, true}};
    play(monitor, trace, pulse, std::size(pulse));
    monitor.finish(200);
    bench::RunReport report;
    report.tool = "ds2782-sim";
    report.access_ns = 10;
    report.end_ns = 200;
    report.monitor = &monitor;
    report.trace = &trace;
    TempDir dir;
    const std::string json = written(dir, "r.json", bench::write_json_report, report);
    ProcessResult check = run_process({PYTHON3, CHECK_REPORT, "json", schema(), json});
    ASSERT_EQ(check.status, 0) << check.err << read_file(json);
    ProcessResult spikes = run_process(
        {PYTHON3, "-c", "import json, sys; s = json.load(open(sys.argv[1]))['timing']['spikes']; "
                        "print(s['filter_ns'], s['count'], s['first'], s['narrowest_ns'])", json});
    EXPECT_EQ(spikes.out, "50 1 {'at_ns': 100, 'line': 'SCL'} 10\n") << spikes.err;
}

}  // namespace

// --- the files logic-analyser users open -------------------------------------

namespace {

// GTKWave opens the save file in a virtual display and says what it made
// of it: the VCD beside it, SCL and SDA as bits (flag 0x8) and on RC lines
// the voltages as interpolated analog (0x10000), and a marker at each
// START and STOP of the decode (its CSV, read back below) and at the
// slowest rise, 23154 ns (SlowestRiseOnRcLines), which fails fast mode.
TEST(Gtkw, GtkwaveOpensItWithAnalogTracesAndMarkers)
{
    TempDir dir;
    const std::string script = "cd \"$1\" && exec \"$0\" --vcd run.vcd --gtkw run.gtkw --decode-csv run.csv "
                               "--pullup-ohms 4700 --bus-pf 100";
    ProcessResult sim = run_process({"/bin/sh", "-c", script, DS2782_SIM, dir.path()});
    ASSERT_EQ(sim.status, 0) << sim.err;
    const std::string out = dir.file("gtkwave.txt");
    ProcessResult gtkwave = run_process({"/bin/sh", "-c", "cd \"$1\" && GTKW_OUT=\"$2\" exec \"$0\" -a \"$3\" -S \"$4\" run.gtkw",
                                         XVFB_RUN, dir.path(), out, GTKWAVE, CHECK_GTKW});
    ASSERT_EQ(gtkwave.status, 0) << gtkwave.out << gtkwave.err;
    const std::vector<std::string> facts = split_lines(read_file(out));
    EXPECT_TRUE(has_line(facts, "dump run.vcd")) << read_file(out);
    std::vector<std::string> analog;
    for (const std::string& f : facts) {
        std::istringstream in(f);
        std::string kind, name;
        unsigned long flags = 0;
        if (in >> kind >> name >> flags && kind == "signal") {
            if ((flags & 0x10000UL) != 0)
                analog.push_back(name);
            else
                EXPECT_NE(flags & 0x8UL, 0UL) << f;
        }
    }
    EXPECT_EQ(analog, (std::vector<std::string>{"bench.SCL_V", "bench.SDA_V"})) << read_file(out);
    std::vector<std::string> markers;
    for (const std::string& f : facts)
        if (f.rfind("marker ", 0) == 0)
            markers.push_back(f.substr(f.rfind(' ') + 1));
    ProcessResult csv = run_process({PYTHON3, "-c",
                                     "import csv, sys\n"
                                     "for row in csv.DictReader(open(sys.argv[1], newline='')):\n"
                                     "    if row['event'] in ('start', 'repeated_start', 'stop'): print(row['time_ns'])\n",
                                     dir.file("run.csv")});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::vector<std::string> expected = split_lines(csv.out);
    ASSERT_EQ(expected.size(), 5u) << csv.out;  // the reset's START and STOP, START, Sr, STOP
    // The worst places: where the run fails fast mode, each as --timing
    // places it (tr at 23154 on SCL, tVD;ACK at 211016, tf(min) at 211914 on
    // SDA, tVD;DAT at 239016).
    ProcessResult timing = run_process({DS2782_SIM, "--pullup-ohms", "4700", "--bus-pf", "100", "--timing"});
    for (const char* name : {"tr ", "tVD;ACK ", "tf(min) ", "tVD;DAT "})
        for (const std::string& line : split_lines(timing.err))
            if (line.rfind(std::string("  ") + name, 0) == 0 && line.find(" at ") != std::string::npos) {
                const std::string at = line.substr(line.find(" at ") + 4);
                expected.push_back(at.substr(0, at.find(' ')));
            }
    ASSERT_EQ(expected.size(), 9u) << timing.err;
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) { return std::stoull(a) < std::stoull(b); });
    EXPECT_EQ(markers, expected) << read_file(out);
}

// The decode as CSV, read back with Python's csv module: the program's
// transaction as SimDecode counts it by hand, the master's NACK after the
// last byte as the read's end, and a bus error's text quoted whole.
TEST(DecodeCsv, ReadsBackWithPythonsCsvModule)
{
    const char* const reader = "import csv, sys\n"
                               "rows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
                               "print(','.join(rows[0].keys()) if rows else 'no rows')\n"
                               "for r in rows: print('|'.join(r.values()))\n";
    TempDir dir;
    ProcessResult sim = run_process({DS2782_SIM, "--decode-csv", dir.file("run.csv")});
    ASSERT_EQ(sim.status, 0) << sim.err;
    ProcessResult back = run_process({PYTHON3, "-c", reader, dir.file("run.csv")});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, "time_ns,event,address,read_write,data,ack\n"
                        "14000|start||||\n"
                        "26000|stop||||\n"
                        "35000|start||||\n"
                        "91000|address|0x32|write|0x64|ACK\n"
                        "147000|data|0x32|write|0x0a|ACK\n"
                        "159000|repeated_start||||\n"
                        "215000|address|0x32|read|0x65|ACK\n"
                        "273000|data|0x32|read|0x19|ACK\n"
                        "332000|data|0x32|read|0x60|NACK (end of read)\n"
                        "345000|stop||||\n");
    ProcessResult absent = run_process({DS2782_SIM, "--absent", "--decode-csv", dir.file("absent.csv")});
    ASSERT_EQ(absent.status, 0) << absent.err;
    back = run_process({PYTHON3, "-c", reader, dir.file("absent.csv")});
    EXPECT_TRUE(has_line(split_lines(back.out), "91000|address|0x32|write|0x64|NACK")) << back.out;
    ProcessResult stuck = run_process({DS2782_SIM, "--sda-low", "--decode-csv", dir.file("stuck.csv")});
    ASSERT_EQ(stuck.status, 0) << stuck.err;
    back = run_process({PYTHON3, "-c", reader, dir.file("stuck.csv")});
    EXPECT_EQ(back.out, "time_ns,event,address,read_write,data,ack\n"
                        "0|bus error: SDA low for the whole run||||\n"
                        "348000|bus error: no START seen||||\n");
}

// The VCD's sigrok command, as the probe prints its recording's: skip to
// halfway between the bus reset's STOP (26000) and the START (35000).
TEST(SimSigrok, PrintsTheCommandWithItsSkip)
{
    TempDir dir;
    ProcessResult sim = run_process({DS2782_SIM, "--vcd", dir.file("run.vcd")});
    ASSERT_EQ(sim.status, 0) << sim.err;
    EXPECT_EQ(sim.err, "ds2782-sim: decode the VCD with sigrok, past the bus reset:\n  sigrok-cli -I vcd:skip=30500 -i " +
                           dir.file("run.vcd") + " -P i2c:scl=SCL:sda=SDA -A i2c=addr-data\n");
}

}  // namespace
