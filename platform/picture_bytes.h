#pragma once
// Little helpers shared by the picture decoders: byte reads and the pixel limit test.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/picture.h"

namespace ferrowick::picture_bytes {

inline uint32_t read_u8(std::string_view b, size_t at) { return static_cast<unsigned char>(b[at]); }

inline uint32_t read_u16(std::string_view b, size_t at) {
  return read_u8(b, at) | read_u8(b, at + 1) << 8;
}

inline uint32_t read_u32(std::string_view b, size_t at) {
  return read_u16(b, at) | read_u16(b, at + 2) << 16;
}

inline int64_t read_i16(std::string_view b, size_t at) {
  return static_cast<int16_t>(read_u16(b, at));
}

inline int64_t read_i32(std::string_view b, size_t at) {
  return static_cast<int32_t>(read_u32(b, at));
}

inline uint32_t read_u32_big(std::string_view b, size_t at) {
  return read_u8(b, at) << 24 | read_u8(b, at + 1) << 16 | read_u8(b, at + 2) << 8 |
         read_u8(b, at + 3);
}

// Whether `frames` pictures of width x height stay within PICTURE_PIXEL_LIMIT together.
inline bool within_limit(int64_t width, int64_t height, int64_t frames = 1) {
  return width > 0 && height > 0 && frames > 0 && width <= PICTURE_PIXEL_LIMIT &&
         height <= PICTURE_PIXEL_LIMIT && width * height <= PICTURE_PIXEL_LIMIT / frames;
}

}  // namespace ferrowick::picture_bytes
