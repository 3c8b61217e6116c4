// Pictures for the banner: JPEG through libjpeg, BMP, ICO and CUR through SDL_image, GIF here and
// PCX in picture_pcx.cpp.
//
// Every decoder is handed only bytes whose dimensions we have read from the header ourselves and
// found within PICTURE_PIXEL_LIMIT, so remote bytes cannot make it allocate without bound. No
// SDL_Init is needed: surfaces and memory streams work without the SDL subsystems.
//
// GIF is not left to SDL_image: its 2.6 decoder trusts the LZW codes, so a damaged file can make
// its string table cyclic and overrun its decoding stack into the heap, and after an image that
// it stops reading early it takes leftover data bytes for new blocks. The decoder below checks
// every code and every length.

#include "platform/picture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture_bytes.h"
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
// GIF

constexpr int GIF_DEFAULT_DELAY_MS = 100;  // for a delay under 20 ms, as browsers show it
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
        next.delay_ms = delay < 2 ? GIF_DEFAULT_DELAY_MS : delay * 10;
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

// ---------------------------------------------------------------------------------------------
// JPEG through libjpeg.

// A progressive file's scans each pass over the coefficients of the whole picture: the scans
// times the picture's blocks bound the work (about 25 ns a block on this machine), whatever the
// file's size. A common progressive file has ten scans.
constexpr int JPEG_MAX_SCANS = 500;
constexpr uint64_t JPEG_MAX_BLOCK_SCANS = 8'000'000;
// libjpeg's own memory, beyond the picture we build: a progressive file keeps 128 bytes for
// every block of every component; the rest is a few rows. Above it the file is refused.
constexpr long JPEG_MAX_MEMORY = 24L * 1024 * 1024;

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings (level -1) report corrupt data, a truncated file among them: the picture is refused
// at once rather than after the rest of the work. Traces are ignored; nothing goes to stderr.
void jpeg_message(j_common_ptr info, int level) {
  if (level < 0) jpeg_fail(info);
}

struct JpegProgress {
  jpeg_progress_mgr manager;
  uint64_t blocks = 0;  // of all components, set once the header is read
};

void jpeg_progress(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  const auto* progress = reinterpret_cast<const JpegProgress*>(info->progress);
  const auto scans = static_cast<uint64_t>(std::max(decompress->input_scan_number, 1));
  if (decompress->input_scan_number > JPEG_MAX_SCANS ||
      scans * progress->blocks > JPEG_MAX_BLOCK_SCANS) {
    jpeg_fail(info);
  }
}

// The C++ objects live in the caller, so that a longjmp out of libjpeg skips no destructor.
struct JpegOutput {
  Picture picture;
  std::vector<JSAMPLE> row;
};

// Returns whether the picture is complete. No object with a destructor is created here.
bool run_jpeg(std::string_view bytes, JpegOutput& out) {
  jpeg_decompress_struct info{};
  JpegError error{};
  JpegProgress progress{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  error.manager.emit_message = jpeg_message;
  progress.manager.progress_monitor = jpeg_progress;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress.manager;
  info.mem->max_memory_to_use = JPEG_MAX_MEMORY;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !within_limit(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  for (int c = 0; c < info.num_components; ++c) {
    progress.blocks += static_cast<uint64_t>(info.comp_info[c].width_in_blocks) *
                       info.comp_info[c].height_in_blocks;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t width = info.output_width, height = info.output_height;
  const int components = info.output_components;
  if (!within_limit(static_cast<int64_t>(width), static_cast<int64_t>(height)) ||
      components != (cmyk ? 4 : 3)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.picture.width = static_cast<int>(width);
  out.picture.height = static_cast<int>(height);
  out.picture.frames.resize(1);
  std::vector<uint32_t>& pixels = out.picture.frames[0].pixels;
  pixels.resize(width * height);
  out.row.resize(width * components);
  // Adobe writes CMYK inverted, and files from other writers are rare: take it as inverted.
  const bool inverted = info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    const size_t y = info.output_scanline;
    JSAMPROW row = out.row.data();
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    for (size_t x = 0; x < width; ++x) {
      const JSAMPLE* p = row + x * components;
      uint32_t r = p[0], g = p[1], b = p[2];
      if (cmyk) {
        // The light each ink lets through: an inverted file stores it as is, others the ink.
        const auto light = [inverted](JSAMPLE v) -> uint32_t { return inverted ? v : 255 - v; };
        const uint32_t k = light(p[3]);
        r = light(p[0]) * k / 255;
        g = light(p[1]) * k / 255;
        b = light(p[2]) * k / 255;
      }
      pixels[y * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  const bool complete = info.output_scanline == info.output_height;
  if (complete) jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return complete;
}

std::optional<Picture> decode_jpeg(std::string_view bytes) {
  JpegOutput out;
  if (!run_jpeg(bytes, out)) return std::nullopt;
  return std::move(out.picture);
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
