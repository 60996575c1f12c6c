// ds2782-test: the temperature read on the port I/O library this program
// is linked with. Arguments and environment are not used.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "standard_streams.h"
#include "temperature_read.h"

int main()
{
    int status = run_temperature_test();
    // A result that never reached standard output must not pass for one.
    if (!standard_output_kept()) {
        fprintf(stderr, "ds2782-test: cannot write standard output: %s\n", strerror(errno));
        return 1;
    }
    return status;
}
