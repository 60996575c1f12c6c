// The simulated bench: a parallel-port I2C adapter with a DS2782 on the
// bus, and a recorder of every port access. It stands where a real port and
// a real chip would be.
//
// Adapter: data-register bit 0 / bit 1 set means the PC holds SCL / SDA
// low. Both lines are open-drain with pull-ups, so a line is low when any
// side holds it low (wired-AND). Status-register bit 5 is set exactly when
// SDA is low; the other status bits read as fixed levels, as on a real port.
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
        bool expected = kind == Access::write ? port == DATA_REGISTER : port == STATUS_REGISTER;
        if (!expected)
            faults_++;
        else if (kind == Access::write)
            data_writes_++;
        else
            status_reads_++;
        if (keep_log_)
            log_.push_back({kind, port, value});
    }

    const std::vector<Access>& log() const { return log_; }
    std::size_t data_writes() const { return data_writes_; }
    std::size_t status_reads() const { return status_reads_; }
    std::size_t faults() const { return faults_; }

private:
    bool keep_log_;
    std::vector<Access> log_;
    std::size_t data_writes_ = 0;
    std::size_t status_reads_ = 0;
    std::size_t faults_ = 0;
};

// Sees the wire after every change, with the bench's clock.
class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void lines(uint64_t time_ns, bool scl, bool sda) = 0;
};

class Bench {
public:
    explicit Bench(const Scenario& scenario = {}, bool keep_log = true);

    // The two port operations, as the port library calls them.
    void write(uint32_t port, uint8_t value);
    uint8_t read(uint32_t port);

    // Wire levels, after the wired-AND: true = high.
    bool scl() const { return wire_scl_; }
    bool sda() const { return wire_sda_; }
    uint8_t data_register() const { return data_register_; }

    const Recorder& recorder() const { return recorder_; }
    Ds2782& device() { return device_; }
    const Ds2782& device() const { return device_; }

    // Time advances by one access time per port access.
    void set_access_ns(uint64_t ns) { access_ns_ = ns; }
    uint64_t access_ns() const { return access_ns_; }
    uint64_t now_ns() const { return now_ns_; }
    void add_observer(LineObserver* observer) { observers_.push_back(observer); }

private:
    void update_wire();

    Scenario scenario_;
    Recorder recorder_;
    Ds2782 device_;
    uint8_t data_register_ = 0x00;  // no master holds a line until it writes
    bool wire_scl_ = true;
    bool wire_sda_ = true;
    uint64_t access_ns_ = 1000;
    uint64_t now_ns_ = 0;
    std::vector<LineObserver*> observers_;
};

// The bench that the bench's port library talks to. nullptr brings back the
// built-in one: the default scenario.
void attach(Bench* bench);
Bench& attached();

}  // namespace bench

#endif
