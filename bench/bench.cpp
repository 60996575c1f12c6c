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
        data_register_ = value;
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
    for (;;) {
        bool scl = (data_register_ & DATA_SCL_LOW) == 0;
        bool device_sda_low = scenario_.device_present && device_.sda_low();
        bool sda = (data_register_ & DATA_SDA_LOW) == 0 && !device_sda_low && !scenario_.sda_stuck_low;
        if (scl == wire_scl_ && sda == wire_sda_)
            return;
        wire_scl_ = scl;
        wire_sda_ = sda;
        if (scenario_.device_present)
            device_.lines(scl, sda);
        for (LineObserver* observer : observers_)
            observer->lines(now_ns_, scl, sda);
    }
}

}  // namespace bench
