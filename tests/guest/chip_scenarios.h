// The buses the emulated PC's port can have behind it: every scenario of
// the tests' table of known runs, by its name, and a chip left in the middle
// of a byte it sends, for the probe's bus clear.
#ifndef TESTS_GUEST_CHIP_SCENARIOS_H
#define TESTS_GUEST_CHIP_SCENARIOS_H

#include <string>
#include <vector>

#include "bench.h"
#include "scenarios.h"

struct ChipScenario {
    std::string name;
    bench::Scenario scenario;
    bool stuck_byte = false;         // the chip starts in a byte it sends, holding SDA low
    const KnownRun* run = nullptr;   // what ds2782-test prints on it, where the table knows
};

// In a fixed order: the guest selects one by its place in the list.
const std::vector<ChipScenario>& chip_scenarios();
const ChipScenario* chip_scenario(const std::string& name);

#endif
