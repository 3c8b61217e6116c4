#include "platform/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>

namespace ferrowick {
namespace {

// glibc's "GBK" (the same table as its "CP936" alias) follows Windows code page 936, 0x80 as the
// euro sign included; it lacks only the user-defined areas that Windows maps to private use.
constexpr const char* GBK_ENCODING = "GBK";
// GB18030 holds GBK (less the euro sign at 0x80, which it places at A2E3) and gives every other
// Unicode character a form, most of them four bytes: lead, digit, lead, digit.
constexpr const char* GB18030_ENCODING = "GB18030";
constexpr const char* UTF8_ENCODING = "UTF-8";
constexpr const char* UTF16_ENCODING =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";  // U+FFFD

class Converter {
 public:
  Converter(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of `in` as it can, appending to `out`; in is advanced past what was
  // converted. Returns 0 when all of it was converted, otherwise the errno that stopped it
  // (EILSEQ: a sequence that is malformed or has no counterpart; EINVAL: a sequence truncated by
  // the end of the input).
  int convert(std::string_view& in, std::string& out) {
    char* in_ptr = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    int result = 0;
    while (in_left > 0) {
      char buffer[4096];
      char* out_ptr = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t r = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
        result = errno;
        break;
      }
    }
    in = std::string_view(in_ptr, in_left);
    return result;
  }

  // Converts all of `in`, appending to `out`, then ends the output as finish() does. Where the
  // conversion stops, `stuck(rest, out)` appends what stands for the character at the start of
  // the rest and returns how many bytes that character takes (at least one).
  template <typename Stuck>
  void convert_all(std::string_view in, std::string& out, Stuck stuck) {
    while (!in.empty()) {
      if (convert(in, out) == 0) break;
      in.remove_prefix(std::min(in.size(), stuck(in, out)));
    }
    finish(out);
  }

  // Writes what a stateful target needs to end its output; false when it can't.
  bool finish(std::string& out) {
    char buffer[64];
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t r = iconv(cd_, nullptr, nullptr, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    return r != static_cast<std::size_t>(-1);
  }

 private:
  iconv_t cd_;
};

bool in_range(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// The length of the UTF-8 sequence at the start of s: of the well-formed sequence when `valid`,
// otherwise of its maximal ill-formed prefix (at least 1), which counts as one bad character.
std::size_t utf8_sequence_length(std::string_view s, bool& valid) {
  const auto lead = static_cast<unsigned char>(s[0]);
  valid = false;
  std::size_t length = 0;
  unsigned char second_low = 0x80, second_high = 0xBF;
  if (lead < 0x80) {
    valid = true;
    return 1;
  } else if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= s.size()) return k;
    const auto c = static_cast<unsigned char>(s[k]);
    if (k == 1 ? !in_range(c, second_low, second_high) : !in_range(c, 0x80, 0xBF)) return k;
  }
  valid = true;
  return length;
}

// The length of the bad GBK sequence at the start of s: a lead byte with a trail byte that has no
// character goes as a pair, anything else one byte at a time (so an ASCII byte after a lead byte
// is read again on its own).
std::size_t bad_gbk_length(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  if (s.size() < 2 || !in_range(lead, 0x81, 0xFE)) return 1;
  const auto trail = static_cast<unsigned char>(s[1]);
  return (in_range(trail, 0x40, 0x7E) || in_range(trail, 0x80, 0xFE)) ? 2 : 1;
}

// The length of the GB18030 sequence at the start of s that GBK cannot read: 4 for a lead byte,
// a digit, a lead byte and a digit; 2 for a lead byte and a trail byte; 0 otherwise.
std::size_t gb18030_extension_length(std::string_view s) {
  if (s.size() < 2 || !in_range(static_cast<unsigned char>(s[0]), 0x81, 0xFE)) return 0;
  const auto second = static_cast<unsigned char>(s[1]);
  if (in_range(second, 0x30, 0x39)) {
    if (s.size() < 4 || !in_range(static_cast<unsigned char>(s[2]), 0x81, 0xFE) ||
        !in_range(static_cast<unsigned char>(s[3]), 0x30, 0x39)) {
      return 0;
    }
    return 4;
  }
  return (in_range(second, 0x40, 0x7E) || in_range(second, 0x80, 0xFE)) ? 2 : 0;
}

}  // namespace

std::string convert_encoding(std::string_view bytes, const char* from, const char* to) {
  if (bytes.empty() || from == nullptr || to == nullptr) return {};
  Converter converter(from, to);
  if (!converter.ok()) return {};
  std::string out;
  out.reserve(bytes.size() * 2);
  if (converter.convert(bytes, out) != 0 || !converter.finish(out)) return {};
  return out;
}

std::string utf8_to_gbk(std::string_view utf8) {
  Converter converter(UTF8_ENCODING, GBK_ENCODING);
  Converter extension(UTF8_ENCODING, GB18030_ENCODING);
  std::string out;
  if (!converter.ok() || !extension.ok()) return out;
  converter.convert_all(utf8, out, [&extension](std::string_view rest, std::string& o) {
    bool valid = false;
    const std::size_t length = utf8_sequence_length(rest, valid);
    std::string_view character = rest.substr(0, length);
    if (!valid || extension.convert(character, o) != 0) o.push_back('?');
    return length;
  });
  return out;
}

std::string gbk_to_utf8(std::string_view gbk) {
  Converter converter(GBK_ENCODING, UTF8_ENCODING);
  Converter extension(GB18030_ENCODING, UTF8_ENCODING);
  std::string out;
  if (!converter.ok() || !extension.ok()) return out;
  converter.convert_all(gbk, out, [&extension](std::string_view rest, std::string& o) {
    // What GBK lacks: a four-byte GB18030 character, or a pair that only GB18030 assigns.
    const std::size_t length = gb18030_extension_length(rest);
    std::string_view character = rest.substr(0, length);
    if (length > 0 && extension.convert(character, o) == 0) return length;
    o.append(REPLACEMENT_UTF8);
    return bad_gbk_length(rest);
  });
  return out;
}

std::string utf16_to_gbk(std::u16string_view utf16) {
  Converter converter(UTF16_ENCODING, GBK_ENCODING);
  std::string out;
  if (!converter.ok()) return out;
  out.reserve(utf16.size() * 2);
  const std::string_view bytes(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
  converter.convert_all(bytes, out, [](std::string_view rest, std::string& o) -> std::size_t {
    // The unit that stopped it: a character GBK lacks (a pair of surrogates goes as one) or an
    // unpaired surrogate.
    char16_t units[2] = {};
    const std::size_t have = std::min<std::size_t>(rest.size() / 2, 2);
    std::copy_n(rest.data(), have * 2, reinterpret_cast<char*>(units));
    const bool pair = have == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
                      units[1] <= 0xDFFF;
    o.push_back('?');
    return pair ? 4 : 2;
  });
  return out;
}

}  // namespace ferrowick
