#include "bench.h"

namespace bench {

Bench::Bench(const Scenario& scenario, bool keep_log)
    : sda_stuck_(scenario.sda_stuck_low ? DATA_SDA_LOW : 0),
      status_other_bits_(static_cast<uint8_t>(scenario.status_other_bits & ~STATUS_SDA_LOW)),
      device_present_(scenario.device_present),
      recorder_(keep_log),
      device_(scenario.device)
{
    // Power-up: the wire takes its levels before anything watches it, and
    // the chip starts from them too, so a line held low from the start is
    // no edge to anyone. The chip drives nothing yet.
    wire_scl_ = (data_register_ & DATA_SCL_LOW) == 0;
    wire_sda_ = ((data_register_ | sda_stuck_) & DATA_SDA_LOW) == 0;
    device_.begin(wire_scl_, wire_sda_);
}

// Observers see the wire at the instant of the write.
void Bench::update_observed_wire()
{
    const bool scl_high = (data_register_ & DATA_SCL_LOW) == 0;
    const bool master_sda = ((data_register_ | sda_stuck_) & DATA_SDA_LOW) == 0;
    const uint64_t now = now_ns();
    bool sda_high = master_sda && !device_.sda_low();
    while (scl_high != wire_scl_ || sda_high != wire_sda_) {
        wire_scl_ = scl_high;
        wire_sda_ = sda_high;
        if (device_present_)
            device_.lines(scl_high, sda_high);
        for (LineObserver* observer : observers_)
            observer->lines(now, scl_high, sda_high);
        sda_high = master_sda && !device_.sda_low();
    }
}

}  // namespace bench
