#include "port_io.h"

#include "dlportio.h"

const uint16_t data_port = 0x378;
const uint16_t status_port = 0x379;

// Each is exactly one library call: no caching of the last value, no
// retries, no locking. The time a call takes is the bus's only delay.
void port_write(uint8_t value, uint16_t port)
{
    DlPortWritePortUchar(port, value);
}

uint8_t port_read(uint16_t port)
{
    return DlPortReadPortUchar(port);
}
