#pragma once
#include <chrono>

#include "app/program.h"

namespace ferrowick {

extern const Text BANNER_PICTURE_MARKER;  // "防差图片地址："
extern const Text BANNER_LINK_MARKER;     // "点击打开地址1："
extern const Text CONFIG_ENTRY_END;       // "-"

// The time that the two start-up reads (the configuration page, then the banner picture) have
// together; what has not arrived when it has run out counts as empty. The main window must be on
// the screen within 15 s of the program's start: the last second is left to the process's own
// start and to the show.
inline constexpr std::chrono::milliseconds START_UP_READ_BUDGET{14'000};

// Turns on the visual style, reads the remote configuration page and shows the banner picture,
// before main_window is first shown, within START_UP_READ_BUDGET.
void on_main_window_created(Program& program);
// The bytes between the first start marker and the first end marker after it; the empty text when
// either is missing.
Text extract_between(std::string_view text, std::string_view start_marker,
                     std::string_view end_marker);
void on_banner_pressed(Program& program, int x, int y, int key_state);

}  // namespace ferrowick
