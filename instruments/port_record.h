// A recorder of every port access, as a logic analyser on the port's
// registers sees them: the bench's adapter and the probe's real port both
// feed one. It counts the accesses (the bench's clock is their count),
// keeps them in order, and can write the port log's text as it goes.
#ifndef INSTRUMENTS_PORT_RECORD_H
#define INSTRUMENTS_PORT_RECORD_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "text_out.h"

namespace bench {

// The adapter's wiring as the program drives it: the two registers and the
// bits that hang on the bus lines.
constexpr uint32_t DATA_REGISTER = 0x378;
constexpr uint32_t STATUS_REGISTER = 0x379;
constexpr uint8_t DATA_SCL_LOW = 0x01;
constexpr uint8_t DATA_SDA_LOW = 0x02;
constexpr uint8_t STATUS_SDA_LOW = 0x20;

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

}  // namespace bench

#endif
