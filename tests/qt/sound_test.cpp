// The alert sound: played through a PulseAudio server of the test's own (a null sink), and
// silence without one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_sound.h"
#include "platform/runtime.h"
#include "resources/resources.h"
#include "tests/qt/qt_test_support.h"

extern char** environ;

namespace ferrowick {
namespace {

std::string u16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

// A PCM WAVE of silence.
std::string silence(int ms, int rate = 8000, int channels = 1, int bits = 16) {
  const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
  const std::string samples(static_cast<size_t>(rate) * ms / 1000 * align,
                            bits == 8 ? '\x80' : '\0');
  const std::string fmt =
      u16(1) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits);
  const std::string chunks =
      "fmt " + u32(16) + fmt + "data" + u32(static_cast<uint32_t>(samples.size())) + samples;
  return "RIFF" + u32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

using qt_test::ScopedEnv;

bool have_program(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A PulseAudio server of the test's own, on a socket in a temporary directory, playing into a
// null sink; stopped by the destructor.
class PrivateSoundServer {
 public:
  PrivateSoundServer() : directory_(qt_test::temporary_directory()) {
    socket_ = directory_ + "/native";
    const std::string load_socket =
        "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
    std::vector<std::string> arguments = {"pulseaudio",
                                          "-n",
                                          "--daemonize=no",
                                          "--exit-idle-time=-1",
                                          "--use-pid-file=false",
                                          "--disallow-exit",
                                          "--log-target=stderr",
                                          "--load=" + load_socket,
                                          "--load=module-null-sink"};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ != 0) {
      qt_test::spin_until([this] { return std::filesystem::exists(socket_) && streams() == 0; },
                          10000);
    }
  }

  ~PrivateSoundServer() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  bool running() const { return pid_ != 0 && std::filesystem::exists(socket_); }
  std::string address() const { return "unix:" + socket_; }

  // The playback streams that the server has now; -1 when it cannot be asked.
  int streams() const {
    const std::string command =
        "PULSE_SERVER=unix:" + socket_ + " pactl list short sink-inputs 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(pipe)) != EOF;) lines += c == '\n';
    return pclose(pipe) == 0 ? lines : -1;
  }

 private:
  std::string directory_;
  std::string socket_;
  pid_t pid_ = 0;
};

TEST(QtSoundTest, NoAudioServerIsSilenceNotAnError) {
  // A server address where nothing listens.
  ScopedEnv server("PULSE_SERVER", "unix:" + qt_test::temporary_directory() + "/none");
  EXPECT_FALSE(play_wave(ALERT_SOUND));
  EXPECT_FALSE(play_wave(silence(100)));

  // Through the backend: it returns at once and the thread ends quietly.
  QtBackend backend;
  Runtime runtime(backend);
  runtime.play_sound(ALERT_SOUND);
  runtime.play_sound(ALERT_SOUND);
  // Their failure is quick; let them end before the environment changes back.
  qt_test::spin_for(300);
}

TEST(QtSoundTest, BytesThatAreNoPcmWaveAreNotPlayed) {
  EXPECT_FALSE(play_wave(""));
  EXPECT_FALSE(play_wave("RIFF"));
  EXPECT_FALSE(play_wave(std::string(ALERT_SOUND.substr(0, 40))));
}

TEST(QtSoundTest, PlaysToTheEndAndOverlappingStartsPlayTogether) {
  if (!have_program("pulseaudio") || !have_program("pactl")) {
    GTEST_SKIP() << "PulseAudio is not installed";
  }
  PrivateSoundServer pulse;
  ASSERT_TRUE(pulse.running());
  ScopedEnv server("PULSE_SERVER", pulse.address());

  // Each supported sample format plays to its end (all at once, as overlapping sounds do).
  struct Format {
    int rate, channels, bits;
  };
  const std::vector<Format> formats = {
      {8000, 1, 16}, {22050, 2, 8}, {44100, 2, 24}, {48000, 1, 32}};
  std::vector<std::future<bool>> plays;
  for (const Format& f : formats) {
    plays.push_back(std::async(
        std::launch::async, [f] { return play_wave(silence(200, f.rate, f.channels, f.bits)); }));
  }
  for (size_t i = 0; i < formats.size(); ++i) {
    EXPECT_TRUE(plays[i].get()) << formats[i].rate << " " << formats[i].channels << " "
                                << formats[i].bits;
  }
  EXPECT_EQ(pulse.streams(), 0);

  // The alert sound, started twice: two streams at once, both gone once they have ended.
  QtBackend backend;
  Runtime runtime(backend);
  runtime.play_sound(ALERT_SOUND);
  runtime.play_sound(ALERT_SOUND);
  EXPECT_TRUE(qt_test::spin_until([&] { return pulse.streams() == 2; }, 3000));
  EXPECT_TRUE(qt_test::spin_until([&] { return pulse.streams() == 0; }, 15000));
}

}  // namespace
}  // namespace ferrowick
