/*
 * Runs the program's handlers one at a time from a first-in, first-out queue, which pump drains in
 * turn with native input and due timers. Posted events hold a window's serial and a control's
 * name, not pointers, and look them up when they run, since the window may be gone by then. A
 * handler can sleep or open a message box, which pumps again inside it, so queue, timers and
 * windows may change before it returns.
 */
#include "platform/runtime.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/backend.h"
#include "platform/browser.h"
#include "platform/encoding.h"
#include "platform/icon.h"
#include "platform/open_address.h"

namespace ferrowick {

namespace {

// "信息：" in GBK: the title of a message box that is given none.
const Text DEFAULT_BOX_TITLE = "\xD0\xC5\xCF\xA2\xA3\xBA";

constexpr int64_t NO_DEADLINE = INT64_MAX;

int64_t unit_ms(int unit) {
  switch (unit) {
    case 1:
      return 1000;
    case 2:
      return 60 * 1000;
    case 3:
      return 60 * 60 * 1000;
    default:
      return 1;
  }
}

}  // namespace

Runtime::Runtime(Backend& backend) : backend_(backend) { backend_.attach(*this); }

Runtime::~Runtime() = default;

Clock& Runtime::clock() { return backend_.clock(); }

HttpClient& Runtime::http() { return backend_.http(); }

// --- the program event queue -------------------------------------------------------------------

void Runtime::post(std::function<void()> event) { queue_.push_back(std::move(event)); }

void Runtime::post_click(uint64_t window_serial, const std::string& control) {
  post([this, window_serial, control] {
    Window* w = find_window(window_serial);
    if (!w) return;
    Control& c = w->control(control);
    // A click that waited in the queue while its button became disabled does nothing.
    if (c.disabled() || !c.desc().on_clicked) return;
    // The copy keeps the callable alive while it runs, even if the handler destroys the window it
    // belongs to.
    Handler handler = c.desc().on_clicked;
    handler();
  });
}

void Runtime::post_press(uint64_t window_serial, const std::string& control, int x, int y,
                         int keys) {
  post([this, window_serial, control, x, y, keys] {
    Window* w = find_window(window_serial);
    if (!w) return;
    Control& c = w->control(control);
    if (!c.desc().on_pressed) return;
    PressHandler handler = c.desc().on_pressed;
    handler(x, y, keys);
  });
}

void Runtime::post_tray_event(uint64_t window_serial, int kind) {
  post([this, window_serial, kind] {
    Window* w = find_window(window_serial);
    if (!w || !w->desc().on_tray_event) return;
    auto handler = w->desc().on_tray_event;
    handler(kind);
  });
}

void Runtime::post_close(uint64_t window_serial) {
  post([this, window_serial] {
    if (Window* w = find_window(window_serial)) destroy_window(*w);
  });
}

// Stored at once instead of queued: the pump inside message_box tests for this id once the queue
// is empty.
void Runtime::message_box_answered(int id, int answer) { box_answers_[id] = answer; }

void Runtime::content_edited(uint64_t window_serial, const std::string& control,
                             const Text& content) {
  if (Window* w = find_window(window_serial)) w->control(control).user_changed_content(content);
}

// --- the pump ----------------------------------------------------------------------------------

bool Runtime::dispatch_one() {
  if (queue_.empty()) return false;
  // Taken off the queue before it runs; an event that pumps would otherwise find itself at the
  // front and run again.
  std::function<void()> event = std::move(queue_.front());
  queue_.pop_front();
  event();
  return true;
}

// The deadline and done are looked at only with the queue empty, so even a deadline already
// reached lets queued events run first.
void Runtime::pump(int64_t deadline_ms, const std::function<bool()>& done) {
  for (;;) {
    backend_.wait_native(now_ms());  // take in what has arrived, without blocking
    if (dispatch_one()) continue;
    // Timer ticks, like the platform's, come only when the queue is empty.
    fire_due_timers();
    if (dispatch_one()) continue;
    if ((done && done()) || now_ms() >= deadline_ms) return;
    // Waits for the earlier of the two: with a deadline of 5000 and a timer due at 3200, until
    // 3200.
    backend_.wait_native(std::min(deadline_ms, next_timer_due()));
  }
}

bool Runtime::sleep_pumping_messages(int64_t amount, int unit) {
  // An amount of 2 in unit 2 is 2 * 60000 = 120000 ms. Zero or less makes the deadline now:
  // waiting events are handled without a sleep.
  const int64_t ms = amount > 0 ? amount * unit_ms(unit) : 0;
  pump(ms > 0 ? clock().deadline_after(ms) : now_ms(), nullptr);
  return true;
}

void Runtime::run_message_loop() {
  for (;;) pump(NO_DEADLINE, nullptr);
}

// --- ending ------------------------------------------------------------------------------------

void Runtime::register_cleanup(std::function<void()> cleanup) { cleanup_ = std::move(cleanup); }

void Runtime::end_program(int code) {
  if (!cleanup_ran_) {
    // Set before the call, so a cleanup that itself ends the program goes straight on to
    // end_process.
    cleanup_ran_ = true;
    if (cleanup_) cleanup_();
  }
  backend_.end_process(code);
  // The attribute of a virtual function does not carry over to the call.
  std::abort();
}

// --- changes of windows and controls ------------------------------------------------------------

void Runtime::window_changed(Window& window, WindowProperty property) {
  backend_.window_changed(window, property);
}

void Runtime::control_changed(Control& control, ControlProperty property) {
  backend_.control_changed(control, property);
}

// --- timers ------------------------------------------------------------------------------------

void Runtime::timer_changed(Control& timer) {
  // A change restarts the full interval. The 0 of a stopped timer is not taken as due, since both
  // timer scans skip intervals of zero or less.
  timer.timer_due_ms = timer.timer_interval() > 0 ? now_ms() + timer.timer_interval() : 0;
}

// Only posts the ticks: a handler run inside these loops could change windows_ while it is being
// walked.
void Runtime::fire_due_timers() {
  const int64_t now = now_ms();
  for (auto& [serial, window] : windows_) {
    for (auto& c : window->controls()) {
      if (c->kind() != ControlKind::Timer || c->timer_interval() <= 0) continue;
      if (c->timer_due_ms > now) continue;
      auto key = std::make_pair(serial, c->name());
      if (pending_ticks_.count(key)) continue;
      pending_ticks_.insert(key);
      // Counted from now, not from the missed time: an interval of 100, due at 1000 and seen at
      // 1250, gives one tick and is next due at 1350.
      c->timer_due_ms = now + c->timer_interval();
      post([this, key] {
        // Cleared before the handler runs, so that a handler that pumps can have its timer's next
        // tick queued meanwhile.
        pending_ticks_.erase(key);
        Window* w = find_window(key.first);
        if (!w) return;
        Control& t = w->control(key.second);
        if (t.timer_interval() <= 0 || !t.desc().on_tick) return;
        Handler handler = t.desc().on_tick;
        handler();
      });
    }
  }
}

int64_t Runtime::next_timer_due() {
  int64_t due = NO_DEADLINE;
  for (auto& [serial, window] : windows_) {
    for (auto& c : window->controls()) {
      if (c->kind() != ControlKind::Timer || c->timer_interval() <= 0) continue;
      if (pending_ticks_.count({serial, c->name()})) continue;
      due = std::min(due, c->timer_due_ms);
    }
  }
  return due;
}

// --- windows -----------------------------------------------------------------------------------

Window* Runtime::build_window(const WindowDesc& desc) {
  // Serials count upwards, so a late event for a destroyed window cannot hit a newer one of the
  // same name.
  const uint64_t serial = next_serial_++;
  auto window = std::make_unique<Window>(*this, desc, serial);
  Window* w = window.get();
  windows_.emplace(serial, std::move(window));
  // Done before create_window, which is handed the window with its place set. A width of 800 on a
  // screen of 1920 gives left 560; a window wider than the screen gets a negative left.
  if (desc.centred) {
    w->left_ = (backend_.screen_width() - desc.width) / 2;
    w->top_ = (backend_.screen_height() - desc.height) / 2;
  }
  backend_.create_window(*w);
  return w;
}

void Runtime::show_and_activate(Window& window) {
  window.visible_ = true;
  backend_.show_window(window);
  if (!window.first_activation_done) {
    // Set before the handler runs, so showing the window again from inside it does not run it
    // twice.
    window.first_activation_done = true;
    if (window.desc().on_first_activated) {
      Handler handler = window.desc().on_first_activated;
      handler();
    }
  }
}

Window* Runtime::load_start_window(const WindowDesc& desc) {
  Window* w = build_window(desc);
  const uint64_t serial = w->serial();
  if (desc.on_created) {
    Handler handler = desc.on_created;
    handler();
  }
  // The created handler may have destroyed the window. The lookup after activation serves the same
  // end, so the caller gets null instead of a dangling pointer.
  w = find_window(serial);
  if (w) show_and_activate(*w);
  return find_window(serial);
}

Window* Runtime::load_window(const WindowDesc& desc) {
  Window* w = find_window(desc.name);
  // A window marked for closing still exists until its queued close runs. It is destroyed now to
  // make way for a new one; the queued close then finds no window under the old serial and does
  // nothing.
  if (w && w->close_requested) {
    destroy_window(*w);
    w = nullptr;
  }
  if (w) {
    backend_.activate_window(*w);  // restores a minimised window, else activates it
    return w;
  }
  return load_start_window(desc);
}

void Runtime::close_loaded_window(Window& window) {
  // Marked now but destroyed later from the queue, so a handler of this window can close it and
  // still finish.
  window.close_requested = true;
  post_close(window.serial());
}

void Runtime::destroy_window(Window& window) {
  const uint64_t serial = window.serial();
  if (window.desc().on_destroyed) {
    Handler handler = window.desc().on_destroyed;
    handler();
  }
  // The handler may have pumped and the window gone meanwhile, so the reference passed in is not
  // used again.
  Window* w = find_window(serial);
  if (!w) return;
  backend_.destroy_window(*w);
  windows_.erase(serial);
}

Window* Runtime::find_window(const std::string& name) {
  for (auto& [serial, window] : windows_) {
    if (window->name() == name) return window.get();
  }
  return nullptr;
}

Window* Runtime::find_window(uint64_t serial) {
  auto it = windows_.find(serial);
  return it == windows_.end() ? nullptr : it->second.get();
}

intptr_t Runtime::get_unit_window_handle(const Control* control) {
  return control ? control->native_handle : 0;
}

BrowserControl* Runtime::browser_for_handle(intptr_t handle) {
  // Controls without a native window hold 0 too, and must not match.
  if (handle == 0) return nullptr;
  for (auto& [serial, window] : windows_) {
    for (auto& c : window->controls()) {
      if (c->native_handle == handle && c->browser) return c->browser;
    }
  }
  return nullptr;
}

// --- calls out ---------------------------------------------------------------------------------

int Runtime::message_box(const Text& text, int style, const Text& title) {
  // The id tells nested boxes apart. A handler run by this pump may open a second box; if the
  // first is answered meanwhile, its answer stays in box_answers_ until the inner call returns.
  const int id = next_box_id_++;
  backend_.open_message_box(id, text, style, title.empty() ? DEFAULT_BOX_TITLE : title);
  pump(NO_DEADLINE, [this, id] { return box_answers_.count(id) > 0; });
  const int answer = box_answers_[id];
  box_answers_.erase(id);
  return answer;
}

void Runtime::set_tray_icon(Window& window, std::string_view ico, const Text& tip) {
  // An icon that cannot be made leaves the tray as it is; the caller hides the window all the same.
  std::optional<std::string> image = choose_tray_image(ico);
  if (image) backend_.set_tray_icon(window, *image, tip);
}

bool Runtime::set_clipboard_text(const Text& text) { return backend_.set_clipboard_text(text); }

void Runtime::open_url(const Text& address) {
  if (std::optional<std::string> url = safe_open_address(address)) backend_.open_url(*url);
}

void Runtime::play_sound(std::string_view wave) { backend_.play_sound(std::string(wave)); }

void Runtime::enable_visual_style(int scheme) { backend_.enable_visual_style(scheme); }

}  // namespace ferrowick
