#include "platform/picture_ico.h"

#include "platform/picture_bytes.h"
#include "platform/picture_sdl.h"

namespace ferrowick {

using namespace picture_bytes;

namespace {

constexpr size_t HEADER_SIZE = 6;
constexpr size_t ENTRY_SIZE = 16;
constexpr size_t BITMAP_HEADER_PART = 24;  // enough of an image to tell PNG and read its size

void put_u16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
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

// Whether the image that `entry` points to states a size within the pixel limit.
bool image_size_ok(std::string_view b, const IconEntry& entry) {
  const uint64_t offset = entry.offset;
  if (offset >= b.size()) return true;  // nothing to read: the decoder fails on it
  if (offset + BITMAP_HEADER_PART <= b.size() && b.substr(offset, 8) == "\x89PNG\r\n\x1a\n") {
    return within_limit(read_u32_big(b, offset + 16), read_u32_big(b, offset + 20));
  }
  // A BITMAPINFOHEADER; its height counts the colour image and the mask.
  const int64_t width = static_cast<int32_t>(read_u32_padded(b, offset + 4));
  const int64_t height = static_cast<int32_t>(read_u32_padded(b, offset + 8));
  if (width < 0 || height < 0) return false;
  return width <= PICTURE_PIXEL_LIMIT && height / 2 <= PICTURE_PIXEL_LIMIT &&
         width * (height / 2) <= PICTURE_PIXEL_LIMIT;
}

}  // namespace

std::optional<std::vector<IconEntry>> read_icon_directory(std::string_view bytes,
                                                          IconFileType type) {
  if (bytes.size() < HEADER_SIZE || read_u16(bytes, 0) != 0 ||
      read_u16(bytes, 2) != static_cast<uint32_t>(type)) {
    return std::nullopt;
  }
  const size_t count = read_u16(bytes, 4);
  if (count == 0 || bytes.size() < HEADER_SIZE + count * ENTRY_SIZE) return std::nullopt;
  std::vector<IconEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    IconEntry& e = entries[i];
    e.at = HEADER_SIZE + i * ENTRY_SIZE;
    e.width = read_u8(bytes, e.at);
    e.colours = read_u8(bytes, e.at + 2);
    e.size = read_u32(bytes, e.at + 8);
    e.offset = read_u32(bytes, e.at + 12);
  }
  return entries;
}

std::optional<std::string> single_image_icon(std::string_view ico, const IconEntry& entry) {
  if (entry.size == 0 || entry.offset + entry.size > ico.size()) return std::nullopt;
  std::string out;
  out.reserve(HEADER_SIZE + ENTRY_SIZE + entry.size);
  put_u16(out, 0);
  put_u16(out, static_cast<uint32_t>(IconFileType::ICON));
  put_u16(out, 1);
  out.append(ico.substr(entry.at, 12));  // width .. image size, unchanged
  put_u16(out, HEADER_SIZE + ENTRY_SIZE);
  put_u16(out, 0);
  out.append(ico.substr(entry.offset, entry.size));
  return out;
}

std::optional<Picture> decode_icon(std::string_view bytes, IconFileType type) {
  const std::optional<std::vector<IconEntry>> entries = read_icon_directory(bytes, type);
  if (!entries) return std::nullopt;
  for (const IconEntry& entry : *entries) {
    if (!image_size_ok(bytes, entry)) return std::nullopt;
  }
  return decode_checked_icon(bytes,
                             type == IconFileType::ICON ? SdlIconFormat::ICO : SdlIconFormat::CUR);
}

}  // namespace ferrowick
