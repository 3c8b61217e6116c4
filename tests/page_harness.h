#pragma once
// A built main window on the sim backend, its created and first-activated handlers cleared, for
// running a pass's page work directly (benchmarks and fuzzers).
#include <memory>

#include "app/main_window.h"
#include "app/program.h"
#include "platform/sim/sim_backend.h"

namespace ferrowick::test {

struct PageHarness {
  SimBackend sim;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<Program> program;

  PageHarness() {
    runtime = std::make_unique<Runtime>(sim);
    program = std::make_unique<Program>(*runtime);
    init_globals(*program);
    WindowDesc desc = main_window_desc(*program);
    desc.on_created = nullptr;
    desc.on_first_activated = nullptr;
    runtime->load_start_window(desc);
  }
};

}  // namespace ferrowick::test
