// The encodings on any bytes: the strict conversions and the lenient ones at the program's edge.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ferrowick;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string gb = convert_encoding(bytes, "UTF-8", "GB18030");
  // Every well-formed UTF-8 text has a GB18030 form, and it comes back unchanged.
  if (!gb.empty() && convert_encoding(gb, "GB18030", "UTF-8") != bytes) std::abort();
  (void)convert_encoding(bytes, "GBK", "UTF-8");
  const std::string edge = utf8_to_gbk(bytes);
  const std::string back = gbk_to_utf8(bytes);
  (void)gbk_to_utf8(edge);
  (void)utf8_to_gbk(back);
  return 0;
}
