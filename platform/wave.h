#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace ferrowick {

// The PCM samples of an in-memory RIFF WAVE and their format.
struct Wave {
  int channels = 0;
  int samples_per_second = 0;
  int bits_per_sample = 0;
  std::string_view samples;  // a view into the given bytes
};

// Nothing when the bytes are no PCM WAVE.
std::optional<Wave> parse_wave(std::string_view bytes);

}  // namespace ferrowick
