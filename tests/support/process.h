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

#endif
