// PCX, decoded here rather than by SDL_image: its 2.6 loader spends planes x line length x 8 steps
// on every row whatever the picture's width, and takes a run count of 0 for a run that never ends
// (its counter goes negative and overflows), so a few hundred hostile bytes kept it busy for
// tens of seconds.

#include "platform/picture_pcx.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/picture_bytes.h"

namespace ferrowick {

using namespace picture_bytes;

namespace {

constexpr size_t PCX_HEADER_SIZE = 128;
constexpr size_t PCX_HEADER_PALETTE = 16;  // 16 colours of three bytes in the header
constexpr size_t PCX_PALETTE_SIZE = 768;   // the 256-colour palette after the pixels
constexpr uint32_t PCX_PALETTE_MARK = 12;  // the byte before it

// Reads one scan line of `line` bytes from the run-length data at `at`. The run left over from
// the line before (`run` bytes of `value`) is used first. False when the data ends first.
bool read_runs(std::string_view b, size_t& at, uint8_t* line, size_t length, size_t& run,
               uint8_t& value) {
  size_t i = 0;
  while (i < length) {
    if (run == 0) {
      if (at >= b.size()) return false;
      const uint32_t c = read_u8(b, at++);
      if (c >= 0xC0) {
        if (at >= b.size()) return false;
        run = c & 0x3F;
        value = static_cast<uint8_t>(read_u8(b, at++));
        continue;  // a run of 0 writes nothing
      }
      run = 1;
      value = static_cast<uint8_t>(c);
    }
    const size_t n = std::min(run, length - i);
    std::memset(line + i, value, n);
    i += n;
    run -= n;
  }
  return true;
}

uint32_t rgb(std::string_view colours, size_t index) {
  return 0xFF000000u | read_u8(colours, 3 * index) << 16 | read_u8(colours, 3 * index + 1) << 8 |
         read_u8(colours, 3 * index + 2);
}

}  // namespace

std::optional<Picture> decode_pcx(std::string_view b) {
  if (b.size() < PCX_HEADER_SIZE) return std::nullopt;
  const int64_t width = read_i16(b, 8) - read_i16(b, 4) + 1;
  const int64_t height = read_i16(b, 10) - read_i16(b, 6) + 1;
  const uint32_t bits = read_u8(b, 3), planes = read_u8(b, 65);
  const bool stored = read_u8(b, 2) == 0;
  const int64_t plane_line = read_u16(b, 66);
  const bool indexed = bits == 1 && planes >= 1 && planes <= 4;
  const bool palette_after = bits == 8 && planes == 1;
  const bool rgb_planes = bits == 8 && planes == 3;
  if (!(indexed || palette_after || rgb_planes) || !within_limit(width, height)) {
    return std::nullopt;
  }
  // A plane's line holds its pixels, rounded up to whole bytes and usually to an even count; a
  // longer one would only cost work.
  const int64_t needed = (width * bits + 7) / 8;
  if (plane_line < needed || plane_line > 2 * needed + 2) return std::nullopt;

  const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const auto bpl = static_cast<size_t>(plane_line);
  std::vector<uint8_t> line(planes * bpl);
  Picture picture;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  std::vector<uint32_t>& pixels = picture.frames.emplace_back().pixels;
  pixels.resize(w * h);
  size_t at = PCX_HEADER_SIZE, run = 0;
  uint8_t value = 0;
  const std::string_view header_colours = b.substr(PCX_HEADER_PALETTE, 48);
  for (size_t y = 0; y < h; ++y) {
    if (stored) {
      if (b.size() - at < line.size()) return std::nullopt;
      std::memcpy(line.data(), b.data() + at, line.size());
      at += line.size();
    } else if (!read_runs(b, at, line.data(), line.size(), run, value)) {
      return std::nullopt;
    }
    uint32_t* out = pixels.data() + y * w;
    if (indexed) {
      for (size_t x = 0; x < w; ++x) {
        uint32_t index = 0;
        for (uint32_t p = 0; p < planes; ++p) {
          index |= ((line[p * bpl + x / 8] >> (7 - x % 8)) & 1u) << p;
        }
        out[x] = rgb(header_colours, index);
      }
    } else if (palette_after) {
      for (size_t x = 0; x < w; ++x) out[x] = line[x];  // the index; coloured below
    } else {
      for (size_t x = 0; x < w; ++x) {
        out[x] = 0xFF000000u | uint32_t{line[x]} << 16 | uint32_t{line[bpl + x]} << 8 |
                 line[2 * bpl + x];
      }
    }
  }
  if (palette_after) {
    // The palette follows its mark after the pixels; without a mark, the file's last bytes.
    size_t start = b.size() >= PCX_PALETTE_SIZE ? b.size() - PCX_PALETTE_SIZE : b.size();
    const size_t mark = b.find(static_cast<char>(PCX_PALETTE_MARK), at);
    if (mark != std::string_view::npos) start = mark + 1;
    if (b.size() - start < PCX_PALETTE_SIZE) return std::nullopt;
    const std::string_view colours = b.substr(start, PCX_PALETTE_SIZE);
    for (uint32_t& pixel : pixels) pixel = rgb(colours, pixel);
  }
  return picture;
}

}  // namespace ferrowick
