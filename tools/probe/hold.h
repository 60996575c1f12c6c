// Lines held or toggled for a meter or a scope, until SIGINT or SIGTERM (or
// any other signal that would end the probe: the lines are released first).
#ifndef TOOLS_PROBE_HOLD_H
#define TOOLS_PROBE_HOLD_H

#include <cstdint>

namespace probe {

enum class Hold { idle, scl_low, sda_low, both_low };
enum class Toggle { scl, sda };

// Sets the lines and keeps them so; on SIGINT or SIGTERM releases both and
// returns 0. The port (and its lock) goes with the process at its exit.
int hold_lines(Hold hold);

// Holds one line low and releases it in turn, half the period each, the
// other released; on SIGINT or SIGTERM releases both and returns 0.
int toggle_line(Toggle line, uint64_t period_us);

}  // namespace probe

#endif
