#pragma once
// The desktop services: task-modal message boxes shown without blocking, the tray icon, the
// clipboard, opening an address on the desktop, the alert sound's hand-off, the visual style
// (an application-wide style sheet) and the screen size. Answers and tray clicks go to
// NativeInput.
//
// Finding them: an open message box is a top-level widget without a parent, named
// "message_box_<id>" with the id that the runtime gave it (the runtime's ids grow, so the order of
// the ids is the order in which the boxes opened); a box that has been answered is hidden at
// once and deleted later. A window's tray icon is the QSystemTrayIcon child of its top-level
// widget, named "tray_icon"; it goes with the window.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/window.h"

class QMessageBox;
class QWidget;

namespace ferrowick {

class NativeInput;

// Frame colours of the visual style's schemes 1 (blue), 2 (olive green) and 3 (silver).
struct VisualStyleColor {
  int scheme;
  Rgb frame;
};
inline constexpr VisualStyleColor VISUAL_STYLE_COLORS[] = {
    {1, {123, 158, 189}}, {2, {164, 185, 127}}, {3, {198, 197, 215}}};

class QtDesktop {
 public:
  // `input` outlives this.
  explicit QtDesktop(NativeInput& input) : input_(input) {}
  // Deletes the boxes still open.
  ~QtDesktop();
  QtDesktop(const QtDesktop&) = delete;
  QtDesktop& operator=(const QtDesktop&) = delete;

  void open_message_box(int id, const Text& text, int style, const Text& title);
  // Makes the icon of `window` (a window's top-level widget) at the first call, then replaces
  // its image and tip.
  void set_tray_icon(QWidget* window, uint64_t window_serial, const std::string& ico_image,
                     const Text& tip);
  bool set_clipboard_text(const Text& text);
  void open_url(const std::string& url);
  void play_sound(const std::string& wave);
  void enable_visual_style(int scheme);
  int screen_width();
  int screen_height();

 private:
  NativeInput& input_;
  std::vector<QMessageBox*> boxes_;
};

}  // namespace ferrowick
