#include "timing_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bench {

// UM10204 rev. 7, table 10: minimums in ns (tHD;DAT is 0 for I2C-bus
// devices), then the maximum rise and fall times of SDA and SCL.
const SpeedMode STANDARD_MODE = {"standard mode (100 kHz)", 100.0, 4700, 4000, 4000, 4700, 4000, 4700, 250, 0, 1000, 300};
const SpeedMode FAST_MODE = {"fast mode (400 kHz)", 400.0, 1300, 600, 600, 600, 600, 1300, 100, 0, 300, 300};

namespace {

// Each time parameter: its UM10204 name, what the run showed, and the
// mode's limit: a minimum, or for the edges (RC lines only) a maximum.
struct Parameter {
    const char* name;
    double BusTiming::*seen;
    double BusTiming::*at;
    double SpeedMode::*limit;
    bool maximum = false;

    bool applies(const BusTiming& t) const { return !maximum || t.edges_measured; }
    // An edge that never reached its level is too slow for any mode.
    bool never(const BusTiming& t) const
    {
        return seen == &BusTiming::t_r ? !t.rises_whole() : seen == &BusTiming::t_f ? !t.falls_whole() : false;
    }
    // Past the limit by any amount, however small.
    bool violated(const BusTiming& t, const SpeedMode& m) const
    {
        if (never(t))
            return true;
        if (t.*seen == BusTiming::NOT_SEEN)
            return false;
        return maximum ? t.*seen > m.*limit : t.*seen < m.*limit;
    }
};

const Parameter PARAMETERS[] = {
    {"tLOW", &BusTiming::t_low, &BusTiming::t_low_at, &SpeedMode::t_low},
    {"tHIGH", &BusTiming::t_high, &BusTiming::t_high_at, &SpeedMode::t_high},
    {"tHD;STA", &BusTiming::t_hd_sta, &BusTiming::t_hd_sta_at, &SpeedMode::t_hd_sta},
    {"tSU;STA", &BusTiming::t_su_sta, &BusTiming::t_su_sta_at, &SpeedMode::t_su_sta},
    {"tSU;STO", &BusTiming::t_su_sto, &BusTiming::t_su_sto_at, &SpeedMode::t_su_sto},
    {"tBUF", &BusTiming::t_buf, &BusTiming::t_buf_at, &SpeedMode::t_buf},
    {"tSU;DAT", &BusTiming::t_su_dat, &BusTiming::t_su_dat_at, &SpeedMode::t_su_dat},
    {"tHD;DAT", &BusTiming::t_hd_dat, &BusTiming::t_hd_dat_at, &SpeedMode::t_hd_dat},
    {"tr", &BusTiming::t_r, &BusTiming::t_r_at, &SpeedMode::t_r, true},
    {"tf", &BusTiming::t_f, &BusTiming::t_f_at, &SpeedMode::t_f, true},
};

// From b to a, negative when a came first: data that changed while the
}  // namespace

std::vector<std::string> timing_violations(const BusTiming& t, const SpeedMode& m)
{
    std::vector<std::string> out;
    for (const Parameter& p : PARAMETERS) {
        if (p.applies(t) && p.violated(t, m))
            out.push_back(p.name);
    }
    if (t.scl_period != BusTiming::NOT_SEEN && t.scl_khz() > m.max_scl_khz)
        out.push_back("fSCL");
    return out;
}

std::vector<std::string> timing_not_seen(const BusTiming& t, const SpeedMode&)
{
    // Every speed mode constrains all eight times and the SCL frequency,
    // and on RC lines tr and tf.
    std::vector<std::string> out;
    for (const Parameter& p : PARAMETERS)
        if (p.applies(t) && t.*p.seen == BusTiming::NOT_SEEN && !p.never(t))
            out.push_back(p.name);
    if (t.scl_period == BusTiming::NOT_SEEN)
        out.push_back("fSCL");
    return out;
}

namespace {

std::string names(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& name : list)
        out += " " + name;
    return out;
}

}  // namespace

std::string timing_verdict(const BusTiming& t, const SpeedMode& m)
{
    std::vector<std::string> violated = timing_violations(t, m);
    std::vector<std::string> missing = timing_not_seen(t, m);
    if (!violated.empty())
        return std::string("fails ") + m.name + ":" + names(violated) +
               (missing.empty() ? "" : "; not seen:" + names(missing));
    if (!missing.empty())
        return std::string("cannot show ") + m.name + " is met: not seen:" + names(missing);
    return std::string("meets ") + m.name;
}

namespace {

// Each parameter's place, and its name where a ';' will not do (an id in a
// picture, a key for scripts).
struct Where {
    const char* name;
    const char* id;
    TimingPlace BusTimingPlaces::*place;
};

const Where WHERE[] = {
    {"tLOW", "tLOW", &BusTimingPlaces::t_low},          {"tHIGH", "tHIGH", &BusTimingPlaces::t_high},
    {"tHD;STA", "tHD-STA", &BusTimingPlaces::t_hd_sta}, {"tSU;STA", "tSU-STA", &BusTimingPlaces::t_su_sta},
    {"tSU;STO", "tSU-STO", &BusTimingPlaces::t_su_sto}, {"tBUF", "tBUF", &BusTimingPlaces::t_buf},
    {"tSU;DAT", "tSU-DAT", &BusTimingPlaces::t_su_dat}, {"tHD;DAT", "tHD-DAT", &BusTimingPlaces::t_hd_dat},
    {"tr", "tr", &BusTimingPlaces::t_r},                {"tf", "tf", &BusTimingPlaces::t_f},
};

const Where& where(const char* name)
{
    for (const Where& w : WHERE)
        if (strcmp(w.name, name) == 0)
            return w;
    return WHERE[0];  // every parameter has a row above
}

// A place from where a value was seen (the later edge's start, see
// BusTiming) back over the value itself; an interval of negative length runs
// the other way. An edge's place is its own span, from where it began.
TimingPlace place_of(double value, double at, bool edge)
{
    if (value == BusTiming::NOT_SEEN || at == BusTiming::NOT_SEEN || !std::isfinite(value))
        return {};
    double from = edge ? at : at - value, to = edge ? at + value : at;
    if (from > to)
        std::swap(from, to);
    auto ns = [](double t) { return t <= 0 ? uint64_t{0} : static_cast<uint64_t>(std::llround(t)); };
    return {true, ns(from), ns(to), false};
}

}  // namespace

BusTimingPlaces timing_places(const BusTiming& t)
{
    BusTimingPlaces places;
    for (const Parameter& p : PARAMETERS)
        places.*where(p.name).place = place_of(t.*p.seen, t.*p.at, p.maximum);
    places.scl_period = place_of(t.scl_period, t.scl_period_at, false);
    places.t_r.sda = t.t_r_on_sda;
    places.t_f.sda = t.t_f_on_sda;
    return places;
}

std::vector<TimingRow> timing_rows(const BusTiming& t)
{
    const BusTimingPlaces places = timing_places(t);
    std::vector<TimingRow> out;
    for (const Parameter& p : PARAMETERS) {
        if (!p.applies(t))
            continue;
        const Where& w = where(p.name);
        const bool seen = t.*p.seen != BusTiming::NOT_SEEN;
        const bool fails_standard = p.violated(t, STANDARD_MODE), fails_fast = p.violated(t, FAST_MODE);
        const bool judged = seen || p.never(t);
        out.push_back({p.name, w.id, "ns", p.maximum, seen, t.*p.seen, t.*p.at, p.never(t), STANDARD_MODE.*p.limit,
                       FAST_MODE.*p.limit, judged && !fails_standard, judged && !fails_fast, fails_standard,
                       fails_fast, places.*w.place});
    }
    const bool seen = t.scl_period != BusTiming::NOT_SEEN;
    const double khz = seen ? t.scl_khz() : BusTiming::NOT_SEEN;
    const bool fails_standard = seen && khz > STANDARD_MODE.max_scl_khz, fails_fast = seen && khz > FAST_MODE.max_scl_khz;
    out.push_back({"fSCL", "fSCL", "kHz", true, seen, khz, t.scl_period_at, false, STANDARD_MODE.max_scl_khz,
                   FAST_MODE.max_scl_khz, seen && !fails_standard, seen && !fails_fast, fails_standard, fails_fast,
                   places.scl_period});
    return out;
}

}  // namespace bench
