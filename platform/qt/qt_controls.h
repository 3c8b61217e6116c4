#pragma once
// The windows' widgets: the control factory that builds a window's top-level widget and its
// controls' widgets from their descriptions (stacking, fonts, colours, the Tab cycle, Esc), the
// focus kept inside the window, and the property mirror that writes the model's changes onto the
// widgets. Native input on them goes to NativeInput.
//
// Every widget carries its name as its QObject objectName: a window's top-level widget the
// window's name, each control's widget (a direct child of it) the control's name. Timers have
// no widget.

#include <cstdint>
#include <set>

#include "platform/window.h"

class QWidget;

namespace ferrowick {

class NativeInput;
class WindowFrames;

class QtControls {
 public:
  // Both outlive this.
  QtControls(NativeInput& input, WindowFrames& frames);
  // Deletes the widgets of the windows still built.
  ~QtControls();
  QtControls(const QtControls&) = delete;
  QtControls& operator=(const QtControls&) = delete;

  void create_window(Window& window);
  void destroy_window(Window& window);
  void show_window(Window& window);
  void activate_window(Window& window);
  void window_changed(Window& window, WindowProperty property);
  void control_changed(Control& control, ControlProperty property);

  // The top-level widget of a built window; nullptr once it is destroyed.
  QWidget* window_widget(const Window& window) const;

 private:
  struct NativeWindow;

  NativeWindow* native(const Window& window) const;
  QWidget* control_widget(const Control& control) const;
  void build_control(NativeWindow& native, Control& control);
  void set_tab_order(NativeWindow& native);
  // Tab and Shift+Tab: the focus to the next control of the window's Tab cycle.
  bool move_focus(NativeWindow& native, bool forward);
  void show_and_paint(NativeWindow& native);

  NativeInput& input_;
  WindowFrames& frames_;
  std::set<NativeWindow*> windows_;
  intptr_t next_handle_ = 0;
};

}  // namespace ferrowick
