// The run on RC lines as a SPICE deck for ngspice: the bench's circuit
// (the pull-ups, the bus capacitance, the port's open-drain sinks, the
// chip's SDA output and its pull-down) with each driver switched by a
// piecewise-linear source at the instants the run moved it. ngspice then
// draws the lines from the same drives the bench drew them from, so its
// curves referee the bench's, and a user can swap the ideal parts for real
// ones.
#ifndef BENCH_SPICE_DECK_H
#define BENCH_SPICE_DECK_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "line_model.h"
#include "line_observer.h"

namespace bench {

// Who can hold a line low: the port on SCL and on SDA, the chip on SDA.
enum Holder : uint8_t { PORT_SCL, PORT_SDA, CHIP_SDA, HOLDERS };

struct HoldChange {
    double time_ns;  // its own instant: a write's whole ns, or the chip's answer's between them
    bool holds;
};

// Each holder's state when the record starts and every change after, in
// time order: a change undone at the instant it was made leaves nothing.
class DriveRecord : public LineObserver {
public:
    void begin(uint64_t time_ns, bool scl, bool sda) override { (void)time_ns, (void)scl, (void)sda; }
    void lines(uint64_t time_ns, bool scl, bool sda) override { (void)time_ns, (void)scl, (void)sda; }
    void rc_lines() override;
    void holders(uint64_t time_ns, bool port_scl, bool port_sda, bool chip_sda) override
    {
        holders_at(static_cast<double>(time_ns), port_scl, port_sda, chip_sda);
    }
    void holders_at(double time_ns, bool port_scl, bool port_sda, bool chip_sda) override;

    bool told() const { return told_; }
    bool initially(Holder h) const { return initial_[h]; }
    const std::vector<HoldChange>& changes(Holder h) const { return changes_[h]; }

private:
    bool told_ = false;
    bool initial_[HOLDERS] = {};
    std::vector<HoldChange> changes_[HOLDERS];
};

// What the deck says about the run besides its drives.
struct DeckSettings {
    LineModel model;                    // as the bench ran it
    bool chip_present = true;           // an absent chip neither holds SDA nor pulls down
    uint64_t end_ns = 0;                // the end of the record: the simulation's length
    std::string command;                // the options that make the run, for the header
    std::vector<std::string> settings;  // the run's settings, one a line, ASCII
    std::string data_name;              // the file of voltages ngspice writes beside the deck
};

// The deck as text: its size grows with the number of drive changes, not
// with the length of the run.
std::string spice_deck(const DriveRecord& run, const DeckSettings& deck);
void write_spice_deck(FILE* out, const DriveRecord& run, const DeckSettings& deck);

// The voltages' file for a deck at path: the deck's own name with its
// extension replaced by ".data" (run.cir: run.data), every character
// ngspice's command line would split or expand at made '_'.
std::string spice_data_name(const std::string& deck_path);

}  // namespace bench

#endif
