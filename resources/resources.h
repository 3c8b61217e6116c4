#pragma once
#include <string_view>

namespace ferrowick {
// The alert sound: a RIFF WAVE, PCM, mono, 8000 samples/s, 16 bits, 3.29 s (52,682 bytes).
extern const std::string_view ALERT_SOUND;
// The program icon: an ICO with a 16 x 16 and a 32 x 32 image of 256 colours (3,638 bytes).
extern const std::string_view APP_ICON;
}  // namespace ferrowick
