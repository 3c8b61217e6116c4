#pragma once
#include "app/program.h"

namespace ferrowick {

inline constexpr int LOGIN_SETTLE_MS = 1500;
inline constexpr const char* QUICK_LOGIN_FORM_LOCATOR = "3";
inline constexpr const char* QUICK_LOGIN_MARK = "CHECKED";
inline constexpr const char* QUICK_LOGIN_BUTTON_LOCATOR = "3";
extern const Text SOLD_ITEMS_LINK_LOCATOR;  // "innerText==已卖出的宝贝"

void on_main_window_first_activated(Program& program);
// Opens the login page, uses the quick login, opens the sold-items page and starts the watch;
// returns when that watch has ended. Without the quick login it ends the program.
void log_in_and_open_sold_items(Program& program);
// The one page wait: leaves web_page bound to the documents that browser shows.
void wait_for_browser_page(Program& program);

}  // namespace ferrowick
