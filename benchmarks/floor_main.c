/* ds2782-floor: the floor program. It prints the same three lines as
 * ds2782-sim with its default chip; given a file name, it writes its port
 * log there too, to be compared with the bench's access for access. */
#include <stdio.h>

#include "floor.h"

int main(int argc, char** argv)
{
    FILE* log = NULL;
    if (argc > 1 && (log = fopen(argv[1], "w")) == NULL) {
        perror(argv[1]);
        return 1;
    }
    floor_run(0x19, 0x60, log);
    if (log != NULL && fclose(log) != 0) {
        perror(argv[1]);
        return 1;
    }
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
