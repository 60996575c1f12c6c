#include "chip_scenarios.h"

const std::vector<ChipScenario>& chip_scenarios()
{
    static const std::vector<ChipScenario> list = [] {
        std::vector<ChipScenario> l;
        for (const KnownRun& run : known_runs())
            l.push_back({run.name, run.scenario, false, &run});
        l.push_back({"StuckByte", Bus(), true, nullptr});
        return l;
    }();
    return list;
}

const ChipScenario* chip_scenario(const std::string& name)
{
    for (const ChipScenario& s : chip_scenarios())
        if (s.name == name)
            return &s;
    return nullptr;
}
