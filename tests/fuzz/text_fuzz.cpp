// The text and date-time services on any bytes. The input is cut into a text and a sought text
// at its first NUL; the first bytes choose the positions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/escape.h"
#include "platform/text.h"

// Runs the text, escape, number and date-time functions on arbitrary bytes and aborts when a
// search position or the size of a cut-out result breaks its rule. Most other results are dropped,
// so those calls are tried only for failing outright.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ferrowick;
  if (size < 2) return 0;
  // The cast makes the byte signed, so 0xFF becomes -1 and negative positions and counts are tried
  // as well.
  const int start = static_cast<int8_t>(data[0]);
  const int count = static_cast<int8_t>(data[1]);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t cut = rest.find('\0');
  const std::string_view text = rest.substr(0, cut);
  const std::string_view sought = cut == std::string_view::npos ? "" : rest.substr(cut + 1);

  const int found = find_text(text, sought, start);
  // Positions count from 1 and -1 means not found: a match at 3 is compared at offset 2 of the
  // text.
  if (found != -1 && (found < 1 || text.substr(found - 1, sought.size()) != sought)) {
    std::abort();
  }
  (void)find_text(text, sought, start, false);
  const Text middle = text_middle(text, start, count);
  if (middle.size() > text.size()) std::abort();
  size_t pieces_bytes = 0;
  for (const Text& piece : split_text(text, sought)) pieces_bytes += piece.size();
  if (pieces_bytes > text.size()) std::abort();
  (void)text_between(text, sought, sought);
  (void)to_text(rest);
  (void)fold_full_width(text);
  (void)to_integer(text);
  (void)to_number(text);
  (void)escape_url_text(text);
  const DateTime t = text_to_datetime(text);
  (void)date_time_to_text(t);
  (void)datetime_interval(t, text_to_datetime(sought), IntervalUnit::Minutes);
  return 0;
}
