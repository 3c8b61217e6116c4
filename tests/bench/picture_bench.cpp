// Decoding the hostile pictures of tests/fixtures/pictures/hostile, and the largest ones that are
// accepted; and the images of a window icon from an ICO file (the program's icon, the hostile one).
// peak_rss_kib is the process's peak resident memory after the runs: run one picture at a time
// (--benchmark_filter=BM_DecodePicture/<name>) for its own figure.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/icon.h"
#include "platform/picture.h"
#include "resources/resources.h"

namespace ferrowick {
namespace {

std::string hostile(const std::string& name) {
  std::ifstream file(std::string(FERROWICK_SOURCE_DIR) + "/tests/fixtures/pictures/hostile/" + name,
                     std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void count_peak_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
}

void BM_DecodePicture(benchmark::State& state, const char* name) {
  const std::string bytes = hostile(name);
  if (bytes.empty()) state.SkipWithError("missing fixture");
  bool decoded = false;
  for (auto _ : state) {
    decoded = decode_picture(bytes).has_value();
    benchmark::ClobberMemory();
  }
  state.counters["decoded"] = decoded;
  count_peak_memory(state);
}

void BM_DecodeIconImages(benchmark::State& state, const std::string& bytes) {
  if (bytes.empty()) state.SkipWithError("missing fixture");
  size_t images = 0;
  for (auto _ : state) {
    images = decode_icon_images(bytes).size();
    benchmark::ClobberMemory();
  }
  state.counters["images"] = static_cast<double>(images);
  count_peak_memory(state);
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
  // The bytes are read when the benchmark runs, not while the benchmarks are registered.
  benchmark::RegisterBenchmark("BM_DecodeIconImages/app-icon", [](benchmark::State& state) {
    BM_DecodeIconImages(state, std::string(APP_ICON));
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_DecodeIconImages/ico-mono.ico", [](benchmark::State& state) {
    BM_DecodeIconImages(state, hostile("ico-mono.ico"));
  })->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace ferrowick
