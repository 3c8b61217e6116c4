#include "platform/qt/qt_input.h"

#include "platform/runtime.h"

namespace ferrowick {

void NativeInput::click(uint64_t window_serial, const std::string& control) {
  runtime_->post_click(window_serial, control);
  woke_();
}

void NativeInput::press(uint64_t window_serial, const std::string& control, int x, int y,
                        int keys) {
  runtime_->post_press(window_serial, control, x, y, keys);
  woke_();
}

void NativeInput::tray_event(uint64_t window_serial, int kind) {
  runtime_->post_tray_event(window_serial, kind);
  woke_();
}

void NativeInput::close(uint64_t window_serial) {
  runtime_->post_close(window_serial);
  woke_();
}

void NativeInput::message_box_answered(int id, int answer) {
  runtime_->message_box_answered(id, answer);
  woke_();
}

void NativeInput::edited(uint64_t window_serial, const std::string& control, const Text& content) {
  if (Window* w = runtime_->find_window(window_serial)) {
    w->control(control).user_changed_content(content);
  }
}

}  // namespace ferrowick
