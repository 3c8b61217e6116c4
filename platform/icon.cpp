#include "platform/icon.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/picture_ico.h"

namespace ferrowick {

namespace {

constexpr uint32_t TRAY_WIDTH = 16;
constexpr uint32_t TRAY_MIN_COLOURS = 16;

}  // namespace

std::optional<std::string> choose_tray_image(std::string_view ico) {
  const std::optional<std::vector<IconEntry>> entries =
      read_icon_directory(ico, IconFileType::ICON);
  if (!entries) return std::nullopt;
  // The width byte must say 16 (0 would mean 256) and the colour count 16 or more.
  const IconEntry* chosen = &entries->back();
  for (const IconEntry& entry : *entries) {
    if (entry.width == TRAY_WIDTH && entry.colours >= TRAY_MIN_COLOURS) {
      chosen = &entry;
      break;
    }
  }
  return single_image_icon(ico, *chosen);
}

std::vector<Picture> decode_icon_images(std::string_view ico) {
  std::vector<Picture> images;
  const std::optional<std::vector<IconEntry>> entries =
      read_icon_directory(ico, IconFileType::ICON);
  if (!entries) return images;
  uint64_t bytes_taken = 0;
  int64_t pixels = 0;
  for (const IconEntry& entry : *entries) {
    const std::optional<std::string> single = single_image_icon(ico, entry);
    if (!single) continue;
    // The images of an icon file share no bytes: entries that point at the same bytes again
    // would only multiply the work.
    bytes_taken += entry.size;
    if (bytes_taken > ico.size()) break;
    std::optional<Picture> picture = decode_picture(*single);
    if (!picture) continue;
    pixels += static_cast<int64_t>(picture->width) * picture->height;
    if (pixels > PICTURE_PIXEL_LIMIT) break;
    images.push_back(std::move(*picture));
  }
  return images;
}

}  // namespace ferrowick
