// BMP, ICO and CUR pixels through SDL_image. Each loader is handed only bytes whose dimensions
// we have read from the header ourselves and found within PICTURE_PIXEL_LIMIT, so remote bytes
// cannot make it allocate without bound. No SDL_Init is needed: surfaces and memory streams work
// without the SDL subsystems.

#include "platform/picture_sdl.h"

#include <SDL.h>
#include <SDL_image.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture_bytes.h"

namespace ferrowick {

using namespace picture_bytes;

namespace {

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

// Loads with `load` from a memory stream of the bytes, whose sizes have been checked.
std::optional<Picture> load_with_sdl(std::string_view bytes, SDL_Surface* (*load)(SDL_RWops*)) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  const Rw rw(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
  if (!rw) return std::nullopt;
  const Surface surface(load(rw.get()));
  if (!surface || !within_limit(surface->w, surface->h)) return std::nullopt;
  return surface_picture(surface.get());
}

}  // namespace

std::optional<Picture> decode_bmp(std::string_view bytes) {
  if (!bmp_size_ok(bytes)) return std::nullopt;
  return load_with_sdl(bytes, IMG_LoadBMP_RW);
}

std::optional<Picture> decode_checked_icon(std::string_view bytes, SdlIconFormat format) {
  return load_with_sdl(bytes, format == SdlIconFormat::ICO ? IMG_LoadICO_RW : IMG_LoadCUR_RW);
}

}  // namespace ferrowick
