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
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "ds2782.h"
#include "line_model.h"
#include "text_out.h"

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
    bool sda_stuck_low = false;  // something else holds SDA low for the whole run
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

// The accesses kept so far, in order.
class AccessLog {
public:
    AccessLog(const Access* first, std::size_t size) : first_(first), size_(size) {}
    const Access* begin() const { return first_; }
    const Access* end() const { return first_ + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Access& operator[](std::size_t i) const { return first_[i]; }

private:
    const Access* first_;
    std::size_t size_;
};

// The port log as text, made as the accesses happen, one line each:
// "W 0378 FC", "R 0379 D8". Its buffer holds a whole run before the run
// starts; the start of a line is kept per direction and made again only
// when the port changes.
class PortLogText {
public:
    PortLogText()
    {
        grow();
        prefixes_[0].make(Access::read, STATUS_REGISTER);  // the two the program uses
        prefixes_[1].make(Access::write, DATA_REGISTER);
    }
    PortLogText(const PortLogText&) = delete;
    PortLogText& operator=(const PortLogText&) = delete;

    void add(Access::Kind kind, uint32_t port, uint8_t value)
    {
        prepare(kind, port);
        add_prepared(kind, value);
    }

    // An access can be added without calling out: room for its line, and
    // the start of its line made for its port. prepare() sees to both.
    bool prepared(Access::Kind kind, uint32_t port) const
    {
        const Prefix& prefix = prefixes_[kind == Access::write ? 1 : 0];
        return static_cast<std::size_t>(limit_ - next_) >= LONGEST_LINE && port == prefix.port;
    }

    void prepare(Access::Kind kind, uint32_t port)
    {
        if (static_cast<std::size_t>(limit_ - next_) < LONGEST_LINE)
            grow();
        Prefix& prefix = prefixes_[kind == Access::write ? 1 : 0];
        if (port != prefix.port)
            prefix.make(kind, port);
    }

    void add_prepared(Access::Kind kind, uint8_t value)
    {
        const Prefix& prefix = prefixes_[kind == Access::write ? 1 : 0];
        memcpy(next_, prefix.text, sizeof prefix.text);
        char* p = TextOut::put_hex2(next_ + prefix.length, value);
        *p++ = '\n';
        next_ = p;
    }

    const char* data() const { return text_.get(); }
    std::size_t size() const { return static_cast<std::size_t>(next_ - text_.get()); }

private:
    static constexpr std::size_t LONGEST_LINE = 16 + 3;  // a whole prefix copied, value, newline

    struct Prefix {
        char text[16] = {};  // "W 0378 "; longer for a port above 0xFFFF
        std::size_t length = 0;
        uint32_t port = 0;
        void make(Access::Kind kind, uint32_t new_port);
    };
    // add_prepared() copies the whole prefix, then writes two digits and
    // the newline over its tail.
    static_assert(LONGEST_LINE >= sizeof(Prefix::text) + 3, "room for a line is room for a whole prefix and more");

    void grow();

    Prefix prefixes_[2];
    std::unique_ptr<char[]> text_;
    char* next_ = nullptr;
    char* limit_ = nullptr;
};

// Every port access in order. Anything but a write of the data register or
// a read of the status register is a fault.
class Recorder {
public:
    explicit Recorder(bool keep_log = true) : keep_log_(keep_log)
    {
        if (keep_log_)
            grow();  // room for a whole run, so recording never allocates mid-run
    }
    Recorder(const Recorder& other);
    Recorder(Recorder&& other) noexcept : keep_log_(false) { swap(other); }
    Recorder& operator=(Recorder other) noexcept
    {
        swap(other);
        return *this;
    }
    ~Recorder() = default;

    void record(Access::Kind kind, uint32_t port, uint8_t value)
    {
        count(kind, port);
        if (keep_log_)
            keep(kind, port, value);
        if (text_ != nullptr)
            text_->add(kind, port, value);
    }

    // Counts and keeps an access without calling out, when no buffer needs
    // room and no line start needs making; false, and nothing done, if not.
    bool try_record(Access::Kind kind, uint32_t port, uint8_t value)
    {
        if ((keep_log_ && next_ == limit_) || (text_ != nullptr && !text_->prepared(kind, port)))
            return false;
        count(kind, port);
        if (keep_log_)
            *next_++ = {kind, port, value};
        if (text_ != nullptr)
            text_->add_prepared(kind, value);
        return true;
    }

    // Every access from now on also goes to text, which must outlive the
    // recorder's use.
    void write_text_to(PortLogText* text) { text_ = text; }
    // The text, when it is the only log kept.
    PortLogText* text_only() const { return keep_log_ ? nullptr : text_; }

    // Only counted: for an access that is kept some other way, or not at all.
    void count_write(uint32_t port)
    {
        if (port == DATA_REGISTER)
            data_writes_++;
        else
            faults_++;
    }

    void count_read(uint32_t port)
    {
        if (port == STATUS_REGISTER)
            status_reads_++;
        else
            faults_++;
    }

    void count(Access::Kind kind, uint32_t port)
    {
        if (kind == Access::write)
            count_write(port);
        else
            count_read(port);
    }

    AccessLog log() const { return {slots_.get(), static_cast<std::size_t>(next_ - slots_.get())}; }
    std::size_t data_writes() const { return data_writes_; }
    std::size_t status_reads() const { return status_reads_; }
    std::size_t faults() const { return faults_; }
    std::size_t accesses() const { return data_writes_ + status_reads_ + faults_; }

private:
    void keep(Access::Kind kind, uint32_t port, uint8_t value)
    {
        if (next_ == limit_)
            grow();
        *next_++ = {kind, port, value};
    }

    void grow();
    void swap(Recorder& other) noexcept;

    std::size_t data_writes_ = 0;
    std::size_t status_reads_ = 0;
    std::size_t faults_ = 0;
    bool keep_log_;
    std::unique_ptr<Access[]> slots_;  // the log, then room for more
    Access* next_ = nullptr;           // the next free slot
    Access* limit_ = nullptr;          // past the last slot
    PortLogText* text_ = nullptr;
};

enum class Line : uint8_t { scl, sda };

// Sees the wire with the bench's clock: first the levels standing when it
// is attached, where its record starts, then every change.
class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void begin(uint64_t time_ns, bool scl, bool sda) = 0;
    // The levels the receivers see changed.
    virtual void lines(uint64_t time_ns, bool scl, bool sda) = 0;
    // RC lines only. A line passed VIL or VIH; when the receivers' level
    // flips there, lines() follows at the same instant.
    virtual void threshold(uint64_t time_ns, Line line, bool rising, bool at_vih)
    {
        (void)time_ns, (void)line, (void)rising, (void)at_vih;
    }
    // RC lines only, before the run: segments and thresholds will come.
    virtual void rc_lines() {}
    // RC lines only. A line's drive changed: from v0 (a fraction of VDD) it
    // now heads for target with time constant tau_ns.
    virtual void segment(uint64_t time_ns, Line line, double v0, double target, double tau_ns)
    {
        (void)time_ns, (void)line, (void)v0, (void)target, (void)tau_ns;
    }
};

// Both lines with their pull-ups and the bus capacitance.
struct RcLines {
    LineModel model;
    AnalogLine scl, sda;
    uint64_t last_crossing_ns = 0;
    uint8_t driving = 0x00;  // the data register the master's drive comes from, until the next write reaches the lines
};

class Bench {
public:
    explicit Bench(const Scenario& scenario = {}, bool keep_log = true);

    // The two port operations, as the port library calls them. The wire
    // changes at the instant of a write, which is the count of the accesses
    // before it times the access time; a write that moves neither line
    // leaves the wire as it is. A bench that keeps a log or has observers
    // takes the recording path, out of line.
    void write(uint32_t port, uint8_t value)
    {
        if (recording_) {
            write_recorded(port, value);
            return;
        }
        if (port == DATA_REGISTER) {
            bool lines_moved = ((data_register_ ^ value) & (DATA_SCL_LOW | DATA_SDA_LOW)) != 0;
            data_register_ = value;
            if (lines_moved)
                update_wire();
        }
        recorder_.count_write(port);
    }

    uint8_t read(uint32_t port)
    {
        if (recording_)
            return read_recorded(port);
        uint8_t value = value_read(port);
        recorder_.count_read(port);
        return value;
    }

    // Wire levels, after the wired-AND: true = high. On RC lines, as of the
    // last status read or line change.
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
    // The port log as text, kept as the run goes (see PortLogText).
    void keep_port_log_text(PortLogText* text)
    {
        recorder_.write_text_to(text);
        recording_ = true;
    }
    // The observer starts from the wire as it stands now, not from an idle
    // bus: a line held low from power-up was never high.
    void add_observer(LineObserver* observer)
    {
        if (observer_count_ == MAX_OBSERVERS)
            too_many_observers();
        observer->begin(now_ns(), wire_scl_, wire_sda_);
        if (rc_)
            observer->rc_lines();
        observers_[observer_count_++] = observer;
        observed_ = true;
        recording_ = true;
    }

    // Pull-ups and bus capacitance, before the first access. Without them
    // the lines are ideal: a released line is high at the instant of the
    // write. RC lines take the recording path too.
    void set_line_model(const LineModel& model);
    // A line's voltage as a fraction of VDD (ideal lines: 0 or 1).
    double volts(Line line) const;

    // After the last access. On RC lines the lines go on rising or falling
    // to where their drives take them, and everyone sees that too. Returns
    // the end of the record: the last access's end, or the last crossing
    // after it.
    uint64_t finish() { return rc_ ? finish_rc_lines() : now_ns(); }

private:
    // What a read of port returns.
    uint8_t value_read(uint32_t port) const
    {
        if (port == STATUS_REGISTER)
            return wire_sda_ ? status_other_bits_ : status_other_bits_ | STATUS_SDA_LOW;
        if (port == DATA_REGISTER)
            return data_register_;  // a port's data latch reads back; only a probe of the port asks
        return 0xFF;  // an undecoded port floats high
    }

    // Each keeps its fast path free of calls, or a call in tail position:
    // nothing to save and restore on an access that only records.
    [[gnu::noinline]] void write_recorded(uint32_t port, uint8_t value);
    [[gnu::noinline]] void write_recorded_slowly(uint32_t port, uint8_t value);
    void write_recorded_wire(uint32_t port, uint8_t value);
    [[gnu::noinline]] uint8_t read_recorded(uint32_t port);
    [[gnu::noinline]] uint8_t read_recorded_slowly(uint32_t port, uint8_t value);
    [[gnu::noinline]] void update_wire_out_of_line() { update_wire(); }

    // Re-evaluates the wired-AND until it stands still: the chip may answer
    // a clock edge by moving SDA, which it then sees too. With nobody else
    // watching, this is all there is to a line change.
    void update_wire()
    {
        const bool scl_high = (data_register_ & DATA_SCL_LOW) == 0;
        const bool master_sda = ((data_register_ | sda_stuck_) & DATA_SDA_LOW) == 0;
        bool sda_high = master_sda && !device_.sda_low();  // an absent chip never drives
        if (scl_high == wire_scl_ && sda_high == wire_sda_)
            return;
        do {
            wire_scl_ = scl_high;
            wire_sda_ = sda_high;
            if (device_present_)
                device_.lines(scl_high, sda_high);
            sda_high = master_sda && !device_.sda_low();
        } while (sda_high != wire_sda_);  // from here on only the chip moves a line, and only SDA
    }

    // The same, with every step of the wire shown to the observers at the
    // time of the write, now.
    [[gnu::noinline]] void update_observed_wire(uint64_t now);

    // RC lines (bench_electrical.cpp). Crossings are delivered, each at its
    // own instant, before anything that depends on them: a status read, a
    // write that moves a line, the end of the run.
    [[gnu::noinline]] void write_rc_lines(uint64_t now);
    [[gnu::noinline]] uint8_t read_rc_lines(uint32_t port);
    void deliver_crossings_until(uint64_t t);
    void drive_rc_lines(uint64_t t);
    uint64_t finish_rc_lines();

    // What an access needs, first.
    uint8_t data_register_ = 0x00;  // no master holds a line until it writes
    bool wire_scl_ = true;
    bool wire_sda_ = true;
    bool recording_;  // a log kept, or observers attached
    bool observed_ = false;
    uint8_t sda_stuck_;  // DATA_SDA_LOW when something else holds SDA low
    uint8_t status_other_bits_;  // bit 5 clear
    bool device_present_;
    Recorder recorder_;
    Ds2782 device_;
    uint64_t access_ns_ = 1000;
    static constexpr std::size_t MAX_OBSERVERS = 8;
    [[noreturn]] static void too_many_observers();
    LineObserver* observers_[MAX_OBSERVERS] = {};  // a fixed few: attaching allocates nothing
    std::size_t observer_count_ = 0;
    std::optional<RcLines> rc_;
};


}  // namespace bench

#endif
