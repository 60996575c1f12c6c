// The simulated bench: a parallel-port I2C adapter with a DS2782 on the
// bus, and a recorder of every port access. It stands where a real port and
// a real chip would be.
//
// Adapter: data-register bit 0 / bit 1 set means the PC holds SCL / SDA
// low. Both lines are open-drain with pull-ups, so a line is low when any
// side holds it low (wired-AND). Status-register bit 5 is set exactly when
// SDA is low; the other status bits read as fixed levels, as on a real port.
// The data register reads back what was last written, as a port's latch
// does (the program never reads it; a probe of the port does).
#ifndef BENCH_BENCH_H
#define BENCH_BENCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ds2782.h"

namespace bench {

constexpr uint32_t DATA_REGISTER = 0x378;
constexpr uint32_t STATUS_REGISTER = 0x379;
constexpr uint8_t DATA_SCL_LOW = 0x01;
constexpr uint8_t DATA_SDA_LOW = 0x02;
constexpr uint8_t STATUS_SDA_LOW = 0x20;
constexpr uint8_t STATUS_FIXED = 0xD8;  // bits 7, 6, 4 and 3 read as set

// What is on the bus.
struct Scenario {
    DeviceConfig device;
    bool device_present = true;
    bool sda_stuck_low = false;  // something holds SDA low at every sample
    // What the status register's other bits read; bit 5 is always SDA.
    uint8_t status_other_bits = STATUS_FIXED;
};

struct Access {
    enum Kind : uint8_t { read, write };
    Kind kind;
    uint32_t port;
    uint8_t value;  // written, or returned by the bench

    bool operator==(const Access& other) const
    {
        return kind == other.kind && port == other.port && value == other.value;
    }
};

// Every port access in order. Anything but a write of the data register or
// a read of the status register is a fault.
class Recorder {
public:
    explicit Recorder(bool keep_log = true) : keep_log_(keep_log)
    {
        if (keep_log_)
            log_.reserve(512);  // a whole run, so recording never allocates mid-run
    }

    void record(Access::Kind kind, uint32_t port, uint8_t value)
    {
        if (kind == Access::write)
            record_write(port, value);
        else
            record_read(port, value);
    }

    void record_write(uint32_t port, uint8_t value)
    {
        if (port == DATA_REGISTER)
            data_writes_++;
        else
            faults_++;
        if (keep_log_)
            keep(Access::write, port, value);
    }

    void record_read(uint32_t port, uint8_t value)
    {
        if (port == STATUS_REGISTER)
            status_reads_++;
        else
            faults_++;
        if (keep_log_)
            keep(Access::read, port, value);
    }

    const std::vector<Access>& log() const { return log_; }
    std::size_t data_writes() const { return data_writes_; }
    std::size_t status_reads() const { return status_reads_; }
    std::size_t faults() const { return faults_; }
    std::size_t accesses() const { return data_writes_ + status_reads_ + faults_; }

private:
    // Out of line, so that counting alone stays a few instructions.
    [[gnu::noinline]] void keep(Access::Kind kind, uint32_t port, uint8_t value)
    {
        log_.push_back({kind, port, value});
    }

    std::size_t data_writes_ = 0;
    std::size_t status_reads_ = 0;
    std::size_t faults_ = 0;
    bool keep_log_;
    std::vector<Access> log_;
};

// Sees the wire with the bench's clock: first the levels standing when it
// is attached, where its record starts, then every change.
class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void begin(uint64_t time_ns, bool scl, bool sda) = 0;
    virtual void lines(uint64_t time_ns, bool scl, bool sda) = 0;
};

class Bench {
public:
    explicit Bench(const Scenario& scenario = {}, bool keep_log = true);

    // The two port operations, as the port library calls them. A write that
    // moves neither line leaves the wire as it is.
    // The wire changes at the instant of the write, before it is counted.
    void write(uint32_t port, uint8_t value)
    {
        if (port == DATA_REGISTER) {
            bool lines_moved = ((data_register_ ^ value) & (DATA_SCL_LOW | DATA_SDA_LOW)) != 0;
            data_register_ = value;
            if (lines_moved) {
                if (observed_)
                    update_observed_wire();
                else
                    update_wire();
            }
        }
        recorder_.record_write(port, value);
    }

    uint8_t read(uint32_t port)
    {
        uint8_t value = 0xFF;  // an undecoded port floats high
        if (port == STATUS_REGISTER)
            value = wire_sda_ ? status_other_bits_ : status_other_bits_ | STATUS_SDA_LOW;
        else if (port == DATA_REGISTER)
            value = data_register_;  // a port's data latch reads back; only a probe of the port asks
        recorder_.record_read(port, value);
        return value;
    }

    // Wire levels, after the wired-AND: true = high.
    bool scl() const { return wire_scl_; }
    bool sda() const { return wire_sda_; }
    uint8_t data_register() const { return data_register_; }

    const Recorder& recorder() const { return recorder_; }
    Ds2782& device() { return device_; }
    const Ds2782& device() const { return device_; }

    // Time advances by one access time per port access, so the clock is the
    // count of accesses; set the access time before the run.
    void set_access_ns(uint64_t ns) { access_ns_ = ns; }
    uint64_t access_ns() const { return access_ns_; }
    uint64_t now_ns() const { return recorder_.accesses() * access_ns_; }
    // The observer starts from the wire as it stands now, not from an idle
    // bus: a line held low from power-up was never high.
    void add_observer(LineObserver* observer)
    {
        observer->begin(now_ns(), wire_scl_, wire_sda_);
        observers_.push_back(observer);
        observed_ = true;
    }

private:
    // Re-evaluates the wired-AND until it stands still: the chip may answer
    // a clock edge by moving SDA, which it then sees too. With nobody else
    // watching, this is all there is to a line change.
    void update_wire()
    {
        const bool scl_high = (data_register_ & DATA_SCL_LOW) == 0;
        const bool master_sda = ((data_register_ | sda_stuck_) & DATA_SDA_LOW) == 0;
        bool sda_high = master_sda && !device_.sda_low();  // an absent chip never drives
        while (scl_high != wire_scl_ || sda_high != wire_sda_) {
            wire_scl_ = scl_high;
            wire_sda_ = sda_high;
            if (device_present_)
                device_.lines(scl_high, sda_high);
            sda_high = master_sda && !device_.sda_low();
        }
    }

    // The same, with every step of the wire shown to the observers.
    [[gnu::noinline]] void update_observed_wire();

    // What an access needs, first.
    uint8_t data_register_ = 0x00;  // no master holds a line until it writes
    bool wire_scl_ = true;
    bool wire_sda_ = true;
    bool observed_ = false;
    uint8_t sda_stuck_;  // DATA_SDA_LOW when something else holds SDA low
    uint8_t status_other_bits_;  // bit 5 clear
    bool device_present_;
    Recorder recorder_;
    Ds2782 device_;
    uint64_t access_ns_ = 1000;
    std::vector<LineObserver*> observers_;
};

// The bench that the bench's port library talks to. nullptr brings back the
// built-in one: the default scenario.
void attach(Bench* bench);
Bench& attached();

}  // namespace bench

#endif
