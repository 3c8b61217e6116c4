// The rating service's answer: any body and header block, to text and to the two counts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/rating_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The first line, when there is one, stands for the header block; the rest for the body.
  const size_t line_end = bytes.find('\n');
  ferrowick::HttpAnswer answer;
  if (line_end == std::string::npos) {
    answer.body = bytes;
  } else {
    answer.header = bytes.substr(0, line_end + 1);
    answer.body = bytes.substr(line_end + 1);
  }
  const ferrowick::Text text = ferrowick::rating_answer_text(answer);
  (void)ferrowick::read_buyer_rating(text);
  (void)ferrowick::read_buyer_rating(bytes);
  return 0;
}
