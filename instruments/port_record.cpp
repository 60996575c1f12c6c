/*
 * Builds the growable buffers behind the port recorder: finished lines of text in PortLogText,
 * Access entries in Recorder. Both own an array and keep two raw pointers into it, so the header's
 * inline code appends by moving next_ and comes here when room runs out. Growing copies what is
 * kept and must then set both pointers again, since they would still point into the freed array.
 */
#include "port_record.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace bench {

void PortLogText::Prefix::make(Access::Kind kind, uint32_t new_port)
{
    port = new_port;
    char* p = text;
    *p++ = kind == Access::write ? 'W' : 'R';
    *p++ = ' ';
    char hex[8];  // a 32-bit port's digits at most
    auto digits = static_cast<std::size_t>(std::to_chars(hex, hex + sizeof hex, port, 16).ptr - hex);
    // Port 0x378 has three digits and gets one zero, "0378"; 0x12345 has five and gets none.
    for (std::size_t i = digits; i < 4; i++)  // printf's %04X
        *p++ = '0';
    p = std::transform(hex, hex + digits, p, [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    *p++ = ' ';
    length = static_cast<std::size_t>(p - text);
}

// 348 lines of ten bytes make a run; the first buffer holds it.
void PortLogText::grow()
{
    // Taken before text_ changes, because size() is measured from it.
    std::size_t used = size();
    std::size_t capacity = text_ != nullptr ? 2 * static_cast<std::size_t>(limit_ - text_.get()) : 8192;
    std::unique_ptr<char[]> text(new char[capacity]);
    if (used > 0)
        memcpy(text.get(), text_.get(), used);
    text_ = std::move(text);
    next_ = text_.get() + used;
    limit_ = text_.get() + capacity;
}

Recorder::Recorder(const Recorder& other)
    : data_writes_(other.data_writes_),
      status_reads_(other.status_reads_),
      faults_(other.faults_),
      keep_log_(other.keep_log_),
      text_(other.text_)
{
    // Zero for a recorder that keeps no log: its pointers stay null. The copy gets slots of its
    // own but feeds the same text as the original.
    std::size_t capacity = static_cast<std::size_t>(other.limit_ - other.slots_.get());
    if (capacity == 0)
        return;
    slots_.reset(new Access[capacity]);
    next_ = std::copy(other.slots_.get(), other.next_, slots_.get());
    limit_ = slots_.get() + capacity;
}

void Recorder::swap(Recorder& other) noexcept
{
    std::swap(data_writes_, other.data_writes_);
    std::swap(status_reads_, other.status_reads_);
    std::swap(faults_, other.faults_);
    std::swap(keep_log_, other.keep_log_);
    // Swapping the owners leaves both arrays where they are, so next_ and limit_ stay valid as
    // long as they change sides too.
    std::swap(slots_, other.slots_);
    std::swap(next_, other.next_);
    std::swap(limit_, other.limit_);
    std::swap(text_, other.text_);
}

// A run makes 348 accesses: the first 512 slots hold it.
void Recorder::grow()
{
    std::size_t kept = static_cast<std::size_t>(next_ - slots_.get());
    std::size_t capacity = limit_ != nullptr ? 2 * static_cast<std::size_t>(limit_ - slots_.get()) : 512;
    std::unique_ptr<Access[]> slots(new Access[capacity]);
    std::copy(slots_.get(), next_, slots.get());
    slots_ = std::move(slots);
    next_ = slots_.get() + kept;
    limit_ = slots_.get() + capacity;
}

}  // namespace bench
