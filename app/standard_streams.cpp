/*
 * Fills closed descriptors 0 to 2 in ascending order, because open returns the lowest free number;
 * also checks stdout for lost output.
 */
#include "standard_streams.h"

#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>

#include <cerrno>

bool park_closed_standard_streams()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDONLY) != fd)
            return false;
    return true;
}
#endif

bool standard_output_kept()
{
    return fflush(stdout) == 0 && ferror(stdout) == 0;
}
