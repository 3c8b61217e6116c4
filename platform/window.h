#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace ferrowick {

class Runtime;
class BrowserControl;

// ---------------------------------------------------------------------------------------------
// Window descriptions: what a window and each of its controls are when they are built.

enum class ControlKind {
  Label,             // opaque: fills its rectangle with its background, caption on top
  TransparentLabel,  // draws only its caption
  PushButton,
  PictureButton,  // a push button that fills its area with its background and draws nothing
  Edit,           // one-line edit box
  ListBox,
  PictureBox,
  Browser,
  Timer,  // takes no part in the layout
};

enum class Align { Left, Center, Right };

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

// How a control looks. Unset colours and fonts are the system's (button face, window text, the
// default GUI font).
struct Look {
  std::optional<Rgb> text_color;
  std::optional<Rgb> background;
  Text font_family;  // GBK; empty = the default GUI font
  int font_pixel_height = 0;
  int font_weight = 0;  // 0 = normal, 700 = bold
  Align align = Align::Left;
  bool sunken_border = false;
  bool word_wrap = false;
};

using Handler = std::function<void()>;
// A mouse press: position in the control and the modifier state (Ctrl 1, Shift 2, Alt 4).
using PressHandler = std::function<void(int x, int y, int keys)>;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(Rect, Rect) = default;
};

struct ControlDesc {
  std::string name;
  ControlKind kind = ControlKind::Label;
  Rect rect;
  bool visible = true;
  bool enabled = true;
  bool tab_stop = false;
  Text caption;  // caption or content
  Look look;
  Handler on_clicked;       // push and picture buttons
  PressHandler on_pressed;  // left mouse button pressed on a label or picture box
  Handler on_tick;          // timers
};

struct WindowDesc {
  std::string name;
  Text caption;
  // The outer size, frame and title bar included, for a framed window; the client size for a
  // window without frame.
  int width = 0, height = 0;
  bool framed = true;      // thin fixed frame, title bar, system menu, minimise and close boxes
  bool esc_closes = true;  // Esc without Ctrl, Shift and Alt closes the window
  bool centred = true;     // centred on the screen when built
  std::string_view icon;   // ICO bytes for the title bar and task-bar button; empty: none
  // Controls in stacking order, topmost first.
  std::vector<ControlDesc> controls;
  Handler on_created;          // built, controls exist, not yet shown
  Handler on_first_activated;  // once per window, after its first paint, inside the show
  Handler on_destroyed;        // being destroyed, before its controls
  std::function<void(int kind)> on_tray_event;  // 1 left release, 2 left double click, 3 right
};

// ---------------------------------------------------------------------------------------------
// Built windows. The runtime keeps every unit property here; a backend mirrors changes onto its
// native widgets and reports what the user changes (edit contents) back through its sink.

class Window;

class Control {
 public:
  Control(Window& window, ControlDesc desc) : window_(window), desc_(std::move(desc)) {}

  const ControlDesc& desc() const { return desc_; }
  const std::string& name() const { return desc_.name; }
  ControlKind kind() const { return desc_.kind; }
  Window& window() const { return window_; }

  // Caption (labels, buttons) and content (edit boxes) are one property.
  const Text& caption() const { return caption_; }
  void set_caption(const Text& text);
  const Text& content() const { return caption_; }
  void set_content(const Text& text) { set_caption(text); }

  bool disabled() const { return disabled_; }
  void set_disabled(bool disabled);
  bool visible() const { return visible_; }
  void set_visible(bool visible);

  // List boxes: lines in the order added.
  const std::vector<Text>& lines() const { return lines_; }
  void list_add_item(const Text& line);

  // Picture boxes: the picture's bytes as given.
  const std::string& picture() const { return picture_; }
  void set_picture(std::string bytes);

  // Timers: a negative value counts as 0; writing the current value does nothing; any other value
  // stops the timer and, above 0, starts it anew with that interval.
  int timer_interval() const { return timer_interval_; }
  void set_timer_interval(int ms);

  BrowserControl* browser = nullptr;  // Browser controls: set by the backend
  intptr_t native_handle = 0;         // set by the backend; 0 while the control has no window
  int64_t timer_due_ms = 0;           // the runtime's: when a running timer ticks next

 private:
  friend class Runtime;
  // The user changed an edit box (reported by the backend): no change to mirror.
  void user_changed_content(const Text& text) { caption_ = text; }

  Window& window_;
  ControlDesc desc_;
  Text caption_ = desc_.caption;
  bool disabled_ = !desc_.enabled;
  bool visible_ = desc_.visible;
  std::vector<Text> lines_;
  std::string picture_;
  int timer_interval_ = 0;
};

enum class WindowProperty { Caption, Visible, Position, Picture };
enum class ControlProperty { Caption, Disabled, Visible, Lines, Picture };

class Window {
 public:
  Window(Runtime& runtime, const WindowDesc& desc, uint64_t serial);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const WindowDesc& desc() const { return desc_; }
  const std::string& name() const { return desc_.name; }
  Runtime& runtime() const { return runtime_; }
  uint64_t serial() const { return serial_; }  // unique for the run: a rebuilt window differs

  Control& control(const std::string& name);
  std::vector<std::unique_ptr<Control>>& controls() { return controls_; }

  const Text& caption() const { return caption_; }
  void set_caption(const Text& text);
  bool visible() const { return visible_; }
  // True shows the window as it was before and activates it.
  void set_visible(bool visible);
  int left() const { return left_; }
  int top() const { return top_; }
  void set_left(int x);
  void set_top(int y);

  bool first_activation_done = false;
  bool close_requested = false;
  void* native = nullptr;  // the backend's

 private:
  friend class Control;
  friend class Runtime;
  Runtime& runtime_;
  WindowDesc desc_;
  uint64_t serial_;
  std::vector<std::unique_ptr<Control>> controls_;
  Text caption_;
  bool visible_ = false;
  int left_ = 0, top_ = 0;
};

// The Tab cycle of a window: the controls that take the focus from Tab in order (visible in the
// windowing sense, enabled, tab stops), going up the stacking table from the bottom.
std::vector<Control*> tab_cycle(Window& window);
// Where Tab (forward) or Shift+Tab moves the focus from `from` (nullptr: no control of the
// window has it), whether or not `from` is a tab stop itself: the next control of the Tab cycle
// going up the stacking table from `from`'s row (down for Shift+Tab), round from one end to the
// other; `from` itself when it is the only one; nullptr when the cycle is empty.
Control* next_tab_stop(Window& window, const Control* from, bool forward);

}  // namespace ferrowick
