// Costs of one monitoring pass's text work on a sold-items page of the largest size read.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/date_time.h"
#include "platform/encoding.h"
#include "platform/escape.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace ferrowick {
namespace {

constexpr std::size_t PAGE_SIZE = 474546;

// Puts the order blocks first and then adds whole filler lines of 46 GBK bytes until PAGE_SIZE is
// reached, so the page ends at most 45 bytes past it. The marker occurs once, near the front.
std::string order_page(int orders) {
  std::string page = utf8_to_gbk("<html><body>页头<!--begin 订单块list begin -->");
  const std::string block = utf8_to_gbk(
      "<tr><td>成交时间：2026-12-21 10:30:59</td><td><a href=\"x?biz_order_id=1234567890&a=1\">"
      "</a><a userID=\"买家昵称\">买家</a></td>\r\n<td>等待买家付款</td></tr>\r\n");
  const std::string filler = utf8_to_gbk("<div class=\"item\">宝贝标题 Title 12345</div>\r\n");
  for (int i = 0; i < orders; ++i) page += block;
  while (page.size() < PAGE_SIZE) page += filler;
  return page;
}

void BM_SplitPage(benchmark::State& state) {
  const std::string page = order_page(50);
  const std::string marker = utf8_to_gbk("<!--begin 订单块list begin -->");
  for (auto _ : state) benchmark::DoNotOptimize(split_text(page, marker));
}
BENCHMARK(BM_SplitPage);

// Argument 0 gives a page without a deal time, so the search finds no start; 50 gives fifty blocks
// near the front, then filler.
void BM_SearchDealBlocks(benchmark::State& state) {
  const std::string page = order_page(static_cast<int>(state.range(0)));
  Regex regex;
  // Compiled once outside the timed loop. Each block has a line break between the two texts, so it
  // matches only if the dot crosses line ends.
  regex.compile(utf8_to_gbk("成交时间：(.*?)等待买家付款"), false);
  for (auto _ : state) benchmark::DoNotOptimize(regex.search_all(page));
}
BENCHMARK(BM_SearchDealBlocks)->Arg(0)->Arg(50);

// The needle is absent, so no early hit can shorten the search.
void BM_FindTextMissing(benchmark::State& state) {
  const std::string page = order_page(50);
  for (auto _ : state) benchmark::DoNotOptimize(find_text(page, "not-in-page"));
}
BENCHMARK(BM_FindTextMissing);

void BM_ReadDealTime(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(text_to_datetime("2026-12-21 10:30:59"));
}
BENCHMARK(BM_ReadDealTime);

void BM_EscapeNick(benchmark::State& state) {
  // 17 bytes in GBK: four two-byte characters among an apostrophe, spaces, letters, digits and an
  // underscore.
  const std::string nick = utf8_to_gbk("张三's 小店 tb_88");
  for (auto _ : state) benchmark::DoNotOptimize(escape_url_text(nick));
}
BENCHMARK(BM_EscapeNick);

}  // namespace
}  // namespace ferrowick
