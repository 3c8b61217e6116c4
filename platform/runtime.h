#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/http.h"
#include "platform/native_event_sink.h"
#include "platform/text.h"
#include "platform/window.h"

namespace ferrowick {

class Backend;
class BrowserControl;

// The window runtime of the program: one program event queue on the window thread, the pump and
// the nested waits, program timers, windows and the calls out to the desktop and to HTTP. Program
// handlers run only when the program pumps: inside sleep_pumping_messages, a page wait, a modal
// box or the message loop. Both backends share this one piece of code.
//
// Its public calls are what the program may call; the program reaches the desktop and HTTP only
// through them and never holds the backend. The backend reports native events through the
// NativeEventSink that the runtime hands it at attach; those calls are not the program's.
class Runtime final : private NativeEventSink {
 public:
  // Attaches to the backend, which must outlive the runtime.
  explicit Runtime(Backend& backend);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Clock& clock();
  // The HTTP client. A request blocks the program until it is answered: windows paint and native
  // input queues meanwhile, and no program event is dispatched.
  HttpClient& http();

  // --- waits -----------------------------------------------------------------------------------
  // Returns when the amount of units (0 ms, 1 s, 2 min, 3 h) has passed since the call, never
  // earlier; every program event that arrives meanwhile is dispatched, each handler running to its
  // end inside the wait. Always true.
  bool sleep_pumping_messages(int64_t amount, int unit = 0);
  // Dispatches program events until the program ends.
  [[noreturn]] void run_message_loop();

  // --- ending ----------------------------------------------------------------------------------
  void register_cleanup(std::function<void()> cleanup);
  // Runs the clean-up once, then ends the process with the code. Never returns; nothing
  // suspended beneath it resumes or unwinds.
  [[noreturn]] void end_program(int code);

  // --- windows ---------------------------------------------------------------------------------
  // Builds the window hidden, fires its created event, shows and activates it if it still exists
  // (the first activation fires inside the show, after the first paint) and returns when the show
  // has returned.
  Window* load_start_window(const WindowDesc& desc);
  // As load_start_window, for a secondary window. When the window is open: restores or activates
  // it only. When its close has been requested and not carried out: carries the close out, then
  // builds it anew.
  Window* load_window(const WindowDesc& desc);
  // Records the close request; the window is destroyed at the next dispatch of program events.
  void close_loaded_window(Window& window);
  // Destroys the window at once: its being-destroyed event, then its controls.
  void destroy_window(Window& window);
  Window* find_window(const std::string& name);
  Window* find_window(uint64_t serial);

  // The control's native handle, 0 when the control does not exist.
  intptr_t get_unit_window_handle(const Control* control);
  BrowserControl* browser_for_handle(intptr_t handle);

  // --- calls out -------------------------------------------------------------------------------
  // A task-modal box; dispatches program events while it is open; returns the answer. An empty
  // title is the default "信息：".
  int message_box(const Text& text, int style, const Text& title = Text());
  void set_tray_icon(Window& window, std::string_view ico, const Text& tip);
  bool set_clipboard_text(const Text& text);
  // Hands an address to the desktop: a bare host name opens as http://host, http and https
  // addresses open, anything else is not opened.
  void open_url(const Text& address);
  void play_sound(std::string_view wave);
  void enable_visual_style(int scheme);

  int64_t now_ms() { return clock().monotonic_ms(); }

 private:
  // Windows and controls tell of their changes; the backend mirrors what it shows, and the
  // runtime itself keeps the timers (a timer ticks on the program clock, as a program event, so it
  // is the queue's and not the backend's).
  friend class Window;
  friend class Control;
  void window_changed(Window& window, WindowProperty property);
  void control_changed(Control& control, ControlProperty property);
  void timer_changed(Control& timer);

  // --- NativeEventSink: what the backend calls ------------------------------------------------
  void post_click(uint64_t window_serial, const std::string& control) override;
  void post_press(uint64_t window_serial, const std::string& control, int x, int y,
                  int keys) override;
  void post_tray_event(uint64_t window_serial, int kind) override;
  void post_close(uint64_t window_serial) override;
  void message_box_answered(int id, int answer) override;
  void content_edited(uint64_t window_serial, const std::string& control,
                      const Text& content) override;

  // Appends a program event; it runs at the next pump.
  void post(std::function<void()> event);
  // Dispatches program events until done() holds and the queue is empty, or until the deadline
  // has passed and the queue is empty.
  void pump(int64_t deadline_ms, const std::function<bool()>& done);
  bool dispatch_one();
  void fire_due_timers();
  int64_t next_timer_due();
  Window* build_window(const WindowDesc& desc);
  void show_and_activate(Window& window);

  Backend& backend_;
  std::deque<std::function<void()>> queue_;
  std::map<uint64_t, std::unique_ptr<Window>> windows_;
  uint64_t next_serial_ = 1;
  std::function<void()> cleanup_;
  bool cleanup_ran_ = false;
  int next_box_id_ = 1;
  std::map<int, int> box_answers_;
  // Ticks posted and not yet dispatched, by window serial and control name: a timer has at most
  // one.
  std::set<std::pair<uint64_t, std::string>> pending_ticks_;
};

}  // namespace ferrowick
