// The order work of a pass on any page source, on the sim backend: the split, the order search
// (checked against the pattern over the whole section), the fields, the list and the lookups.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/monitoring_pass.h"
#include "platform/regex.h"
#include "tests/page_harness.h"

using namespace ferrowick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Regex pattern;
  static const bool compiled = pattern.compile(DEAL_PATTERN, false);
  if (!compiled) std::abort();
  const std::string page(reinterpret_cast<const char*>(data), size);
  const std::vector<RegexMatch> whole = pattern.search_all(page);
  const std::vector<RegexMatch> found = find_order_blocks(pattern, page);
  if (whole.size() != found.size()) std::abort();
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].offset != found[i].offset || whole[i].length != found[i].length) std::abort();
  }
  // A fresh program for each input, so that nothing piles up from one input to the next. The
  // marker is put in front too, so that most inputs reach the order work.
  test::PageHarness h;
  h.sim.set_recording(false);
  handle_sold_orders_page(*h.program, page);
  handle_sold_orders_page(*h.program, ORDER_LIST_MARKER + page);
  return 0;
}
