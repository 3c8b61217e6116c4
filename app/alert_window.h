/*
 * The alert's description, its handlers and its fixed position and lifetime. alert_window_desc
 * binds the handlers to the window and its controls, so whoever opens the alert only has to load
 * that description.
 */
#pragma once
#include "app/program.h"
#include "platform/window.h"

namespace ferrowick {

inline constexpr int ALERT_POSITION_X = 880;
inline constexpr int ALERT_POSITION_Y = 560;
inline constexpr int ALERT_LIFETIME_MS = 10000;
inline constexpr const char* SELLER_NAME_LINK_LOCATOR = "2";

WindowDesc alert_window_desc(Program& program);

void on_alert_window_created(Program& program);
void on_copy_hint_pressed(Program& program, int x, int y, int keys);
void copy_order_number(Program& program);
void on_close_timer_tick(Program& program);

// The seven-line alert message.
Text alert_message(const Text& seller_name, const Text& order_number, const Text& buyer_nick,
                   const Text& neutral_count, const Text& negative_count);

}  // namespace ferrowick
