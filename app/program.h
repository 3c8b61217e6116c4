#pragma once
#include <memory>
#include <string_view>

#include "app/names.h"
#include "app/seen_order_numbers.h"
#include "platform/browser.h"
#include "platform/encoding.h"
#include "platform/runtime.h"
#include "platform/text.h"
#include "platform/utility_ops.h"

namespace ferrowick {

// A GBK text from a UTF-8 literal of the source.
inline Text gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

// The program's globals and its windows. One instance lives for the whole run, on the stack of
// run_program, which never returns.
struct Program {
  explicit Program(Runtime& runtime) : runtime(runtime) {}

  Runtime& runtime;
  Text config_page_text;
  Text banner_picture_url;
  Text banner_click_url;
  std::unique_ptr<UtilityOps> utility;
  std::unique_ptr<WebPageOps> web_page;
  std::unique_ptr<SeenOrderNumbers> seen_order_numbers;
  // The address that the sold-items link opened: what every pass of the watch reads.
  Text sold_items_address;

  // main_window, from the moment it is built until it is destroyed.
  Window* main_window() { return runtime.find_window(names::main_window); }
  // A control of main_window.
  Control& control(const std::string& name) { return main_window()->control(name); }
};

// The entry routine: creates the globals, builds and shows main_window, then runs the message
// loop. It ends only through end_program.
int run_program(Runtime& runtime);
void init_globals(Program& program);
void program_cleanup(Program& program);
void free_globals(Program& program);
void on_main_window_destroyed(Program& program);

}  // namespace ferrowick
