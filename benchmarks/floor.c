/* The floor: the temperature read on the least simulation that still sees
 * the bus as the bench does. Each port access goes to a wired-AND adapter;
 * the chip sees every change of the wire's levels and nothing else. */
#include "floor.h"

enum { DATA = 0x378, STATUS = 0x379 };
enum { SCL_LOW = 0x01, SDA_LOW = 0x02, IDLE = 0xFC, SENSE_SDA_LOW = 0x20, STATUS_FIXED = 0xD8 };

/* ---- The chip: a DS2782 at 0x32, registers 0x0A/0x0B, the rest 0xFF. */

enum phase { OFF_BUS, RECEIVE, ACK_OUT, TRANSMIT, ACK_IN };

static unsigned char temp_high, temp_low;
static enum phase phase;
static unsigned char shift, bits, pointer;
static int address_byte, reading, master_ack, pointer_set;
static int chip_sda_low;

static unsigned char chip_register(void)
{
    unsigned char r = pointer++;
    return r == 0x0A ? temp_high : r == 0x0B ? temp_low : 0xFF;
}

static void chip_send_next(void)
{
    shift = chip_register();
    bits = 7;
    chip_sda_low = !(shift & 0x80);
    phase = TRANSMIT;
}

/* A bit is valid while SCL is high. */
static void chip_scl_rise(int sda)
{
    if (phase == RECEIVE && bits < 8) {
        shift = (unsigned char)(shift << 1 | sda);
        bits++;
    } else if (phase == ACK_IN) {
        master_ack = !sda;
    }
}

/* SCL just fell: the only moment the chip moves SDA. */
static void chip_scl_fall(void)
{
    switch (phase) {
    case RECEIVE:
        if (bits < 8)
            return;
        if (address_byte) {
            if (shift >> 1 != 0x32) {
                phase = OFF_BUS;
                return;
            }
            reading = shift & 1;
        } else if (!pointer_set) {
            pointer = shift;
            pointer_set = 1;
        }
        chip_sda_low = 1;
        phase = ACK_OUT;
        return;
    case ACK_OUT:
        chip_sda_low = 0;
        if (reading) {
            chip_send_next();
        } else {
            phase = RECEIVE;
            address_byte = 0;
            shift = 0;
            bits = 0;
        }
        return;
    case TRANSMIT:
        if (bits > 0) {
            bits--;
            chip_sda_low = !(shift >> bits & 1);
        } else {
            chip_sda_low = 0;
            master_ack = 0;
            phase = ACK_IN;
        }
        return;
    case ACK_IN:
        if (master_ack)
            chip_send_next();
        else
            phase = OFF_BUS;
        return;
    case OFF_BUS:
        return;
    }
}

/* ---- The adapter: both lines open-drain, low when either side holds them. */

static unsigned char data_register;
static int wire_scl = 1, wire_sda = 1;

/* The chip sees the new levels; a clock edge wins over an SDA change made
 * at the same instant. Kept out of line: the wire settles in one or two
 * steps, so its loop should not carry the chip's whole state. */
static __attribute__((noinline)) void chip_lines(int scl, int sda)
{
    if (scl != wire_scl) {
        if (scl)
            chip_scl_rise(sda);
        else
            chip_scl_fall();
    } else if (scl && sda != wire_sda) { /* START or STOP */
        phase = sda ? OFF_BUS : RECEIVE;
        address_byte = 1;
        pointer_set = 0;
        shift = 0;
        bits = 0;
        chip_sda_low = 0;
    }
    wire_scl = scl;
    wire_sda = sda;
}

/* Re-evaluated until it stands still: the chip may answer an edge by
 * moving SDA, which it then sees too. */
static void wire_settle(void)
{
    int scl = !(data_register & SCL_LOW);
    int sda = !(data_register & SDA_LOW) && !chip_sda_low;
    while (scl != wire_scl || sda != wire_sda) {
        chip_lines(scl, sda);
        sda = !(data_register & SDA_LOW) && !chip_sda_low;
    }
}

static unsigned char log_kind[512];
static unsigned char log_value[512];
static unsigned short log_port[512];
static unsigned log_count;
static int logging;

static void note(unsigned char kind, unsigned short port, unsigned char value)
{
    if (log_count < sizeof log_kind) {
        log_kind[log_count] = kind;
        log_port[log_count] = port;
        log_value[log_count] = value;
    }
    log_count++;
}

static void port_out(unsigned short port, unsigned char value)
{
    if (logging)
        note('W', port, value);
    if (port == DATA) {
        data_register = value;
        wire_settle();
    }
}

static unsigned char port_in(unsigned short port)
{
    unsigned char value = port == STATUS ? (wire_sda ? STATUS_FIXED : STATUS_FIXED | SENSE_SDA_LOW) : 0xFF;
    if (logging)
        note('R', port, value);
    return value;
}

/* ---- The master: one data-register write per line change, then the
 * settle reads of the status register, which are the bus's only timing. */

static unsigned char held; /* SCL_LOW and SDA_LOW: the lines the master holds */

static void lines(unsigned char hold, int reads)
{
    held = hold;
    port_out(DATA, (unsigned char)(IDLE | held));
    while (reads-- > 0)
        (void)port_in(STATUS);
}

static int sample_sda_high(void)
{
    return !(port_in(STATUS) & SENSE_SDA_LOW);
}

static void scl_low(int reads) { lines(held | SCL_LOW, reads); }
static void scl_high(int reads) { lines(held & ~SCL_LOW, reads); }
static void sda_low(int reads) { lines(held | SDA_LOW, reads); }
static void sda_high(int reads) { lines(held & ~SDA_LOW, reads); }

static void start(void)
{
    sda_high(2);
    scl_high(2);
    sda_low(2);
    scl_low(2);
}

static void stop(void)
{
    sda_low(2);
    scl_high(2);
    sda_high(2);
}

static int write_byte(unsigned char b)
{
    int bit, nack;
    for (bit = 7; bit >= 0; bit--) {
        if (b >> bit & 1)
            sda_high(1);
        else
            sda_low(1);
        scl_high(1);
        scl_low(1);
    }
    sda_high(1);
    scl_high(2);
    nack = sample_sda_high();
    scl_low(1);
    return nack;
}

static unsigned char read_byte(int ack)
{
    unsigned char b = 0;
    int bit;
    sda_high(1);
    for (bit = 0; bit < 8; bit++) {
        scl_high(2);
        b = (unsigned char)(b << 1 | sample_sda_high());
        scl_low(1);
    }
    if (ack)
        sda_low(1);
    else
        sda_high(1);
    scl_high(2);
    scl_low(1);
    sda_high(1);
    return b;
}

void floor_run(unsigned char high, unsigned char low, FILE* log)
{
    unsigned char h, l;
    unsigned count;

    temp_high = high;
    temp_low = low;
    phase = OFF_BUS;
    chip_sda_low = 0;
    pointer = 0;
    data_register = 0;
    wire_scl = wire_sda = 1;
    logging = log != NULL;
    log_count = 0;

    printf("DS2782 I2C Test Routine \n");
    lines(0, 1); /* bus reset: both lines released, then START and STOP */
    lines(0, 2);
    lines(0, 2);
    start();
    stop();
    start();
    if (write_byte(0x64))
        printf("no address acknowledge \n");
    if (write_byte(0x0A))
        printf("no register acknowledge \n");
    start();
    if (write_byte(0x65))
        printf("no read acknowledge \n");
    h = read_byte(1);
    l = read_byte(0);
    stop();
    printf("temp byte high %x, low %X \n", h, l);
    count = h * 8u + (l >> 5);
    printf("temp is %f degrees C \n", count * 0.125);

    if (log != NULL) {
        for (unsigned i = 0; i < log_count && i < sizeof log_kind; i++)
            fprintf(log, "%c %04X %02X\n", log_kind[i], log_port[i], log_value[i]);
        if (log_count > sizeof log_kind)
            fprintf(log, "(%u more accesses not kept)\n", log_count - (unsigned)sizeof log_kind);
    }
}
