// What a writer put into a FILE, as a string: for the bench's writers that
// take a FILE* (VCD, SVG, decode, timing report, port log).
#ifndef TESTS_SUPPORT_WRITTEN_H
#define TESTS_SUPPORT_WRITTEN_H

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

inline std::string written(const std::function<void(FILE*)>& write)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    write(f);
    fclose(f);
    std::string out(data, size);
    free(data);
    return out;
}

#endif
