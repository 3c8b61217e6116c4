#pragma once
#include <cstdint>
#include <string>

#include "platform/text.h"

namespace ferrowick {

// What a backend may call on the runtime, and all it may call: the native events of its windows,
// reported as they arrive (inside wait_native or whatever native loop the
// backend runs). The runtime hands this to the backend at attach.
//
// A native event only ever becomes a program event: the post_* calls append one to the program
// event queue and return; its handler runs when the program next pumps, never inside the call.
// An event for a window that no longer exists by then does nothing. The other two calls run no
// program code either: a box's answer is kept for the message box that waits for it, and typed
// text becomes the control's content at once, which the program reads when it next runs.
class NativeEventSink {
 public:
  // A click on a push button or clickable label; a button disabled by the time the event is
  // dispatched is not clicked.
  virtual void post_click(uint64_t window_serial, const std::string& control) = 0;
  // A mouse button pressed on a control, at (x, y) in the control with the keys held.
  virtual void post_press(uint64_t window_serial, const std::string& control, int x, int y,
                          int keys) = 0;
  // An action on the window's notification-area icon.
  virtual void post_tray_event(uint64_t window_serial, int kind) = 0;
  // The seller closed the window (its close button, or Esc where Esc closes).
  virtual void post_close(uint64_t window_serial) = 0;
  // The seller answered the message box that open_message_box opened with this id.
  virtual void message_box_answered(int id, int answer) = 0;
  // The seller edited an edit box: its content is now this text.
  virtual void content_edited(uint64_t window_serial, const std::string& control,
                              const Text& content) = 0;

 protected:
  ~NativeEventSink() = default;
};

}  // namespace ferrowick
