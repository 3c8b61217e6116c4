#pragma once
#include "app/program.h"
#include "platform/window.h"

namespace ferrowick {

inline constexpr int TRAY_ICON_ID = 100;

// main_window with every control, its look and the handlers bound to its events.
WindowDesc main_window_desc(Program& program);

void on_hide_button_clicked(Program& program);
void on_tray_event(Program& program, int kind);
void on_more_software_clicked(Program& program);

}  // namespace ferrowick
