// Runs the program in this process against a bench of the test's own and
// keeps what it printed.
#ifndef TESTS_SUPPORT_PROGRAM_RUN_H
#define TESTS_SUPPORT_PROGRAM_RUN_H

#include <string>

#include "bench.h"

struct ProgramRun {
    std::string out;
    int status;
};

ProgramRun run_program_on(bench::Bench& bench);

#endif
