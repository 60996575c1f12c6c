// What the command-line tools share: option values and output files, with
// i2c-tools' habits (results on stdout, "Error: ..." on stderr, exit 2 on a
// bad option).
#ifndef TOOLS_TOOL_SUPPORT_H
#define TOOLS_TOOL_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>

// Text from the command line as it may be shown on a terminal: bytes other
// than printable ASCII (escape sequences, say) as \xHH, a backslash doubled.
std::string escaped(const char* text);

// "Error: MESSAGE: 'VALUE'" (VALUE escaped) and a hint to --help on stderr,
// then exit 2.
[[noreturn]] void usage_error(const char* program, const char* message, const char* value);

// "PROGRAM (ds2782) VERSION" on stdout, the project's version, then exit 0
// (1 when standard output lost it).
[[noreturn]] void print_version(const char* program);

// Decimal or 0x-prefixed hex, 0 to 255, at most four digits, nothing else
// around it: no sign, no blank.
bool parse_byte(const char* text, uint8_t* out);

// Decimal, at most ten digits, min to max, nothing else around it.
bool parse_decimal(const char* text, uint64_t min, uint64_t max, uint64_t* out);

// A decimal number with at most one point ("1.5", "250", "0.25"), at most
// twelve characters, min to max, nothing else around it.
bool parse_real(const char* text, double min, double max, double* out);

// Decimal, at most ten digits, 1 to 1e9 ns.
bool parse_ns(const char* text, uint64_t* out);

// A closed standard stream would hand its number to an output file, and the
// program's lines would land in it. Parks /dev/null there, read-only, so
// that writing it still fails.
void reserve_standard_streams();

// Output files are opened before anything runs, so that a bad path stops
// it: "Error: cannot write PATH: ..." and exit 1. nullptr for no path.
FILE* open_output(const char* path);

// false, with "Error: cannot write PATH: cause" on stderr, when something
// was lost (no cause when only an earlier write knew it).
bool close_output(FILE* f, const char* path);

// A result that never reached standard output must not pass for one:
// false, with "Error: cannot write standard output: ..." on stderr.
bool flush_stdout();

#endif

// The program's lines diverted while it runs: into a file (a tmpfile() the
// caller reads back), or with into nullptr to the null device. returns: what
// restore_stdout() needs to put standard output back (-1: not diverted).
int divert_stdout(FILE* into = nullptr);
void restore_stdout(int saved);
// A file's whole content from its start.
std::string read_back(FILE* f);
