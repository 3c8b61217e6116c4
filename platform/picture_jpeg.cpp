// JPEG through libjpeg, bounded in its scans and its memory.

#include "platform/picture_jpeg.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/picture_bytes.h"

namespace ferrowick {

using namespace picture_bytes;

namespace {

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

}  // namespace

std::optional<Picture> decode_jpeg(std::string_view bytes) {
  JpegOutput out;
  if (!run_jpeg(bytes, out)) return std::nullopt;
  return std::move(out.picture);
}

}  // namespace ferrowick
