// The Linux port library built with DS2782_PREPARE_ON_DEMAND sets up access
// to the port when the tool asks (or at its first access), not before main.
#ifndef PORTLIB_LINUX_PORT_PREPARE_H
#define PORTLIB_LINUX_PORT_PREPARE_H

// Opens and claims the port, gives up the privilege that took, and checks
// that a port answers; on a refusal, one line on stderr and exit 1. Once.
extern "C" void ds2782_port_prepare();

#endif
