/* The floor under ds2782-sim's cost: the same run (the same 144 writes and
 * 204 reads, the same three lines) on the least simulation that can still
 * do it, in plain C. A bit-banged master, a wired-AND adapter and a DS2782
 * slave that sees only the line levels, all module-level state. */
#ifndef BENCHMARKS_FLOOR_H
#define BENCHMARKS_FLOOR_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One run with the chip answering high and low at 0x0A/0x0B; prints the
 * program's lines on stdout. With log not NULL, every port access also goes
 * there after the run, one a line as the bench's port log has it. */
void floor_run(unsigned char high, unsigned char low, FILE* log);

#ifdef __cplusplus
}
#endif

#endif
