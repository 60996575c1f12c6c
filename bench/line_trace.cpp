/*
 * Writes a run's records out as text once they are complete: the wire's level changes as a Value
 * Change Dump, the port accesses as log lines. The dump walks the trace in time order and carries
 * the last written levels along, so that only a line that changed gets a value. Both outputs go
 * through TextOut.
 */
#include "line_trace.h"

#include <algorithm>

#include "text_out.h"

namespace bench {

// A run changes the wire at most once a write, 144 times: 512 hold it.
void LineTrace::grow()
{
    // Doubling keeps the copying small however long the record gets: 512, then 1024, then 2048
    // entries.
    std::size_t capacity = capacity_ > 0 ? 2 * capacity_ : 512;
    std::unique_ptr<LineLevels[]> room(new LineLevels[capacity]);
    std::copy(changes_.get(), changes_.get() + size_, room.get());
    changes_ = std::move(room);
    capacity_ = capacity;
}

void write_vcd(FILE* out, const LineTrace& trace, uint64_t end_ns)
{
    TextOut vcd(out);
    vcd.text("$date ds2782-sim $end\n"
             "$version ds2782-sim simulated parallel-port I2C bench $end\n"
             "$comment SCL and SDA as on the wire, after the wired-AND $end\n"
             "$timescale 1 ns $end\n"
             "$scope module bench $end\n"
             "$var wire 1 c SCL $end\n"
             "$var wire 1 d SDA $end\n"
             "$upscope $end\n"
             "$enddefinitions $end\n");
    const LineChanges changes = trace.changes();
    if (changes.empty()) {  // never attached to a bench: no levels to show
        vcd.ch('#').decimal(end_ns).ch('\n');
        return;
    }
    // Starting from the opposite of the first entry makes both lines differ there, so a record
    // that begins high at 0 opens with "#0", "1c", "1d".
    bool scl = !changes.front().scl;  // force both values out at the start
    bool sda = !changes.front().sda;
    constexpr std::size_t LONGEST = 1 + 20 + 1 + 3 + 3;  // "#time\n1c\n0d\n"
    constexpr std::size_t BATCH = 128;                     // entries claimed at once
    const LineLevels* c = changes.data();
    const LineLevels* const end = c + changes.size();
    while (c != end) {
        std::size_t n = std::min<std::size_t>(BATCH, static_cast<std::size_t>(end - c));
        // Room for the worst case, 128 * 28 = 3584 bytes, lets the inner loop write without bounds
        // checks; commit() then takes the end actually reached.
        char* p = vcd.claim(n * LONGEST);
        for (const LineLevels* stop = c + n; c != stop; c++) {
            *p++ = '#';
            p = TextOut::put_decimal(p, c->time_ns);
            *p++ = '\n';
            if (c->scl != scl) {
                p[0] = c->scl ? '1' : '0';
                p[1] = 'c';
                p[2] = '\n';
                p += 3;
            }
            if (c->sda != sda) {
                p[0] = c->sda ? '1' : '0';
                p[1] = 'd';
                p[2] = '\n';
                p += 3;
            }
            scl = c->scl;
            sda = c->sda;
        }
        vcd.commit(p);
    }
    // A last change at end_ns itself has already written that timestamp.
    if (end_ns > changes.back().time_ns)
        vcd.ch('#').decimal(end_ns).ch('\n');
}

// Made after the run, from the kept accesses.
void write_port_log(FILE* out, const Recorder& recorder)
{
    PortLogText text;
    for (const Access& a : recorder.log())
        text.add(a.kind, a.port, a.value);
    write_port_log(out, text);
}

void write_port_log(FILE* out, const PortLogText& text)
{
    TextOut(out).text(text.data(), text.size());
}

}  // namespace bench
