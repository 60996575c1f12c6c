#include "waveform_svg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "text_out.h"

namespace bench {

namespace {

constexpr double PX_PER_ACCESS = 3.0;
constexpr double LEFT = 64.0;  // the lines' names and the thresholds left of it
constexpr double CHAR_PX = 6.0;  // a character of the 10 px monospace font
constexpr double TITLE_Y = 14.0;
constexpr double READING_ROW = 16.0;  // the reading's line over the title
constexpr double BYTE_Y = 34.0;       // byte labels, over their bits
constexpr double CONDITION_Y = 54.0;  // S, Sr, P
constexpr double LEVEL = 16.0;  // height of a high level
constexpr double SCL_LOW_Y = 86.0;
constexpr double SDA_LOW_Y = 126.0;
constexpr double LINES_BOTTOM = 134.0;
// RC lines: voltages drawn taller, with the status reads under SDA.
constexpr double ANALOG_LEVEL = 30.0;  // height of VDD
constexpr double ANALOG_SCL_LOW_Y = 100.0;
constexpr double ANALOG_SDA_LOW_Y = 152.0;
constexpr double ANALOG_LINES_BOTTOM = 182.0;
constexpr double LABEL_ROW = 14.0;  // a row of bus-error labels
constexpr double MARK_ROW = 24.0;   // a row of timing marks: bracket and label
constexpr double AXIS_HEIGHT = 30.0;
const char FAIL_COLOUR[] = "#c00000";
const char PASS_COLOUR[] = "#2a6e2a";
const char OTHER_MODE_COLOUR[] = "#b06000";  // fails standard mode only
const char RECEIVER_COLOUR[] = "#7b3fa0";    // a receiver's own input levels
constexpr double LEGEND_HEIGHT = 14.0;
constexpr double LEGEND_LINE = 10.0;  // RC lines: the dashes' meaning on a line of its own

// Turns a time in the run into an x, with time 0 at LEFT. At 0.006 px per ns, 10000 ns stands at
// 64 + 60 = 124.
struct Scale {
    double px_per_ns;
    double x(uint64_t t) const { return LEFT + static_cast<double>(t) * px_per_ns; }
};

// Says, under the lines, that the time axis was squeezed to fit.
void compressed_note(TextOut& svg, const PictureScale& scale, double y)
{
    // The scale is turned over for the reader: 0.004 px per ns is written as 1 px = 250 ns.
    // Rounding to whole nanoseconds affects the note alone, not the drawing.
    svg.text("<text x=\"").fixed(LEFT, 0).text("\" y=\"").fixed(y, 0).text("\" font-size=\"8\" fill=\"#555\">");
    svg.text("time drawn to fit: 1 px = ").decimal(static_cast<uint64_t>(std::llround(1.0 / scale.px_per_ns)));
    svg.text(" ns, not ").fixed(PX_PER_ACCESS, 0).text(" px per port access</text>\n");
}

// Draws one line as square levels. The trace's changes cover both lines, so a change that leaves
// this line's level alone adds no point.
void polyline(TextOut& svg, const LineTrace& trace, bool sda, double low_y, const Scale& s, uint64_t end_ns,
              const char* colour)
{
    svg.text("<polyline fill=\"none\" stroke=\"").text(colour).text("\" stroke-width=\"1.5\" points=\"");
    bool first = true;
    double y = 0;
    for (const LineLevels& c : trace.changes()) {
        double next_y = (sda ? c.sda : c.scl) ? low_y - LEVEL : low_y;
        // The first change gives just a starting point. A later one gives two points at the same
        // x, the old level and then the new, which makes the edge vertical; with the new point
        // alone the edge would slope from the previous change.
        if (first)
            svg.fixed(s.x(c.time_ns), 1).ch(',').fixed(next_y, 1);
        else if (next_y != y)
            svg.ch(' ').fixed(s.x(c.time_ns), 1).ch(',').fixed(y, 1).ch(' ').fixed(s.x(c.time_ns), 1).ch(',').fixed(next_y, 1);
        y = next_y;
        first = false;
    }
    // Carries the last level on to the end of the run, where no change is recorded.
    svg.ch(' ').fixed(s.x(end_ns), 1).ch(',').fixed(y, 1).text("\"/>\n");
}

// The row's scale in volts: 0 V and VDD named at the left, and each
// receiver's level that reads this line dashed across it, named where the
// run starts (both lines idle high there, the row's lower part is clear).
void volts_scale(TextOut& svg, Line line, double low_y, const Scale& s, uint64_t end_ns,
                 const std::vector<PictureLevel>& levels)
{
    char text[48];
    for (auto [volts, name] : {std::pair{0.0, "0 V"}, std::pair{VDD_VOLTS, "VDD"}}) {
        const double y = low_y - volts / VDD_VOLTS * ANALOG_LEVEL + 3.5;
        snprintf(text, sizeof text, volts == 0 ? "%s" : "%s %.1f V", name, volts);
        svg.text("<text x=\"2\" y=\"").fixed(y, 1);
        svg.text("\" font-size=\"8\" fill=\"#444\" class=\"volts\">").text(text).text("</text>\n");
    }
    double label_y = low_y - 1;
    for (const PictureLevel& level : levels) {
        if (!(line == Line::scl ? level.on_scl : level.on_sda))
            continue;
        const double y = low_y - level.volts / VDD_VOLTS * ANALOG_LEVEL;
        svg.text("<line class=\"receiver-level\" x1=\"").fixed(LEFT, 1).text("\" y1=\"").fixed(y, 1).text("\" x2=\"");
        svg.fixed(s.x(end_ns), 1).text("\" y2=\"").fixed(y, 1).text("\" stroke=\"").text(RECEIVER_COLOUR);
        svg.text("\" stroke-opacity=\"0.7\" stroke-dasharray=\"6,2\"><title>").text(escaped_xml(level.name).c_str());
        snprintf(text, sizeof text, " %.2f V", level.volts);
        svg.text(text).text("</title></line>\n");
        snprintf(text, sizeof text, "%s %.2g V", level.name.c_str(), level.volts);
        svg.text("<text x=\"").fixed(LEFT + 2, 1).text("\" y=\"").fixed(label_y, 1).text("\" font-size=\"7\" fill=\"");
        svg.text(RECEIVER_COLOUR).text("\">").text(escaped_xml(text).c_str()).text("</text>\n");
        label_y -= 7;
    }
}

// One line's voltage: its RC segments, a point per pixel until the line has
// settled, and VIL and VIH dashed across the row.
void voltage_polyline(TextOut& svg, const LineTrace& trace, Line line, double low_y, const Scale& s, uint64_t end_ns,
                      const char* colour)
{
    // Levels are fractions of VDD: 0.7 stands 0.7 * 30 = 21 px above low_y.
    for (double threshold : {VIL, VIH}) {
        const double y = low_y - threshold * ANALOG_LEVEL;
        svg.text("<line x1=\"").fixed(LEFT, 1).text("\" y1=\"").fixed(y, 1).text("\" x2=\"").fixed(s.x(end_ns), 1);
        svg.text("\" y2=\"").fixed(y, 1).text("\" stroke=\"#bbb\" stroke-dasharray=\"4,3\"/>\n");
    }
    // Named at both ends, so that either is at hand on a long run.
    for (double threshold : {VIL, VIH}) {
        const char* name = threshold == VIH ? "70 %" : "30 %";
        // A text's y is its baseline, so 3.5 px down brings the 9 px name about level with its
        // dashed line.
        const double y = low_y - threshold * ANALOG_LEVEL + 3.5;
        svg.text("<text x=\"").fixed(LEFT - 3, 1).text("\" y=\"").fixed(y, 1);
        svg.text("\" font-size=\"9\" fill=\"#444\" text-anchor=\"end\">").text(name).text("</text>\n");
        svg.text("<text x=\"").fixed(s.x(end_ns) + 3, 1).text("\" y=\"").fixed(y, 1);
        svg.text("\" font-size=\"9\" fill=\"#444\">").text(name).text("</text>\n");
    }
    svg.text("<polyline fill=\"none\" stroke=\"").text(colour).text("\" stroke-width=\"1.5\" points=\"");
    // front() needs at least one change; write_waveform_svg chooses the voltage drawing only when
    // there is one. This level is where the curve starts, and where it stays if the line has no
    // segment.
    const LineLevels& first = trace.changes().front();
    double v = (line == Line::scl ? first.scl : first.sda) ? 1.0 : 0.0;
    svg.fixed(s.x(0), 1).ch(',').fixed(low_y - v * ANALOG_LEVEL, 1);
    // The time step for about one point per pixel: 0.006 px per ns gives 166 ns. Above 1 px per ns
    // the division truncates to 0, and without the floor of 1 the loop below would never advance.
    const uint64_t ns_per_px = std::max<uint64_t>(1, static_cast<uint64_t>(1.0 / s.px_per_ns));
    const auto& segments = trace.segments();
    // Segments of both lines share one list, and segment_end() takes an index into that whole
    // list, so the other line's segments are skipped here rather than filtered out beforehand.
    for (std::size_t i = 0; i < segments.size(); i++) {
        const LineSegment& seg = segments[i];
        if (seg.line != line)
            continue;
        const uint64_t until = trace.segment_end(i, end_ns);
        for (uint64_t t = seg.time_ns; t < until; t += ns_per_px) {
            v = seg.volts_at(t);
            svg.ch(' ').fixed(s.x(t), 1).ch(',').fixed(low_y - v * ANALOG_LEVEL, 1);
            // Within 0.002 of VDD the curve is 0.06 px from its target, so further points would
            // add size and nothing to see. The next point drawn, from a later segment or the end
            // of the run, continues the flat part.
            if (std::fabs(v - seg.target) < 0.002)
                break;
        }
        // The loop may stop early or fall short of the segment's end, so the level is taken again
        // exactly there; after the last segment it is the level of the closing point.
        v = seg.volts_at(until);
    }
    svg.ch(' ').fixed(s.x(end_ns), 1).ch(',').fixed(low_y - v * ANALOG_LEVEL, 1).text("\"/>\n");
}

// Each status read at its instant, under SDA: filled where it read SDA high.
void status_reads(TextOut& svg, const Recorder& recorder, uint64_t access_ns, const Scale& s)
{
    // The log's accesses are timed here by their place in it: at 500 ns each, the third starts at
    // 1000 ns. The clock must advance before the filter below, or each access that is skipped
    // would shift the later circles to the left.
    uint64_t t = 0;  // each access takes one access time
    for (const Access& a : recorder.log()) {
        const uint64_t at = t;
        t += access_ns;
        if (a.kind != Access::read || a.port != STATUS_REGISTER)
            continue;
        // The status bit is set while SDA is low, so a clear bit means it read high.
        const bool high = (a.value & STATUS_SDA_LOW) == 0;
        svg.text("<circle cx=\"").fixed(s.x(at), 1).text("\" cy=\"");
        svg.fixed(ANALOG_SDA_LOW_Y + 8, 1).text("\" r=\"1.4\" stroke=\"#bf3f1f\" stroke-width=\"0.6\" fill=\"");
        svg.text(high ? "#bf3f1f" : "white").text("\"/>\n");
    }
    svg.text("<text x=\"4\" y=\"").fixed(ANALOG_SDA_LOW_Y + 11, 0).text("\" font-size=\"9\">reads</text>\n");
    svg.text("<text x=\"").fixed(LEFT, 0).text("\" y=\"").fixed(ANALOG_SDA_LOW_Y + 24, 0);
    svg.text("\" font-size=\"9\" fill=\"#444\">status reads of SDA: filled = read high, open = read low</text>\n");
}

// A decoded event's label: "S", "Sr", "P", "0x32 W", "0x19"; the ACK
// bit's A or N stands at its own clock.
void label(TextOut& svg, const BusEvent& e)
{
    switch (e.kind) {
    case BusEvent::start:
        svg.text("S");
        break;
    case BusEvent::repeated_start:
        svg.text("Sr");
        break;
    case BusEvent::stop:
        svg.text("P");
        break;
    case BusEvent::address:
        // The address byte holds the 7-bit address above the direction bit: 0x64 gives "0x32 W"
        // and 0x65 gives "0x32 R".
        svg.text("0x").hex2(static_cast<uint8_t>(e.value >> 1)).ch(' ').ch((e.value & 1) != 0 ? 'R' : 'W');
        break;
    case BusEvent::data:
        svg.text("0x").hex2(e.value);
        break;
    }
}


// Rows of labels that never overlap: each label goes into the first row
// with room for it, a new row when none has.
struct LabelRows {
    // One edge a row is enough while labels arrive roughly from left to right. A label that
    // belongs in a gap further left does not find it and goes to another row.
    std::vector<double> ends;  // right edge of the last label in each row

    // Returns the row's index and records the label's right edge there. Placing 64 to 100, 90 to
    // 130 and 101 to 140 gives rows 0, 1 and 0. The comparison is strict, so a label that starts
    // exactly at an edge moves on to the next row.
    std::size_t place(double from, double to)
    {
        for (std::size_t i = 0; i < ends.size(); i++)
            if (from > ends[i]) {
                ends[i] = to;
                return i;
            }
        ends.push_back(to);
        return ends.size() - 1;
    }
};

// A label's start: at x, or ending at the right edge when it would not fit.
double label_x(double x, std::size_t chars, double right)
{
    // A 20-character label at x 300 with the right edge at 400 would end at 420, so it starts at
    // 280 instead. One wider than the picture starts at 4 and runs past the right edge.
    const double width = static_cast<double>(chars) * CHAR_PX;
    return x + width <= right ? x : std::max(4.0, right - width);
}

// Where the picture's parts stand. The rows under the lines depend on how
// many labels the errors and marks need.
struct Layout {
    // The low_y values are where a low level is drawn and level is the height of a high one, so
    // drawing code can serve both the square and the voltage picture.
    bool analog;
    double scl_low_y, sda_low_y, level, lines_bottom;
    double width, right;  // right: the end of the run
    double errors_y, marks_y, axis_y, height;
};

// The run's settings, one line over everything.
void title_line(TextOut& svg, const std::string& title, double y = TITLE_Y, const char* colour = nullptr)
{
    if (title.empty())
        return;
    svg.text("<text x=\"4\" y=\"").fixed(y, 0).text("\" font-size=\"11\" font-weight=\"bold\"");
    if (colour != nullptr)
        svg.text(" fill=\"").text(colour).text("\" id=\"picture-reading\"");
    svg.ch('>').text(escaped_xml(title).c_str()).text("</text>\n");
}

// Ticks at 1, 2 or 5 times a power of ten, at least 70 px apart, in ns as
// the marks and the tables are, the unit named at the axis's left.
void time_axis(TextOut& svg, const Scale& s, uint64_t end_ns, double y)
{
    uint64_t step = 1;
    for (uint64_t decade = 1;; decade *= 10) {
        const uint64_t steps[] = {decade, 2 * decade, 5 * decade};
        auto wide = std::find_if(std::begin(steps), std::end(steps), [&](uint64_t st) {
            return static_cast<double>(st) * s.px_per_ns >= 70.0;
        });
        if (wide != std::end(steps)) {
            step = *wide;
            break;
        }
    }
    svg.text("<g id=\"time-axis\" font-size=\"10\" fill=\"#222\">\n");
    svg.text("<line x1=\"").fixed(s.x(0), 1).text("\" y1=\"").fixed(y, 1).text("\" x2=\"").fixed(s.x(end_ns), 1);
    svg.text("\" y2=\"").fixed(y, 1).text("\" stroke=\"#222\"/>\n");
    svg.text("<text x=\"4\" y=\"").fixed(y + 14, 1).text("\">").text("time, ns");  // the marks' and the tables' unit
    svg.text("</text>\n");
    for (uint64_t t = 0; t <= end_ns; t += step) {
        svg.text("<line x1=\"").fixed(s.x(t), 1).text("\" y1=\"").fixed(y, 1).text("\" x2=\"").fixed(s.x(t), 1);
        svg.text("\" y2=\"").fixed(y + 4, 1).text("\" stroke=\"#222\"/>\n");
        svg.text("<text x=\"").fixed(s.x(t), 1).text("\" y=\"").fixed(y + 14, 1).text("\" text-anchor=\"middle\">");
        svg.decimal(t).text("</text>\n");
    }
    svg.text("</g>\n");
}

// Conditions at their edge; each byte over its eight bits, with the ACK
// bit's A or N at the ninth clock.
void decode_labels(TextOut& svg, const BusMonitor& monitor, const Scale& s, const Layout& l)
{
    const std::vector<BusEvent>& events = monitor.events();
    for (std::size_t i = 0; i < events.size(); i++) {
        const BusEvent& e = events[i];
        const double x = s.x(e.time_ns);
        if (e.kind == BusEvent::start || e.kind == BusEvent::repeated_start || e.kind == BusEvent::stop) {
            svg.text("<line x1=\"").fixed(x, 1).text("\" y1=\"").fixed(CONDITION_Y + 3, 0).text("\" x2=\"").fixed(x, 1);
            svg.text("\" y2=\"").fixed(l.sda_low_y, 0).text("\" stroke=\"#999\" stroke-dasharray=\"2,2\"/>\n");
            svg.text("<text x=\"").fixed(x, 1).text("\" y=\"").fixed(CONDITION_Y, 0).text("\" text-anchor=\"middle\">");
            label(svg, e);
            svg.text("</text>\n");
            continue;
        }
        const double from = s.x(e.bits_from_ns), to = s.x(e.bits_to_ns);
        svg.text("<path d=\"M").fixed(from, 1).ch(',').fixed(BYTE_Y + 8, 1).text(" V").fixed(BYTE_Y + 4, 1);
        svg.text(" H").fixed(to, 1).text(" V").fixed(BYTE_Y + 8, 1).text("\" fill=\"none\" stroke=\"#777\"/>\n");
        svg.text("<text x=\"").fixed((from + to) / 2, 1).text("\" y=\"").fixed(BYTE_Y, 0).text("\" text-anchor=\"middle\">");
        label(svg, e);
        svg.text("</text>\n<text x=\"").fixed(x, 1).text("\" y=\"").fixed(BYTE_Y, 0);
        // The master's NACK after the last byte it reads is the read's
        // normal end, drawn as the ACKs are; a refused byte's NACK is red.
        const bool read_ended = ends_read(events, i);
        svg.text("\" text-anchor=\"middle\" fill=\"").text(e.ack || read_ended ? "#222" : FAIL_COLOUR).text("\">");
        if (read_ended)
            svg.text("<title>NACK: the master's, the read's normal end</title>");
        else if (!e.ack)
            svg.text("<title>NACK: the byte was refused</title>");
        svg.ch(e.ack ? 'A' : 'N').text("</text>\n");
    }
}

// A line that never moved: a band over its whole row. Anything else at the
// instant it happened: a line across both rows, its text in a row of
// labels under them.
void bus_errors(TextOut& svg, const BusMonitor& monitor, const Scale& s, const Layout& l, uint64_t end_ns)
{
    LabelRows rows;
    const std::vector<BusError>& errors = monitor.errors();
    // The id uses the index in the monitor's whole error list, stuck lines included, so anything
    // that links to an error must count the same way.
    for (std::size_t i = 0; i < errors.size(); i++) {
        const BusError& e = errors[i];
        const std::string text = "bus error: " + e.text();
        svg.text("<g id=\"").text(bus_error_id(i).c_str()).text("\" class=\"bus-error\" fill=\"").text(FAIL_COLOUR);
        svg.text("\">\n<title>").decimal(e.time_ns).text(" ns  ").text(escaped_xml(text).c_str()).text("</title>\n");
        if (e.kind == BusError::line_stuck) {
            // The band reaches 4 px beyond the high and the low level: for SCL drawn square it
            // runs from y 66 to 90. Its colour comes from the enclosing group, as the text's does.
            const double low_y = e.sda ? l.sda_low_y : l.scl_low_y;
            svg.text("<rect x=\"").fixed(s.x(0), 1).text("\" y=\"").fixed(low_y - l.level - 4, 1);
            svg.text("\" width=\"").fixed(s.x(end_ns) - s.x(0), 1).text("\" height=\"").fixed(l.level + 8, 1);
            svg.text("\" fill-opacity=\"0.15\"/>\n<text x=\"").fixed(s.x(0) + 6, 1).text("\" y=\"");
            svg.fixed(low_y - l.level / 2 + 4, 1).text("\" font-size=\"11\" font-weight=\"bold\">");
        } else {
            const double x = s.x(e.time_ns);
            const double lx = label_x(x + 3, text.size(), l.width - 4);
            // The label is placed with 8 px added to its width, which keeps a gap before the next
            // one in its row.
            const std::size_t row = rows.place(lx, lx + static_cast<double>(text.size()) * CHAR_PX + 8);
            const double y = l.errors_y + static_cast<double>(row) * LABEL_ROW;
            svg.text("<line x1=\"").fixed(x, 1).text("\" y1=\"").fixed(BYTE_Y + 8, 1).text("\" x2=\"").fixed(x, 1);
            svg.text("\" y2=\"").fixed(y, 1).text("\" stroke=\"").text(FAIL_COLOUR).text("\" stroke-width=\"1.5\"/>\n");
            svg.text("<text x=\"").fixed(lx, 1).text("\" y=\"").fixed(y + 10, 1).text("\">");
        }
        svg.text(escaped_xml(text).c_str()).text("</text>\n</g>\n");
    }
}

// Rehearses the placement of bus_errors without drawing, so that the marks can be put below the
// errors before anything is written. Both must work out label widths and positions alike, or the
// rows counted here would not match those drawn.
std::size_t point_error_rows(const BusMonitor& monitor, const Scale& s, double width)
{
    LabelRows rows;
    for (const BusError& e : monitor.errors()) {
        if (e.kind == BusError::line_stuck)
            continue;
        // 11 is the length of the "bus error: " prefix that bus_errors puts before the text.
        const std::size_t chars = e.text().size() + 11;
        const double lx = label_x(s.x(e.time_ns) + 3, chars, width - 4);
        rows.place(lx, lx + static_cast<double>(chars) * CHAR_PX + 8);
    }
    return rows.ends.size();
}

// "tLOW 2000 ns: standard >=4700 FAILS, fast >=1300 ok"
std::string mark_text(const TimingRow& r)
{
    char text[160];
    const char* bound = r.maximum ? "\xE2\x89\xA4" : "\xE2\x89\xA5";  // <= or >=
    const char* line = !r.edge ? "" : r.place.sda ? " on SDA" : " on SCL";  // tr, tf: on one line
    snprintf(text, sizeof text, "%s %.*f %s%s: standard %s%g %s, fast %s%g %s", r.name, r.decimals,
             r.value, r.unit, line, bound, r.standard_limit, r.fails_standard ? "FAILS" : "ok", bound, r.fast_limit,
             r.fails_fast ? "FAILS" : "ok");
    return text;
}

// The marks that have a place, each with its label's start and row.
struct Mark {
    TimingRow row;
    std::string text;
    double x;
    std::size_t line;
    bool unreached = false;  // an edge whose line never got to its level: no interval to bracket
};

// A line's voltage at t, as a fraction of VDD, from the trace's curves
// (negative where the trace has none for it).
double line_fraction_at(const LineTrace& trace, Line line, uint64_t t)
{
    double v = -1;
    for (const LineSegment& seg : trace.segments()) {
        if (seg.time_ns > t)
            break;
        if (seg.line == line)
            v = seg.volts_at(t);
    }
    return v;
}

// An edge's time is its curve's, also for a curve cut short before its far
// level: where the line was not at that level at the end of the time, the
// value is an extrapolation, and the picture says so.
bool edge_unreached(const TimingRow& r, const LineTrace& trace)
{
    const TimingParameter& p = timing_parameter(r.name);
    if (p.rule != Rule::edge || trace.segments().empty())
        return false;
    // A ns past the end: the place is rounded to whole ns.
    const double v = line_fraction_at(trace, r.place.sda ? Line::sda : Line::scl, r.place.to_ns + 1);
    if (v < 0)
        return false;
    return p.to == Instant::reached_high ? v < VIH - 1e-3 : v > VIL + 1e-3;
}

std::vector<Mark> place_marks(const BusMonitor& monitor, const LineTrace& trace, const Scale& s, double width)
{
    std::vector<Mark> marks;
    LabelRows rows;
    for (const TimingRow& r : monitor.timing_rows()) {
        if (!r.seen || !r.place.seen)
            continue;
        const bool unreached = edge_unreached(r, trace);
        std::string text = mark_text(r);
        if (unreached) {
            const TimingParameter& p = timing_parameter(r.name);
            text = std::string(r.name) + " on " + (r.place.sda ? "SDA" : "SCL") + ": never reached " +
                   (p.to == Instant::reached_high ? "70 %" : "30 %") + " (its curve needs " +
                   std::to_string(std::llround(r.value)) + " ns)" + text.substr(text.find(':'));
        }
        const double x = label_x(s.x(r.place.from_ns), text.size(), width - 4);
        const double end = std::max(x + static_cast<double>(text.size()) * CHAR_PX, s.x(r.place.to_ns)) + 8;
        marks.push_back({r, text, x, rows.place(std::min(x, s.x(r.place.from_ns)) - 2, end), unreached});
    }
    return marks;
}

// Each mark: a bracket from where the time began to where it ended, guide
// lines up to the bus lines, its value and both modes' limits.
void timing_marks(TextOut& svg, const std::vector<Mark>& marks, const Scale& s, const Layout& l,
                  const std::vector<std::string>& not_seen)
{
    const double top = l.analog ? ANALOG_SCL_LOW_Y - ANALOG_LEVEL : SCL_LOW_Y - LEVEL;
    for (const Mark& m : marks) {
        const TimingRow& r = m.row;
        // Judged against fast mode, the DS2782's; standard mode in the text.
        const char* colour = r.fails_fast ? FAIL_COLOUR : r.fails_standard ? OTHER_MODE_COLOUR : PASS_COLOUR;
        const double y = l.marks_y + static_cast<double>(m.line) * MARK_ROW;
        const double from = s.x(r.place.from_ns);
        // An edge that never arrived: from where it began, an arrow, no end.
        const double to = m.unreached ? from : std::max(s.x(r.place.to_ns), from + 1.0);
        svg.text("<g id=\"").text(timing_mark_id(r).c_str()).text("\" class=\"mark\">\n<title>");
        svg.text(escaped_xml(m.text).c_str()).text(" (from ").decimal(r.place.from_ns).text(" to ");
        svg.decimal(r.place.to_ns).text(" ns)</title>\n");
        const double guides[] = {from, to};
        for (std::size_t g = 0; g < (m.unreached ? 1U : 2U); g++) {
            const double x = guides[g];
            svg.text("<line x1=\"").fixed(x, 1).text("\" y1=\"").fixed(top, 1).text("\" x2=\"").fixed(x, 1);
            svg.text("\" y2=\"").fixed(y, 1).text("\" stroke=\"").text(colour);
            svg.text("\" stroke-opacity=\"0.5\" stroke-dasharray=\"1,2\"/>\n");
        }
        svg.text("<path d=\"M").fixed(from, 1).ch(',').fixed(y - 3, 1).text(" V").fixed(y + 3, 1).text(" M");
        if (m.unreached)
            svg.fixed(from, 1).ch(',').fixed(y, 1).text(" h24 l-4,-3 m4,3 l-4,3");
        else
            svg.fixed(from, 1).ch(',').fixed(y, 1).text(" H").fixed(to, 1).text(" M").fixed(to, 1).ch(',').fixed(y - 3, 1)
                .text(" V").fixed(y + 3, 1);
        svg.text("\" fill=\"none\" stroke=\"").text(colour).text("\" stroke-width=\"1.5\"/>\n");
        // The failing limits in bold: the verdict at a glance.
        svg.text("<text x=\"").fixed(m.x, 1).text("\" y=\"").fixed(y + 14, 1).text("\" fill=\"").text(colour).text("\">");
        std::string text = escaped_xml(m.text);
        for (std::size_t at; (at = text.find("FAILS")) != std::string::npos;) {
            svg.text(text.substr(0, at).c_str()).text("<tspan font-weight=\"bold\">FAILS</tspan>");
            text = text.substr(at + 5);
        }
        svg.text(text.c_str()).text("</text>\n</g>\n");
    }
    if (!not_seen.empty()) {
        std::string text = "not seen in this run:";
        for (const std::string& name : not_seen)
            text += " " + name;
        const std::size_t rows = marks.empty() ? 0 : 1 + std::max_element(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
            return a.line < b.line;
        })->line;
        svg.text("<text id=\"not-seen\" x=\"").fixed(LEFT, 1).text("\" y=\"");
        svg.fixed(l.marks_y + static_cast<double>(rows) * MARK_ROW + 10, 1).text("\" fill=\"").text(FAIL_COLOUR).text("\">");
        svg.text(escaped_xml(text).c_str()).text("</text>\n");
    }
}

double legend_height(bool analog)
{
    return LEGEND_HEIGHT + (analog ? LEGEND_LINE : 0.0);
}

// What the colours mean, under everything; on RC lines the dashes' meaning
// on a second line, so that the legend stays within the picture's width.
void legend(TextOut& svg, double y, bool analog)
{
    const double first = analog ? y - LEGEND_LINE : y;
    svg.text("<g id=\"legend\" font-size=\"8\">\n<text x=\"4\" y=\"").fixed(first, 1).text("\" fill=\"#222\">marks:");
    svg.text(" <tspan fill=\"").text(FAIL_COLOUR).text("\">red: fails fast mode (the DS2782's)</tspan>,");
    svg.text(" <tspan fill=\"").text(OTHER_MODE_COLOUR).text("\">amber: fails standard mode only</tspan>,");
    svg.text(" <tspan fill=\"").text(PASS_COLOUR).text("\">green: meets both</tspan>;");
    svg.text(" a red N: a refused byte (the N after the last byte read is the master's, the normal end)");
    svg.text("</text>\n");
    if (analog) {
        svg.text("<text x=\"4\" y=\"").fixed(y, 1).text("\" fill=\"#222\">grey dashes: UM10204's 30 % and 70 % of ");
        svg.text("VDD; <tspan fill=\"").text(RECEIVER_COLOUR).text("\">purple dashes: each receiver's own levels</tspan>");
        svg.text("</text>\n");
    }
    svg.text("</g>\n");
}

}  // namespace

// Works character by character in one pass, so the ampersands it adds are not escaped again: "a<b
// & c" becomes "a&lt;b &amp; c". Single quotes are left as they are, so in an attribute the result
// belongs between double quotes.
std::string escaped_xml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string timing_mark_id(const TimingRow& row)
{
    return std::string("mark-") + row.id;
}

// The index is the error's position in the monitor's errors(), counted from 0.
std::string bus_error_id(std::size_t i)
{
    return "bus-error-" + std::to_string(i);
}

// The natural scale is 3 px an access: at 500 ns that is 0.006 px per ns, and 1 ms takes 6000 px.
// A run that would be wider than MAX_DRAWN_PX is squeezed to exactly that and flagged as
// compressed. access_ns must not be 0, as it is the divisor. The limit covers the run itself, not
// the margins around it.
PictureScale picture_scale(uint64_t end_ns, uint64_t access_ns)
{
    const double natural = PX_PER_ACCESS / static_cast<double>(access_ns);
    if (static_cast<double>(end_ns) * natural <= MAX_DRAWN_PX)
        return {natural, false};
    return {MAX_DRAWN_PX / static_cast<double>(end_ns), true};
}

void write_waveform_svg(FILE* out, const LineTrace& trace, const BusMonitor& monitor, uint64_t end_ns,
                        uint64_t access_ns, const Recorder* reads, const std::string& title, const PictureExtras& extras)
{
    const std::string& reading = extras.reading;
    // The reading, when given, is the first line, and the rest moves down
    // by a line.
    const double heading = reading.empty() ? 0.0 : READING_ROW;
    TextOut svg(out);
    const PictureScale scale = picture_scale(end_ns, access_ns);
    Scale s{scale.px_per_ns};
    Layout l{};
    l.analog = !trace.segments().empty() && !trace.changes().empty();
    l.right = s.x(end_ns);
    l.width = std::max(std::max(l.right + (l.analog ? 40.0 : 20.0), 900.0), static_cast<double>(std::max(title.size(), reading.size())) * 6.6 + 8);
    l.scl_low_y = l.analog ? ANALOG_SCL_LOW_Y : SCL_LOW_Y;
    l.sda_low_y = l.analog ? ANALOG_SDA_LOW_Y : SDA_LOW_Y;
    l.level = l.analog ? ANALOG_LEVEL : LEVEL;
    l.lines_bottom = l.analog ? ANALOG_LINES_BOTTOM : LINES_BOTTOM;
    const std::vector<Mark> marks = place_marks(monitor, trace, s, l.width);
    std::size_t mark_rows = 0;
    for (const Mark& m : marks)
        mark_rows = std::max(mark_rows, m.line + 1);
    const BusTiming& timing = monitor.timing();
    const std::vector<std::string> not_seen = timing_not_seen(timing, STANDARD_MODE);
    l.errors_y = l.lines_bottom + 4;
    l.marks_y = l.errors_y + static_cast<double>(point_error_rows(monitor, s, l.width)) * LABEL_ROW + 8;
    l.axis_y = l.marks_y + static_cast<double>(mark_rows) * MARK_ROW + (not_seen.empty() ? 0.0 : LABEL_ROW) + 4;
    l.height = l.axis_y + AXIS_HEIGHT + (scale.compressed ? 12.0 : 0.0) + legend_height(l.analog) + heading;

    svg.text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"").fixed(l.width, 0);
    svg.text("\" height=\"").fixed(l.height, 0).text("\" viewBox=\"0 0 ").fixed(l.width, 0);
    svg.ch(' ').fixed(l.height, 0).text("\" font-family=\"monospace\" font-size=\"10\">\n");
    svg.text("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    if (!reading.empty()) {
        title_line(svg, reading, TITLE_Y, extras.reading_bad ? FAIL_COLOUR : PASS_COLOUR);
        svg.text("<g transform=\"translate(0,").fixed(heading, 0).text(")\">\n");
    }
    title_line(svg, title);
    svg.text("<text x=\"4\" y=\"").fixed(l.scl_low_y - 4, 0).text("\">SCL</text>\n<text x=\"4\" y=\"");
    svg.fixed(l.sda_low_y - 4, 0).text("\">SDA</text>\n");
    if (l.analog) {
        volts_scale(svg, Line::scl, l.scl_low_y, s, end_ns, extras.levels);
        volts_scale(svg, Line::sda, l.sda_low_y, s, end_ns, extras.levels);
        voltage_polyline(svg, trace, Line::scl, l.scl_low_y, s, end_ns, "#1f5fbf");
        voltage_polyline(svg, trace, Line::sda, l.sda_low_y, s, end_ns, "#bf3f1f");
        if (reads != nullptr)
            status_reads(svg, *reads, access_ns, s);
    } else {
        polyline(svg, trace, false, SCL_LOW_Y, s, end_ns, "#1f5fbf");
        polyline(svg, trace, true, SDA_LOW_Y, s, end_ns, "#bf3f1f");
    }
    decode_labels(svg, monitor, s, l);
    bus_errors(svg, monitor, s, l, end_ns);
    timing_marks(svg, marks, s, l, not_seen);
    time_axis(svg, s, end_ns, l.axis_y);
    if (scale.compressed)
        compressed_note(svg, scale, l.height - heading - legend_height(l.analog) - 4);
    legend(svg, l.height - heading - 4, l.analog);
    if (!reading.empty())
        svg.text("</g>\n");
    svg.text("</svg>\n");
}

}  // namespace bench
