/*
 * Turns GBK text into pure ASCII in two passes: apostrophes are swapped while the text is still
 * GBK bytes, then the UTF-16 units of the result are escaped one by one.
 */
#include "platform/escape.h"

#include <cstdint>

#include "platform/encoding.h"

namespace ferrowick {
namespace {

constexpr std::string_view RIGHT_SINGLE_QUOTATION_MARK = "\xA1\xAF";  // U+2019 in GBK

bool stays_unescaped(char16_t unit) {
  return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') ||
         (unit >= '0' && unit <= '9') || unit == '@' || unit == '*' || unit == '_' || unit == '+' ||
         unit == '-' || unit == '.' || unit == '/';
}

// Works from the highest digit down and keeps leading zeros: 0xA with two digits gives "0A".
void append_hex(Text& out, unsigned value, int digits) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(HEX[(value >> shift) & 0xF]);
}

}  // namespace

Text escape_url_text(std::string_view gbk) {
  // An apostrophe byte can't be the trail byte of a GBK pair (trail bytes are 0x40 and above).
  Text quoted;
  quoted.reserve(gbk.size() + 8);
  for (const char c : gbk) {
    if (c == '\'') {
      quoted.append(RIGHT_SINGLE_QUOTATION_MARK);
    } else {
      quoted.push_back(c);
    }
  }
  // Naming the byte order keeps a byte order mark out and lets the loop join low byte first on any
  // machine.
  const std::string utf16 = convert_encoding(quoted, "GBK", "UTF-16LE");
  Text out;
  // Each two-byte unit grows to at most six characters, "%uXXXX", hence three times the size.
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                                            static_cast<unsigned char>(utf16[i + 1]) << 8);
    if (stays_unescaped(unit)) {
      out.push_back(static_cast<char>(unit));
    } else if (unit < 0x100) {
      out.push_back('%');
      append_hex(out, unit, 2);
    } else {
      out.append("%u");
      append_hex(out, unit, 4);
    }
  }
  return out;
}

}  // namespace ferrowick
