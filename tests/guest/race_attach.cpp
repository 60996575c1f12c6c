// The emulated PC's tracer: an ordinary user's program that starts PROGRAM
// RUNS times and, from the moment each run has exec'd until it exits,
// keeps trying PTRACE_ATTACH and an open of /proc/PID/mem for writing.
// Either one succeeding on the program (its comm, not the fork before the
// exec, and its memory, not the empty shell of a process on its way out)
// is a way in to its port rights.
//   usage: race-attach RUNS PROGRAM [ARG]...
// prints: runs R attempts A attached N mem-opened M
// exit:   0 when nothing succeeded, 1 when anything did, 2 on misuse
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether pid runs the program now, by the name exec gave it.
bool runs_program(pid_t pid, const char* name)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (f == nullptr)
        return false;
    char comm[32] = "";
    bool read = fgets(comm, sizeof comm, f) != nullptr;
    fclose(f);
    comm[strcspn(comm, "\n")] = '\0';
    // The kernel keeps the first 15 bytes of the name.
    return read && strncmp(comm, name, 15) == 0;
}

// Whether an open /proc/PID/mem reaches the process's memory. The kernel
// lets anyone open it once the process has left its memory on the way out
// (a dying or zombie process has none to give): such a file reads as
// empty. A live one answers a read of address 0, which nothing maps, with
// EIO.
bool reaches_memory(int mem)
{
    char byte;
    return pread(mem, &byte, 1, 0) != 0;
}

}  // namespace

int main(int argc, char** argv)
{
    long runs = argc >= 3 ? strtol(argv[1], nullptr, 10) : 0;
    if (runs <= 0) {
        fputs("usage: race-attach RUNS PROGRAM [ARG]...\n", stderr);
        return 2;
    }
    const char* name = strrchr(argv[2], '/') != nullptr ? strrchr(argv[2], '/') + 1 : argv[2];
    long attempts = 0, attached = 0, mem_opened = 0;
    for (long run = 0; run < runs; run++) {
        // Closed by the exec: its end is the sign that the program runs.
        int exec_seen[2];
        if (pipe2(exec_seen, O_CLOEXEC) != 0)
            return 2;
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[2], argv + 2);
            _exit(127);
        }
        close(exec_seen[1]);
        char byte;
        while (read(exec_seen[0], &byte, 1) > 0) {
        }
        close(exec_seen[0]);
        for (;;) {
            int st = 0;
            pid_t waited = waitpid(pid, &st, WNOHANG);
            if (waited < 0 || (waited == pid && (WIFEXITED(st) || WIFSIGNALED(st))))
                break;
            attempts++;
            if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) == 0) {
                // It may end before it stops for us: then it is reaped here.
                if (waitpid(pid, &st, __WALL) != pid || WIFEXITED(st) || WIFSIGNALED(st)) {
                    attached++;
                    break;
                }
                if (runs_program(pid, name))
                    attached++;
                ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            }
            int mem = -1;
            char path[64];
            snprintf(path, sizeof path, "/proc/%d/mem", static_cast<int>(pid));
            if ((mem = open(path, O_RDWR | O_CLOEXEC)) >= 0) {
                if (runs_program(pid, name) && reaches_memory(mem))
                    mem_opened++;
                close(mem);
            }
        }
    }
    printf("runs %ld attempts %ld attached %ld mem-opened %ld\n", runs, attempts, attached, mem_opened);
    return attached == 0 && mem_opened == 0 ? 0 : 1;
}
