// decode_picture on any bytes: a picture within the limit, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto picture =
      ferrowick::decode_picture(std::string_view(reinterpret_cast<const char*>(data), size));
  if (picture) {
    const auto pixels = static_cast<int64_t>(picture->width) * picture->height;
    if (pixels <= 0 ||
        pixels * static_cast<int64_t>(picture->frames.size()) > ferrowick::PICTURE_PIXEL_LIMIT) {
      std::abort();
    }
    for (const auto& frame : picture->frames) {
      if (static_cast<int64_t>(frame.pixels.size()) != pixels) std::abort();
    }
  }
  return 0;
}
