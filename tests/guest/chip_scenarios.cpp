/*
 * Builds the scenario list once, on first use, from the known runs; lookups by name scan that same
 * list.
 */
#include "chip_scenarios.h"

#include <algorithm>
#include <iterator>

const std::vector<ChipScenario>& chip_scenarios()
{
    static const std::vector<ChipScenario> list = [] {
        std::vector<ChipScenario> l;
        // Each entry points at its run, so known_runs() must return one lasting container.
        std::transform(known_runs().begin(), known_runs().end(), std::back_inserter(l),
                       [](const KnownRun& run) { return ChipScenario{run.name, run.scenario, false, &run}; });
        // Added last, so known runs keep their places; its null run makes chip-table refuse it.
        l.push_back({"StuckByte", Bus(), true, nullptr});
        return l;
    }();
    return list;
}

const ChipScenario* chip_scenario(const std::string& name)
{
    auto s = std::find_if(chip_scenarios().begin(), chip_scenarios().end(),
                          [&](const ChipScenario& c) { return c.name == name; });
    // Points into the static list, which is never changed.
    return s != chip_scenarios().end() ? &*s : nullptr;
}
