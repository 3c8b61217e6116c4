#pragma once
// The alert sound of the Qt backend, played through PulseAudio (libpulse-simple).
//
// Implements: playback of an in-memory PCM WAVE (8, 16, 24 or 32 bits, any channel count and
// rate) to the default sink, on a thread of its own; overlapping starts play as separate streams.
// Leaves out: compressed WAVE formats, volume, stopping a sound once it has started.

#include <string>
#include <string_view>

namespace ferrowick {

// Plays the WAVE to its end on the calling thread. False, at once, when the bytes are no PCM
// WAVE or no audio server or device can be reached; never raises.
bool play_wave(std::string_view wave);

// Starts play_wave on a detached thread that holds its own copy of the bytes and returns at once.
// A failure is silence.
void start_wave(std::string wave);

}  // namespace ferrowick
