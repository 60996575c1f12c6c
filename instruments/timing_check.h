// The bus timing against the I2C-bus specification (UM10204): what a run
// showed of each parameter, each speed mode's limits, and the verdicts.
#ifndef INSTRUMENTS_TIMING_CHECK_H
#define INSTRUMENTS_TIMING_CHECK_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Timing parameters as UM10204 names them, smallest seen in a run (tr and
// tf: largest), in ns, with their sign: an interval whose later edge began
// before the earlier one ended is negative. A parameter that never occurred
// stays at NOT_SEEN. On RC lines each is taken between the thresholds
// UM10204 draws it at: a line has left low when it passes 30 % of VDD and is
// high at 70 %, has left high at 70 % and is low at 30 %; the instants are
// the curve's own, not the bench's 1 ns clock. Ideal lines pass both at
// once.
struct BusTiming {
    static constexpr double NOT_SEEN = INFINITY;
    double t_low = NOT_SEEN;     // SCL low
    double t_high = NOT_SEEN;    // SCL high
    double t_hd_sta = NOT_SEEN;  // START to SCL falling
    double t_su_sta = NOT_SEEN;  // SCL rising to repeated START
    double t_su_sto = NOT_SEEN;  // SCL rising to STOP
    double t_buf = NOT_SEEN;     // STOP to next START
    double t_su_dat = NOT_SEEN;  // SDA change to SCL rising
    double t_hd_dat = NOT_SEEN;  // SCL falling to SDA change
    double scl_period = NOT_SEEN;  // SCL rising to rising
    // Where each value above was seen, in ns of the record: where the later
    // edge of its interval began (an edge's own time: where it began);
    // NOT_SEEN with it.
    double t_low_at = NOT_SEEN, t_high_at = NOT_SEEN, t_hd_sta_at = NOT_SEEN, t_su_sta_at = NOT_SEEN,
           t_su_sto_at = NOT_SEEN, t_buf_at = NOT_SEEN, t_su_dat_at = NOT_SEEN, t_hd_dat_at = NOT_SEEN,
           scl_period_at = NOT_SEEN, t_r_at = NOT_SEEN, t_f_at = NOT_SEEN;
    bool t_r_on_sda = false, t_f_on_sda = false;  // the slowest edge's line (false: SCL)
    // RC lines only: the edges themselves, SCL and SDA. Each edge's time is
    // its curve's, 30 % to 70 % (falling: 70 % to 30 %), whether or not the
    // line got there before its drive changed again.
    bool edges_measured = false;
    double t_r = NOT_SEEN;  // 30 % to 70 %, rising
    double t_f = NOT_SEEN;  // 70 % to 30 %, falling
    unsigned rises_cut_short = 0;  // left 30 % and fell back before 70 %
    unsigned falls_cut_short = 0;  // left 70 % and rose back before 30 %
    unsigned rises_never_arrive = 0;  // headed for a level below 70 %
    unsigned falls_never_arrive = 0;  // headed for a level above 30 %
    unsigned rises_unfinished = 0;    // left 30 % and the record ended before 70 %
    unsigned falls_unfinished = 0;

    // The curves themselves were seen (the bench's segments), so an edge cut
    // short has its time all the same; without them it has none.
    bool curves_known = false;

    double scl_khz() const { return scl_period == NOT_SEEN ? 0.0 : 1e6 / scl_period; }
    // Every rise (fall) has a time within reach: none short of its level,
    // none open at the end, and none cut short unless its curve was seen.
    bool rises_whole() const
    {
        return (curves_known || rises_cut_short == 0) && rises_never_arrive == 0 && rises_unfinished == 0;
    }
    bool falls_whole() const
    {
        return (curves_known || falls_cut_short == 0) && falls_never_arrive == 0 && falls_unfinished == 0;
    }
};

// Where in the run a parameter took the value the report gives, the first
// time it did: from the end of the earlier edge to the start of the later
// one (the SCL period: rise to rise; tr, tf: the edge itself, 30 % to 70 %,
// on the line named).
struct TimingPlace {
    bool seen = false;
    uint64_t from_ns = 0, to_ns = 0;
    bool sda = false;  // tr, tf: the edge is SDA's (false: SCL's)
};

struct BusTimingPlaces {
    TimingPlace t_low, t_high, t_hd_sta, t_su_sta, t_su_sto, t_buf, t_su_dat, t_hd_dat, scl_period, t_r, t_f;
};

// Minimums (and the maximums of the SCL frequency, tr and tf) of one
// UM10204 speed mode.
struct SpeedMode {
    const char* name;
    double max_scl_khz;
    double t_low, t_high, t_hd_sta, t_su_sta, t_su_sto, t_buf, t_su_dat, t_hd_dat;
    double t_r, t_f;
};

extern const SpeedMode STANDARD_MODE;  // 100 kHz
extern const SpeedMode FAST_MODE;      // 400 kHz

// Names of the parameters that the timing violates in that mode.
std::vector<std::string> timing_violations(const BusTiming& timing, const SpeedMode& mode);
// Names of the parameters that the mode constrains and the run never showed.
std::vector<std::string> timing_not_seen(const BusTiming& timing, const SpeedMode& mode);

// "meets MODE" only when every parameter was seen and met; otherwise
// "fails MODE: ..." or "cannot show MODE: not seen: ...".
std::string timing_verdict(const BusTiming& timing, const SpeedMode& mode);

// One parameter of the timing check as data, in the report's order (tr
// and tf only on RC lines, fSCL last): what the run showed, with its sign,
// each mode's limit, and whether it is met there. A maximum (tr, tf, fSCL)
// is met when nothing exceeds it and every edge reached its level; a
// minimum when nothing is below it. A parameter not seen is met in neither
// mode, and fails neither. The values are in ns, fSCL's in kHz.
struct TimingRow {
    const char* name;  // UM10204's: "tLOW", "tHD;STA", "fSCL"
    const char* id;    // the same as a name for files and links: "tLOW", "tHD-STA"
    const char* unit;  // "ns" or "kHz"
    bool maximum;      // the limit is an upper bound: tr, tf, fSCL
    bool seen;         // a value was measured
    double value;      // NOT_SEEN when not seen
    double at_ns;      // where it was seen (see BusTiming), NOT_SEEN if never
    bool never;        // tr, tf: some edge never reached its level
    double standard_limit, fast_limit;
    bool standard_met, fast_met;
    bool fails_standard, fails_fast;
    TimingPlace place;
};
std::vector<TimingRow> timing_rows(const BusTiming& timing);
// Where in the record each value of the timing was taken.
BusTimingPlaces timing_places(const BusTiming& timing);

}  // namespace bench

#endif
