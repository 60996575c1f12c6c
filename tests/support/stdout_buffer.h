// Runs the program with its standard output in a buffer of the caller's:
// printf stays in the chain, the terminal does not.
#ifndef TESTS_SUPPORT_STDOUT_BUFFER_H
#define TESTS_SUPPORT_STDOUT_BUFFER_H

#include <cstdio>
#include <cstring>

#include "temperature_read.h"

class StdoutBuffer {
public:
    StdoutBuffer() : stream_(fmemopen(text_, sizeof text_, "w")) {}
    StdoutBuffer(const StdoutBuffer&) = delete;
    StdoutBuffer& operator=(const StdoutBuffer&) = delete;
    ~StdoutBuffer() { fclose(stream_); }

    // One run; its lines are then in text().
    int run_program() { return run(run_temperature_test); }

    // Anything that prints on stdout, the same way.
    template <typename Printing>
    int run(Printing&& printing)
    {
        FILE* saved = stdout;
        stdout = stream_;
        rewind(stream_);
        memset(text_, 0, sizeof text_);
        int status = printing();
        fflush(stream_);
        stdout = saved;
        return status;
    }

    const char* text() const { return text_; }

private:
    char text_[512] = {};
    FILE* stream_;
};

#endif
