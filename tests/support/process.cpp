/*
 * Runs a program to its end, collecting its output and exit status, and builds the command lines
 * that put a program in a particular setting. The builders return an argument vector and start
 * nothing themselves, except that without_port_rights may trigger the cached trial run in
 * private_lock_dir_available. Wrappers nest by prepending, so the outermost one starts first.
 */
#include "process.h"

#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

std::vector<char*> c_strings(const std::vector<std::string>& items)
{
    // The extra slot is the null that ends an exec array. The pointers borrow from items, which
    // must outlive the result.
    std::vector<char*> out(items.size() + 1, nullptr);
    std::transform(items.begin(), items.end(), out.begin(),
                   [](const std::string& s) { return const_cast<char*>(s.c_str()); });
    return out;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>* env, Stdout out)
{
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out == Stdout::pipe)
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    else if (out == Stdout::dev_full)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addclose(&actions, 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // File actions run in the order added, so these closes must follow the dup2 calls that still
    // need the write ends.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);

    std::vector<char*> args = c_strings(argv);
    std::vector<std::string> env_copy = env != nullptr ? *env : std::vector<std::string>{};
    std::vector<char*> envp = c_strings(env_copy);
    pid_t pid;
    // args[0] is used as a path, with no PATH search. A failure is returned as an error number,
    // not left in errno.
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read would never report end of file and the loop below
    // would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + strerror(rc));
    }

    ProcessResult result;
    // Both pipes are watched together: a child blocked on a full stderr pipe would otherwise hang
    // a parent waiting on stdout.
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    int poll_error = 0;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            // The child is still reaped below before the exception is thrown.
            poll_error = errno;  // waiting again would only fail again
            for (pollfd& p : fds)
                if (p.fd >= 0)
                    close(p.fd);
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished stream stays quiet while the
                // other drains.
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (poll_error != 0)
        throw std::runtime_error(std::string("cannot read the output of ") + argv[0] + ": " + strerror(poll_error));
    // Death by signal 9 reads as 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> without_port_rights(const std::vector<std::string>& argv)
{
    std::vector<std::string> out;
    // Root would regain the capability at exec, so it leaves the bounding set too.
    if (geteuid() == 0)
        out = {"/usr/bin/setpriv", "--bounding-set=-sys_rawio", "--inh-caps=-sys_rawio", "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    // The lock directory wrapper goes outside: the mount is made first, then setpriv drops the
    // right.
    return private_lock_dir_available() ? in_private_lock_dir(out) : out;
}

std::vector<std::string> in_private_lock_dir(const std::vector<std::string>& argv)
{
    // sh takes the first argument after the script as $0 and the rest as "$@", so the command
    // needs no quoting. If the mount fails, the program isn't run.
    static const char mount_and_run[] =
        "/bin/mount -t tmpfs -o mode=1777 ds2782-lock /run/lock && exec \"$0\" \"$@\"";
    std::vector<std::string> out = {"/usr/bin/unshare", "--mount", "--propagation", "private", "--",
                                    "/bin/sh", "-c", mount_and_run};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

bool private_lock_dir_available()
{
    // Being root is not enough, as a container may refuse the mount, so a trial run decides once.
    static const bool available = geteuid() == 0 && access("/usr/bin/unshare", X_OK) == 0 &&
                                  run_process(in_private_lock_dir({"/bin/true"})).status == 0;
    return available;
}

bool real_parport_here()
{
    for (int n = 0; n < 16; n++) {
        std::ifstream f("/proc/sys/dev/parport/parport" + std::to_string(n) + "/base-addr");
        unsigned long base = 0;
        // The file gives the base in decimal: 888 is 0x378. A missing file fails the extraction
        // and the search goes on.
        if (f >> base && base == 0x378)
            return true;
    }
    return false;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        // Steps over the newline, so "a\n\nb\n" gives "a", "", "b" with no empty last line.
        begin = end + 1;
    }
    return lines;
}

std::vector<std::string> strace_quietly(const std::vector<std::string>& options)
{
    const char* asan = getenv("ASAN_OPTIONS");
    // Leak checking doesn't work under ptrace. Appended last, this setting overrides an earlier
    // one in the caller's options.
    std::string sanitizer = asan != nullptr ? std::string(asan) + ":detect_leaks=0" : "detect_leaks=0";
    std::vector<std::string> argv = {"/usr/bin/strace", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=" + sanitizer};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}
