/*
 * Judges bus timing measured from samples against the limits of two speed modes, when the
 * measurement itself is uncertain by one sample period. judge() is the core: it widens a value by
 * that period on both sides and compares the whole interval with the limit. The table printer and
 * mode_verdict() both take their rows from bench::timing_rows(), pair them by name with
 * TIMING_PARAMETERS and pass them through judge(), so the table and the summary below it agree.
 * Nothing is kept between calls.
 */
#include "capture_timing.h"

#include <cmath>
#include <cstring>

namespace check {

namespace {
// The unit's text is what picks out the rows whose uncertainty lies on the period instead of on
// the value, so row.unit must not be null.
bool is_frequency(const bench::TimingRow& row) { return strcmp(row.unit, "kHz") == 0; }
}  // namespace

// Gives three significant digits, with kHz as the smallest unit: 24000000 becomes "24 MHz" and 500
// becomes "0.5 kHz".
std::string rate_text(double hz)
{
    char out[32];
    if (hz >= 1e9)
        snprintf(out, sizeof out, "%.3g GHz", hz / 1e9);
    else if (hz >= 1e6)
        snprintf(out, sizeof out, "%.3g MHz", hz / 1e6);
    else
        snprintf(out, sizeof out, "%.3g kHz", hz / 1e3);
    return out;
}

RowVerdict judge(const bench::TimingRow& row, double limit, double period_ns)
{
    // This is tested before seen, so a row with never set fails whatever seen says and its value
    // is not used.
    if (row.never)
        return {Verdict::fails};
    if (!row.seen)
        return {Verdict::not_seen};
    const double r = period_ns;
    if (is_frequency(row)) {
        // The value is 1 / the shortest period: the period is what was
        // sampled, so the bounds are taken on it.
        const double period = 1e6 / row.value;
        const double limit_period = 1e6 / limit;
        // With a sample period as long as the measured one, the frequency has no upper bound and
        // cannot meet a limit. Otherwise, 390 kHz sampled every 100 ns is a period from 2464 to
        // 2664 ns, thus 375 to 406 kHz: against 400 kHz that is open.
        const double fastest = period - r <= 0 ? INFINITY : 1e6 / (period - r);
        const double slowest = 1e6 / (period + r);
        if (fastest <= limit)
            return {Verdict::meets};
        if (slowest > limit)
            return {Verdict::fails};
        // The limit leaves the interval once the sample period is shorter than this gap. For 390
        // kHz against 400 kHz it is 2564 - 2500 = 64 ns, so about 15.6 MHz settles it.
        const double gap = std::fabs(period - limit_period);
        return {Verdict::cannot_tell, gap == 0 ? 0 : 1e9 / gap};
    }
    const double lo = row.value - r, hi = row.value + r;
    // A maximum is met when even the top of the interval is within it, a minimum when even the
    // bottom is; touching the limit counts as met. A minimum of 600 ns measured as 620 ns every 42
    // ns spans 578 to 662 ns and stays open until samples are less than 20 ns apart, above 50 MHz.
    if (row.maximum ? hi <= limit : lo >= limit)
        return {Verdict::meets};
    if (row.maximum ? lo > limit : hi < limit)
        return {Verdict::fails};
    const double gap = std::fabs(row.value - limit);
    return {Verdict::cannot_tell, gap == 0 ? 0 : 1e9 / gap};
}

namespace {

// The verdict with its margin: how far the value is inside (+) or outside
// (-) the limit, in the row's unit.
std::string verdict_text(const bench::TimingRow& row, double limit, const RowVerdict& v)
{
    if (v.verdict == Verdict::not_seen)
        return "not seen";
    if (row.never)
        return "fails";
    char margin[48];
    const double m = row.maximum ? limit - row.value : row.value - limit;
    snprintf(margin, sizeof margin, is_frequency(row) ? "margin %+.1f %s" : "margin %+.0f %s", m + 0.0, row.unit);
    switch (v.verdict) {
    case Verdict::meets:
        return std::string("meets, ") + margin;
    case Verdict::fails:
        return std::string("fails, ") + margin;
    default:
        break;
    }
    if (v.settling_hz == 0)
        return std::string("cannot tell at this sample rate (") + margin + ", on the limit)";
    return std::string("cannot tell at this sample rate (") + margin + "; settled above " + rate_text(v.settling_hz) +
           ")";
}

const bench::TimingRow* find_row(const std::vector<bench::TimingRow>& rows, const char* name)
{
    for (const bench::TimingRow& row : rows)
        if (strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

}  // namespace

std::string mode_verdict(const bench::BusTiming& timing, const bench::SpeedMode& mode, double period_ns)
{
    // find_row() returns pointers into this vector, so it has to outlive their use in the loop.
    const std::vector<bench::TimingRow> rows = bench::timing_rows(timing);
    std::string fails, open, not_seen;
    for (const bench::TimingParameter& p : bench::TIMING_PARAMETERS) {
        const bench::TimingRow* row = find_row(rows, p.name);
        // A parameter without a row counts as not seen, which keeps the mode from being reported
        // as met.
        if (row == nullptr) {
            not_seen += (not_seen.empty() ? "" : ", ") + std::string(p.name);
            continue;
        }
        const RowVerdict v = judge(*row, mode.column == 0 ? row->standard_limit : row->fast_limit, period_ns);
        std::string name = p.name;
        if (v.verdict == Verdict::cannot_tell)
            name += v.settling_hz == 0 ? " (on the limit)" : " (settled above " + rate_text(v.settling_hz) + ")";
        // A met parameter goes on no list; the mode meets when the three lists stay empty.
        std::string* list = v.verdict == Verdict::fails         ? &fails
                            : v.verdict == Verdict::cannot_tell ? &open
                            : v.verdict == Verdict::not_seen    ? &not_seen
                                                                : nullptr;
        if (list != nullptr)
            *list += (list->empty() ? "" : ", ") + name;
    }
    std::string out = mode.name;
    if (!fails.empty())
        out += ": fails: " + fails;
    // The first clause after the mode's name opens with a colon and later ones with a semicolon,
    // as in "NAME: fails: A; not seen: B".
    if (!open.empty())
        out += std::string(fails.empty() ? ":" : ";") + " cannot tell at this sample rate: " + open;
    if (!not_seen.empty())
        out += std::string(fails.empty() && open.empty() ? ":" : ";") + " not seen: " + not_seen;
    if (fails.empty() && open.empty() && not_seen.empty())
        out += ": meets";
    return out;
}

void print_capture_timing(FILE* out, const bench::BusTiming& timing, double period_ns, bool analog)
{
    const std::vector<bench::TimingRow> rows = bench::timing_rows(timing);
    fprintf(out, "timing (UM10204), each value within +/- %.4g ns, one sample period%s:\n", period_ns,
            analog ? "; tr and tf between samples by linear interpolation" : "");
    for (const bench::TimingParameter& p : bench::TIMING_PARAMETERS) {
        const bench::TimingRow* row = find_row(rows, p.name);
        const char* bound = p.maximum ? "<=" : ">=";
        if (row == nullptr) {
            fprintf(out, "  %-8s not seen: logic samples show no edges (an analog capture gives them)\n", p.name);
            continue;
        }
        char value[64];
        if (row->never)
            snprintf(value, sizeof value, "never");
        else if (!row->seen)
            snprintf(value, sizeof value, "not seen");
        else if (is_frequency(*row))
            snprintf(value, sizeof value, "%.1f kHz", row->value);
        else
            snprintf(value, sizeof value, "%.0f ns", row->value);
        char where[48] = "";
        if (row->seen && row->place.seen)
            snprintf(where, sizeof where, " at %llu ns%s", static_cast<unsigned long long>(row->place.from_ns),
                     p.rc_lines_only() ? (row->place.sda ? " on SDA" : " on SCL") : "");
        fprintf(out, "  %-8s %s%s; standard %s %.0f %s: %s; fast %s %.0f %s: %s\n", p.name, value, where, bound,
                row->standard_limit, row->unit, verdict_text(*row, row->standard_limit, judge(*row, row->standard_limit, period_ns)).c_str(),
                bound, row->fast_limit, row->unit, verdict_text(*row, row->fast_limit, judge(*row, row->fast_limit, period_ns)).c_str());
    }
    for (const bench::SpeedMode* mode : {&bench::FAST_MODE, &bench::STANDARD_MODE})
        fprintf(out, "%s\n", mode_verdict(timing, *mode, period_ns).c_str());
}

}  // namespace check
