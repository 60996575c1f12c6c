// Port I/O library on Linux, for one parallel port: by default LPT1 at
// 0x378. Built with DS2782_PORT_BASE set to another base (a PCIe card at
// 0xE000, LPT2 at 0x278), it maps the program's fixed addresses 0x378 and
// 0x379 onto that port's data and status registers.
//
// Access is set up once, before main runs, so that a program never starts
// its output or touches the bus without it (built with
// DS2782_PREPARE_ON_DEMAND, as ds2782-probe is, when the tool asks or at
// its first access instead, so that its --help needs no port):
//  1. ppdev: the kernel's parport with that base address, claimed
//     exclusively through /dev/parportN. Members of group lp need no root.
//  2. direct I/O, where no such ppdev port exists (no parport at the base,
//     or ppdev not loaded): ioperm for exactly the two registers used, then
//     in/out instructions (x86 only).
// When neither can be had, one line on stderr names the ports, the reason
// and the remedy, and the program exits with status 1. An in or out without
// the right would kill the process, so none is ever made without it.
//
// The process is not dumpable from the first thing the library does, before
// any port or lock is opened, to its exit: the invoking user cannot attach
// to it with ptrace and reach the ports through it, nor read its memory,
// before, during or after the privilege is given up. Between exec and that
// first step the kernel's own rule applies: with fs.suid_dumpable=1 a core
// dump is possible there, when nothing of the port is held yet.
//
// Once access is granted, a port must answer at the base: the data register
// reads back what was written. Where none is fitted (or it is disabled in
// the firmware) the bus floats and every read gives 0xFF; the program would
// then print a temperature from nothing, so it stops before the banner.
//
// From the moment access is set up, a signal that would end the process
// (SIGHUP, SIGINT, SIGPIPE, SIGTERM, ... and the faults) first releases
// both lines, as a normal end leaves them; only SIGKILL cannot.
//
// Between the first and the last access nothing else happens: each access
// is one ioctl or one in/out instruction. Built with DS2782_MIN_ACCESS_NS
// for a device that needs longer clock phases than the port gives, each
// access first waits until that long has passed since the one before, on
// the monotonic clock, which the vDSO reads without a system call.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dlportio.h"
#include "ending_signals.h"
#include "standard_streams.h"

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define HAVE_DIRECT_IO 1
#endif

namespace {

#ifndef DS2782_PORT_BASE
#define DS2782_PORT_BASE 0x378
#endif

constexpr uint32_t LPT_BASE = 0x378;  // the program's data register; status at +1
constexpr uint32_t PHYS_BASE = DS2782_PORT_BASE;  // where the port really is
static_assert(PHYS_BASE > 0 && PHYS_BASE + 1 <= 0xFFFF, "DS2782_PORT_BASE must be an x86 I/O address");
constexpr unsigned DIRECT_PORTS = 2;  // data and status: all the program uses
constexpr unsigned CLAIM_TIMEOUT_S = 2;

enum class Access { none, ppdev, direct };
Access port_access = Access::none;
int ppdev_fd = -1;

// The program's idle value: both bus lines released, bits 2 to 7 set, since
// adapters may draw their power from them. The data register holds it
// whenever a run ends, however it ends.
constexpr uint8_t IDLE = 0xFC;
uint8_t last_written = IDLE;  // what the data register holds now

// The remedy for what went wrong. Direct I/O is refused with EPERM for want
// of CAP_SYS_RAWIO (or under a Secure Boot lockdown), and fails with ENOSYS
// on a kernel built without ioperm, as in many virtual machines: there
// only ppdev can reach the port, and no privilege helps.
const char* remedy_for(int err)
{
    switch (err) {
    case ENOSYS:
        return "load parport_pc and ppdev and use the ppdev port (modprobe parport_pc; modprobe ppdev)";
    case EACCES:
        return "join group lp (adduser $USER lp, then log in again)";
    default:
        return "grant CAP_SYS_RAWIO or run as root (setcap cap_sys_rawio+ep ds2782-test), "
               "or load ppdev and join group lp (modprobe ppdev; adduser $USER lp)";
    }
}

// ppdev has minors for parport0 to parport15.
constexpr int MAX_PARPORTS = 16;

// Where no parport has the base: the ones that exist, for the message. There
// is room for all sixteen at the longest base, so none goes unnamed.
constexpr const char ELSEWHERE[] = "; no parport here has that base, only";
constexpr const char LONGEST_PARPORT[] = ", parport15 at 0xffff";
char parports_elsewhere[sizeof ELSEWHERE + MAX_PARPORTS * (sizeof LONGEST_PARPORT - 1)] = "";

// Each refusal starts with the program's name: ds2782-test, ds2782-probe.
// The name is whatever the caller put in argv[0], so bytes other than
// printable ASCII (a terminal's escape sequences) go out as \xHH and a
// backslash doubled, as the tools write a value they were given.
void message_start()
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(program_invocation_short_name); *p != 0;
         p++) {
        if (*p == '\\')
            fputs("\\\\", stderr);
        else if (*p >= 0x20 && *p < 0x7F)
            fputc(*p, stderr);
        else
            fprintf(stderr, "\\x%02X", *p);
    }
    fprintf(stderr, ": parallel port at 0x%" PRIx32 "-0x%" PRIx32 ": ", PHYS_BASE, PHYS_BASE + 1);
}

[[noreturn]] void fail_because(const char* what, const char* cause, const char* remedy)
{
    message_start();
    fprintf(stderr, "%s: %s; %s%s\n", what, cause, remedy, parports_elsewhere);
    _exit(1);
}

[[noreturn]] void fail(const char* what, int err, const char* remedy)
{
    fail_because(what, strerror(err), remedy);
}

// Not dumpable, so that no ptrace attach and no core dump by the invoking
// user ever sees the privileged process or inherits its port rights.
void forbid_tracing()
{
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        fail("cannot make the process undumpable", errno, "check the kernel's prctl support");
}

// The base address of parportN, or 0 when there is none. The kernel prints
// the base in decimal, followed by the high base. Only a parport that is
// not there (ENOENT) is no parport: one that cannot be read may be the port
// at the base, and taking it for none would bypass ppdev's exclusive claim
// for direct I/O, so the run stops and says why.
const char* parport_remedy(int err)
{
    return err == EMFILE || err == ENFILE ? "raise the limit on open files (ulimit -n)"
                                          : "check the parport driver's entries in /proc/sys/dev/parport";
}

uint32_t parport_base(int n)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/sys/dev/parport/parport%d/base-addr", n);
    FILE* f = fopen(path, "re");
    if (f == nullptr && errno == ENOENT)
        return 0;
    if (f == nullptr)
        fail(path, errno, parport_remedy(errno));
    char text[64] = "";
    bool read = fgets(text, sizeof text, f) != nullptr;
    if (ferror(f) != 0)
        fail(path, errno != 0 ? errno : EIO, parport_remedy(errno));
    fclose(f);
    char* end = nullptr;
    unsigned long base = read ? strtoul(text, &end, 10) : 0;
    return end != text && base <= 0xFFFF ? static_cast<uint32_t>(base) : 0;
}

// The parportN whose base address is PHYS_BASE, or -1; then the ports that
// do exist are named in every refusal, since the card may sit elsewhere.
int find_parport()
{
    size_t used = 0;
    for (int n = 0; n < MAX_PARPORTS; n++) {
        uint32_t base = parport_base(n);
        if (base == PHYS_BASE) {
            parports_elsewhere[0] = '\0';
            return n;
        }
        if (base != 0 && used < sizeof parports_elsewhere) {
            int len = snprintf(parports_elsewhere + used, sizeof parports_elsewhere - used, "%s parport%d at 0x%" PRIx32,
                               used == 0 ? ELSEWHERE : ",", n, base);
            used += len > 0 ? static_cast<size_t>(len) : 0;
        }
    }
    return -1;
}

void on_alarm(int) {}

// PPCLAIM sleeps while another driver holds the port; an alarm ends the wait.
bool claim_with_timeout(int fd)
{
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = on_alarm;  // no SA_RESTART: the ioctl returns EINTR
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &old);
    alarm(CLAIM_TIMEOUT_S);
    int rc = ioctl(fd, PPCLAIM);
    int err = errno;
    alarm(0);
    sigaction(SIGALRM, &old, nullptr);
    errno = err;
    return rc == 0;
}

// Gives up set-user-ID and file-capability privilege once the port is ours;
// an I/O bitmap granted by ioperm outlives it, and so does the open ppdev
// node. Every capability goes, root's too: nothing after this needs one.
//
// A change of effective user or group resets the dumpable flag from
// fs.suid_dumpable. The saved user and group stay privileged until the flag
// is cleared again, so at no moment is the process both dumpable and the
// invoking user's alone: a ptrace attach or an open of /proc/PID/mem by
// that user never finds a way in to the port rights. Giving up the saved
// ids and the capabilities afterwards only narrows the credentials, which
// leaves the flag as it is.
void drop_privilege()
{
    gid_t gid = getgid();
    uid_t uid = getuid();
    const gid_t keep_gid = static_cast<gid_t>(-1);
    const uid_t keep_uid = static_cast<uid_t>(-1);
    if (setresgid(gid, gid, keep_gid) != 0)
        fail("cannot drop group privilege", errno, "check how ds2782-test is installed");
    if (setresuid(uid, uid, keep_uid) != 0)
        fail("cannot drop user privilege", errno, "check how ds2782-test is installed");
    forbid_tracing();
    if (setresgid(gid, gid, gid) != 0)
        fail("cannot drop group privilege", errno, "check how ds2782-test is installed");
    if (setresuid(uid, uid, uid) != 0)
        fail("cannot drop user privilege", errno, "check how ds2782-test is installed");
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capset, &header, data) != 0)
        fail("cannot drop capabilities", errno, "check how ds2782-test is installed");
}

// false when parportN has no ppdev node (ppdev not loaded).
bool open_ppdev(int n)
{
    char dev[32];
    snprintf(dev, sizeof dev, "/dev/parport%d", n);
    int fd = open(dev, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        fail(dev, errno, remedy_for(errno));
    }
    // Exclusive: no other driver (lp, say) or run may share the port, so a
    // claim never waits for one.
    if (ioctl(fd, PPEXCL) != 0 || !claim_with_timeout(fd)) {
        int err = errno;
        close(fd);
        fail("in use by another driver (such as lp) or another run", err,
             "unload it (modprobe -r lp) or wait for the other run to end");
    }
    ppdev_fd = fd;
    port_access = Access::ppdev;
    return true;
}

#ifdef HAVE_DIRECT_IO
int lock_fd = -1;

// One lock per port, in the machine's lock directory; the package makes it
// at boot, owned by root, so that no user can plant or remove it. A run
// with file capabilities never makes it, nor does a run without the right
// to the port: the file would be its user's. Anyone who may run the program
// may also hold it: the lock is opened read-only.
constexpr const char LOCK_DIR[] = "/run/lock";
constexpr mode_t LOCK_MODE = 0644;
char lock_path[64];

// What to do about a lock that cannot be opened or taken.
const char* lock_remedy(int err, bool creating)
{
    switch (err) {
    case EMFILE:
    case ENFILE:
        return "raise the limit on open files (ulimit -n)";
    case ELOOP:
        return "it is a symbolic link: remove it";
    case ENOENT:
    case ENOTDIR:
        return "create the lock directory /run/lock (mode 1777)";
    case EACCES:
    case EPERM:
        return creating ? "make /run/lock writable for all (mode 1777)"
                        : "let all read it (chmod 0644) or remove it, when no run holds it";
    default:
        return "check /run/lock and the lock in it";
    }
}

[[noreturn]] void lock_failed(int err, bool creating)
{
    if (err == EWOULDBLOCK) {
        char remedy[128];
        snprintf(remedy, sizeof remedy, "wait for it to end (fuser -v %s shows it)", lock_path);
        fail("in use by another run", err, remedy);
    }
    fail(lock_path, err, lock_remedy(err, creating));
}

// Whether this run may use direct I/O at all: CAP_SYS_RAWIO in effect, from
// set-user-ID root, file capabilities or root itself. Without it ioperm is
// refused anyway, and the lock guards nothing.
bool may_use_direct_io()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

// How to make the lock as it should be: at boot from the package's
// tmpfiles entry, or by hand.
constexpr const char MAKE_LOCK[] =
    "as root: systemd-tmpfiles --create ds2782-test.conf (installed with the program), or install -m 0644 "
    "/dev/null ";

[[noreturn]] void lock_unsafe(const char* cause, const char* first_step)
{
    char remedy[256];
    snprintf(remedy, sizeof remedy, "%s%s%s", first_step, MAKE_LOCK, lock_path);
    fail_because(lock_path, cause, remedy);
}

// A privileged run trusts only a lock that no ordinary user can remove or
// replace while it is held: in a directory owned by root that others may
// not write, or that is sticky (there only the file's owner and root may
// unlink it); owned by root, and writable by no one else. Anything less
// would let a user delete the held lock, and the next run make a fresh one
// and reach the port beside this one.
void check_lock_directory()
{
    struct stat dir {};
    if (stat(LOCK_DIR, &dir) != 0)
        return;  // the open that follows says why
    char cause[128];
    if (dir.st_uid != 0) {
        snprintf(cause, sizeof cause, "its directory %s is owned by uid %u, not root", LOCK_DIR,
                 static_cast<unsigned>(dir.st_uid));
        fail_because(lock_path, cause, "as root: chown root /run/lock");
    }
    if ((dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (dir.st_mode & S_ISVTX) == 0)
        fail_because(lock_path, "its directory /run/lock is writable by others and not sticky: anyone could remove "
                                "the lock while a run holds it",
                     "as root: chmod 1777 /run/lock");
}

void check_lock_owner(const struct stat& st)
{
    if (st.st_uid != 0) {
        char cause[128];
        snprintf(cause, sizeof cause, "owned by uid %u, not root: its owner could remove it while a run holds it",
                 static_cast<unsigned>(st.st_uid));
        lock_unsafe(cause, "remove it when no run holds it (only its owner or root can), then ");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        lock_unsafe("writable by others", "remove it when no run holds it, then ");
}

// Two runs must not interleave on the bus: the second is refused. There is
// no other lock to fall back on: taken here, or refused with the cause.
// A run without the right to the port never makes the lock (it would be
// its user's, which every privileged run after it refuses): false when
// there is none and this run may not make it.
bool lock_direct_io(bool privileged)
{
    snprintf(lock_path, sizeof lock_path, "%s/ds2782-test-%04" PRIx32 ".lock", LOCK_DIR, PHYS_BASE);
    if (privileged)
        check_lock_directory();
    // Never follows a link, never blocks on a planted FIFO. An existing
    // lock is opened without O_CREAT: in a sticky directory the kernel
    // refuses O_CREAT on another user's file (fs.protected_regular).
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool creating = false;
    int fd = open(lock_path, flags);
    // A privileged run that is not root (file capabilities) would make the
    // lock its user's own, which it then could not trust.
    if (fd < 0 && errno == ENOENT && privileged && geteuid() != 0)
        lock_unsafe("none there, and this run cannot make one owned by root", "");
    if (fd < 0 && errno == ENOENT && !privileged)
        return false;
    if (fd < 0 && errno == ENOENT) {
        creating = true;
        fd = open(lock_path, flags | O_CREAT | O_EXCL, LOCK_MODE);
        if (fd >= 0 && fchmod(fd, LOCK_MODE) != 0) {  // the umask must not decide who may lock
            int err = errno;
            unlink(lock_path);
            fail(lock_path, err, lock_remedy(err, true));
        }
        if (fd < 0 && errno == EEXIST) {  // another run made it just now
            creating = false;
            fd = open(lock_path, flags);
        }
    }
    if (fd < 0)
        lock_failed(errno, creating);
    struct stat st {};
    if (fstat(fd, &st) != 0)
        lock_failed(errno, false);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
        fail_because(lock_path, "not a plain file (a directory, device, FIFO or hard link)",
                     "remove it, when no run holds it");
    if (privileged)
        check_lock_owner(st);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        lock_failed(errno, false);
    lock_fd = fd;
    return true;
}

// ppdev is not there, but parport_pc has the port: a kernel driver that
// holds it now (lp printing) would have its bytes and the program's mixed
// on the data register. ppdev would take the port in turn with it.
void refuse_active_driver(int n)
{
    char path[80];
    snprintf(path, sizeof path, "/proc/sys/dev/parport/parport%d/devices/active", n);
    FILE* f = fopen(path, "re");
    if (f == nullptr && errno == ENOENT)
        return;
    if (f == nullptr)
        fail(path, errno, parport_remedy(errno));
    char name[32] = "";
    bool read = fgets(name, sizeof name, f) != nullptr;
    fclose(f);
    name[strcspn(name, "\n")] = '\0';
    if (!read || name[0] == '\0' || strcmp(name, "none") == 0)
        return;
    for (char* c = name; *c != '\0'; c++)
        if (*c < 0x20 || *c >= 0x7F)
            *c = '?';  // the kernel's name for a driver, shown as text
    char what[96];
    char remedy[128];
    snprintf(what, sizeof what, "parport%d in use by the kernel's %s driver", n, name);
    snprintf(remedy, sizeof remedy, "unload it (modprobe -r %s), or load ppdev (modprobe ppdev), which shares the port",
             name);
    fail_because(what, "direct I/O would write between its bytes", remedy);
}

void open_direct_io()
{
    bool locked = lock_direct_io(may_use_direct_io());
    if (ioperm(PHYS_BASE, DIRECT_PORTS, 1) != 0)
        fail("ioperm", errno, remedy_for(errno));
    // The kernel granted what the capability set did not show: the right
    // is there after all, and no access is made without the lock.
    if (!locked)
        lock_direct_io(true);
    port_access = Access::direct;
}
#endif

uint8_t read_data_register();
void write_data_register(uint8_t value);

// Both lines released, and the port given back. At a normal end the
// program's last write has released them already; on a signal they may be
// held (a hold, a toggle, a run cut short in a byte).
void release()
{
    if (port_access != Access::none && last_written != IDLE)
        write_data_register(IDLE);
    if (port_access == Access::ppdev) {
        ioctl(ppdev_fd, PPRELEASE);
        close(ppdev_fd);
    }
    port_access = Access::none;
}

// A signal that would end the process releases the lines first, on the
// same path as a normal end: one write of the idle value, an ioctl or an
// out instruction, which is all a handler may safely do here; then the
// signal's own default action ends the run, with the status it gives. The
// write is made whatever the program wrote last: the signal may have come
// in the middle of a write.
extern "C" void release_lines_and_end(int sig)
{
    write_data_register(IDLE);
    signal(sig, SIG_DFL);
    raise(sig);  // taken as the handler returns
}

bool ends_the_process(int sig)
{
    switch (sig) {
    case SIGKILL:  // cannot be caught: the kernel closes the port, the lines stay as they are
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

// Every signal whose default action ends the process: the ones from
// outside, the faults, abort and the real-time signals. A signal set to be
// ignored, or one with a handler already (a sanitizer's), keeps it; a tool
// that cleans up on a signal of its own calls this handler after its own.
void release_lines_on_signals()
{
    struct sigaction sa {};
    sa.sa_handler = release_lines_and_end;
    sigfillset(&sa.sa_mask);  // nothing else runs while the lines are released
    for (int sig = 1; sig <= SIGRTMAX; sig++) {
        struct sigaction old {};
        if (ends_the_process(sig) && sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
            (old.sa_flags & SA_SIGINFO) == 0)
            sigaction(sig, &sa, nullptr);
    }
}

// A port at the base latches what is written to its data register and reads
// it back; where none answers, the bus floats and reads 0xFF. The value
// written is the program's own idle value.
void check_port_answers()
{
    write_data_register(IDLE);
    uint8_t back = read_data_register();
    if (back == IDLE)
        return;
    release();
    message_start();
    if (back == 0xFF)
        fprintf(stderr, "no port answers: the data register reads 0xFF after writing 0xFC (no port at this "
                        "address: none fitted, disabled in the firmware, or at another base)%s\n",
                parports_elsewhere);
    else
        fprintf(stderr, "the data register reads 0x%02X after writing 0xFC: not a parallel port in output mode "
                        "(check the port's mode in the firmware: SPP or bidirectional)%s\n",
                back, parports_elsewhere);
    _exit(1);
}

void acquire()
{
    forbid_tracing();
    // Before the port or the lock is opened: printf must never write into
    // them (on ppdev, out of the port).
    if (!park_closed_standard_streams())
        _exit(1);
    int n = find_parport();
    if (n < 0 || !open_ppdev(n)) {
#ifdef HAVE_DIRECT_IO
        if (n >= 0)
            refuse_active_driver(n);
        open_direct_io();
#else
        fail("no ppdev port at this base", ENODEV, "load parport_pc and ppdev");
#endif
    }
    drop_privilege();
    release_lines_on_signals();
    check_port_answers();
    atexit(release);
}

// --- When access is set up ----------------------------------------------

#ifdef DS2782_PREPARE_ON_DEMAND
constexpr bool PREPARE_BEFORE_MAIN = false;
#else
constexpr bool PREPARE_BEFORE_MAIN = true;
#endif

bool prepared = false;

void prepare()
{
    if (prepared)
        return;
    prepared = true;
    acquire();
}

// Undumpable from the start either way: a tool that sets up later still
// holds its privilege until then.
__attribute__((constructor)) void prepare_at_start()
{
    if (PREPARE_BEFORE_MAIN)
        prepare();
    else
        forbid_tracing();
}

// --- Paced access -----------------------------------------------------------

#ifndef DS2782_MIN_ACCESS_NS
#define DS2782_MIN_ACCESS_NS 0
#endif
constexpr uint64_t MIN_ACCESS_NS = DS2782_MIN_ACCESS_NS;
uint64_t last_access_ns = 0;

uint64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Waits until MIN_ACCESS_NS have passed since the previous access began.
inline void pace()
{
    if (MIN_ACCESS_NS == 0)
        return;
    uint64_t now = monotonic_ns();
    while (now < last_access_ns + MIN_ACCESS_NS)
        now = monotonic_ns();
    last_access_ns = now;
}

}  // namespace

// For a tool built with DS2782_PREPARE_ON_DEMAND: sets up access now, or
// exits with the refusal; once.
extern "C" void ds2782_port_prepare()
{
    prepare();
}

namespace {

// One access each: an ioctl on ppdev, an in or out instruction otherwise.
void write_data_register(uint8_t value)
{
    if (port_access == Access::ppdev)
        ioctl(ppdev_fd, PPWDATA, &value);
#ifdef HAVE_DIRECT_IO
    else if (port_access == Access::direct)
        outb(value, static_cast<unsigned short>(PHYS_BASE));
#endif
    last_written = value;
}

// ppdev reads each register with its own request; direct I/O at base + offset.
uint8_t read_register(unsigned long ppdev_request, uint32_t offset)
{
    unsigned char value = 0xFF;
    if (port_access == Access::ppdev)
        ioctl(ppdev_fd, ppdev_request, &value);
#ifdef HAVE_DIRECT_IO
    else if (port_access == Access::direct)
        value = inb(static_cast<unsigned short>(PHYS_BASE + offset));
#endif
    return value;
}

uint8_t read_data_register()
{
    return read_register(PPRDATA, 0);
}

uint8_t read_status_register()
{
    return read_register(PPRSTATUS, 1);
}

}  // namespace

// The program's 0x378 and 0x379 are the data and status registers of the
// port at PHYS_BASE. Only the data register is written; it and the status
// register are read (the program reads only the status register, a probe of
// the port reads the data register back). Other ports are ignored and read
// as a floating bus.
extern "C" void DlPortWritePortUchar(uint32_t port, uint8_t value)
{
    prepare();
    pace();
    if (port == LPT_BASE)
        write_data_register(value);
}

extern "C" uint8_t DlPortReadPortUchar(uint32_t port)
{
    prepare();
    pace();
    if (port == LPT_BASE + 1)
        return read_status_register();
    if (port == LPT_BASE)
        return read_data_register();
    return 0xFF;
}
