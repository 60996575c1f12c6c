/*
 * Draws a run as one SVG picture, with time running left to right on a scale set by the port
 * access time. Each line of the wire becomes a stepped polyline from the trace, and the monitor's
 * events are then drawn over them as dashed markers with labels. Both use the same Scale, so a
 * label stands exactly at its edge.
 */
#include "waveform_svg.h"

#include "text_out.h"

namespace bench {

namespace {

constexpr double PX_PER_ACCESS = 3.0;
constexpr double LEFT = 40.0;
constexpr double LEVEL = 16.0;  // height of a high level
constexpr double SCL_LOW_Y = 70.0;
constexpr double SDA_LOW_Y = 110.0;

struct Scale {
    // With access_ns = 1000 this is 0.003, so t = 2500 lands at 40 + 7.5 = 47.5. access_ns must
    // not be zero, as it divides.
    double px_per_ns;
    double x(uint64_t t) const { return LEFT + static_cast<double>(t) * px_per_ns; }
};

void polyline(TextOut& svg, const LineTrace& trace, bool sda, double low_y, const Scale& s, uint64_t end_ns,
              const char* colour)
{
    svg.text("<polyline fill=\"none\" stroke=\"").text(colour).text("\" stroke-width=\"1.5\" points=\"");
    bool first = true;
    double y = 0;
    for (const LineLevels& c : trace.changes()) {
        // SVG's y grows downwards, so a high level is the smaller number: SCL is drawn at 54 when
        // high and 70 when low.
        double next_y = (sda ? c.sda : c.scl) ? low_y - LEVEL : low_y;
        // A level change adds two points at the same x, the old level and the new, which gives a
        // vertical edge. Entries where only the other line moved add nothing.
        if (first)
            svg.fixed(s.x(c.time_ns), 1).ch(',').fixed(next_y, 1);
        else if (next_y != y)
            svg.ch(' ').fixed(s.x(c.time_ns), 1).ch(',').fixed(y, 1).ch(' ').fixed(s.x(c.time_ns), 1).ch(',').fixed(next_y, 1);
        y = next_y;
        first = false;
    }
    // Carries the last level on to the end of the run.
    svg.ch(' ').fixed(s.x(end_ns), 1).ch(',').fixed(y, 1).text("\"/>\n");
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
        // The address byte holds the 7-bit address above the R/W bit: 0x65 gives 0x32 and R.
        svg.text("0x").hex2(static_cast<uint8_t>(e.value >> 1)).ch(' ').ch((e.value & 1) != 0 ? 'R' : 'W').ch(' ').ch(e.ack ? 'A' : 'N');
        break;
    case BusEvent::data:
        svg.text("0x").hex2(e.value).ch(' ').ch(e.ack ? 'A' : 'N');
        break;
    }
}

}  // namespace

void write_waveform_svg(FILE* out, const LineTrace& trace, const BusMonitor& monitor, uint64_t end_ns,
                        uint64_t access_ns)
{
    TextOut svg(out);
    Scale s{PX_PER_ACCESS / static_cast<double>(access_ns)};
    double width = s.x(end_ns) + 20.0;
    svg.text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"").fixed(width, 0);
    svg.text("\" height=\"130\" viewBox=\"0 0 ").fixed(width, 0);
    svg.text(" 130\" font-family=\"monospace\" font-size=\"10\">\n");
    svg.text("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    svg.text("<text x=\"4\" y=\"").fixed(SCL_LOW_Y - 4, 0).text("\">SCL</text>\n<text x=\"4\" y=\"");
    svg.fixed(SDA_LOW_Y - 4, 0).text("\">SDA</text>\n");
    polyline(svg, trace, false, SCL_LOW_Y, s, end_ns, "#1f5fbf");
    polyline(svg, trace, true, SDA_LOW_Y, s, end_ns, "#bf3f1f");
    // Decoded events: conditions at their edge, bytes at their ACK clock.
    bool upper = false;
    for (const BusEvent& e : monitor.events()) {
        bool condition = e.kind == BusEvent::start || e.kind == BusEvent::repeated_start || e.kind == BusEvent::stop;
        // Successive bytes alternate between y = 26 and y = 14 so that neighbouring labels don't
        // overlap; conditions keep their own row at 40.
        double y = condition ? 40.0 : (upper ? 14.0 : 26.0);
        if (!condition)
            upper = !upper;
        double x = s.x(e.time_ns);
        svg.text("<line x1=\"").fixed(x, 1).text("\" y1=\"").fixed(y + 2, 0).text("\" x2=\"").fixed(x, 1);
        svg.text("\" y2=\"").fixed(SDA_LOW_Y, 0).text("\" stroke=\"#999\" stroke-dasharray=\"2,2\"/>\n");
        svg.text("<text x=\"").fixed(x, 1).text("\" y=\"").fixed(y, 0).text("\" text-anchor=\"");
        // A byte's label ends at its ACK clock, so its text lies back over the bits it decodes.
        svg.text(condition ? "middle" : "end").text("\">");
        label(svg, e);
        svg.text("</text>\n");
    }
    svg.text("</svg>\n");
}

}  // namespace bench
