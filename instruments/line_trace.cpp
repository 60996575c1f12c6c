#include "line_trace.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "text_out.h"

namespace bench {

namespace {

const char VCD_HEAD[] =
    "$version ds2782-sim simulated parallel-port I2C bench $end\n"
    "$comment SCL and SDA as on the wire, after the wired-AND $end\n"
    "$timescale 1 ns $end\n"
    "$scope module bench $end\n"
    "$var wire 1 c SCL $end\n"
    "$var wire 1 d SDA $end\n";
const char VCD_VOLTAGES[] =
    "$var real 64 e SCL_V $end\n"
    "$var real 64 f SDA_V $end\n";
const char VCD_HEAD_END[] =
    "$upscope $end\n"
    "$enddefinitions $end\n";

void write_vcd_with_voltages(FILE* out, const LineTrace& trace, uint64_t end_ns);

// "$date 2026-12-21 21:58:55 UTC $end": when the file is written, or the
// time SOURCE_DATE_EPOCH gives (seconds since 1970, for files that come
// out the same every run). None when that is no number or no clock answers.
// The calendar by hand (days to civil date, H. Hinnant's algorithm): glibc's
// gmtime reads the local time zone's file first, which costs a recorded run
// a tenth of its instructions.
struct VcdDate {
    char text[48];
    std::size_t length = 0;
};

char* put_2_digits(char* p, unsigned v)
{
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
}

VcdDate vcd_date()
{
    VcdDate date;
    uint64_t seconds = 0;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        const char* end = epoch + std::strlen(epoch);
        auto [stop, error] = std::from_chars(epoch, end, seconds);
        if (error != std::errc{} || stop != end || seconds > 253402300799u)  // to the end of year 9999
            return date;
    } else {
        std::time_t now = std::time(nullptr);
        if (now < 0 || static_cast<uint64_t>(now) > 253402300799u)
            return date;
        seconds = static_cast<uint64_t>(now);
    }
    const uint64_t days = seconds / 86400 + 719468;  // from 0000-03-01
    const uint64_t era = days / 146097;
    const uint64_t day_of_era = days - era * 146097;
    const uint64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const uint64_t mp = (5 * day_of_year + 2) / 153;  // months from March
    const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const auto year = static_cast<unsigned>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    const auto second_of_day = static_cast<unsigned>(seconds % 86400);

    const std::string_view head = "$date ", tail = " UTC $end\n";
    char* p = std::copy(head.begin(), head.end(), date.text);
    p = put_2_digits(put_2_digits(p, year / 100), year % 100);
    *p++ = '-';
    p = put_2_digits(p, month);
    *p++ = '-';
    p = put_2_digits(p, day);
    *p++ = ' ';
    p = put_2_digits(p, second_of_day / 3600);
    *p++ = ':';
    p = put_2_digits(p, second_of_day / 60 % 60);
    *p++ = ':';
    p = put_2_digits(p, second_of_day % 60);
    p = std::copy(tail.begin(), tail.end(), p);
    date.length = static_cast<std::size_t>(p - date.text);
    return date;
}

}  // namespace

double LineSegment::volts_at(uint64_t t) const
{
    return target - (target - v0) * std::exp(-static_cast<double>(t - time_ns) / tau_ns);
}

double LineSegment::volts_at_exact(double t) const
{
    return target - (target - v0_exact) * std::exp(-(t - exact_ns) / tau_ns);
}

// RC lines only, so the ideal trace's appends stay as they are.
void LineTrace::segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns)
{
    segments_.push_back({time_ns, line, v0, target, tau_ns, static_cast<double>(time_ns), v0});
}

void LineTrace::segment_at(uint64_t time_ns, double exact_ns, Line line, double v0_exact, double target,
                           double tau_ns, bool held_low)
{
    (void)held_low;
    const double v0 = target - (target - v0_exact) * std::exp(-(static_cast<double>(time_ns) - exact_ns) / tau_ns);
    segments_.push_back({time_ns, line, v0, target, tau_ns, exact_ns, v0_exact});
}

uint64_t LineTrace::segment_end(std::size_t i, uint64_t end_ns) const
{
    for (std::size_t j = i + 1; j < segments_.size(); j++)
        if (segments_[j].line == segments_[i].line)
            return segments_[j].time_ns;
    return end_ns;
}

// A run changes the wire at most once a write, 144 times: 512 hold it.
void LineTrace::grow()
{
    std::size_t capacity = capacity_ > 0 ? 2 * capacity_ : 512;
    std::unique_ptr<LineLevels[]> room(new LineLevels[capacity]);
    std::copy(changes_.get(), changes_.get() + size_, room.get());
    changes_ = std::move(room);
    capacity_ = capacity;
}

void write_vcd(FILE* out, const LineTrace& trace, uint64_t end_ns)
{
    if (!trace.segments().empty() && !trace.changes().empty()) {
        write_vcd_with_voltages(out, trace, end_ns);
        return;
    }
    TextOut vcd(out);
    const VcdDate date = vcd_date();
    vcd.text(date.text, date.length).text(VCD_HEAD, sizeof VCD_HEAD - 1).text(VCD_HEAD_END, sizeof VCD_HEAD_END - 1);
    const LineChanges changes = trace.changes();
    if (changes.empty()) {  // never attached to a bench: no levels to show
        vcd.ch('#').decimal(end_ns).ch('\n');
        return;
    }
    bool scl = !changes.front().scl;  // force both values out at the start
    bool sda = !changes.front().sda;
    constexpr std::size_t LONGEST = 1 + 20 + 1 + 3 + 3;  // "#time\n1c\n0d\n"
    constexpr std::size_t BATCH = 128;                     // entries claimed at once
    const LineLevels* c = changes.data();
    const LineLevels* const end = c + changes.size();
    while (c != end) {
        std::size_t n = std::min<std::size_t>(BATCH, static_cast<std::size_t>(end - c));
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
    if (end_ns > changes.back().time_ns)
        vcd.ch('#').decimal(end_ns).ch('\n');
}

namespace {

struct VoltageSample {
    uint64_t time_ns;
    char id;  // the VCD identifier of SCL_V or SDA_V
    double volts;
};

// Each line's voltage: where the record starts, at the start of every
// segment, and every fifth of its time constant until it is within 0.2 %
// of where it heads. One value per line and instant, the latest: a segment
// that starts at the record's first instant, or one replaced at the instant
// it starts, leaves no second value there.
std::vector<VoltageSample> voltage_samples(const LineTrace& trace, uint64_t end_ns)
{
    std::vector<VoltageSample> out;
    const auto& segments = trace.segments();
    for (Line line : {Line::scl, Line::sda}) {
        const char id = line == Line::scl ? 'e' : 'f';
        // Where the record starts the line has settled (the idle level: VDD
        // less a chip pull-down's drop, or a sink's level), which is where
        // its first segment starts from; a line that never moved reads as
        // its level.
        const LineLevels& first = trace.changes().front();
        const auto moved = std::find_if(segments.begin(), segments.end(),
                                        [line](const LineSegment& s) { return s.line == line; });
        const double idle = moved != segments.end() ? moved->v0
                            : (line == Line::scl ? first.scl : first.sda) ? 1.0
                                                                           : 0.0;
        out.push_back({first.time_ns, id, idle * VDD_VOLTS});
        for (std::size_t i = 0; i < segments.size(); i++) {
            const LineSegment& s = segments[i];
            if (s.line != line)
                continue;
            const uint64_t until = trace.segment_end(i, end_ns);
            const uint64_t step = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(s.tau_ns / 5.0)));
            for (uint64_t t = s.time_ns;; t += step) {
                if (t >= until && t != s.time_ns)
                    break;
                const double v = s.volts_at(t);
                const bool there = std::fabs(v - s.target) < 0.002;
                const double volts = (there ? s.target : v) * VDD_VOLTS;
                if (out.back().time_ns == t)
                    out.back().volts = volts;  // this line's, at the same instant
                else
                    out.push_back({t, id, volts});
                if (there)
                    break;
            }
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const VoltageSample& a, const VoltageSample& b) { return a.time_ns < b.time_ns; });
    return out;
}

// The levels as write_vcd() has them, with the voltages in time order
// among them.
void write_vcd_with_voltages(FILE* out, const LineTrace& trace, uint64_t end_ns)
{
    const VcdDate date = vcd_date();
    fwrite(date.text, 1, date.length, out);
    fputs(VCD_HEAD, out);
    fputs(VCD_VOLTAGES, out);
    fputs(VCD_HEAD_END, out);
    const LineChanges changes = trace.changes();
    const std::vector<VoltageSample> samples = voltage_samples(trace, end_ns);
    std::size_t next = 0;
    uint64_t printed = UINT64_MAX;
    // The voltages before t, under their timestamps; those at a change's
    // instant follow its levels, under its timestamp.
    auto print_samples = [&](uint64_t t) {
        while (next < samples.size() && samples[next].time_ns < t) {
            if (samples[next].time_ns != printed) {
                printed = samples[next].time_ns;
                fprintf(out, "#%" PRIu64 "\n", printed);
            }
            fprintf(out, "r%.4g %c\n", samples[next].volts, samples[next].id);
            next++;
        }
    };
    bool scl = !changes.front().scl;  // force both values out at the start
    bool sda = !changes.front().sda;
    for (const LineLevels& c : changes) {
        print_samples(c.time_ns);
        fprintf(out, "#%" PRIu64 "\n", c.time_ns);
        printed = c.time_ns;
        if (c.scl != scl)
            fprintf(out, "%dc\n", c.scl ? 1 : 0);
        if (c.sda != sda)
            fprintf(out, "%dd\n", c.sda ? 1 : 0);
        scl = c.scl;
        sda = c.sda;
    }
    print_samples(UINT64_MAX);  // the rest, none after end_ns
    if (end_ns > printed)
        fprintf(out, "#%" PRIu64 "\n", end_ns);
}

}  // namespace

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
