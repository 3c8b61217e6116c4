// Pictures for the banner: the format recognised by its first bytes, then its decoder, each in a
// file of its own: JPEG (picture_jpeg.cpp), GIF (picture_gif.cpp), PCX (picture_pcx.cpp), ICO and
// CUR (picture_ico.cpp), and BMP with the icons' pixels through SDL_image (picture_sdl.cpp).
// Each keeps to PICTURE_PIXEL_LIMIT, as picture.h says.

#include "platform/picture.h"

#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/picture_bytes.h"
#include "platform/picture_gif.h"
#include "platform/picture_ico.h"
#include "platform/picture_jpeg.h"
#include "platform/picture_pcx.h"
#include "platform/picture_sdl.h"

namespace ferrowick {

using namespace picture_bytes;

namespace {

enum class Format { JPEG, BMP, ICO, CUR, GIF, PCX };

std::optional<Format> recognise(std::string_view b) {
  if (b.size() < 6) return std::nullopt;
  if (read_u8(b, 0) == 0xFF && read_u8(b, 1) == 0xD8 && read_u8(b, 2) == 0xFF) return Format::JPEG;
  if (b.substr(0, 2) == "BM") return Format::BMP;
  if (b.substr(0, 4) == std::string_view("\0\0\1\0", 4)) return Format::ICO;
  if (b.substr(0, 4) == std::string_view("\0\0\2\0", 4)) return Format::CUR;
  if (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a") return Format::GIF;
  const uint32_t version = read_u8(b, 1), bits = read_u8(b, 3);
  if (read_u8(b, 0) == 0x0A && (version == 0 || (version >= 2 && version <= 5)) &&
      read_u8(b, 2) == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
    return Format::PCX;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Picture> decode_picture(std::string_view bytes) {
  const std::optional<Format> format = recognise(bytes);
  if (!format || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  switch (*format) {
    case Format::JPEG:
      return decode_jpeg(bytes);
    case Format::BMP:
      return decode_bmp(bytes);
    case Format::ICO:
      return decode_icon(bytes, IconFileType::ICON);
    case Format::CUR:
      return decode_icon(bytes, IconFileType::CURSOR);
    case Format::PCX:
      return decode_pcx(bytes);
    case Format::GIF:
      return decode_gif(bytes);
  }
  return std::nullopt;
}

}  // namespace ferrowick
