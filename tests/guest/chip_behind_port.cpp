// A DS2782 behind the emulated PC's parallel port, loaded into QEMU with
// LD_PRELOAD. QEMU's parallel chardev (-chardev parallel,path=FILE with
// -device isa-parallel) opens FILE and passes each guest access of the
// port's registers on as a ppdev ioctl: PPWDATA when the guest writes a
// data byte that differs from the last one (a write of the same byte never
// comes here), PPRDATA, PPRSTATUS, PPWCONTROL, PPRCONTROL, PPDATADIR; it
// claims the port with PPCLAIM when it opens it and releases it with
// PPRELEASE at its end. This library takes FILE's open and answers those
// ioctls from the tests' bench: the same adapter, lines and chip as
// ds2782-sim's.
//
//   DS2782_CHIP_PORT      FILE, as given to -chardev parallel,path=
//   DS2782_CHIP_SCENARIO  the bus at the start, a name of chip_scenarios()
//                         (default Default)
//   DS2782_CHIP_RECORD    a file that gets every request that reached the
//                         library, one a line, under a line
//                         "=== scenario NAME" for each bus in turn:
//                           W 0378 FD scl=0 sda=1 t=1234  a data write and
//                                                  the wire after it
//                           R 0379 D8 t=1300       a status or data read
//                           PPWCONTROL 0C t=1400   the others by name
//                         t: ns since the bus was set up
//
// The guest changes the bus between runs by writing the data register
// 0xA7 0x3C 0x96 0x5B and then the new scenario's place in the list
// (through /dev/port): the programs write only 0xFC to 0xFF there (bits 2
// to 7 set, bits 0 and 1 the lines), and neither the firmware nor
// parport_pc's probe of the port (0x00, 0x04, 0x0F, 0x51, 0x52, 0x55, 0x87,
// 0xAA, 0xAD, 0xF0, 0xFF) writes 0xA7 at all. The new bus is a fresh bench, so every
// run starts from a chip that has seen nothing. The five writes end the
// previous bus's record and are not part of it.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chip_scenarios.h"

namespace {

constexpr uint8_t SWITCH_MAGIC[] = {0xA7, 0x3C, 0x96, 0x5B};
constexpr std::size_t MAGIC_LENGTH = sizeof SWITCH_MAGIC;

struct Entry {
    uint64_t t_ns;
    const char* name;  // "W", "R" or a request's name
    uint16_t port;     // the register, for W and R
    int value;         // -1: none
    bool scl, sda;     // the wire after a write
};

uint64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

[[noreturn]] void fail(const std::string& message)
{
    fprintf(stderr, "chip behind the port: %s\n", message.c_str());
    abort();
}

// The bus behind the port and its record, from QEMU's threads one at a time.
class ChipPort {
public:
    ChipPort()
    {
        const char* name = getenv("DS2782_CHIP_SCENARIO");
        set_up(name != nullptr ? name : "Default");
        entries_.reserve(1u << 16);
    }
    ~ChipPort() { flush(); }
    ChipPort(const ChipPort&) = delete;
    ChipPort& operator=(const ChipPort&) = delete;

    int request(unsigned long request, void* arg)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto* byte = static_cast<uint8_t*>(arg);
        switch (request) {
        case PPWDATA:
            if (write_switches(*byte))
                return 0;
            bench_->write(bench::DATA_REGISTER, *byte);
            add("W", bench::DATA_REGISTER, *byte, true);
            return 0;
        case PPRDATA:
            // A port turned to input reads the data pins, which nothing drives.
            *byte = data_input_ ? 0xFF : bench_->read(bench::DATA_REGISTER);
            add("R", bench::DATA_REGISTER, *byte);
            break;
        case PPRSTATUS:
            *byte = bench_->read(bench::STATUS_REGISTER);
            add("R", bench::STATUS_REGISTER, *byte);
            break;
        case PPWCONTROL:
            control_ = *byte;
            add("PPWCONTROL", 0, control_);
            break;
        case PPRCONTROL:
            *byte = control_;
            add("PPRCONTROL", 0, control_);
            break;
        case PPDATADIR:
            data_input_ = *static_cast<int*>(arg) != 0;
            add("PPDATADIR", 0, data_input_ ? 1 : 0);
            break;
        case PPCLAIM: add("PPCLAIM"); break;
        case PPRELEASE:
            add("PPRELEASE");
            flush();
            break;
        case PPSETMODE: add("PPSETMODE", 0, *static_cast<int*>(arg)); break;
        default:
            // EPP and the rest: not a port this adapter uses.
            add("unknown request");
            errno = ENOTTY;
            return -1;
        }
        matched_ = 0;
        return 0;
    }

    void flush()
    {
        const char* path = getenv("DS2782_CHIP_RECORD");
        if (path == nullptr)
            return;
        FILE* f = fopen(path, first_flush_ ? "we" : "ae");
        if (f == nullptr)
            fail(std::string("cannot write ") + path + ": " + strerror(errno));
        if (!header_written_)
            fprintf(f, "=== scenario %s\n", name_.c_str());
        for (const Entry& e : entries_) {
            if (e.port != 0)
                fprintf(f, "%s %04X %02X", e.name, e.port, e.value);
            else if (e.value >= 0)
                fprintf(f, "%s %02X", e.name, e.value);
            else
                fputs(e.name, f);
            if (e.name[0] == 'W')
                fprintf(f, " scl=%d sda=%d", e.scl ? 1 : 0, e.sda ? 1 : 0);
            fprintf(f, " t=%llu\n", static_cast<unsigned long long>(e.t_ns));
        }
        if (fclose(f) != 0)
            fail(std::string("cannot write ") + path);
        entries_.clear();
        first_flush_ = false;
        header_written_ = true;
    }

private:
    void set_up(const std::string& name)
    {
        const ChipScenario* s = chip_scenario(name);
        if (s == nullptr)
            fail("no scenario '" + name + "'");
        name_ = name;
        bench_ = std::make_unique<bench::Bench>(s->scenario, false);
        if (s->stuck_byte)
            bench::leave_chip_in_a_byte(*bench_);
        start_ns_ = monotonic_ns();
        header_written_ = false;
    }

    // The switch's bytes go to the old bench as they come (it is dropped
    // when they are complete) and leave its record with the last of them.
    bool write_switches(uint8_t value)
    {
        if (matched_ == MAGIC_LENGTH) {
            matched_ = 0;
            if (value >= chip_scenarios().size())
                fail("no scenario at place " + std::to_string(value));
            entries_.resize(entries_.size() - MAGIC_LENGTH);
            flush();
            set_up(chip_scenarios()[value].name);
            return true;
        }
        matched_ = value == SWITCH_MAGIC[matched_] ? matched_ + 1 : value == SWITCH_MAGIC[0] ? 1 : 0;
        return false;
    }

    void add(const char* name, uint16_t port = 0, int value = -1, bool wire = false)
    {
        entries_.push_back({monotonic_ns() - start_ns_, name, port, value, wire && bench_->scl(),
                            wire && bench_->sda()});
    }

    std::mutex mutex_;
    std::string name_;
    std::unique_ptr<bench::Bench> bench_;
    std::vector<Entry> entries_;
    uint64_t start_ns_ = 0;
    uint8_t control_ = 0x0C;  // nothing selected, INIT high
    bool data_input_ = false;
    std::size_t matched_ = 0;  // how much of the switch's bytes came last
    bool first_flush_ = true;
    bool header_written_ = false;
};

ChipPort* chip = nullptr;
int chip_fd = -1;

template <typename F>
F next(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    if (f == nullptr)
        fail(std::string("no ") + name + " after this library");
    return reinterpret_cast<F>(f);
}

bool is_chip_port(const char* path)
{
    const char* port = getenv("DS2782_CHIP_PORT");
    return port != nullptr && path != nullptr && strcmp(path, port) == 0;
}

// The port's file is /dev/null underneath: QEMU keeps a real descriptor
// to close, and nothing but the ioctls here ever reaches it.
int open_chip_port()
{
    using open_fn = int (*)(const char*, int, ...);
    static open_fn real_open = next<open_fn>("open64");
    int fd = real_open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fd;
    if (chip == nullptr)
        chip = new ChipPort;  // NOLINT(cppcoreguidelines-owning-memory): lives as long as QEMU
    chip_fd = fd;
    return fd;
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

struct FlushAtExit {
    ~FlushAtExit()
    {
        if (chip != nullptr)
            chip->flush();
    }
} flush_at_exit;

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-inconsistent-declaration-parameter-name)
// open, open64, openat and openat64: PARAMS are the ones before the flags,
// in parentheses, and the rest are their names. The mode is there only with
// O_CREAT or O_TMPFILE.
#define UNPAREN(...) __VA_ARGS__
#define OPEN_LIKE(fname, params, ...)                                                    \
    extern "C" int fname(UNPAREN params, int flags, ...)                                 \
    {                                                                                    \
        va_list args;                                                                    \
        va_start(args, flags);                                                           \
        mode_t mode = mode_argument(flags, args);                                        \
        va_end(args);                                                                    \
        if (is_chip_port(path))                                                          \
            return open_chip_port();                                                     \
        static auto real = next<int (*)(UNPAREN params, int, ...)>(#fname);              \
        return real(__VA_ARGS__, flags, mode);                                           \
    }
OPEN_LIKE(open, (const char* path), path)
OPEN_LIKE(open64, (const char* path), path)
OPEN_LIKE(openat, (int dir, const char* path), dir, path)
OPEN_LIKE(openat64, (int dir, const char* path), dir, path)

// The fortified opens, with no mode.
extern "C" int __open_2(const char* path, int flags)
{
    return is_chip_port(path) ? open_chip_port() : next<int (*)(const char*, int)>("__open_2")(path, flags);
}
extern "C" int __open64_2(const char* path, int flags)
{
    return is_chip_port(path) ? open_chip_port() : next<int (*)(const char*, int)>("__open64_2")(path, flags);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-inconsistent-declaration-parameter-name)

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (fd == chip_fd && chip != nullptr)
        return chip->request(request, arg);
    static auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
    return real(fd, request, arg);
}

extern "C" int close(int fd)
{
    if (fd == chip_fd && chip != nullptr) {
        chip->flush();
        chip_fd = -1;
    }
    static auto real = next<int (*)(int)>("close");
    return real(fd);
}
