#pragma once
// Where the backend's native input goes: each report goes to the runtime's sink, where it becomes
// a program event, then wakes the backend's wait. Nothing here runs a handler.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/text.h"

namespace ferrowick {

class NativeEventSink;

class NativeInput {
 public:
  // `woke` runs after every report that gave the sink an event or an answer.
  explicit NativeInput(std::function<void()> woke) : woke_(std::move(woke)) {}

  void attach(NativeEventSink& sink) { sink_ = &sink; }

  void click(uint64_t window_serial, const std::string& control);
  void press(uint64_t window_serial, const std::string& control, int x, int y, int keys);
  void tray_event(uint64_t window_serial, int kind);
  void close(uint64_t window_serial);
  void message_box_answered(int id, int answer);
  // What the seller typed: the edit box's content at once, with no program event.
  void edited(uint64_t window_serial, const std::string& control, const Text& content);

 private:
  NativeEventSink* sink_ = nullptr;
  std::function<void()> woke_;
};

}  // namespace ferrowick
