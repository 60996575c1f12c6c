/*
 * Attaches the bench for one run, then copies the reused static buffer's text out.
 */
#include "program_run.h"

#include "dlportio_bench.h"

#include "stdout_buffer.h"

ProgramRun run_program_on(bench::Bench& bench)
{
    static StdoutBuffer output;
    bench::attach(&bench);
    int status = output.run_program();
    bench::attach(nullptr);
    return {output.text(), status};
}
