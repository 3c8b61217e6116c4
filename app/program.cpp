/*
 * Creates the shared state, starts main_window and ends the run. The order in run_program counts:
 * main_window's handlers use the objects that init_globals makes, so these must exist before the
 * window is loaded.
 */
#include "app/program.h"

#include "app/main_window.h"

namespace ferrowick {

void init_globals(Program& program) {
  program.utility = std::make_unique<UtilityOps>(program.runtime);
  program.web_page = std::make_unique<WebPageOps>(program.runtime);
  program.seen_order_numbers = std::make_unique<SeenOrderNumbers>();
}

// Leaves the three owning pointers null, so no handler may use them afterwards.
void free_globals(Program& program) {
  program.config_page_text.clear();
  program.banner_picture_url.clear();
  program.banner_click_url.clear();
  program.sold_items_address.clear();
  program.utility.reset();
  program.web_page.reset();
  program.seen_order_numbers.reset();
}

void program_cleanup(Program& program) { free_globals(program); }

// Closing main_window ends the whole run, even from inside a running watch loop.
void on_main_window_destroyed(Program& program) { program.runtime.end_program(0); }

int run_program(Runtime& runtime) {
  Program program(runtime);
  init_globals(program);
  runtime.register_cleanup([&program] { program_cleanup(program); });
  runtime.load_start_window(main_window_desc(program));
  runtime.run_message_loop();
}

}  // namespace ferrowick
