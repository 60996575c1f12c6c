#include "bench.h"

namespace bench {

Bench::Bench(const Scenario& scenario, bool keep_log)
    : scenario_(scenario), recorder_(keep_log), device_(scenario.device)
{
    update_wire();
}

void Bench::write(uint32_t port, uint8_t value)
{
    recorder_.record(Access::write, port, value);
    if (port == DATA_REGISTER) {
        bool lines_moved = ((data_register_ ^ value) & (DATA_SCL_LOW | DATA_SDA_LOW)) != 0;
        data_register_ = value;
        if (lines_moved)
            update_wire();
    }
    now_ns_ += access_ns_;
}

uint8_t Bench::read(uint32_t port)
{
    uint8_t value = 0xFF;  // an undecoded port floats high
    if (port == STATUS_REGISTER)
        value = wire_sda_ ? STATUS_FIXED : STATUS_FIXED | STATUS_SDA_LOW;
    recorder_.record(Access::read, port, value);
    now_ns_ += access_ns_;
    return value;
}

// Re-evaluates the wired-AND until it stands still: the chip may answer a
// clock edge by moving SDA, which it then sees too.
void Bench::update_wire()
{
    const bool scl_high = (data_register_ & DATA_SCL_LOW) == 0;
    const bool master_sda = (data_register_ & DATA_SDA_LOW) == 0 && !scenario_.sda_stuck_low;
    const bool present = scenario_.device_present;
    bool sda_high = master_sda && !(present && device_.sda_low());
    while (scl_high != wire_scl_ || sda_high != wire_sda_) {
        wire_scl_ = scl_high;
        wire_sda_ = sda_high;
        if (present)
            device_.lines(scl_high, sda_high);
        for (LineObserver* observer : observers_)
            observer->lines(now_ns_, scl_high, sda_high);
        sda_high = master_sda && !(present && device_.sda_low());
    }
}

}  // namespace bench
