// GIF, decoded here rather than by SDL_image: its 2.6 decoder trusts the LZW codes, so a damaged
// file can make its string table cyclic and overrun its decoding stack into the heap, and after
// an image that it stops reading early it takes leftover data bytes for new blocks. The decoder
// below checks every code and every length.

#include "platform/picture_gif.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/picture_bytes.h"

namespace ferrowick {

using namespace picture_bytes;

namespace {

// Every frame costs more than its pixels: a file of very many tiny frames is refused.
constexpr size_t GIF_MAX_FRAMES = 5000;
constexpr int LZW_MAX_BITS = 12;
constexpr int LZW_TABLE_SIZE = 1 << LZW_MAX_BITS;

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::string_view colours;  // three bytes per colour
  int min_code_size = 0;
  std::string_view data;  // the data sub-blocks with their length bytes, up to the terminator
  int transparent = -1;   // from the graphic control extension before the image
  int disposal = 0;
  int delay_ms = GIF_DEFAULT_DELAY_MS;
};

struct GifFile {
  int width = 0, height = 0;  // of the canvas
  std::vector<GifImage> images;
};

// Walks the blocks up to the trailer, checking every length. The canvas, every image and all
// frames together must stay within the limit; a file that breaks off before its trailer is
// refused.
std::optional<GifFile> parse_gif(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  GifFile file;
  file.width = static_cast<int>(read_u16(b, 6));
  file.height = static_cast<int>(read_u16(b, 8));
  size_t at = 13;
  std::string_view global_colours;
  const uint32_t screen_flags = read_u8(b, 10);
  auto colour_table = [&](uint32_t flags) -> std::optional<std::string_view> {
    const size_t size = 3 * (size_t{2} << (flags & 7));
    if (at + size > b.size()) return std::nullopt;
    at += size;
    return b.substr(at - size, size);
  };
  if (screen_flags & 0x80) {
    const auto table = colour_table(screen_flags);
    if (!table) return std::nullopt;
    global_colours = *table;
  }
  auto sub_blocks = [&]() -> std::optional<std::string_view> {
    const size_t first = at;
    while (at < b.size()) {
      const size_t length = read_u8(b, at++);
      if (length == 0) return b.substr(first, at - first);
      at += length;
    }
    return std::nullopt;
  };
  GifImage next;  // carries the graphic control of the next image
  for (;;) {
    if (at >= b.size()) return std::nullopt;
    const uint32_t introducer = read_u8(b, at++);
    if (introducer == 0x3B) break;
    if (introducer == 0x21) {
      if (at >= b.size()) return std::nullopt;
      const uint32_t label = read_u8(b, at++);
      const auto blocks = sub_blocks();
      if (!blocks) return std::nullopt;
      if (label == 0xF9 && blocks->size() >= 5 && read_u8(*blocks, 0) >= 4) {
        const uint32_t packed = read_u8(*blocks, 1);
        const int delay = static_cast<int>(read_u16(*blocks, 2));
        next.disposal = static_cast<int>((packed >> 2) & 7);
        next.transparent = (packed & 1) ? static_cast<int>(read_u8(*blocks, 4)) : -1;
        next.delay_ms = delay * 10 < GIF_MIN_DELAY_MS ? GIF_DEFAULT_DELAY_MS : delay * 10;
      } else if (label == 0x01) {
        next = GifImage{};  // the control was for this text, which is not shown
      }
    } else if (introducer == 0x2C) {
      if (at + 9 > b.size()) return std::nullopt;
      GifImage image = next;
      next = GifImage{};
      image.left = static_cast<int>(read_u16(b, at));
      image.top = static_cast<int>(read_u16(b, at + 2));
      image.width = static_cast<int>(read_u16(b, at + 4));
      image.height = static_cast<int>(read_u16(b, at + 6));
      const uint32_t flags = read_u8(b, at + 8);
      image.interlaced = (flags & 0x40) != 0;
      at += 9;
      image.colours = global_colours;
      if (flags & 0x80) {
        const auto table = colour_table(flags);
        if (!table) return std::nullopt;
        image.colours = *table;
      }
      if (at >= b.size()) return std::nullopt;
      image.min_code_size = static_cast<int>(read_u8(b, at++));
      const auto data = sub_blocks();
      if (!data || image.min_code_size < 2 || image.min_code_size > 8 || image.colours.empty() ||
          !within_limit(image.width, image.height)) {
        return std::nullopt;
      }
      image.data = *data;
      file.images.push_back(image);
      if (file.images.size() > GIF_MAX_FRAMES) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (file.images.empty()) return std::nullopt;
  if (file.width == 0 || file.height == 0) {  // no screen size: the first image's extent
    file.width = file.images[0].left + file.images[0].width;
    file.height = file.images[0].top + file.images[0].height;
  }
  // Decoding touches every pixel of every image and keeps a canvas per frame.
  int64_t largest = static_cast<int64_t>(file.width) * file.height;
  for (const GifImage& image : file.images) {
    largest = std::max(largest, static_cast<int64_t>(image.width) * image.height);
  }
  const auto frames = static_cast<int64_t>(file.images.size());
  if (!within_limit(file.width, file.height) || largest > PICTURE_PIXEL_LIMIT / frames) {
    return std::nullopt;
  }
  return file;
}

// The string table and buffers of the LZW decoder, shared by the images of a file.
struct Lzw {
  std::vector<uint8_t> data;
  std::vector<uint16_t> prefix = std::vector<uint16_t>(LZW_TABLE_SIZE);
  std::vector<uint8_t> suffix = std::vector<uint8_t>(LZW_TABLE_SIZE);
  std::vector<uint8_t> string = std::vector<uint8_t>(LZW_TABLE_SIZE);
};

// Decodes an image's LZW data, handing each colour index in order to put, at most `count` of
// them. False when the data is corrupt: a code not yet defined, or a first code that is no
// colour. Data that ends early leaves the remaining pixels out.
template <typename Put>
bool decode_lzw(Lzw& lzw, std::string_view blocks, int min_code_size, size_t count, Put put) {
  std::vector<uint8_t>& data = lzw.data;
  data.clear();
  for (size_t at = 0; at < blocks.size();) {
    const size_t length = read_u8(blocks, at++);
    for (size_t i = 0; i < length && at < blocks.size(); ++i) data.push_back(read_u8(blocks, at++));
  }
  std::vector<uint16_t>& prefix = lzw.prefix;
  std::vector<uint8_t>& suffix = lzw.suffix;
  std::vector<uint8_t>& string = lzw.string;
  const int clear = 1 << min_code_size, end = clear + 1;
  for (int i = 0; i < clear; ++i) suffix[i] = static_cast<uint8_t>(i);
  int code_size = min_code_size + 1, next = clear + 2, previous = -1;
  size_t bit = 0, done = 0;
  while (done < count) {
    if (bit + code_size > data.size() * 8) break;
    int code = 0;
    for (int i = 0; i < code_size; ++i, ++bit) {
      code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    }
    if (code == clear) {
      code_size = min_code_size + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) break;
    if (previous < 0) {
      if (code >= clear) return false;
      put(static_cast<uint8_t>(code));
      ++done;
      previous = code;
      continue;
    }
    if (code > next || (code == next && next >= LZW_TABLE_SIZE)) return false;
    // The string of the code (for the code not yet defined: the previous string and its own
    // first colour), written backwards.
    size_t length = 0;
    int walk = code == next ? previous : code;
    while (walk >= clear) {
      string[length++] = suffix[walk];
      walk = prefix[walk];
    }
    string[length++] = static_cast<uint8_t>(walk);
    const uint8_t head = static_cast<uint8_t>(walk);
    for (size_t i = length; i > 0 && done < count; --i, ++done) put(string[i - 1]);
    if (code == next && done < count) {
      put(head);
      ++done;
    }
    if (next < LZW_TABLE_SIZE) {
      prefix[next] = static_cast<uint16_t>(previous);
      suffix[next] = head;
      ++next;
      if (next == (1 << code_size) && code_size < LZW_MAX_BITS) ++code_size;
    }
    previous = code;
  }
  return true;
}

// The frame row that the n-th stored row of an interlaced image belongs to.
int interlaced_row(int n, int height) {
  const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};  // first row, step
  for (const auto& [start, step] : passes) {
    const int rows = start < height ? (height - start + step - 1) / step : 0;
    if (n < rows) return start + n * step;
    n -= rows;
  }
  return height;  // past the image
}

}  // namespace

std::optional<Picture> decode_gif(std::string_view bytes) {
  const std::optional<GifFile> file = parse_gif(bytes);
  if (!file) return std::nullopt;
  const int width = file->width, height = file->height;
  Picture picture;
  picture.width = width;
  picture.height = height;
  // The canvas and the frames are all the memory there is: an image that is to be undone
  // (disposal 3) is drawn onto its frame's copy, leaving the canvas as it was, and the last frame
  // takes the canvas itself. So the pixels held never exceed the frames' own.
  std::vector<uint32_t> canvas(static_cast<size_t>(width) * height, 0);  // transparent
  Lzw lzw;
  for (size_t i = 0; i < file->images.size(); ++i) {
    const GifImage& image = file->images[i];
    const bool last = i + 1 == file->images.size();
    std::vector<uint32_t> frame;
    if (last) {
      frame = std::move(canvas);
    } else if (image.disposal == 3) {
      frame = canvas;
    }
    std::vector<uint32_t>& target = last || image.disposal == 3 ? frame : canvas;
    const size_t colours = image.colours.size() / 3;
    size_t n = 0;
    const auto put = [&](uint8_t index) {
      const int x = image.left + static_cast<int>(n % image.width);
      const int row = static_cast<int>(n / image.width);
      const int y = image.top + (image.interlaced ? interlaced_row(row, image.height) : row);
      ++n;
      if (x >= width || y >= height || index == image.transparent) return;
      uint32_t argb = 0xFF000000u;  // an index past the colour table is black
      if (index < colours) {
        argb |= read_u8(image.colours, 3u * index) << 16 |
                read_u8(image.colours, 3u * index + 1) << 8 |
                read_u8(image.colours, 3u * index + 2);
      }
      target[static_cast<size_t>(y) * width + x] = argb;
    };
    const size_t count = static_cast<size_t>(image.width) * image.height;
    if (!decode_lzw(lzw, image.data, image.min_code_size, count, put)) return std::nullopt;
    if (!last && image.disposal != 3) frame = canvas;
    picture.frames.push_back(PictureFrame{std::move(frame), image.delay_ms});
    if (image.disposal == 2 && !last) {  // back to the (transparent) background
      for (int y = image.top; y < std::min(height, image.top + image.height); ++y) {
        for (int x = image.left; x < std::min(width, image.left + image.width); ++x) {
          canvas[static_cast<size_t>(y) * width + x] = 0;
        }
      }
    }
  }
  return picture;
}

}  // namespace ferrowick
