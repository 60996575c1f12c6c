/* Port I/O library: byte access to the PC's I/O ports.
 *
 * Two plain C functions, DlPortIO-compatible. Each platform is its own
 * implementation, picked by the build at link time: the simulated bench,
 * Linux (ppdev or direct in/out), or DlPortIO.dll on Windows. Nothing that
 * calls them knows which one it runs on.
 *
 * Neither function reports a failure. */
#ifndef DLPORTIO_H
#define DLPORTIO_H

#include <stdint.h>

/* 32-bit Windows DlPortIO exports __stdcall functions under their
 * undecorated names; everywhere else the platform's C convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define DLPORT_CALL __stdcall
#else
#define DLPORT_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Put value on the register's output lines; it stays there until the next
 * write. */
void DLPORT_CALL DlPortWritePortUchar(uint32_t port, uint8_t value);

/* The register's present value. */
uint8_t DLPORT_CALL DlPortReadPortUchar(uint32_t port);

#ifdef __cplusplus
}
#endif

#endif
