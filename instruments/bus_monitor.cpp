#include "bus_monitor.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

namespace bench {

namespace {

// From b to a, negative when a came first: data that changed while the
// clock was still on its edge had less than no setup.
double since(double a, double b)
{
    return a - b;
}

}  // namespace

void BusMonitor::begin(uint64_t t, bool scl, bool sda)
{
    decoder_ = LineDecoder(scl, sda);
    begin_ns_ = t;
    begin_scl_ = scl;
    begin_sda_ = sda;
    held_[0] = !scl;
    held_[1] = !sda;
}

void BusMonitor::finish(uint64_t end_ns)
{
    if (finished_)
        return;
    finished_ = true;
    // An edge still between the thresholds when the record ends never
    // reached its level in it.
    for (int i = 0; i < 2; i++) {
        if (under_way_[i] == 1)
            timing_.rises_unfinished++;
        else if (under_way_[i] == -1)
            timing_.falls_unfinished++;
        under_way_[i] = 0;
    }
    // A line that never moved is marked where the record starts.
    std::vector<BusError> at_start;
    if (!scl_moved_)
        at_start.push_back(BusError::stuck(begin_ns_, false, begin_scl_));
    if (!sda_moved_)
        at_start.push_back(BusError::stuck(begin_ns_, true, begin_sda_));
    errors_.insert(errors_.begin(), at_start.begin(), at_start.end());
    if (!seen_start_)
        errors_.push_back({BusError::no_start, end_ns});
    if (in_transaction_)
        errors_.push_back(BusError::open(end_ns, whole_bits()));
}

void BusMonitor::threshold(uint64_t time_ns, Line line, bool rising, bool at_vih, double exact_ns)
{
    (void)time_ns;  // measured at the curve's own instant
    const double t = exact_ns;
    const int i = line == Line::scl ? 0 : 1;
    timing_.edges_measured = true;
    if (rising && !at_vih) {  // leaves low
        left_low_[i] = t;
        under_way_[i] = 1;
    } else if (!rising && at_vih) {  // leaves high
        left_high_[i] = t;
        under_way_[i] = -1;
    } else if (rising) {  // high at 70 %
        arrived_[i] = t;
        if (under_way_[i] == 1 && !timing_.curves_known)  // else the curve gave it, without rounding
            keep_max(&BusTiming::t_r, &BusTiming::t_r_at, &BusTiming::t_r_on_sda, t - left_low_[i], left_low_[i], i == 1);
        else if (under_way_[i] == -1)
            timing_.falls_cut_short++;
        under_way_[i] = 0;
    } else {  // low at 30 %
        arrived_[i] = t;
        if (under_way_[i] == -1 && !timing_.curves_known)
            keep_max(&BusTiming::t_f, &BusTiming::t_f_at, &BusTiming::t_f_on_sda, t - left_high_[i], left_high_[i], i == 1);
        else if (under_way_[i] == 1)
            timing_.rises_cut_short++;
        under_way_[i] = 0;
    }
}

// A line's drive changed. A release from below 70 % is a rise, a hold from
// above 30 % a fall; either takes the time its curve takes from one
// threshold to the other, or never gets there when the curve heads for a
// level short of the far threshold.
void BusMonitor::segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns, bool held_low)
{
    const int i = line == Line::scl ? 0 : 1;
    timing_.curves_known = true;
    const bool was_held = held_[i];
    held_[i] = held_low;
    if (held_low == was_held)
        return;  // another sink joined or left: no new edge
    const bool rising = !held_low;
    if (rising ? v0 >= VIH : v0 <= VIL)
        return;  // already past the far threshold: no edge to time
    if (rising ? target <= VIH : target >= VIL) {
        (rising ? timing_.rises_never_arrive : timing_.falls_never_arrive)++;
        return;
    }
    // v = target - (target - v0) e^(-t/tau) passes a and b apart by
    // tau ln((target - a) / (target - b)), wherever it starts.
    const double edge = rising ? tau_ns * std::log((target - VIL) / (target - VIH))
                               : tau_ns * std::log((VIH - target) / (VIL - target));
    // It begins where it passes the near threshold (at once when it starts
    // beyond it).
    const double near = rising ? VIL : VIH;
    const bool before_near = rising ? v0 < near : v0 > near;
    const double begins = static_cast<double>(time_ns) + (before_near ? tau_ns * std::log((target - v0) / (target - near)) : 0.0);
    if (rising)
        keep_max(&BusTiming::t_r, &BusTiming::t_r_at, &BusTiming::t_r_on_sda, edge, begins, i == 1);
    else
        keep_max(&BusTiming::t_f, &BusTiming::t_f_at, &BusTiming::t_f_on_sda, edge, begins, i == 1);
}

void BusMonitor::lines(uint64_t t, bool scl, bool sda)
{
    bool sda_changed = sda != decoder_.sda();
    scl_moved_ = scl_moved_ || scl != decoder_.scl();
    sda_moved_ = sda_moved_ || sda_changed;
    // Each time is taken from where the later edge began and the earlier
    // one ended (UM10204's figure of the timing definitions), at the
    // curve's own instants.
    double scl_began = static_cast<double>(t), sda_began = static_cast<double>(t);
    double scl_at = static_cast<double>(t), sda_at = static_cast<double>(t);
    if (timing_.edges_measured) {
        scl_began = scl ? left_low_[0] : left_high_[0];
        sda_began = sda ? left_low_[1] : left_high_[1];
        scl_at = arrived_[0];
        sda_at = arrived_[1];
    }
    switch (decoder_.update(scl, sda)) {
    case LineEvent::start:
        on_start(t, sda_at, sda_began);
        break;
    case LineEvent::stop:
        if (in_transaction_)
            cut_off(t, BusEvent::stop);
        if (seen_scl_rise_)
            keep_min(&BusTiming::t_su_sto, &BusTiming::t_su_sto_at, since(sda_began, last_scl_rise_), sda_began);
        events_.push_back({BusEvent::stop, t});
        in_transaction_ = false;
        bits_ = 0;
        last_stop_ = sda_at;
        seen_stop_ = true;
        break;
    case LineEvent::scl_rise:
        if (seen_scl_fall_)
            keep_min(&BusTiming::t_low, &BusTiming::t_low_at, since(scl_began, last_scl_fall_), scl_began);
        if (seen_scl_rise_)
            keep_min(&BusTiming::scl_period, &BusTiming::scl_period_at, scl_at - last_scl_rise_, scl_at);
        // Data set up since its last change while SCL was low.
        if (seen_sda_change_ && seen_scl_fall_ && last_sda_change_ >= last_scl_fall_)
            keep_min(&BusTiming::t_su_dat, &BusTiming::t_su_dat_at, since(scl_began, last_sda_change_), scl_began);
        last_scl_rise_ = scl_at;
        seen_scl_rise_ = true;
        on_bit(t, sda);
        break;
    case LineEvent::scl_fall:
        if (bit_in_high_ && bits_ == 8)
            bits_to_ = t;
        bit_in_high_ = false;
        if (seen_scl_rise_)
            keep_min(&BusTiming::t_high, &BusTiming::t_high_at, since(scl_began, last_scl_rise_), scl_began);
        if (pending_hd_sta_) {
            keep_min(&BusTiming::t_hd_sta, &BusTiming::t_hd_sta_at, since(scl_began, start_time_), scl_began);
            pending_hd_sta_ = false;
        }
        last_scl_fall_ = scl_at;
        seen_scl_fall_ = true;
        break;
    case LineEvent::none:
        if (sda_changed && !scl && seen_scl_fall_)
            keep_min(&BusTiming::t_hd_dat, &BusTiming::t_hd_dat_at, since(sda_began, last_scl_fall_), sda_began);
        break;
    }
    if (sda_changed) {
        last_sda_change_ = sda_at;
        seen_sda_change_ = true;
    }
}

// A START or STOP while a byte had bits: the byte is lost. The bit sampled
// in the SCL high that carries the condition is no bit: SCL never fell.
void BusMonitor::cut_off(uint64_t t, BusEvent::Kind by)
{
    if (whole_bits() > 0)
        errors_.push_back(BusError::cut(t, whole_bits(), by));
}

// SDA fell while SCL was high; on RC lines it began to fall at began and
// was low at arrived.
void BusMonitor::on_start(uint64_t t, double arrived, double began)
{
    seen_start_ = true;
    if (in_transaction_) {
        cut_off(t, BusEvent::repeated_start);
        if (seen_scl_rise_)
            keep_min(&BusTiming::t_su_sta, &BusTiming::t_su_sta_at, since(began, last_scl_rise_), began);
        events_.push_back({BusEvent::repeated_start, t});
    } else {
        if (seen_stop_)
            keep_min(&BusTiming::t_buf, &BusTiming::t_buf_at, since(began, last_stop_), began);
        events_.push_back({BusEvent::start, t});
    }
    in_transaction_ = true;
    expect_address_ = true;
    bits_ = 0;
    bit_in_high_ = false;
    shift_ = 0;
    pending_hd_sta_ = true;
    start_time_ = arrived;
}

// A rising SCL inside a transaction: a data bit, or the ninth (ACK) bit.
void BusMonitor::on_bit(uint64_t t, bool sda)
{
    if (!in_transaction_)
        return;
    if (bits_ < 8) {
        if (bits_ == 0)
            bits_from_ = t;
        shift_ = static_cast<uint8_t>((shift_ << 1) | (sda ? 1 : 0));
        bits_++;
        bit_in_high_ = true;
        return;
    }
    events_.push_back({expect_address_ ? BusEvent::address : BusEvent::data, t, shift_, !sda, bits_from_, bits_to_});
    expect_address_ = false;
    bits_ = 0;
    shift_ = 0;
}

}  // namespace bench
