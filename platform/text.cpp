#include "platform/text.h"

#include <locale.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace ferrowick {
namespace {

bool is_lead_byte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

char fold_ascii_case(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// `at` is a character start of text. Without regard to case, only single-byte characters fold: the
// second byte of a two-byte character (which may lie in 0x40..0x7E) compares exactly.
bool matches_at(std::string_view text, std::size_t at, std::string_view sought, bool ignore_case) {
  if (!ignore_case) return text[at] == sought[0] && text.compare(at, sought.size(), sought) == 0;
  for (std::size_t k = 0; k < sought.size();) {
    const char c = text[at + k];
    if (is_lead_byte(c)) {
      if (c != sought[k]) return false;
      if (k + 1 < sought.size() && text[at + k + 1] != sought[k + 1]) return false;
      k += 2;
    } else {
      if (fold_ascii_case(c) != fold_ascii_case(sought[k])) return false;
      ++k;
    }
  }
  return true;
}

// 0-based offset of the first occurrence at or after the 0-based `from`, stepping by character
// from there; npos when there is none.
std::size_t find_from(std::string_view text, std::string_view sought, std::size_t from,
                      bool ignore_case) {
  if (sought.empty() || sought.size() > text.size()) return std::string_view::npos;
  const std::size_t last = text.size() - sought.size();
  if (!ignore_case) {
    // memmem finds the candidates; walking the character starts up to each one tells whether it
    // begins a character, at a fraction of the cost of comparing at every start.
    std::size_t i = from;
    while (i <= last) {
      const void* hit = memmem(text.data() + i, text.size() - i, sought.data(), sought.size());
      if (!hit) return std::string_view::npos;
      const auto candidate = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
      while (i < candidate) i += is_lead_byte(text[i]) ? 2 : 1;
      if (i == candidate) return candidate;
      // The candidate is the second byte of a character; the next start is the byte after it.
    }
    return std::string_view::npos;
  }
  for (std::size_t i = from; i <= last; i += is_lead_byte(text[i]) ? 2 : 1) {
    if (matches_at(text, i, sought, ignore_case)) return i;
  }
  return std::string_view::npos;
}

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

Text fold_full_width(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80 || i + 1 >= text.size()) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    const auto trail = static_cast<unsigned char>(text[i + 1]);
    if (lead == 0xA3 && trail >= 0xA0 && trail <= 0xFE) {
      out.push_back(static_cast<char>(trail - 0x80));
    } else if (lead == 0xA1 && trail == 0xA1) {
      out.push_back(' ');
    } else {
      out.append(text.substr(i, 2));
    }
    i += 2;
  }
  return out;
}

int find_text(std::string_view text, std::string_view sought, int start, bool ignore_case) {
  if (start < 1) start = 1;
  if (static_cast<std::size_t>(start) > text.size()) return -1;
  const std::size_t at = find_from(text, sought, static_cast<std::size_t>(start) - 1, ignore_case);
  return at == std::string_view::npos ? -1 : static_cast<int>(at + 1);
}

Text text_middle(std::string_view text, int start, int count) {
  if (start < 1 || static_cast<std::size_t>(start) > text.size() || count <= 0) return {};
  return Text(text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

std::vector<Text> split_text(std::string_view text, std::string_view separator) {
  std::vector<Text> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t piece_start = 0;
  for (;;) {
    const std::size_t at = find_from(text, separator, piece_start, false);
    if (at == std::string_view::npos) break;
    pieces.emplace_back(text.substr(piece_start, at - piece_start));
    piece_start = at + separator.size();
  }
  if (piece_start < text.size()) pieces.emplace_back(text.substr(piece_start));
  return pieces;
}

Text text_between(std::string_view text, std::string_view front, std::string_view back) {
  const std::size_t front_at = find_from(text, front, 0, true);
  if (front_at == std::string_view::npos) return {};
  const std::size_t from = front_at + front.size();
  const std::size_t back_at = find_from(text, back, from, true);
  if (back_at == std::string_view::npos) return {};
  return Text(text.substr(from, back_at - from));
}

int text_byte_length(std::string_view text) {
  constexpr auto INT_LIMIT = static_cast<std::size_t>(std::numeric_limits<int>::max());
  return static_cast<int>(text.size() < INT_LIMIT ? text.size() : INT_LIMIT);
}

Text to_text(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  return Text(nul == std::string_view::npos ? bytes : bytes.substr(0, nul));
}

Text to_text(int value) { return std::to_string(value); }

// atoi's reading; a value outside the int range saturates at INT_MIN / INT_MAX (as strtol does).
int to_integer(std::string_view text) {
  const Text folded = fold_full_width(text);
  std::size_t i = 0;
  while (i < folded.size() && is_c_space(folded[i])) ++i;
  bool negative = false;
  if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) {
    negative = folded[i] == '-';
    ++i;
  }
  constexpr int64_t MAGNITUDE_LIMIT = int64_t{std::numeric_limits<int>::max()} + 1;
  int64_t magnitude = 0;
  for (; i < folded.size() && folded[i] >= '0' && folded[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (folded[i] - '0');
    if (magnitude > MAGNITUDE_LIMIT) magnitude = MAGNITUDE_LIMIT;
  }
  if (negative) return static_cast<int>(-magnitude);
  return magnitude >= MAGNITUDE_LIMIT ? std::numeric_limits<int>::max()
                                      : static_cast<int>(magnitude);
}

// atof's reading in the "C" locale, whatever locale the process has set (the decimal point is
// always "."): hexadecimal forms, "inf" and "nan" included, as strtod reads them.
double to_number(std::string_view text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const Text folded = fold_full_width(text);
  if (c_locale == locale_t{}) return strtod(folded.c_str(), nullptr);
  return strtod_l(folded.c_str(), nullptr, c_locale);
}

}  // namespace ferrowick
