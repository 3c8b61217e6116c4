#include "platform/qt/qt_sound.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/wave.h"

namespace ferrowick {

namespace {

constexpr pa_usec_t PLAYBACK_LATENCY_US = 100 * 1000;

bool sample_format(int bits, pa_sample_format_t& format) {
  switch (bits) {
    case 8:
      format = PA_SAMPLE_U8;
      return true;
    case 16:
      format = PA_SAMPLE_S16LE;
      return true;
    case 24:
      format = PA_SAMPLE_S24LE;
      return true;
    case 32:
      format = PA_SAMPLE_S32LE;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool play_wave(std::string_view bytes) {
  const std::optional<Wave> wave = parse_wave(bytes);
  if (!wave) return false;
  pa_sample_spec spec{};
  if (!sample_format(wave->bits_per_sample, spec.format)) return false;
  if (wave->channels > static_cast<int>(PA_CHANNELS_MAX)) return false;
  spec.channels = static_cast<uint8_t>(wave->channels);
  spec.rate = static_cast<uint32_t>(wave->samples_per_second);
  if (!pa_sample_spec_valid(&spec)) return false;

  // A short buffer, so that the sound starts at once and ends when its samples have played.
  pa_buffer_attr buffer{};
  buffer.maxlength = static_cast<uint32_t>(-1);
  buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(PLAYBACK_LATENCY_US, &spec));
  buffer.prebuf = static_cast<uint32_t>(-1);
  buffer.minreq = static_cast<uint32_t>(-1);
  buffer.fragsize = static_cast<uint32_t>(-1);

  int error = 0;
  // Without a reachable server this fails at once: no retry, and PulseAudio does not autospawn a
  // server for root.
  pa_simple* stream = pa_simple_new(nullptr, "Ferrowick", PA_STREAM_PLAYBACK, nullptr, "alert",
                                    &spec, nullptr, &buffer, &error);
  if (!stream) return false;
  // Whole frames only: a trailing partial frame would be refused.
  const size_t frame = pa_frame_size(&spec);
  const size_t length = wave->samples.size() - wave->samples.size() % frame;
  bool ok = length == 0 || pa_simple_write(stream, wave->samples.data(), length, &error) == 0;
  if (ok) ok = pa_simple_drain(stream, &error) == 0;
  pa_simple_free(stream);
  return ok;
}

struct VoicePool::State {
  mutable std::mutex mutex;
  mutable std::condition_variable idle;
  int playing = 0;
};

VoicePool::VoicePool(int max_voices, Player play)
    : state_(std::make_shared<State>()), play_(std::move(play)), max_voices_(max_voices) {}

VoicePool::~VoicePool() = default;

bool VoicePool::start(std::string wave) {
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->playing >= max_voices_) return false;
    ++state_->playing;
  }
  try {
    std::thread([state = state_, play = play_, bytes = std::move(wave)] {
      play(bytes);
      const std::lock_guard lock(state->mutex);
      if (--state->playing == 0) state->idle.notify_all();
    }).detach();
  } catch (const std::system_error&) {  // no thread to be had: silence
    const std::lock_guard lock(state_->mutex);
    if (--state_->playing == 0) state_->idle.notify_all();
    return false;
  }
  return true;
}

int VoicePool::playing() const {
  const std::lock_guard lock(state_->mutex);
  return state_->playing;
}

void VoicePool::wait_idle() const {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->playing == 0; });
}

bool start_wave(std::string wave) {
  // Never destroyed: a sound still playing at exit ends with the process, as before.
  static VoicePool* const pool =
      new VoicePool(MAX_VOICES, [](const std::string& bytes) { play_wave(bytes); });
  return pool->start(std::move(wave));
}

}  // namespace ferrowick
