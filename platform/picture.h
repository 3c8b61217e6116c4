#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ferrowick {

// One decoded frame: width x height pixels, 0xAARRGGBB, rows top first.
struct PictureFrame {
  std::vector<uint32_t> pixels;
  int delay_ms = 0;  // how long an animation shows this frame: GIF_MIN_DELAY_MS or more
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<PictureFrame> frames;  // one for a still picture
};

// The largest picture accepted, in pixels (all frames together), so that remote bytes cannot
// exhaust the memory: 32 MB of decoded pixels, a banner many times the window's width. Each
// decoder keeps its own working memory within a small multiple of it.
inline constexpr int64_t PICTURE_PIXEL_LIMIT = 8 * 1024 * 1024;

// A GIF frame delay under GIF_MIN_DELAY_MS (0 among them) becomes GIF_DEFAULT_DELAY_MS, as web
// browsers show it; decode_picture applies the rule, so the frames' delays need no other check.
inline constexpr int GIF_MIN_DELAY_MS = 20;
inline constexpr int GIF_DEFAULT_DELAY_MS = 100;

// Decodes JPEG (libjpeg), BMP, ICO, CUR, GIF (animated too) and PCX, recognised by their first six
// bytes. Anything else, fewer than six bytes, a corrupt or truncated picture or one above the
// pixel limit (or a GIF of more than 5,000 frames, a JPEG whose scans would take too long or
// whose decoder would need more than 24 MB, a PCX whose lines are out of proportion to its
// width): nothing. The work is bounded too: about linear in the pixels and the bytes, within
// 250 ms for any input of up to 8 MiB. A GIF's frames are whole pictures of its screen size,
// composed as its controls say; a frame delay under 20 ms becomes 100 ms, as browsers show it.
std::optional<Picture> decode_picture(std::string_view bytes);

}  // namespace ferrowick
