#pragma once
// The alert sound of the Qt backend, played through PulseAudio (libpulse-simple).
//
// Implements: playback of an in-memory PCM WAVE (8, 16, 24 or 32 bits, any channel count and
// rate) to the default sink, on a thread of its own; overlapping starts play as separate streams,
// at most MAX_VOICES at once.
// Leaves out: compressed WAVE formats, volume, stopping a sound once it has started.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ferrowick {

// Plays the WAVE to its end on the calling thread. False, at once, when the bytes are no PCM
// WAVE or no audio server or device can be reached; never raises.
bool play_wave(std::string_view wave);

// Sounds that may play at once. The program starts the same alert for every risky buyer; a start
// while this many still play adds nothing one could hear, and a thread for each of a pass's
// two thousand risky orders would only freeze the desktop.
inline constexpr int MAX_VOICES = 4;

// Plays sounds on threads of their own, at most `max_voices` at a time: a start while that many
// play is dropped (a playing sound cannot be cut short, so the oldest is not replaced). Threads
// are detached and hold their own copy of the bytes and of the pool's count, so the pool may go
// before its sounds end.
class VoicePool {
 public:
  using Player = std::function<void(const std::string& wave)>;
  VoicePool(int max_voices, Player play);
  ~VoicePool();
  VoicePool(const VoicePool&) = delete;
  VoicePool& operator=(const VoicePool&) = delete;

  // False when the start was dropped.
  bool start(std::string wave);
  int playing() const;
  // Blocks until no sound plays.
  void wait_idle() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  Player play_;
  int max_voices_;
};

// Starts play_wave on the program's pool of MAX_VOICES voices and returns at once; false when the
// start was dropped. A failure is silence.
bool start_wave(std::string wave);

}  // namespace ferrowick
