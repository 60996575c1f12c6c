/*
 * Asks the kernel for ports from a forked child stripped of its capabilities, then looks the
 * resulting errno up in a fixed table of refusals. The child's exit status carries the errno back,
 * and a lookup that matches no row gives nullptr.
 */
#include "port_rights.h"

#include <linux/capability.h>
#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#endif
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

int ioperm_errno_without_rights()
{
#if defined(__i386__) || defined(__x86_64__)
    pid_t pid = fork();
    if (pid == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2]{};
        if (syscall(SYS_capset, &header, none) != 0)
            _exit(255);
        // Both table errnos fit in an exit status: EPERM comes back as 1. A grant gives 0 and goes
        // with the child.
        _exit(ioperm(0x378, 2, 1) == 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
    return ENOSYS;  // no direct I/O off x86
#endif
}

const std::vector<IopermRefusal>& ioperm_refusals()
{
    static const std::vector<IopermRefusal> rows = {
        {ENOSYS, "Function not implemented",
         "load parport_pc and ppdev and use the ppdev port (modprobe parport_pc; modprobe ppdev)",
         {"parport_pc", "ppdev"}, {"CAP_SYS_RAWIO", "root", "setcap"}},
        {EPERM, "Operation not permitted",
         "grant CAP_SYS_RAWIO or run as root (setcap cap_sys_rawio+ep ds2782-test), "
         "or load ppdev and join group lp (modprobe ppdev; adduser $USER lp)",
         {"CAP_SYS_RAWIO", "root", "ppdev", "group lp"}, {}},
    };
    return rows;
}

const IopermRefusal* ioperm_refusal_here()
{
    // Asked once per process, so later calls don't fork. 0, 255 and -1 (child killed by a signal)
    // match no row.
    static const int err = ioperm_errno_without_rights();
    const std::vector<IopermRefusal>& rows = ioperm_refusals();
    auto row = std::find_if(rows.begin(), rows.end(), [](const IopermRefusal& r) { return r.err == err; });
    return row == rows.end() ? nullptr : &*row;
}
