#include "platform/wave.h"

#include <cstddef>
#include <cstdint>

namespace ferrowick {

namespace {

uint32_t read_u16(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

uint32_t read_u32(std::string_view bytes, size_t at) {
  return read_u16(bytes, at) | read_u16(bytes, at + 2) << 16;
}

}  // namespace

std::optional<Wave> parse_wave(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
    return std::nullopt;
  }
  // The RIFF chunk must lie within the bytes; anything after it is ignored.
  const uint64_t riff_end = 8 + static_cast<uint64_t>(read_u32(bytes, 4));
  if (riff_end < 12 || riff_end > bytes.size()) return std::nullopt;

  std::optional<Wave> format;
  size_t at = 12;
  while (at + 8 <= riff_end) {
    const std::string_view id = bytes.substr(at, 4);
    const uint64_t size = read_u32(bytes, at + 4);
    const size_t body = at + 8;
    if (body + size > riff_end) return std::nullopt;
    if (id == "fmt ") {
      if (format || size < 16) return std::nullopt;
      const uint32_t tag = read_u16(bytes, body);
      const uint32_t channels = read_u16(bytes, body + 2);
      const uint32_t rate = read_u32(bytes, body + 4);
      const uint32_t block_align = read_u16(bytes, body + 12);
      const uint32_t bits = read_u16(bytes, body + 14);
      const bool known_bits = bits == 8 || bits == 16 || bits == 24 || bits == 32;
      if (tag != 1 || channels == 0 || rate == 0 || rate > INT32_MAX || !known_bits ||
          block_align != channels * (bits / 8)) {
        return std::nullopt;
      }
      format = Wave{static_cast<int>(channels), static_cast<int>(rate), static_cast<int>(bits), {}};
    } else if (id == "data") {
      // The format comes first in a well-formed file; samples before it cannot be read.
      if (!format) return std::nullopt;
      const size_t block_align =
          static_cast<size_t>(format->channels) * format->bits_per_sample / 8;
      // A trailing partial frame is not played.
      format->samples = bytes.substr(body, size - size % block_align);
      return format;
    }
    at = body + size + (size & 1);  // chunks are padded to even sizes
  }
  return std::nullopt;
}

}  // namespace ferrowick
