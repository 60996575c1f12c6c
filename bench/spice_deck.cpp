#include "spice_deck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {

// A driver's control switches in this time: far below any edge of the bus,
// so that it stands for the bench's instant change.
constexpr double SWITCH_NS = 0.001;
// How far a crossing read linearly between two of ngspice's time points
// may be from the curve's own, as ngspice's meas reads it. On an RC rise
// that is at most h^2 / (8 RC) for a step h, which bounds the step: the
// slower the rise, the longer the steps may be.
constexpr double READ_NS = 0.05;
// ngspice's tolerances, far tighter than its defaults (reltol 1e-3, trtol
// 7): its truncation error, which sets its steps, stays below 0.1 mV on
// every edge, so that a crossing near a line's final level (where the curve
// is flat and a small error in volts is a large one in time) lands within
// a few hundredths of a nanosecond of the curve's. A transistor model may
// want them looser.
// The chip's pull-down is a current sink: where the pull-up cannot hold a
// line against it, the line stops at 0 V, as the bench has it. Below this
// its current falls to none at 0 V; so small that the line stops within a
// tenth of a millivolt of it.
constexpr double PD_KNEE_MV = 0.1;
constexpr double RELTOL = 1e-7;
constexpr double TRTOL = 1;

// A line of the deck, printf's way: every line is far shorter than this.
template <typename... Args>
void add(std::string& out, const char* format, Args... args)
{
    char line[512];
    snprintf(line, sizeof line, format, args...);
    out += line;
}

const char* const CTRL_NODE[HOLDERS] = {"port_scl", "port_sda", "chip_sda"};
const char* const SOURCE[HOLDERS] = {"V_PORT_SCL", "V_PORT_SDA", "V_CHIP_SDA"};

// A holder's control as a piecewise-linear source: 1 V while it holds its
// line, 0 V while it lets go, one row per change.
void add_control(std::string& out, const DriveRecord& run, Holder h)
{
    bool level = run.initially(h);
    add(out, "%s %s 0 PWL(0 %d", SOURCE[h], CTRL_NODE[h], level ? 1 : 0);
    for (const HoldChange& c : run.changes(h)) {
        const double t = c.time_ns;  // a whole ns prints as one
        if (c.time_ns == 0)
            add(out, "\n+ %.3fn %d", SWITCH_NS, c.holds ? 1 : 0);
        else
            add(out, "\n+ %.10gn %d %.3fn %d", t, level ? 1 : 0, t + SWITCH_NS, c.holds ? 1 : 0);
        level = c.holds;
    }
    out += ")\n";
}

// The instants a line goes from released to held (a fall begins) or back
// (a rise begins), from its holders' changes.
struct Edge {
    double time_ns;
    bool falls;
};

std::vector<Edge> edges_of(const DriveRecord& run, Line line)
{
    const std::vector<Holder> holders =
        line == Line::scl ? std::vector<Holder>{PORT_SCL} : std::vector<Holder>{PORT_SDA, CHIP_SDA};
    std::vector<std::size_t> next(HOLDERS, 0);
    bool state[HOLDERS] = {};
    bool held = false;
    for (Holder h : holders) {
        state[h] = run.initially(h);
        held = held || state[h];
    }
    std::vector<Edge> out;
    for (;;) {
        double t = INFINITY;
        for (Holder h : holders)
            if (next[h] < run.changes(h).size())
                t = std::min(t, run.changes(h)[next[h]].time_ns);
        if (t == INFINITY)
            return out;
        bool now = false;
        for (Holder h : holders) {
            if (next[h] < run.changes(h).size() && run.changes(h)[next[h]].time_ns == t)
                state[h] = run.changes(h)[next[h]++].holds;
            now = now || state[h];
        }
        if (now != held)
            out.push_back({t, now});
        held = now;
    }
}

// One measurement per edge, between its start and the next edge of its
// line: from 70 % to 30 % of VDD falling, from 30 % to 70 % rising. An
// edge that does not pass both in its time fails its measurement ("out of
// interval"), as it never finished.
void add_measurements(std::string& out, const DriveRecord& run, const DeckSettings& deck, Line line)
{
    const char* name = line == Line::scl ? "scl" : "sda";
    const std::vector<Edge> edges = edges_of(run, line);
    const double vil = VIL * VDD_VOLTS, vih = VIH * VDD_VOLTS;
    int rises = 0, falls = 0;
    for (std::size_t i = 0; i < edges.size(); i++) {
        const Edge& e = edges[i];
        const double from = e.time_ns;
        const double to = i + 1 < edges.size() ? edges[i + 1].time_ns : static_cast<double>(deck.end_ns);
        const char* way = e.falls ? "FALL" : "RISE";
        add(out, "meas tran %s_%s_%d TRIG v(%s) VAL=%.4g %s=1 FROM=%.10gn TO=%.10gn TARG v(%s) VAL=%.4g %s=1 FROM=%.10gn "
                 "TO=%.10gn\n",
            e.falls ? "tf" : "tr", name, e.falls ? ++falls : ++rises, name, e.falls ? vih : vil, way, from, to, name,
            e.falls ? vil : vih, way, from, to);
    }
}

}  // namespace

void DriveRecord::rc_lines()
{
    for (auto& c : changes_)
        c.reserve(512);  // a run changes each holder at most once a write
}

void DriveRecord::holders_at(double time_ns, bool port_scl, bool port_sda, bool chip_sda)
{
    const bool now[HOLDERS] = {port_scl, port_sda, chip_sda};
    if (!told_) {
        std::copy(now, now + HOLDERS, initial_);
        told_ = true;
        return;
    }
    for (int h = 0; h < HOLDERS; h++) {
        std::vector<HoldChange>& c = changes_[h];
        const bool was = c.empty() ? initial_[h] : c.back().holds;
        if (now[h] == was)
            continue;
        // A holder has two states: a second change at one instant undoes the first.
        if (!c.empty() && c.back().time_ns == time_ns)
            c.pop_back();
        else
            c.push_back({time_ns, now[h]});
    }
}

std::string spice_deck(const DriveRecord& run, const DeckSettings& deck)
{
    const LineModel& m = deck.model;
    const bool fixed_fall = m.fall_ns > 0;
    std::string out;
    add(out, "* %s: the run on RC lines, for ngspice\n", deck.command.c_str());
    out += "*\n"
           "* ngspice -b THIS.cir runs it; ngspice THIS.cir runs it and stays, to plot\n"
           "* (plot v(scl) v(sda)). It writes ";
    out += deck.data_name;
    out += " beside the deck: time, v(scl),\n"
           "* v(sda), one row per time point; and prints each edge's rise or fall\n"
           "* time between 30 % and 70 % of VDD (tr_scl_1, tf_sda_1, ...).\n"
           "*\n"
           "* The run's settings:\n";
    for (const std::string& s : deck.settings)
        out += "*   " + s + "\n";
    out += "*\n"
           "* Not modelled here:\n"
           "* - the chip's decisions. They are the bench's: its answers are sources\n"
           "*   that switch at the instants the bench decided, from its own threshold\n"
           "*   crossings, input filter, hold and valid times. The I2C protocol is not\n"
           "*   simulated: a change to the circuit moves the edges, not the instants\n"
           "*   the port and the chip drive them.\n"
           "* - the status reads: the adapter's sense input is no load on SDA here.\n"
           "* - the wiring: no cable, inductance or series resistance (add them below).\n";
    if (fixed_fall)
        out += "* - a real driver's fall: the bench's fixed fall is not a part's. Each sink\n"
               "*   below draws the current that makes a held line fall 70 % to 30 % in\n"
               "*   FALL_NS whatever the pull-up and the pull-down, as the bench draws it;\n"
               "*   two sinks holding one line share that current.\n";
    out += "*\n"
           "* Each driver is a subcircuit with the pins (line ctrl): ctrl is 1 V while\n"
           "* the driver holds its line low, 0 V while it lets go. Swap a body for a\n"
           "* transistor (E_GATE gate 0 ctrl 0 {VDD} and M1 line gate 0 0 YOURFET) to\n"
           "* see a real part.\n";
    if (fixed_fall)
        out += "* Under the fixed fall each has a third pin, other: the ctrl of the other\n"
               "* driver on its line, for their share.\n";
    if (!deck.chip_present)
        out += "* No chip on the bus: its output never holds SDA, and nothing pulls down.\n";
    out += "\n";

    add(out, ".param VDD=%.6g\n", VDD_VOLTS);
    out += "* each line's pull-up and bus capacitance\n";
    add(out, ".param RP=%.9g CBUS=%.9gp\n", m.pullup_ohms, m.bus_pf);
    out += "* the chip's input pull-down on each line: IPD while the line is above\n"
           "* PD_KNEE, less below it, none at 0 V (a current sink cannot pull its pin\n"
           "* below ground)\n";
    add(out, ".param IPD=%.9gu PD_KNEE=%gm\n", deck.chip_present ? m.chip.pulldown_ua : 0.0, PD_KNEE_MV);
    if (fixed_fall) {
        out += "* the fixed fall, 70 % to 30 %: an exponential fall takes tau x ln(7/3)\n";
        add(out, ".param FALL_NS=%.9gn TAU_FALL={FALL_NS/ln(7/3)}\n", m.fall_ns);
    } else {
        out += "* the port's sink passes IOL at VOL, the chip's output its own current at\n"
               "* its VOL: each drawn as that resistance\n";
        add(out, ".param VOL_PORT=%.9g IOL_PORT=%.9gm R_PORT_SINK={VOL_PORT/IOL_PORT}\n", m.vol_volts, m.sink_ma);
        add(out, ".param VOL_CHIP=%.9g IOL_CHIP=%.9gm R_CHIP_OUT={VOL_CHIP/IOL_CHIP}\n", m.chip.vol_volts,
            m.chip.sink_ma);
    }
    out += "* the largest time step: a crossing read linearly between two time points\n"
           "* of a rise is off by at most TMAX^2 / (8 RC): READ_NS, and never more\n"
           "* than the RC product itself\n";
    add(out, ".param READ_NS=%gn TMAX={min(RP*CBUS, sqrt(8*RP*CBUS*READ_NS))}\n", READ_NS);
    out += "\nV_SUPPLY vdd 0 {VDD}\n";
    for (const char* line : {"scl", "sda"}) {
        add(out, "RP_%s vdd %s {RP}\n", line, line);
        add(out, "C_%s %s 0 {CBUS}\n", line, line);
        add(out, "B_PD_%s %s 0 I = IPD * min(1, max(0, v(%s)) / PD_KNEE)\n", line, line, line);
    }

    out += "\n";
    struct Part {
        const char* name;
        const char* what;
        const char* resistance;
    };
    const Part parts[HOLDERS] = {
        {"PORT_SCL_SINK", "the port's open-drain sink on SCL", "R_PORT_SINK"},
        {"PORT_SDA_SINK", "the port's open-drain sink on SDA (and whatever holds SDA stuck low)", "R_PORT_SINK"},
        {"CHIP_SDA_OUT", "the chip's SDA output", "R_CHIP_OUT"},
    };
    for (const Part& p : parts) {
        add(out, "* %s\n", p.what);
        if (fixed_fall) {
            add(out, ".subckt %s line ctrl other\n", p.name);
            out += "B_SINK line 0 I = v(ctrl) / max(1, v(ctrl) + v(other)) * ((VDD - v(line))/RP - IPD * min(1, "
                   "max(0, v(line)) / PD_KNEE) + v(line)*CBUS/TAU_FALL)\n";
        } else {
            add(out, ".subckt %s line ctrl\n", p.name);
            add(out, "B_SINK line 0 I = v(ctrl) * v(line) / %s\n", p.resistance);
        }
        out += ".ends\n";
    }
    if (fixed_fall)
        out += "XPORT_SCL scl port_scl 0 PORT_SCL_SINK\n"
               "XPORT_SDA sda port_sda chip_sda PORT_SDA_SINK\n"
               "XCHIP_SDA sda chip_sda port_sda CHIP_SDA_OUT\n";
    else
        out += "XPORT_SCL scl port_scl PORT_SCL_SINK\n"
               "XPORT_SDA sda port_sda PORT_SDA_SINK\n"
               "XCHIP_SDA sda chip_sda CHIP_SDA_OUT\n";

    out += "\n* The drives, at the run's own instants\n";
    for (Holder h : {PORT_SCL, PORT_SDA, CHIP_SDA})
        add_control(out, run, h);

    out += "\n";
    add(out, ".options reltol=%g trtol=%g\n", RELTOL, TRTOL);
    add(out, ".tran {TMAX} %.0fn 0 {TMAX}\n", static_cast<double>(std::max<uint64_t>(deck.end_ns, 1)));
    out += "\n.control\n"
           "set wr_singlescale\n"
           "set wr_vecnames\n"
           "option numdgt=12\n"
           "run\n";
    add(out, "wrdata $inputdir/%s v(scl) v(sda)\n", deck.data_name.c_str());
    add_measurements(out, run, deck, Line::scl);
    add_measurements(out, run, deck, Line::sda);
    out += "* ngspice -b ends here; an interactive ngspice stays, to plot\n"
           "if $?batchmode\n"
           "  quit\n"
           "end\n"
           ".endc\n"
           ".end\n";
    return out;
}

void write_spice_deck(FILE* out, const DriveRecord& run, const DeckSettings& deck)
{
    const std::string text = spice_deck(run, deck);
    fwrite(text.data(), 1, text.size(), out);
}

std::string spice_data_name(const std::string& deck_path)
{
    std::string name = deck_path.substr(deck_path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    name += ".data";
    for (char& c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '+'))
            c = '_';
    return name;
}

}  // namespace bench
