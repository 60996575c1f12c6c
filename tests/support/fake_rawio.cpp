// For a test build of ds2782-test linked with -Wl,--wrap=syscall: capget
// reports CAP_SYS_RAWIO in effect, as in a set-user-ID or file-capability
// run, while the process really has no such right. The port library then
// takes its privileged path (the lock checks a privileged run makes), and
// the kernel still refuses ioperm: no port is ever reached.
#include <linux/capability.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>

extern "C" long __real_syscall(long number, ...);  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

extern "C" long __wrap_syscall(long number, ...)  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    // The port library calls syscall() for capget and capset alone, with two
    // arguments each: only those are read, as many as the caller passed.
    const int given = number == SYS_capget || number == SYS_capset ? 2 : 6;
    va_list args;
    va_start(args, number);
    long a[6] = {};
    std::generate(std::begin(a), std::begin(a) + given, [&args] { return va_arg(args, long); });
    va_end(args);
    if (number != SYS_capget)
        return __real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    // The kernel's answer in a buffer of the right size, then copied whole
    // to the caller's, as the kernel writes it: both structs of version 3.
    // A caller's buffer with room for one is written past its end, which
    // AddressSanitizer's build reports.
    __user_cap_data_struct kernel[2] = {};
    long rc = __real_syscall(number, a[0], reinterpret_cast<long>(kernel));
    if (rc == 0) {
        kernel[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective |= CAP_TO_MASK(CAP_SYS_RAWIO);
        memcpy(reinterpret_cast<void*>(a[1]), kernel, sizeof kernel);  // NOLINT(performance-no-int-to-ptr): syscall()'s argument
    }
    return rc;
}
