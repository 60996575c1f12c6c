// The kernel's side of a ppdev port, for a build of ds2782-test linked with
// -Wl,--wrap=ioctl: the port library's ioctls on /dev/parportN come here in
// place of the kernel's. The node the test gives it is a null device, so
// nothing is ever reached through it. The port behaves as a parallel port
// with the adapter and nothing else on its bus: the data register latches
// what is written, and the status register reads SDA low (bit 5 set) while
// the master holds it low through data bit 1, high otherwise.
//
//   FAKE_PPDEV_LOG       a file that gets every request, one line each:
//                        accesses as the program saw them ("W 0378 FC",
//                        "R 0378 FC", "R 0379 D8"), others by name ("PPCLAIM")
//   FAKE_PPDEV_READBACK  hex: the data register reads this in place of what
//                        was written (a port in input mode)
//   FAKE_PPDEV_FAIL      a request's name: it fails with EIO, writing nothing,
//                        and is logged as "PPRDATA failed"
//   FAKE_PPDEV_CLAIM_WAITS  set: PPCLAIM sleeps, as while another driver
//                        holds the port, until a signal interrupts it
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

// The linker's names for the kernel's ioctl and for this one.
extern "C" int __real_ioctl(int fd, unsigned long request, ...);  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

uint8_t data_latch = 0;
constexpr uint8_t STATUS_SDA_HIGH = 0xD8;  // bit 5 clear: SDA released
constexpr uint8_t STATUS_SDA_LOW = 0xF8;
constexpr uint8_t SDA_HELD_LOW = 0x02;  // data bit 1

// The line a request puts in the log: the access, or the request's name.
void log_request(const char* name, const uint8_t* value)
{
    static int log_fd = -2;
    if (log_fd == -2) {
        const char* path = getenv("FAKE_PPDEV_LOG");
        log_fd = path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }
    if (log_fd < 0)
        return;
    char line[32];
    int len = 0;
    if (value == nullptr)
        len = snprintf(line, sizeof line, "%s\n", name);
    else if (strcmp(name, "PPWDATA") == 0)
        len = snprintf(line, sizeof line, "W 0378 %02X\n", *value);
    else
        len = snprintf(line, sizeof line, "R %s %02X\n", strcmp(name, "PPRDATA") == 0 ? "0378" : "0379", *value);
    if (write(log_fd, line, static_cast<size_t>(len)) != len)
        abort();
}

const char* name_of(unsigned long request)
{
    switch (request) {
    case PPEXCL: return "PPEXCL";
    case PPCLAIM: return "PPCLAIM";
    case PPRELEASE: return "PPRELEASE";
    case PPWDATA: return "PPWDATA";
    case PPRDATA: return "PPRDATA";
    case PPRSTATUS: return "PPRSTATUS";
    default: return nullptr;
    }
}

}  // namespace

extern "C" int __wrap_ioctl(int fd, unsigned long request, ...)  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    const char* name = name_of(request);
    if (name == nullptr)
        return __real_ioctl(fd, request, arg);
    const char* failing = getenv("FAKE_PPDEV_FAIL");
    if (failing != nullptr && strcmp(failing, name) == 0) {
        char failed[32];
        snprintf(failed, sizeof failed, "%s failed", name);
        log_request(failed, nullptr);
        errno = EIO;
        return -1;
    }
    // Another driver holds the port: the claim sleeps until a signal ends it.
    if (request == PPCLAIM && getenv("FAKE_PPDEV_CLAIM_WAITS") != nullptr) {
        log_request("PPCLAIM waits", nullptr);
        pause();
        errno = EINTR;
        return -1;
    }
    auto* value = static_cast<uint8_t*>(arg);
    if (request == PPWDATA) {
        data_latch = *value;
    } else if (request == PPRDATA) {
        const char* readback = getenv("FAKE_PPDEV_READBACK");
        *value = readback != nullptr ? static_cast<uint8_t>(strtoul(readback, nullptr, 16)) : data_latch;
    } else if (request == PPRSTATUS) {
        *value = (data_latch & SDA_HELD_LOW) != 0 ? STATUS_SDA_LOW : STATUS_SDA_HIGH;
    } else {
        value = nullptr;  // no argument
    }
    log_request(name, value);
    return 0;
}
