// What every program here does about its standard streams: the same in
// ds2782-test on each port library and in ds2782-sim.
#ifndef STANDARD_STREAMS_H
#define STANDARD_STREAMS_H

// A closed standard stream would hand its number to the next file opened
// (the port, the lock, an output file), and the program's lines would land
// there. Parks /dev/null, read-only, on each closed one, so that writing it
// still fails. false when /dev/null cannot be had in its place.
bool park_closed_standard_streams();

// Flushes standard output: false when anything written to it was lost.
bool standard_output_kept();

#endif
