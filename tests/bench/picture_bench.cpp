// Decoding the hostile pictures of tests/fixtures/pictures/hostile, and the largest ones that are
// accepted. peak_rss_kib is the process's peak resident memory after the runs: run one picture at
// a time (--benchmark_filter=BM_DecodePicture/<name>) for its own figure.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/picture.h"

namespace ferrowick {
namespace {

std::string hostile(const std::string& name) {
  std::ifstream file(std::string(FERROWICK_SOURCE_DIR) + "/tests/fixtures/pictures/hostile/" + name,
                     std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void BM_DecodePicture(benchmark::State& state, const char* name) {
  const std::string bytes = hostile(name);
  if (bytes.empty()) state.SkipWithError("missing fixture");
  bool decoded = false;
  for (auto _ : state) {
    decoded = decode_picture(bytes).has_value();
    benchmark::ClobberMemory();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["decoded"] = decoded;
  state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
}

const bool registered = [] {
  for (const char* name :
       {"pcx-rows.pcx", "pcx-tall.pcx", "pcx-zero-runs.pcx", "pcx-wide-line.pcx", "gif-screen.gif",
        "gif-undo.gif", "bmp-rle.bmp", "ico-mono.ico", "jpeg-scans.jpg", "jpeg-scans-many.jpg",
        "jpeg-memory.jpg", "jpeg-scans-small.jpg", "jpeg-scans-edge.jpg"}) {
    benchmark::RegisterBenchmark(("BM_DecodePicture/" + std::string(name)).c_str(),
                                 BM_DecodePicture, name)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace ferrowick
