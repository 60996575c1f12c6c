// What the tests know about the program's runs, in one place: the buses it
// runs on, said with names, and for each scenario that ds2782-sim sets up,
// its options and what the program prints.
#ifndef TESTS_SUPPORT_SCENARIOS_H
#define TESTS_SUPPORT_SCENARIOS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bench.h"
#include "run_counts.h"

// A bench scenario built by name: Bus().refusing_register().refusing_read().
class Bus {
public:
    Bus& temperature(uint8_t high, uint8_t low);
    Bus& without_device();
    Bus& refusing_address();
    Bus& refusing_register();
    Bus& refusing_read();
    Bus& with_sda_stuck_low();
    Bus& status_other_bits(uint8_t bits);

    operator bench::Scenario() const { return scenario_; }  // NOLINT(google-explicit-constructor)

private:
    bench::Scenario scenario_;
};

// The acknowledge messages, each a line of the program's output.
extern const char NO_ADDRESS[];
extern const char NO_REGISTER[];
extern const char NO_READ[];

// The program's lines: banner, messages, raw bytes, temperature.
std::string program_output(const std::string& messages, const char* high, const char* low, const char* degrees);

// A scenario as ds2782-sim sets it up and as the tests know its run.
struct KnownRun {
    const char* name;
    std::vector<std::string> sim_args;
    bench::Scenario scenario;
    std::string output;  // the program's standard output, worked out by hand
    bool address_ack, register_ack, read_ack;  // what the device answered
    uint8_t high, low;                         // the bytes read off the bus
};

const std::vector<KnownRun>& known_runs();
std::ostream& operator<<(std::ostream& os, const KnownRun& run);  // its name, for test names
const KnownRun& known_run(const std::string& name);

#endif
