#include "line_trace.h"

#include <cinttypes>

namespace bench {

void write_vcd(FILE* out, const LineTrace& trace, uint64_t end_ns)
{
    fputs("$date ds2782-sim $end\n"
          "$version ds2782-sim simulated parallel-port I2C bench $end\n"
          "$comment SCL and SDA as on the wire, after the wired-AND $end\n"
          "$timescale 1 ns $end\n"
          "$scope module bench $end\n"
          "$var wire 1 c SCL $end\n"
          "$var wire 1 d SDA $end\n"
          "$upscope $end\n"
          "$enddefinitions $end\n",
          out);
    const auto& changes = trace.changes();
    if (changes.empty()) {  // never attached to a bench: no levels to show
        fprintf(out, "#%" PRIu64 "\n", end_ns);
        return;
    }
    bool scl = !changes.front().scl;  // force both values out at the start
    bool sda = !changes.front().sda;
    for (const LineLevels& c : changes) {
        fprintf(out, "#%" PRIu64 "\n", c.time_ns);
        if (c.scl != scl)
            fprintf(out, "%dc\n", c.scl ? 1 : 0);
        if (c.sda != sda)
            fprintf(out, "%dd\n", c.sda ? 1 : 0);
        scl = c.scl;
        sda = c.sda;
    }
    if (end_ns > changes.back().time_ns)
        fprintf(out, "#%" PRIu64 "\n", end_ns);
}

void write_port_log(FILE* out, const Recorder& recorder)
{
    for (const Access& a : recorder.log())
        fprintf(out, "%c %04" PRIX32 " %02X\n", a.kind == Access::write ? 'W' : 'R', a.port, a.value);
}

}  // namespace bench
