// The host's side of the chip behind the emulated PC's port: what the
// guest's runs are checked against, from the tests' one table.
//   chip-table names             the scenarios, one a line, in the order
//                                the guest selects them by
//   chip-table output NAME       ds2782-test's standard output on it
//   chip-table sim-args NAME     ds2782-sim's options for it, one a line
#include <cstdio>
#include <cstring>

#include "chip_scenarios.h"

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "names") == 0) {
        for (const ChipScenario& s : chip_scenarios())
            printf("%s\n", s.name.c_str());
        return 0;
    }
    const ChipScenario* s = argc == 3 ? chip_scenario(argv[2]) : nullptr;
    if (s == nullptr || s->run == nullptr) {
        fprintf(stderr, "usage: chip-table names | output NAME | sim-args NAME (NAME a known run)\n");
        return 2;
    }
    if (strcmp(argv[1], "output") == 0) {
        fputs(s->run->output.c_str(), stdout);
    } else if (strcmp(argv[1], "sim-args") == 0) {
        for (const std::string& arg : s->run->sim_args)
            printf("%s\n", arg.c_str());
    } else {
        fprintf(stderr, "chip-table: unknown question '%s'\n", argv[1]);
        return 2;
    }
    return 0;
}
