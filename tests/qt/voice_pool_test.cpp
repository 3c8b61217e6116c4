// The pool that bounds the sounds playing at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/qt/qt_sound.h"

namespace ferrowick {
namespace {

// A player that holds each sound until the test lets it end, and records what it played.
struct HeldPlayer {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int started = 0;
  std::vector<std::string> played;

  VoicePool::Player player() {
    return [this](const std::string& wave) {
      std::unique_lock lock(mutex);
      ++started;
      played.push_back(wave);
      changed.notify_all();
      changed.wait(lock, [this] { return released; });
    };
  }
  void wait_started(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started >= n; });
  }
  void release() {
    const std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(VoicePool, PlaysAtMostItsVoicesAtOnceAndDropsTheRest) {
  HeldPlayer held;
  VoicePool pool(MAX_VOICES, held.player());
  std::vector<bool> started;
  for (int i = 0; i < 2000; ++i) started.push_back(pool.start("sound " + std::to_string(i)));
  held.wait_started(MAX_VOICES);
  EXPECT_EQ(pool.playing(), MAX_VOICES);
  // Two starts overlap, as the alert wants; the first MAX_VOICES play, the others are dropped.
  static_assert(MAX_VOICES >= 2);
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(started[i], i < MAX_VOICES) << i;
  held.release();
  pool.wait_idle();
  EXPECT_EQ(pool.playing(), 0);
  std::vector<std::string> played = held.played;  // the threads start in any order
  std::sort(played.begin(), played.end());
  std::vector<std::string> first;
  for (int i = 0; i < MAX_VOICES; ++i) first.push_back("sound " + std::to_string(i));
  EXPECT_EQ(played, first);
  // Once the voices are free, a start plays again.
  EXPECT_TRUE(pool.start("later"));
  pool.wait_idle();
  EXPECT_EQ(held.played.back(), "later");
}

}  // namespace
}  // namespace ferrowick
