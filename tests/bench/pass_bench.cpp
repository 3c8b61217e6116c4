// One monitoring pass's page work on the sim backend, on a page of the largest size read, and the
// program's resident memory over many passes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "../page_harness.h"
#include "../unit/scenario.h"
#include "app/main_window.h"
#include "app/monitoring_pass.h"
#include "app/program.h"
#include "platform/browser.h"
#include "platform/date_time.h"
#include "platform/sim/sim_backend.h"

namespace ferrowick {
namespace {

// A sold-items page of exactly PAGE_SOURCE_LIMIT bytes, as many orders as fit: the first
// `waiting` of them (all for -1) young and waiting for payment, the others paid, as a seller's
// page lists them after the waiting ones.
std::string order_page(DateTime now, int waiting = -1) {
  std::string page = gbk("<html><body><div>页头</div>") + ORDER_LIST_MARKER;
  const std::string deal_time = date_time_to_text(now);
  const std::string tail = "</body></html>";
  for (int i = 0;; ++i) {
    const bool waits = waiting < 0 || i < waiting;
    const std::string order = gbk("<tr><td>成交时间：") + deal_time +
                              "</td><td><a href=\"x?biz_order_id=" + std::to_string(1000000 + i) +
                              "&a=1\">o</a><a href=\"u?userID=" + gbk("买家") + std::to_string(i) +
                              gbk("\">买家</a></td><td>") +
                              gbk(waits ? "等待买家付款" : "买家已付款") + "</td></tr>\r\n";
    if (page.size() + order.size() + tail.size() > static_cast<std::size_t>(PAGE_SOURCE_LIMIT)) {
      break;
    }
    page += order;
  }
  page.append(static_cast<std::size_t>(PAGE_SOURCE_LIMIT) - page.size() - tail.size(), ' ');
  return page + tail;
}

// Arguments: the number of seen entries, and how many orders wait before the paid ones (-1: all).
void BM_PassPageWork(benchmark::State& state) {
  const int seen = static_cast<int>(state.range(0));
  const std::string page =
      order_page(make_date_time(2026, 12, 21, 12, 0, 0), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    auto h = std::make_unique<test::PageHarness>();
    // With seen entries, the page's own orders are among them, so every block stops at the test.
    for (int i = 0; i < seen; ++i) {
      h->program->seen_order_numbers->append(std::to_string(1000000 + i));
    }
    state.ResumeTiming();
    handle_sold_orders_page(*h->program, page);
    state.PauseTiming();
    h.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_PassPageWork)
    ->ArgNames({"seen", "waiting"})
    ->Args({0, -1})
    ->Args({100000, -1})
    ->Args({0, 5})
    ->Unit(benchmark::kMillisecond);

void BM_MemmemScan(benchmark::State& state) {
  const std::string page = order_page(make_date_time(2026, 12, 21, 12, 0, 0));
  const std::string needle = gbk("等待买家付款");
  for (auto _ : state) {
    int found = 0;
    const char* p = page.data();
    const char* end = page.data() + page.size();
    while (const void* hit =
               memmem(p, static_cast<std::size_t>(end - p), needle.data(), needle.size())) {
      ++found;
      p = static_cast<const char*>(hit) + needle.size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_MemmemScan)->Unit(benchmark::kMillisecond);

int64_t resident_kib() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

// A field of /proc/self/status in KiB ("VmRSS", "RssAnon").
int64_t status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// The whole program on the sim backend for 10,000 passes over a page with a few orders: resident
// memory after the first 100 passes and after 10,000 more.
void BM_ResidentMemoryOverPasses(benchmark::State& state) {
  constexpr int64_t PASS_MS = 10100;  // a pass's page wait and the pause after it
  for (auto _ : state) {
    test::Scenario s;
    s.orders = {{-10, "1001", "amy"}, {-20, "1002", "bob"}, {-9000, "1003", "old"}};
    int64_t before = 0, after = 0;
    int64_t passes = 0;
    s.sim.set_page(test::SOLD_URL, [&] {
      ++passes;
      return s.sold_page();
    });
    s.sim.set_recording(false);
    s.sim.at(100 * PASS_MS, [&] { before = resident_kib(); });
    s.sim.at(10100 * PASS_MS, [&] { after = resident_kib(); });
    s.run(10100 * PASS_MS + 1);
    state.counters["rss_before_kib"] = static_cast<double>(before);
    state.counters["rss_after_kib"] = static_cast<double>(after);
    state.counters["passes"] = static_cast<double>(passes);
  }
}
BENCHMARK(BM_ResidentMemoryOverPasses)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole program on the sim backend, one new risky buyer in every pass: the lookup, the sound
// and a fresh alert window each time (the alert closes itself within the 10-second pause).
// Resident and anonymous memory after 100 alerts and after 1,000 more.
void BM_MemoryOverAlerts(benchmark::State& state) {
  constexpr int64_t PASS_MS = 10100;
  constexpr int WARM_UP = 100, ALERTS = 1000;
  for (auto _ : state) {
    test::Scenario s;
    int64_t alerts = 0;
    s.sim.set_page(test::SOLD_URL, [&] {
      const int64_t now_s = s.sim.now() / 1000;
      s.orders = {{now_s, std::to_string(100000 + now_s), "risky" + std::to_string(now_s)}};
      return s.sold_page();
    });
    s.rating = [&](const std::string&) {
      ++alerts;
      return test::rating_answer("1", "9");
    };
    s.sim.set_recording(false);
    int64_t rss_before = 0, anon_before = 0, rss_after = 0, anon_after = 0;
    s.sim.at(WARM_UP * PASS_MS, [&] {
      rss_before = status_kib("VmRSS");
      anon_before = status_kib("RssAnon");
    });
    s.sim.at((WARM_UP + ALERTS) * PASS_MS, [&] {
      rss_after = status_kib("VmRSS");
      anon_after = status_kib("RssAnon");
    });
    s.run((WARM_UP + ALERTS) * PASS_MS + 1);
    state.counters["alerts"] = static_cast<double>(alerts);
    state.counters["rss_before_kib"] = static_cast<double>(rss_before);
    state.counters["rss_after_kib"] = static_cast<double>(rss_after);
    state.counters["anon_before_kib"] = static_cast<double>(anon_before);
    state.counters["anon_after_kib"] = static_cast<double>(anon_after);
  }
}
BENCHMARK(BM_MemoryOverAlerts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrowick
