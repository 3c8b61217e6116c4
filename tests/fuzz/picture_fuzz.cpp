// decode_picture on any bytes: a picture within the limit, or nothing. The same bytes as an icon
// file: the window icon's images within the limit together, and a tray image that is a one-image
// icon file of the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/icon.h"
#include "platform/picture.h"

namespace {

// The picture's pixels: its frames all of its size, within the limit together.
int64_t checked_pixels(const ferrowick::Picture& picture) {
  const auto pixels = static_cast<int64_t>(picture.width) * picture.height;
  if (pixels <= 0 ||
      pixels * static_cast<int64_t>(picture.frames.size()) > ferrowick::PICTURE_PIXEL_LIMIT) {
    std::abort();
  }
  for (const auto& frame : picture.frames) {
    if (static_cast<int64_t>(frame.pixels.size()) != pixels) std::abort();
  }
  return pixels * static_cast<int64_t>(picture.frames.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto picture = ferrowick::decode_picture(bytes)) checked_pixels(*picture);

  int64_t icon_pixels = 0;
  for (const auto& image : ferrowick::decode_icon_images(bytes)) {
    if (image.frames.size() != 1) std::abort();
    icon_pixels += checked_pixels(image);
  }
  if (icon_pixels > ferrowick::PICTURE_PIXEL_LIMIT) std::abort();

  if (const auto tray = ferrowick::choose_tray_image(bytes)) {
    if (tray->size() <= 22 || tray->compare(0, 6, std::string_view("\0\0\1\0\1\0", 6)) != 0 ||
        tray->size() - 22 > size) {
      std::abort();
    }
  }
  return 0;
}
