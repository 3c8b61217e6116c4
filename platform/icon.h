#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ferrowick {

// The ICO image that the tray icon is made from: the first directory entry 16 pixels wide with a
// colour count of 16 or more; when none qualifies, the last entry. Returned as a one-image ICO
// file; nothing when the bytes are no icon file.
std::optional<std::string> choose_tray_image(std::string_view ico);

}  // namespace ferrowick
