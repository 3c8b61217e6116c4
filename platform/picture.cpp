// Pictures for the banner: the format recognised by its first bytes, BMP, ICO and CUR through
// SDL_image here, JPEG (picture_jpeg.cpp), GIF (picture_gif.cpp) and PCX (picture_pcx.cpp) each in
// a file of its own.
//
// Every decoder is handed only bytes whose dimensions we have read from the header ourselves and
// found within PICTURE_PIXEL_LIMIT, so remote bytes cannot make it allocate without bound. No
// SDL_Init is needed: surfaces and memory streams work without the SDL subsystems.

#include "platform/picture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture_bytes.h"
#include "platform/picture_gif.h"
#include "platform/picture_jpeg.h"
#include "platform/picture_pcx.h"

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

// ---------------------------------------------------------------------------------------------
// Header checks, before any decoder runs.

// The decoder sizes its surface from the bit depth too, whatever depth the header states.
bool bmp_size_ok(std::string_view b) {
  if (b.size() < 30) return false;
  const uint32_t header_size = read_u32(b, 14);
  int64_t width = 0, height = 0;
  uint32_t bits = 0;
  if (header_size == 12) {
    width = read_u16(b, 18);
    height = read_u16(b, 20);
    bits = read_u16(b, 24);
  } else if (header_size >= 40) {
    width = read_i32(b, 18);
    height = read_i32(b, 22);  // negative for rows stored top first
    if (height < 0) height = -height;
    bits = read_u16(b, 28);
  } else {
    return false;
  }
  const bool known_bits =
      bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  return known_bits && within_limit(width, height);
}

// What a decoder reading from a memory stream sees: bytes past the end read as zero, without an
// error.
uint32_t read_u32_padded(std::string_view b, uint64_t at) {
  uint32_t value = 0;
  for (uint64_t i = 0; i < 4; ++i) {
    if (at + i < b.size()) value |= read_u8(b, at + i) << (8 * i);
  }
  return value;
}

// Every image of the directory is checked, whichever one the decoder picks, also one whose
// header the file cuts off.
bool icon_sizes_ok(std::string_view b) {
  const size_t count = read_u16(b, 4);
  if (count == 0 || b.size() < 6 + 16 * count) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t offset = read_u32(b, 6 + 16 * i + 12);
    if (offset >= b.size()) continue;  // nothing to read: the decoder fails on it
    if (offset + 24 <= b.size() && b.substr(offset, 8) == "\x89PNG\r\n\x1a\n") {
      if (!within_limit(read_u32_big(b, offset + 16), read_u32_big(b, offset + 20))) return false;
      continue;
    }
    // A BITMAPINFOHEADER; its height counts the colour image and the mask.
    const int64_t width = static_cast<int32_t>(read_u32_padded(b, offset + 4));
    const int64_t height = static_cast<int32_t>(read_u32_padded(b, offset + 8));
    if (width < 0 || height < 0) return false;
    if (width > PICTURE_PIXEL_LIMIT || height / 2 > PICTURE_PIXEL_LIMIT ||
        width * (height / 2) > PICTURE_PIXEL_LIMIT) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The other formats through SDL_image.

struct RwCloser {
  void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
using Rw = std::unique_ptr<SDL_RWops, RwCloser>;

struct SurfaceFreer {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFreer>;

// The surface's pixels as ARGB, converted straight into the picture: a converted copy of the
// surface beside them would hold the picture's memory once more.
std::optional<Picture> surface_picture(SDL_Surface* surface) {
  if (SDL_HasColorKey(surface)) {  // transparency that only SDL's own conversion applies
    const Surface argb(SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb || SDL_HasColorKey(argb.get())) return std::nullopt;
    return surface_picture(argb.get());
  }
  const int width = surface->w, height = surface->h;
  Picture picture;
  picture.width = width;
  picture.height = height;
  std::vector<uint32_t>& pixels = picture.frames.emplace_back().pixels;
  pixels.resize(static_cast<size_t>(width) * height);
  const SDL_PixelFormat* format = surface->format;
  if (SDL_LockSurface(surface) != 0) return std::nullopt;
  bool ok = true;
  if (format->palette != nullptr && format->BitsPerPixel == 8) {
    const SDL_Palette* palette = format->palette;
    const auto* base = static_cast<const unsigned char*>(surface->pixels);
    for (int y = 0; y < height; ++y) {
      const unsigned char* row = base + static_cast<size_t>(y) * surface->pitch;
      uint32_t* out = pixels.data() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        // An index past the palette is black, as SDL's own conversion gives it.
        const SDL_Color c =
            row[x] < palette->ncolors ? palette->colors[row[x]] : SDL_Color{0, 0, 0, 255};
        out[x] = uint32_t{c.a} << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
      }
    }
  } else if (format->palette == nullptr) {
    // ARGB8888 is a packed format: each pixel is one native 32-bit 0xAARRGGBB.
    ok = SDL_ConvertPixels(width, height, format->format, surface->pixels, surface->pitch,
                           SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) == 0;
  } else {
    ok = false;
  }
  SDL_UnlockSurface(surface);
  if (!ok) return std::nullopt;
  return picture;
}

// Decodes with SDL_image the formats whose headers have been checked.
std::optional<Picture> decode_with_sdl(std::string_view bytes, Format format) {
  const Rw rw(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
  if (!rw) return std::nullopt;
  SDL_Surface* loaded = nullptr;
  switch (format) {
    case Format::BMP:
      loaded = IMG_LoadBMP_RW(rw.get());
      break;
    case Format::ICO:
      loaded = IMG_LoadICO_RW(rw.get());
      break;
    case Format::CUR:
      loaded = IMG_LoadCUR_RW(rw.get());
      break;
    default:
      return std::nullopt;
  }
  const Surface surface(loaded);
  if (!surface || !within_limit(surface->w, surface->h)) return std::nullopt;
  return surface_picture(surface.get());
}

}  // namespace

std::optional<Picture> decode_picture(std::string_view bytes) {
  const std::optional<Format> format = recognise(bytes);
  if (!format || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  switch (*format) {
    case Format::JPEG:
      return decode_jpeg(bytes);
    case Format::BMP:
      if (!bmp_size_ok(bytes)) return std::nullopt;
      break;
    case Format::ICO:
    case Format::CUR:
      if (!icon_sizes_ok(bytes)) return std::nullopt;
      break;
    case Format::PCX:
      return decode_pcx(bytes);
    case Format::GIF:
      return decode_gif(bytes);
  }
  return decode_with_sdl(bytes, *format);
}

}  // namespace ferrowick
