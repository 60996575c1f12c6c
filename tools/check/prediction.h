// The bench's prediction of a captured run: the program's transaction on
// the simulated adapter and DS2782 with the settings given, each timing
// parameter predicted beside the one measured, and where the two decodes
// differ. The check that the model of the user's adapter is right.
#ifndef TOOLS_CHECK_PREDICTION_H
#define TOOLS_CHECK_PREDICTION_H

#include <cstdint>
#include <cstdio>

#include "bus_monitor.h"

namespace check {

struct PredictOptions {
    uint64_t access_ns = 0;    // 0: estimated from the capture
    uint64_t pullup_ohms = 0;  // 0 with bus_pf 0: ideal lines
    uint64_t bus_pf = 0;
};

// Runs the bench and prints the comparison. false when the bench could
// not be run (its output lost).
bool print_prediction(FILE* out, const PredictOptions& given, const bench::BusMonitor& measured);

}  // namespace check

#endif
