#pragma once

namespace ferrowick {

class Runtime;

// Starts the linked backend, runs the program on the window thread and returns (or ends the
// process with) the program's exit code. Defined by the backend that the executable links.
int run_on_platform(int argc, char** argv, int (*program)(Runtime&));

}  // namespace ferrowick
