// The program's fixed transaction costs the same port accesses whatever the
// bus answers: the bus reset, START, 0x64, 0x0A, repeated START, 0x65, two
// bytes read and STOP, each line change one write and its settle reads.
#ifndef TESTS_SUPPORT_RUN_COUNTS_H
#define TESTS_SUPPORT_RUN_COUNTS_H

#include <cstddef>

constexpr std::size_t DATA_WRITES = 144;
constexpr std::size_t STATUS_READS = 204;
constexpr std::size_t PORT_ACCESSES = DATA_WRITES + STATUS_READS;

#endif
