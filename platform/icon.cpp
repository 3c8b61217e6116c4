#include "platform/icon.h"

#include <cstddef>
#include <cstdint>

namespace ferrowick {

namespace {

constexpr size_t HEADER_SIZE = 6;
constexpr size_t ENTRY_SIZE = 16;
constexpr unsigned TRAY_WIDTH = 16;
constexpr unsigned TRAY_MIN_COLOURS = 16;

uint32_t read_u16(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

uint32_t read_u32(std::string_view bytes, size_t at) {
  return read_u16(bytes, at) | read_u16(bytes, at + 2) << 16;
}

void put_u16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

std::optional<std::string> choose_tray_image(std::string_view ico) {
  if (ico.size() < HEADER_SIZE || read_u16(ico, 0) != 0 || read_u16(ico, 2) != 1) {
    return std::nullopt;
  }
  const size_t count = read_u16(ico, 4);
  if (count == 0 || ico.size() < HEADER_SIZE + count * ENTRY_SIZE) return std::nullopt;

  // The width byte must say 16 (0 would mean 256) and the colour count 16 or more.
  size_t chosen = count - 1;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = HEADER_SIZE + i * ENTRY_SIZE;
    const auto width = static_cast<unsigned char>(ico[entry]);
    const auto colours = static_cast<unsigned char>(ico[entry + 2]);
    if (width == TRAY_WIDTH && colours >= TRAY_MIN_COLOURS) {
      chosen = i;
      break;
    }
  }

  const size_t entry = HEADER_SIZE + chosen * ENTRY_SIZE;
  const uint64_t size = read_u32(ico, entry + 8);
  const uint64_t offset = read_u32(ico, entry + 12);
  if (size == 0 || offset + size > ico.size()) return std::nullopt;

  std::string out;
  out.reserve(HEADER_SIZE + ENTRY_SIZE + size);
  put_u16(out, 0);
  put_u16(out, 1);
  put_u16(out, 1);
  out.append(ico.substr(entry, 12));  // width .. image size, unchanged
  put_u16(out, HEADER_SIZE + ENTRY_SIZE);
  put_u16(out, 0);
  out.append(ico.substr(offset, size));
  return out;
}

}  // namespace ferrowick
