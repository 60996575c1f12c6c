#include "waveform_svg.h"

#include <algorithm>
#include <cmath>

#include "text_out.h"

namespace bench {

namespace {

constexpr double PX_PER_ACCESS = 3.0;
constexpr double LEFT = 40.0;
constexpr double LEVEL = 16.0;  // height of a high level
constexpr double SCL_LOW_Y = 70.0;
constexpr double SDA_LOW_Y = 110.0;
// RC lines: voltages drawn taller, with the status reads under SDA.
constexpr double ANALOG_LEVEL = 30.0;  // height of VDD
constexpr double ANALOG_SCL_LOW_Y = 84.0;
constexpr double ANALOG_SDA_LOW_Y = 136.0;
constexpr double ANALOG_HEIGHT = 172.0;

struct Scale {
    double px_per_ns;
    double x(uint64_t t) const { return LEFT + static_cast<double>(t) * px_per_ns; }
};

// Says, under the lines, that the time axis was squeezed to fit.
void compressed_note(TextOut& svg, const PictureScale& scale, double y)
{
    svg.text("<text x=\"").fixed(LEFT, 0).text("\" y=\"").fixed(y, 0).text("\" font-size=\"8\" fill=\"#555\">");
    svg.text("time drawn to fit: 1 px = ").decimal(static_cast<uint64_t>(std::llround(1.0 / scale.px_per_ns)));
    svg.text(" ns, not ").fixed(PX_PER_ACCESS, 0).text(" px per port access</text>\n");
}

void polyline(TextOut& svg, const LineTrace& trace, bool sda, double low_y, const Scale& s, uint64_t end_ns,
              const char* colour)
{
    svg.text("<polyline fill=\"none\" stroke=\"").text(colour).text("\" stroke-width=\"1.5\" points=\"");
    bool first = true;
    double y = 0;
    for (const LineLevels& c : trace.changes()) {
        double next_y = (sda ? c.sda : c.scl) ? low_y - LEVEL : low_y;
        if (first)
            svg.fixed(s.x(c.time_ns), 1).ch(',').fixed(next_y, 1);
        else if (next_y != y)
            svg.ch(' ').fixed(s.x(c.time_ns), 1).ch(',').fixed(y, 1).ch(' ').fixed(s.x(c.time_ns), 1).ch(',').fixed(next_y, 1);
        y = next_y;
        first = false;
    }
    svg.ch(' ').fixed(s.x(end_ns), 1).ch(',').fixed(y, 1).text("\"/>\n");
}

// One line's voltage: its RC segments, a point per pixel until the line has
// settled, and VIL and VIH dashed across the row.
void voltage_polyline(TextOut& svg, const LineTrace& trace, Line line, double low_y, const Scale& s, uint64_t end_ns,
                      const char* colour)
{
    for (double threshold : {VIL, VIH}) {
        const double y = low_y - threshold * ANALOG_LEVEL;
        svg.text("<line x1=\"").fixed(LEFT, 1).text("\" y1=\"").fixed(y, 1).text("\" x2=\"").fixed(s.x(end_ns), 1);
        svg.text("\" y2=\"").fixed(y, 1).text("\" stroke=\"#bbb\" stroke-dasharray=\"4,3\"/>\n");
    }
    svg.text("<text x=\"").fixed(s.x(end_ns) + 2, 1).text("\" y=\"").fixed(low_y - VIH * ANALOG_LEVEL + 3, 1);
    svg.text("\" font-size=\"8\" fill=\"#888\">70 %</text>\n");
    svg.text("<text x=\"").fixed(s.x(end_ns) + 2, 1).text("\" y=\"").fixed(low_y - VIL * ANALOG_LEVEL + 3, 1);
    svg.text("\" font-size=\"8\" fill=\"#888\">30 %</text>\n");
    svg.text("<polyline fill=\"none\" stroke=\"").text(colour).text("\" stroke-width=\"1.5\" points=\"");
    const LineLevels& first = trace.changes().front();
    double v = (line == Line::scl ? first.scl : first.sda) ? 1.0 : 0.0;
    svg.fixed(s.x(0), 1).ch(',').fixed(low_y - v * ANALOG_LEVEL, 1);
    const uint64_t ns_per_px = std::max<uint64_t>(1, static_cast<uint64_t>(1.0 / s.px_per_ns));
    const auto& segments = trace.segments();
    for (std::size_t i = 0; i < segments.size(); i++) {
        const LineSegment& seg = segments[i];
        if (seg.line != line)
            continue;
        const uint64_t until = trace.segment_end(i, end_ns);
        for (uint64_t t = seg.time_ns; t < until; t += ns_per_px) {
            v = seg.volts_at(t);
            svg.ch(' ').fixed(s.x(t), 1).ch(',').fixed(low_y - v * ANALOG_LEVEL, 1);
            if (std::fabs(v - seg.target) < 0.002)
                break;
        }
        v = seg.volts_at(until);
    }
    svg.ch(' ').fixed(s.x(end_ns), 1).ch(',').fixed(low_y - v * ANALOG_LEVEL, 1).text("\"/>\n");
}

// Each status read at its instant, under SDA: filled where it read SDA high.
void status_reads(TextOut& svg, const Recorder& recorder, uint64_t access_ns, const Scale& s)
{
    uint64_t t = 0;  // each access takes one access time
    for (const Access& a : recorder.log()) {
        const uint64_t at = t;
        t += access_ns;
        if (a.kind != Access::read || a.port != STATUS_REGISTER)
            continue;
        const bool high = (a.value & STATUS_SDA_LOW) == 0;
        svg.text("<circle cx=\"").fixed(s.x(at), 1).text("\" cy=\"");
        svg.fixed(ANALOG_SDA_LOW_Y + 8, 1).text("\" r=\"1.4\" stroke=\"#bf3f1f\" stroke-width=\"0.6\" fill=\"");
        svg.text(high ? "#bf3f1f" : "white").text("\"/>\n");
    }
    svg.text("<text x=\"4\" y=\"").fixed(ANALOG_SDA_LOW_Y + 11, 0).text("\" font-size=\"8\">reads</text>\n");
    svg.text("<text x=\"").fixed(LEFT, 0).text("\" y=\"").fixed(ANALOG_SDA_LOW_Y + 24, 0);
    svg.text("\" font-size=\"8\" fill=\"#555\">status reads of SDA: filled = read high, open = read low</text>\n");
}

// A decoded event's label: "S", "Sr", "P", "0x32 W A", "0x19 A".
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
        svg.text("0x").hex2(static_cast<uint8_t>(e.value >> 1)).ch(' ').ch((e.value & 1) != 0 ? 'R' : 'W').ch(' ').ch(e.ack ? 'A' : 'N');
        break;
    case BusEvent::data:
        svg.text("0x").hex2(e.value).ch(' ').ch(e.ack ? 'A' : 'N');
        break;
    }
}

}  // namespace

PictureScale picture_scale(uint64_t end_ns, uint64_t access_ns)
{
    const double natural = PX_PER_ACCESS / static_cast<double>(access_ns);
    if (static_cast<double>(end_ns) * natural <= MAX_DRAWN_PX)
        return {natural, false};
    return {MAX_DRAWN_PX / static_cast<double>(end_ns), true};
}

void write_waveform_svg(FILE* out, const LineTrace& trace, const BusMonitor& monitor, uint64_t end_ns,
                        uint64_t access_ns, const Recorder* reads)
{
    TextOut svg(out);
    const PictureScale scale = picture_scale(end_ns, access_ns);
    Scale s{scale.px_per_ns};
    const bool analog = !trace.segments().empty() && !trace.changes().empty();
    const double width = s.x(end_ns) + (analog ? 40.0 : 20.0);
    const double height = (analog ? ANALOG_HEIGHT : 130.0) + (scale.compressed ? 12.0 : 0.0);
    const double scl_low_y = analog ? ANALOG_SCL_LOW_Y : SCL_LOW_Y;
    const double sda_low_y = analog ? ANALOG_SDA_LOW_Y : SDA_LOW_Y;
    svg.text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"").fixed(width, 0);
    svg.text("\" height=\"").fixed(height, 0).text("\" viewBox=\"0 0 ").fixed(width, 0);
    svg.ch(' ').fixed(height, 0).text("\" font-family=\"monospace\" font-size=\"10\">\n");
    svg.text("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    svg.text("<text x=\"4\" y=\"").fixed(scl_low_y - 4, 0).text("\">SCL</text>\n<text x=\"4\" y=\"");
    svg.fixed(sda_low_y - 4, 0).text("\">SDA</text>\n");
    if (analog) {
        voltage_polyline(svg, trace, Line::scl, scl_low_y, s, end_ns, "#1f5fbf");
        voltage_polyline(svg, trace, Line::sda, sda_low_y, s, end_ns, "#bf3f1f");
        if (reads != nullptr)
            status_reads(svg, *reads, access_ns, s);
    } else {
        polyline(svg, trace, false, SCL_LOW_Y, s, end_ns, "#1f5fbf");
        polyline(svg, trace, true, SDA_LOW_Y, s, end_ns, "#bf3f1f");
    }
    if (scale.compressed)
        compressed_note(svg, scale, height - 4);
    // Decoded events: conditions at their edge, bytes at their ACK clock.
    bool upper = false;
    for (const BusEvent& e : monitor.events()) {
        bool condition = e.kind == BusEvent::start || e.kind == BusEvent::repeated_start || e.kind == BusEvent::stop;
        double y = condition ? 40.0 : (upper ? 14.0 : 26.0);
        if (!condition)
            upper = !upper;
        double x = s.x(e.time_ns);
        svg.text("<line x1=\"").fixed(x, 1).text("\" y1=\"").fixed(y + 2, 0).text("\" x2=\"").fixed(x, 1);
        svg.text("\" y2=\"").fixed(sda_low_y, 0).text("\" stroke=\"#999\" stroke-dasharray=\"2,2\"/>\n");
        svg.text("<text x=\"").fixed(x, 1).text("\" y=\"").fixed(y, 0).text("\" text-anchor=\"");
        svg.text(condition ? "middle" : "end").text("\">");
        label(svg, e);
        svg.text("</text>\n");
    }
    svg.text("</svg>\n");
}

}  // namespace bench
