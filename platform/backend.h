#pragma once
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/http.h"
#include "platform/native_event_sink.h"
#include "platform/text.h"
#include "platform/window.h"

namespace ferrowick {

// What the runtime needs of a backend: native widgets, a source of native events and a way to
// block until the next native event or a deadline. The runtime is the only caller of this
// interface. A backend reports native events to the sink it was attached to, and to nothing else;
// it never calls a program handler itself.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual Clock& clock() = 0;
  virtual HttpClient& http() = 0;
  // Called once by the runtime, before any window exists.
  virtual void attach(NativeEventSink& sink) = 0;

  // Lets native events arrive (posting program events) until one has been posted, the monotonic
  // deadline has passed, or at once when the deadline is not in the future. A deadline of
  // INT64_MAX means no deadline.
  virtual void wait_native(int64_t deadline_ms) = 0;
  // http() is the backend's own: a backend whose windows must stay alive during blocking work
  // gives its client a NetworkWait that lets native events arrive (posted, never dispatched).

  // Windows. create_window builds hidden native widgets for every control of the window (and
  // fills Control::browser and native_handle); show_window shows it, paints it and activates it
  // before it returns.
  virtual void create_window(Window& window) = 0;
  virtual void destroy_window(Window& window) = 0;
  virtual void show_window(Window& window) = 0;
  virtual void activate_window(Window& window) = 0;
  virtual void window_changed(Window& window, WindowProperty property) = 0;
  virtual void control_changed(Control& control, ControlProperty property) = 0;
  // The screen size, for centring.
  virtual int screen_width() = 0;
  virtual int screen_height() = 0;

  // A task-modal message box, shown without blocking; the backend reports the seller's answer
  // with NativeEventSink::message_box_answered(id, answer).
  virtual void open_message_box(int id, const Text& text, int style, const Text& title) = 0;

  // The notification-area icon of a window: added at the first call, its image replaced later.
  virtual void set_tray_icon(Window& window, const std::string& ico_image, const Text& tip) = 0;
  virtual bool set_clipboard_text(const Text& text) = 0;
  // An address already checked to be an http or https URL.
  virtual void open_url(const std::string& url) = 0;
  // Starts playing a PCM WAVE on the audio library's own thread and returns at once.
  virtual void play_sound(const std::string& wave) = 0;
  virtual void enable_visual_style(int scheme) = 0;

  // Ends the process with the code; never returns and unwinds nothing.
  [[noreturn]] virtual void end_process(int code) = 0;
};

}  // namespace ferrowick
