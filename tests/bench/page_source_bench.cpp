// The conversion of a page source of the largest size read, from the browser's UTF-16 to GBK in
// one step, beside the two steps through UTF-8.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/encoding.h"

namespace ferrowick {
namespace {

constexpr std::size_t PAGE_SIZE = 474546;

// A sold-items page of PAGE_SIZE bytes in GBK, half of them in Chinese characters, as UTF-16.
std::u16string utf16_page() {
  std::u16string page;
  std::size_t gbk_bytes = 0;
  while (gbk_bytes < PAGE_SIZE) {
    page += u"<td>成交时间：2026-12-21 10:30:59</td><td>等待买家付款</td>\r\n";
    gbk_bytes = page.size() + (page.size() / 2);
  }
  return page;
}

std::string to_utf8(const std::u16string& text) {
  return convert_encoding(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2), "UTF-16LE",
      "UTF-8");
}

void BM_PageSourceUtf16ToGbk(benchmark::State& state) {
  const std::u16string page = utf16_page();
  for (auto _ : state) benchmark::DoNotOptimize(utf16_to_gbk(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(utf16_to_gbk(page).size()));
}
BENCHMARK(BM_PageSourceUtf16ToGbk);

void BM_PageSourceThroughUtf8(benchmark::State& state) {
  const std::u16string page = utf16_page();
  for (auto _ : state) benchmark::DoNotOptimize(utf8_to_gbk(to_utf8(page)));
}
BENCHMARK(BM_PageSourceThroughUtf8);

}  // namespace
}  // namespace ferrowick
