/*
 * Passes each report to the sink and then calls woke_, in that order, so that the wait finds the
 * event already posted when it wakes. edited only hands over the content and wakes nothing. attach
 * must come before the first report, since sink_ starts out null.
 */
#include "platform/qt/qt_input.h"

#include "platform/native_event_sink.h"

namespace ferrowick {

void NativeInput::click(uint64_t window_serial, const std::string& control) {
  sink_->post_click(window_serial, control);
  woke_();
}

void NativeInput::press(uint64_t window_serial, const std::string& control, int x, int y,
                        int keys) {
  sink_->post_press(window_serial, control, x, y, keys);
  woke_();
}

void NativeInput::tray_event(uint64_t window_serial, int kind) {
  sink_->post_tray_event(window_serial, kind);
  woke_();
}

void NativeInput::close(uint64_t window_serial) {
  sink_->post_close(window_serial);
  woke_();
}

void NativeInput::message_box_answered(int id, int answer) {
  sink_->message_box_answered(id, answer);
  woke_();
}

void NativeInput::edited(uint64_t window_serial, const std::string& control, const Text& content) {
  sink_->content_edited(window_serial, control, content);
}

}  // namespace ferrowick
