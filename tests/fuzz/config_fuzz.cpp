// The configuration page: any body, converted as the program converts it, and both entries cut
// out of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/remote_config.h"
#include "platform/encoding.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ferrowick;
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const Text text = to_text(convert_encoding(page, "UTF-8", "GB18030"));
  for (const std::string_view marker :
       {std::string_view(BANNER_PICTURE_MARKER), std::string_view(BANNER_LINK_MARKER)}) {
    const Text address = extract_between(text, marker, CONFIG_ENTRY_END);
    if (address.size() > text.size() || address.find('-') != Text::npos) std::abort();
    (void)extract_between(page, marker, CONFIG_ENTRY_END);
  }
  return 0;
}
