// ds2782-sim: the temperature read on the simulated bench. The options set
// up the simulated device, never the program; standard output carries only
// the program's own lines.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "temperature_test.h"

namespace {

const char USAGE[] =
    "Usage: ds2782-sim [OPTION]...\n"
    "Run the DS2782 temperature read on a simulated parallel-port I2C bench.\n"
    "\n"
    "  --high BYTE     temperature high byte, register 0x0A (default 0x19)\n"
    "  --low BYTE      temperature low byte, register 0x0B (default 0x60)\n"
    "  --absent        no device on the bus\n"
    "  --no-ack WHICH  the device does not acknowledge WHICH byte: address,\n"
    "                  register or read (may be given more than once)\n"
    "  --sda-low       SDA stuck low\n"
    "  --help          show this help and exit\n"
    "\n"
    "BYTE is decimal or 0x-prefixed hexadecimal, 0 to 255.\n";

[[noreturn]] void usage_error(const char* message, const char* value)
{
    if (value != nullptr)
        fprintf(stderr, "Error: %s: '%s'\n", message, value);
    else
        fprintf(stderr, "Error: %s\n", message);
    fprintf(stderr, "Try 'ds2782-sim --help' for more information.\n");
    exit(2);
}

// Decimal or 0x-prefixed hex, 0 to 255, nothing else around it.
bool parse_byte(const char* text, uint8_t* out)
{
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (*text == '\0' || strlen(text) > 4)
        return false;
    unsigned value = 0;
    for (const char* p = text; *p != '\0'; p++) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            return false;
        value = value * base + digit;
    }
    if (value > 0xFF)
        return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

enum Option { OPT_HIGH = 256, OPT_LOW, OPT_ABSENT, OPT_NO_ACK, OPT_SDA_LOW, OPT_HELP };

const struct option OPTIONS[] = {
    {"high", required_argument, nullptr, OPT_HIGH},
    {"low", required_argument, nullptr, OPT_LOW},
    {"absent", no_argument, nullptr, OPT_ABSENT},
    {"no-ack", required_argument, nullptr, OPT_NO_ACK},
    {"sda-low", no_argument, nullptr, OPT_SDA_LOW},
    {"help", no_argument, nullptr, OPT_HELP},
    {nullptr, 0, nullptr, 0},
};

bench::Scenario parse_options(int argc, char** argv)
{
    bench::Scenario scenario;
    opterr = 0;  // our own messages, in our own form
    for (;;) {
        int index = optind;
        int opt = getopt_long(argc, argv, "+:", OPTIONS, nullptr);
        if (opt == -1)
            break;
        const char* given = index < argc ? argv[index] : "";
        switch (opt) {
        case OPT_HIGH:
            if (!parse_byte(optarg, &scenario.device.temp_high))
                usage_error("--high wants a byte, 0 to 255", optarg);
            break;
        case OPT_LOW:
            if (!parse_byte(optarg, &scenario.device.temp_low))
                usage_error("--low wants a byte, 0 to 255", optarg);
            break;
        case OPT_ABSENT:
            scenario.device_present = false;
            break;
        case OPT_NO_ACK:
            if (strcmp(optarg, "address") == 0)
                scenario.device.refuse_write_address = true;
            else if (strcmp(optarg, "register") == 0)
                scenario.device.refuse_register = true;
            else if (strcmp(optarg, "read") == 0)
                scenario.device.refuse_read_address = true;
            else
                usage_error("--no-ack wants address, register or read", optarg);
            break;
        case OPT_SDA_LOW:
            scenario.sda_stuck_low = true;
            break;
        case OPT_HELP:
            fputs(USAGE, stdout);
            exit(0);
        case ':':
            usage_error("option needs a value", given);
        default:
            usage_error("unknown option", given);
        }
    }
    if (optind < argc)
        usage_error("unexpected argument", argv[optind]);
    return scenario;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::Scenario scenario = parse_options(argc, argv);
    static bench::Bench bench(scenario);
    bench::attach(&bench);
    return run_temperature_test();
}
