// The output files of one run, written all or nothing. Each plain file is
// written to a temporary file beside it and put in place only when every
// output of the run has been written; a rename that fails part way puts
// back what the others had already replaced. A device or FIFO (/dev/null,
// a pipe) is written where it is. A run ended by a signal (SIGHUP, SIGINT,
// SIGPIPE, SIGTERM, or any other whose default action ends the process)
// removes its temporary files before it ends.
#ifndef TOOLS_OUTPUT_FILES_H
#define TOOLS_OUTPUT_FILES_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct OutputFile {
    const char* option = nullptr;  // "--vcd"
    const char* path = nullptr;    // as given; nullptr when not asked for
    std::string target;            // the plain file the temporary one replaces
    std::string temp;              // empty when written in place
    std::string kept;              // the old target's second name while replacing
    bool move_aside = false;       // no hard link here: kept by a rename instead
    FILE* file = nullptr;          // what the run writes
    int error = 0;                 // the first write error
};

class OutputFiles {
public:
    static constexpr std::size_t CAPACITY = 8;

    // program names the tool in usage errors ("ds2782-sim").
    explicit OutputFiles(const char* program) : program_(program) {}
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    ~OutputFiles() { discard(); }

    // An output the run may write, for option, at path (nullptr: not asked
    // for; the result's file stays nullptr, and nothing is kept for it). The path is checked at once:
    // empty, ending in '/', a directory, or another user's file in a sticky
    // directory (which could not be replaced, or, by root in one all may
    // write, should not be) is "Error: ..." and exit 2.
    OutputFile* add(const char* option, const char* path);

    // Two outputs in one file, or one in the file of standard output or
    // error, is exit 2. open() checks it too; a tool calls this first when
    // it must know before it touches anything else (the port).
    void check_names();

    // Before the run: the names checked as above; then every file is
    // opened, and one that cannot be is "Error: cannot write PATH: ..." and
    // exit 1 with nothing changed.
    void open();

    // After each writer: the cause of a write that failed, while errno has it.
    static void note_write(OutputFile* out);

    // Closes every output and puts all in place; or, when any one could not
    // be written or put in place, says why on stderr, leaves every file as
    // it was, and returns false.
    bool finish();

    // Leaves every file as it was before the run.
    void discard();

private:
    [[noreturn]] void open_failed(const OutputFile& out, int err);
    void open_one(OutputFile& out);
    void refuse_shared_files();
    bool keep_old_files();
    void put_back(std::size_t renamed);

    const char* program_;
    // Only the outputs asked for, with room for CAPACITY made at the first,
    // so that the entries never move: a run without output files keeps
    // nothing and registers nothing.
    std::vector<OutputFile> outputs_;
    OutputFile not_asked_;  // what every output not asked for points to
};

#endif
