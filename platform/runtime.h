#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/backend.h"
#include "platform/text.h"
#include "platform/window.h"

namespace ferrowick {

class BrowserControl;

// The window runtime of the program: one program event queue on the window thread, the pump and
// the nested waits, program timers, windows and the calls out to the desktop. Program handlers run
// only when the program pumps: inside sleep_pumping_messages, a page wait, a modal box or the
// message loop. Both backends share this one piece of code.
class Runtime {
 public:
  explicit Runtime(Backend& backend);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Backend& backend() { return backend_; }
  Clock& clock() { return backend_.clock(); }

  // --- the program event queue -----------------------------------------------------------------
  // Appends a program event; it runs at the next pump. Called by backends for native events.
  void post(std::function<void()> event);
  // Native events of a backend, turned into program events for the window with that serial (an
  // event for a window that no longer exists does nothing).
  void post_click(uint64_t window_serial, const std::string& control);
  void post_press(uint64_t window_serial, const std::string& control, int x, int y, int keys);
  void post_tray_event(uint64_t window_serial, int kind);
  void post_close(uint64_t window_serial);
  void message_box_answered(int id, int answer);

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

  // For controls: a timer's interval changed.
  void timer_changed(Control& timer);

  int64_t now_ms() { return clock().monotonic_ms(); }

 private:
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
