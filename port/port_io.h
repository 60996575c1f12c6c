// Port access: the two byte-wide operations on the parallel port's
// registers, bound to the port I/O library.
#ifndef PORT_IO_H
#define PORT_IO_H

#include <cstdint>

// I/O addresses of the parallel port's registers. 0x378 and 0x379 need
// the full 16 bits.
extern const uint16_t data_port;    // data register: only written
extern const uint16_t status_port;  // status register: only read

// One library write: value first, then port, as the bus master calls it.
void port_write(uint8_t value, uint16_t port);

// One library read: the register's present value.
uint8_t port_read(uint16_t port);

#endif
