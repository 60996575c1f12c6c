#include "output_files.h"

#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "ending_signals.h"
#include "tool_support.h"

namespace {

// The temporary files that exist now, for a signal handler to remove: plain
// arrays, since the handler may only make async-signal-safe calls.
char pending[OutputFiles::CAPACITY][PATH_MAX];
const auto& CLEANUP_SIGNALS = ENDING_SIGNALS;
// The handler each signal had before (the port library's, which releases
// the bus lines): it ends the run after the files are gone.
void (*earlier_handler[NSIG])(int) = {};

extern "C" void remove_pending_and_end(int sig)
{
    for (auto& name : pending)
        if (name[0] != '\0')
            unlink(name);
    if (earlier_handler[sig] != nullptr)
        earlier_handler[sig](sig);
    signal(sig, SIG_DFL);
    raise(sig);
}

// The clean-up signals as a set, made once.
const sigset_t& cleanup_set()
{
    static const sigset_t set = [] {
        sigset_t made;
        sigemptyset(&made);
        for (int sig : CLEANUP_SIGNALS)
            sigaddset(&made, sig);
        return made;
    }();
    return set;
}

// Signals held off while the files are put in place: an interrupted rename
// sequence would leave some replaced and some not.
class SignalsHeld {
public:
    SignalsHeld() { sigprocmask(SIG_BLOCK, &cleanup_set(), &old_); }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

void install_cleanup()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction sa {};
    sa.sa_handler = remove_pending_and_end;
    sa.sa_mask = cleanup_set();
    // Set and asked in one call, with the signals held off: a signal the
    // caller's parent set to be ignored stays ignored (one that came while
    // the handler was set is dropped as the ignoring is put back).
    SignalsHeld held;
    for (int sig : CLEANUP_SIGNALS) {
        struct sigaction old {};
        if (sigaction(sig, &sa, &old) != 0)
            continue;
        if (old.sa_handler == SIG_IGN)
            sigaction(sig, &old, nullptr);
        else if (old.sa_handler != SIG_DFL && (old.sa_flags & SA_SIGINFO) == 0)
            earlier_handler[sig] = old.sa_handler;
    }
}

// The temporary files' names: a dot, so that ls leaves them out, and the
// tools' name, so that one left by a machine's crash tells whose it is.
constexpr char TEMP_PREFIX[] = ".ds2782-";

void set_pending(std::size_t slot, const std::string& name)
{
    SignalsHeld held;
    snprintf(pending[slot], sizeof pending[slot], "%s", name.c_str());
}

std::string dir_of(const std::string& path)
{
    std::string copy = path;
    return dirname(copy.data());
}

std::string base_of(const std::string& path)
{
    std::string copy = path;
    return basename(copy.data());
}

// Where the file of path is, for telling two names of one file apart: the
// file itself when it exists, else its directory and its name there.
std::string identity(const char* path)
{
    struct stat st {};
    if (stat(path, &st) == 0)
        return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (stat(dir_of(path).c_str(), &st) == 0)
        return "in " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " " + base_of(path);
    return std::string("path ") + path;
}

bool is_file_of_fd(const struct stat& st, int fd)
{
    struct stat other {};
    return fstat(fd, &other) == 0 && S_ISREG(other.st_mode) && other.st_dev == st.st_dev &&
           other.st_ino == st.st_ino;
}

void say_cannot_write(const char* path, int err)
{
    fprintf(stderr, "Error: cannot write %s: %s\n", escaped(path).c_str(), strerror(err));
}

}  // namespace

OutputFile* OutputFiles::add(const char* option, const char* path)
{
    if (path == nullptr)
        return &not_asked_;
    if (outputs_.size() == CAPACITY)
        abort();  // a tool with more outputs than this needs a larger CAPACITY
    outputs_.reserve(CAPACITY);
    OutputFile& out = outputs_.emplace_back();
    out.option = option;
    out.path = path;
    const std::string opt = option;
    if (path[0] == '\0')
        usage_error(program_, (opt + " wants a file name").c_str(), path);
    struct stat st {};
    if (path[strlen(path) - 1] == '/' || (stat(path, &st) == 0 && S_ISDIR(st.st_mode)))
        usage_error(program_, (opt + " names a directory, not a file").c_str(), path);
    // In a sticky directory only the file's owner, or the directory's, may
    // rename over it: another user's file there cannot be replaced. Nor is
    // it taken over by root in a sticky directory all may write (/tmp): a
    // file planted there by one user for another, the kernel's
    // protected_regular refuses to a shell's > as well.
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != geteuid()) {
        char* real = realpath(path, nullptr);
        struct stat dir {};
        bool in_sticky = real != nullptr && stat(dir_of(real).c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0;
        bool sticky = in_sticky && ((dir.st_uid != geteuid() && geteuid() != 0) ||
                                    ((dir.st_mode & S_IWOTH) != 0 && st.st_uid != dir.st_uid));
        free(real);
        if (sticky)
            usage_error(program_, (opt + " names another user's file in a sticky directory: it cannot be replaced").c_str(),
                        path);
    }
    return &out;
}

// Two outputs in one file, or one in the file standard output or standard
// error goes to, would garble each other. A character device keeps nothing
// to garble (/dev/null, a terminal): any number of outputs may go there.
void OutputFiles::refuse_shared_files()
{
    for (std::size_t i = 0; i < outputs_.size(); i++) {
        const OutputFile& out = outputs_[i];
        struct stat st {};
        bool exists = stat(out.path, &st) == 0;
        if (exists && S_ISCHR(st.st_mode))
            continue;
        if (exists && S_ISREG(st.st_mode) && (is_file_of_fd(st, 1) || is_file_of_fd(st, 2)))
            usage_error(program_, (std::string(out.option) + " names the file of standard output or error").c_str(),
                        out.path);
        for (std::size_t j = 0; j < i; j++) {
            const OutputFile& other = outputs_[j];
            if (strcmp(out.path, other.path) == 0 || identity(out.path) == identity(other.path))
                usage_error(program_,
                            (std::string(other.option) + " and " + out.option + " name the same file").c_str(),
                            out.path);
        }
    }
}

void OutputFiles::check_names()
{
    refuse_shared_files();
}

void OutputFiles::open()
{
    if (outputs_.empty())
        return;  // a plain run pays nothing for outputs
    refuse_shared_files();
    install_cleanup();
    for (OutputFile& out : outputs_)
        open_one(out);
}

void OutputFiles::open_failed(const OutputFile& out, int err)
{
    say_cannot_write(out.path, err);
    discard();
    exit(1);
}

void OutputFiles::open_one(OutputFile& out)
{
    struct stat st {};
    bool exists = stat(out.path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        out.file = fopen(out.path, "we");
        if (out.file == nullptr)
            open_failed(out, errno);
        setvbuf(out.file, nullptr, _IONBF, 0);  // the writers write large blocks of their own
        return;
    }
    // Through a symbolic link to the file it names, as writing it would.
    out.target = out.path;
    if (exists) {
        char* real = realpath(out.path, nullptr);
        if (real == nullptr)
            open_failed(out, errno);
        out.target = real;
        free(real);
        if (access(out.target.c_str(), W_OK) != 0)  // never replace a file we may not write
            open_failed(out, errno);
    }
    // A short name of its own, so that a target of any length up to
    // NAME_MAX has room for it (and for its ".old" beside it).
    std::string temp = dir_of(out.target) + "/" + TEMP_PREFIX + "XXXXXX";
    int fd = -1;
    {
        // No signal between the file's making and its registration: one
        // there would leave it behind.
        SignalsHeld held;
        fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd >= 0)
            snprintf(pending[&out - outputs_.data()], sizeof pending[0], "%s", temp.c_str());
    }
    if (fd < 0)
        open_failed(out, errno);
    out.temp = temp;
    mode_t mask = umask(0);
    umask(mask);
    // The old file's permissions, never its setuid, setgid or sticky bit: the
    // replacement is a new file, and an output is no program. Nor write for
    // group or others from a file of another user's: whoever could write
    // that one must not get to write the file made in its place.
    mode_t mode = exists ? st.st_mode & 0777 : 0666 & ~mask;
    if (exists && st.st_uid != geteuid())
        mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    if (fchmod(fd, mode) != 0 || (out.file = fdopen(fd, "w")) == nullptr) {
        int err = errno;
        close(fd);
        open_failed(out, err);
    }
    setvbuf(out.file, nullptr, _IONBF, 0);
}

void OutputFiles::note_write(OutputFile* out)
{
    if (out != nullptr && out->file != nullptr && out->error == 0 && ferror(out->file) != 0)
        out->error = errno != 0 ? errno : EIO;
}

void OutputFiles::discard()
{
    for (std::size_t i = 0; i < outputs_.size(); i++) {
        OutputFile& out = outputs_[i];
        if (out.file != nullptr)
            fclose(out.file);
        out.file = nullptr;
        if (!out.temp.empty()) {
            unlink(out.temp.c_str());
            set_pending(i, "");
        }
        out.temp.clear();
    }
}

// Each file about to be replaced gets a second name beside it, so that it
// can be put back should a later rename fail.
bool OutputFiles::keep_old_files()
{
    for (std::size_t i = 0; i < outputs_.size(); i++) {
        OutputFile& out = outputs_[i];
        if (out.temp.empty() || access(out.target.c_str(), F_OK) != 0)
            continue;
        out.kept = out.temp + ".old";
        out.move_aside = false;
        if (link(out.target.c_str(), out.kept.c_str()) == 0)
            continue;
        if (errno == EPERM || errno == EOPNOTSUPP) {
            // A file system without hard links (vfat), or a file the kernel
            // will not link for us: the old file is renamed aside just
            // before its replacement goes in.
            out.move_aside = true;
            continue;
        }
        say_cannot_write(out.path, errno);
        out.kept.clear();
        for (std::size_t j = 0; j < i; j++)
            if (!outputs_[j].kept.empty() && !outputs_[j].move_aside)
                unlink(outputs_[j].kept.c_str());
        return false;
    }
    return true;
}

// The first renamed outputs went in place: each old file back, or a new
// one removed where there was none.
void OutputFiles::put_back(std::size_t renamed)
{
    for (std::size_t j = 0; j < renamed; j++) {
        OutputFile& out = outputs_[j];
        if (out.temp.empty())
            continue;
        if (!out.kept.empty()) {
            if (rename(out.kept.c_str(), out.target.c_str()) != 0)
                fprintf(stderr, "Error: cannot put back %s: %s; the old file is %s\n", escaped(out.path).c_str(),
                        strerror(errno), escaped(out.kept.c_str()).c_str());
            out.kept.clear();
        } else {
            unlink(out.target.c_str());
        }
        out.temp.clear();
    }
}

bool OutputFiles::finish()
{
    bool any = false;
    for (std::size_t i = 0; i < outputs_.size(); i++)
        any = any || outputs_[i].file != nullptr;
    if (!any)
        return true;
    bool ok = true;
    for (std::size_t i = 0; i < outputs_.size(); i++) {
        OutputFile& out = outputs_[i];
        if (out.file == nullptr)
            continue;
        note_write(&out);
        if (fflush(out.file) != 0 && out.error == 0)
            out.error = errno;
        if (fclose(out.file) != 0 && out.error == 0)
            out.error = errno;
        out.file = nullptr;
        if (out.error != 0) {
            say_cannot_write(out.path, out.error);
            ok = false;
        }
    }
    SignalsHeld held;
    if (!ok || !keep_old_files()) {
        discard();
        return false;
    }
    for (std::size_t i = 0; i < outputs_.size(); i++) {
        OutputFile& out = outputs_[i];
        if (out.temp.empty())
            continue;
        bool aside = !out.move_aside || rename(out.target.c_str(), out.kept.c_str()) == 0;
        if (!aside || rename(out.temp.c_str(), out.target.c_str()) != 0) {
            say_cannot_write(out.path, errno);
            // Nothing was moved aside, or the old file is back in its place:
            // no second name of it is left to remove.
            if (!aside || (out.move_aside && rename(out.kept.c_str(), out.target.c_str()) == 0))
                out.kept.clear();
            put_back(i);
            discard();
            for (std::size_t j = i; j < outputs_.size(); j++)
                if (!outputs_[j].kept.empty() && !outputs_[j].move_aside)
                    unlink(outputs_[j].kept.c_str());
            return false;
        }
        set_pending(i, "");
    }
    for (std::size_t i = 0; i < outputs_.size(); i++) {
        OutputFile& out = outputs_[i];
        if (!out.kept.empty())
            unlink(out.kept.c_str());
        out.kept.clear();
        out.temp.clear();
    }
    return true;
}
