// A caller of the port library other than the program: it writes and reads
// the ports around the two the program uses, then the two, and prints what
// each read gave as "379 D8". Linked with the ppdev stand-in, its log shows
// which calls reached the port.
//
// With an argument it does one thing else instead:
//   alarm     one access, then prints the seconds left on an alarm the
//             library left pending ("alarm: 0" when none is)
//   time N    a status read, whose value it prints ("D8"), then N + 1
//             accesses, writes of the idle value and status reads in turn;
//             prints the nanoseconds from the second access's start to the
//             last's end
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <unistd.h>

#include "dlportio.h"

namespace {

long long monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "alarm") == 0) {
        DlPortWritePortUchar(0x378, 0xFC);
        printf("alarm: %u\n", alarm(0));
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "time") == 0) {
        const long n = strtol(argv[2], nullptr, 10);
        printf("%02X\n", DlPortReadPortUchar(0x379));
        const long long began = monotonic_ns();
        for (long i = 0; i <= n; i++) {
            if (i % 2 == 0)
                DlPortWritePortUchar(0x378, 0xFC);
            else
                DlPortReadPortUchar(0x379);
        }
        printf("%lld\n", monotonic_ns() - began);
        return 0;
    }
    // Neither the status nor the control register nor a port below is
    // written: only the data register's lines are ours.
    for (uint32_t port : {0x379u, 0x37Au, 0x377u, 0x10378u})
        DlPortWritePortUchar(port, 0x00);
    DlPortWritePortUchar(0x378, 0xFE);
    for (uint32_t port : {0x378u, 0x379u, 0x37Au, 0x377u, 0x10378u, 0x10379u})
        printf("%X %02X\n", port, DlPortReadPortUchar(port));
    return 0;
}
