// Runs a program to the end and keeps what it printed.
#ifndef TESTS_SUPPORT_PROCESS_H
#define TESTS_SUPPORT_PROCESS_H

#include <string>
#include <vector>

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal
};

enum class Stdout { pipe, dev_full, closed };

// argv[0] is the program's path. env, when given, is the whole environment.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::string>* env = nullptr, Stdout out = Stdout::pipe);

std::vector<std::string> split_lines(const std::string& text);

// "strace -qq -o /dev/null" and the options given, to run a command under
// the tracer for its fault injection: LeakSanitizer, where the tree has it,
// cannot run under a tracer, so it is turned off for the traced program.
std::vector<std::string> strace_quietly(const std::vector<std::string>& options);

// The real-port program must never touch this machine's ports: its command
// line, run with CAP_SYS_RAWIO dropped (root keeps it otherwise). Where the
// machine allows, it also runs with a lock directory of its own, so that
// test runs side by side never refuse each other.
std::vector<std::string> without_port_rights(const std::vector<std::string>& argv);

// A command line run in a private mount namespace with an empty tmpfs
// (mode 1777, as /run/lock is) on /run/lock. /tmp stays the machine's: a
// tree cloned there must still reach its programs.
std::vector<std::string> in_private_lock_dir(const std::vector<std::string>& argv);

// Whether in_private_lock_dir works here (it needs root and unshare).
bool private_lock_dir_available();

// A parport at 0x378 here is a real port, reachable without CAP_SYS_RAWIO
// through ppdev: tests of the real-port program leave it alone.
bool real_parport_here();

#endif
