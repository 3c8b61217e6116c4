#pragma once
#include "app/program.h"

namespace ferrowick {

inline constexpr int POLL_PAUSE_SECONDS = 10;

// Switches the watch on and runs the watch loop inside this call until the loop notices a stop.
void start_monitoring(Program& program);
// Switches the watch off; the running loop notices at its next reading of the state.
void stop_monitoring(Program& program);
// The watch state: on exactly while start_button is disabled.
bool watch_is_on(Program& program);

}  // namespace ferrowick
