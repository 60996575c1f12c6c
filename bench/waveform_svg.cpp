#include "waveform_svg.h"

#include <cinttypes>
#include <string>

namespace bench {

namespace {

constexpr double PX_PER_ACCESS = 3.0;
constexpr double LEFT = 40.0;
constexpr double LEVEL = 16.0;  // height of a high level
constexpr double SCL_LOW_Y = 70.0;
constexpr double SDA_LOW_Y = 110.0;

struct Scale {
    double px_per_ns;
    double x(uint64_t t) const { return LEFT + static_cast<double>(t) * px_per_ns; }
};

void polyline(FILE* out, const LineTrace& trace, bool sda, double low_y, const Scale& s, uint64_t end_ns,
              const char* colour)
{
    fprintf(out, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"", colour);
    bool first = true;
    double y = 0;
    for (const LineLevels& c : trace.changes()) {
        double next_y = (sda ? c.sda : c.scl) ? low_y - LEVEL : low_y;
        if (first)
            fprintf(out, "%.1f,%.1f", s.x(c.time_ns), next_y);
        else if (next_y != y)
            fprintf(out, " %.1f,%.1f %.1f,%.1f", s.x(c.time_ns), y, s.x(c.time_ns), next_y);
        y = next_y;
        first = false;
    }
    fprintf(out, " %.1f,%.1f\"/>\n", s.x(end_ns), y);
}

}  // namespace

void write_waveform_svg(FILE* out, const LineTrace& trace, const BusMonitor& monitor, uint64_t end_ns,
                        uint64_t access_ns)
{
    Scale s{PX_PER_ACCESS / static_cast<double>(access_ns)};
    double width = s.x(end_ns) + 20.0;
    fprintf(out,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"130\" viewBox=\"0 0 %.0f 130\" "
            "font-family=\"monospace\" font-size=\"10\">\n",
            width, width);
    fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    fprintf(out, "<text x=\"4\" y=\"%.0f\">SCL</text>\n<text x=\"4\" y=\"%.0f\">SDA</text>\n", SCL_LOW_Y - 4,
            SDA_LOW_Y - 4);
    polyline(out, trace, false, SCL_LOW_Y, s, end_ns, "#1f5fbf");
    polyline(out, trace, true, SDA_LOW_Y, s, end_ns, "#bf3f1f");
    // Decoded events: conditions at their edge, bytes at their ACK clock.
    bool upper = false;
    for (const BusEvent& e : monitor.events()) {
        std::string label;
        char text[32];
        switch (e.kind) {
        case BusEvent::start:
            label = "S";
            break;
        case BusEvent::repeated_start:
            label = "Sr";
            break;
        case BusEvent::stop:
            label = "P";
            break;
        case BusEvent::address:
            snprintf(text, sizeof text, "0x%02X %c %s", e.value >> 1, (e.value & 1) != 0 ? 'R' : 'W',
                     e.ack ? "A" : "N");
            label = text;
            break;
        case BusEvent::data:
            snprintf(text, sizeof text, "0x%02X %s", e.value, e.ack ? "A" : "N");
            label = text;
            break;
        }
        bool condition = e.kind == BusEvent::start || e.kind == BusEvent::repeated_start || e.kind == BusEvent::stop;
        double y = condition ? 40.0 : (upper ? 14.0 : 26.0);
        if (!condition)
            upper = !upper;
        fprintf(out, "<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#999\" stroke-dasharray=\"2,2\"/>\n",
                s.x(e.time_ns), y + 2, s.x(e.time_ns), SDA_LOW_Y);
        fprintf(out, "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"%s\">%s</text>\n", s.x(e.time_ns), y,
                condition ? "middle" : "end", label.c_str());
    }
    fputs("</svg>\n", out);
}

}  // namespace bench
