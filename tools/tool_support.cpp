/*
 * Turns command-line text into checked numbers, reports errors on stderr, and opens, closes and
 * diverts output streams. The parsers return false and leave the result untouched on bad text, so
 * the caller words the message, usually through usage_error(), which exits 2. A file from
 * open_output() goes back to close_output(), whose result tells whether everything was written.
 * divert_stdout() and restore_stdout() work as a pair around a run, linked by the saved
 * descriptor.
 */
#include "tool_support.h"

#include "standard_streams.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

std::string escaped(const char* text)
{
    std::string out;
    // Unsigned bytes keep 0x80 and up positive; sign-extended, they would print as more than two
    // hex digits and not fit the buffer.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; p++) {
        if (*p == '\\') {
            out += "\\\\";
        } else if (*p >= 0x20 && *p < 0x7F) {
            out += static_cast<char>(*p);
        } else {
            // Backslash, x, two digits and the terminator: byte 0x1B becomes \x1B.
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", *p);
            out += hex;
        }
    }
    return out;
}

void usage_error(const char* program, const char* message, const char* value)
{
    if (value != nullptr)
        fprintf(stderr, "Error: %s: '%s'\n", message, escaped(value).c_str());
    else
        fprintf(stderr, "Error: %s\n", message);
    fprintf(stderr, "Try '%s --help' for more information.\n", program);
    exit(2);
}

bool parse_byte(const char* text, uint8_t* out)
{
    // A leading zero alone doesn't mean octal: "010" is ten.
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    const char* end = text + strlen(text);
    unsigned value = 0;
    auto [last, err] = std::from_chars(text, end, value, base);
    // The length is counted after any 0x, so "0xFF" has two digits and gives 255, while "256"
    // parses but is out of range. A bare "0x" leaves no digits, which from_chars reports as an
    // error.
    if (err != std::errc() || last != end || end - text > 4 || value > 0xFF)
        return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

bool parse_decimal(const char* text, uint64_t min, uint64_t max, uint64_t* out)
{
    const char* end = text + strlen(text);
    uint64_t value = 0;
    auto [last, err] = std::from_chars(text, end, value);
    // Leading zeros count towards the ten digits.
    if (err != std::errc() || last != end || end - text > 10 || value < min || value > max)
        return false;
    *out = value;
    return true;
}

bool parse_real(const char* text, double min, double max, double* out)
{
    const char* end = text + strlen(text);
    // Digits with at most one point: no sign, no exponent, no blank.
    if (end == text || end - text > 12 || strspn(text, "0123456789.") != static_cast<size_t>(end - text) ||
        std::count(text, end, '.') > 1 || strcmp(text, ".") == 0)
        return false;
    double value = 0;
    auto [last, err] = std::from_chars(text, end, value, std::chars_format::fixed);
    if (err != std::errc() || last != end || value < min || value > max)
        return false;
    *out = value;
    return true;
}

bool parse_ns(const char* text, uint64_t* out)
{
    return parse_decimal(text, 1, 1000000000, out);
}

void reserve_standard_streams()
{
#ifndef _WIN32
    if (!park_closed_standard_streams())
        exit(1);
#endif
}

FILE* open_output(const char* path)
{
    // No path gives nullptr, which close_output() accepts as success.
    if (path == nullptr)
        return nullptr;
    FILE* f = fopen(path, "w");
    if (f == nullptr) {
        fprintf(stderr, "Error: cannot write %s: %s\n", escaped(path).c_str(), strerror(errno));
        exit(1);
    }
    return f;
}

bool close_output(FILE* f, const char* path)
{
    if (f == nullptr)
        return true;
    // A write that failed before left the error flag, not its cause; the
    // close, which writes what is still buffered, gives its own.
    const bool lost_before = ferror(f) != 0;
    const bool closed = fclose(f) == 0;
    // Saved at once, since later calls may change errno.
    const int cause = closed ? 0 : errno;
    if (cause != 0)
        fprintf(stderr, "Error: cannot write %s: %s\n", escaped(path).c_str(), strerror(cause));
    else if (lost_before || !closed)
        fprintf(stderr, "Error: cannot write %s\n", escaped(path).c_str());
    return closed && !lost_before;
}

void print_version(const char* program)
{
    printf("%s (ds2782) %s\n", program, DS2782_VERSION);
    exit(flush_stdout() ? 0 : 1);
}

bool flush_stdout()
{
    if (standard_output_kept())
        return true;
    fprintf(stderr, "Error: cannot write standard output: %s\n", strerror(errno));
    return false;
}

int divert_stdout(FILE* into)
{
    // Text already buffered must reach the old destination before the descriptor changes.
    fflush(stdout);
#ifdef _WIN32
    FILE* null = into != nullptr ? nullptr : fopen("NUL", "w");
#else
    FILE* null = into != nullptr ? nullptr : fopen("/dev/null", "w");
#endif
    FILE* to = into != nullptr ? into : null;
    int saved = to != nullptr ? dup(fileno(stdout)) : -1;
    if (saved >= 0)
        dup2(fileno(to), fileno(stdout));
    // The duplicate made by dup2() keeps the null device open for stdout.
    if (null != nullptr)
        fclose(null);
    return saved;
}

void restore_stdout(int saved)
{
    // Pushes the diverted text out while the descriptor still points at its target.
    fflush(stdout);
    if (saved < 0)
        return;
    dup2(saved, fileno(stdout));
    close(saved);
}

std::string read_back(FILE* f)
{
    std::string out;
    if (f == nullptr)
        return out;
    fflush(f);
    // A stdout diverted into this file shares its offset, which stands after the last write.
    rewind(f);
    char text[256];
    for (std::size_t n; (n = fread(text, 1, sizeof text, f)) > 0;)
        out.append(text, n);
    return out;
}
