// A caller of the port library other than the program: it writes and reads
// the ports around the two the program uses, then the two, and prints what
// each read gave as "379 D8". Linked with the ppdev stand-in, its log shows
// which calls reached the port.
#include <cstdio>
#include <initializer_list>

#include "dlportio.h"

int main()
{
    // Neither the status nor the control register nor a port below is
    // written: only the data register's lines are ours.
    for (uint32_t port : {0x379u, 0x37Au, 0x377u, 0x10378u})
        DlPortWritePortUchar(port, 0x00);
    DlPortWritePortUchar(0x378, 0xFE);
    for (uint32_t port : {0x378u, 0x379u, 0x37Au, 0x377u, 0x10378u, 0x10379u})
        printf("%X %02X\n", port, DlPortReadPortUchar(port));
    return 0;
}
