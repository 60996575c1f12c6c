// ds2782-test: the temperature read on the port I/O library this program
// is linked with. Arguments and environment are not used.
#include "temperature_test.h"

int main()
{
    return run_temperature_test();
}
