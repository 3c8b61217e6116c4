#pragma once
// The Qt 6 Widgets backend of the window runtime.
//
// Implements:
//  - wait_native over Qt's event loop: it sleeps until a native event has become a program event
//    or the deadline has passed. Native input (clicks, presses, tray actions, Esc, close boxes)
//    is only ever posted to the runtime, whenever Qt's loop runs, never handed to a handler.
//  - service_native_events, the HTTP client's wait: Qt's loop runs while a request waits on its
//    sockets, so the windows paint and answer the window manager during a slow lookup or read.
//  - Windows built from their descriptions: framed windows (thin fixed frame, title bar with
//    system menu, minimise and close boxes, outer size as described) and frameless ones; every
//    control kind (opaque and transparent labels, push and picture buttons, one-line edit boxes,
//    list boxes, picture boxes with animation, the Qt WebEngine browser); stacking, fonts,
//    colours, the Tab cycle, Esc, and the model's changes mirrored onto the widgets.
//  - Task-modal message boxes shown without blocking, the tray icon, the clipboard, opening an
//    address on the desktop, the alert sound (PulseAudio), the visual style (an application-wide
//    style sheet), the screen size, the real clocks and the libcurl HTTP client.
// Leaves out: window background pictures; message box button sets other than OK (every box
// answers IDOK); keys that the browser takes itself (Qt WebEngine hands back the others); the
// frame, title bar and system menu themselves, which the window manager draws.
//
// Texts reach the backend in GBK and are converted here. Only platform/qt and tests/qt include
// this header.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/http.h"

class QColor;
class QEventLoop;
class QFont;
class QMessageBox;
class QSystemTrayIcon;
class QWidget;

namespace ferrowick {

// Frame colours of the visual style's schemes 1 (blue), 2 (olive green) and 3 (silver).
struct VisualStyleColor {
  int scheme;
  Rgb frame;
};
inline constexpr VisualStyleColor VISUAL_STYLE_COLORS[] = {
    {1, {123, 158, 189}}, {2, {164, 185, 127}}, {3, {198, 197, 215}}};

// The pixel height of the default GUI font, as on the desktop that the window layouts were made
// for. Its family is SimSun where installed, else a font like it, then any installed Chinese
// font. Labels draw their blanks as wide as SimSun's (half a Chinese character).
inline constexpr int DEFAULT_GUI_FONT_PIXELS = 12;

// Before QApplication exists: the libraries beneath the backend keep nothing of a run on disk.
// Qt's and Mesa's shader caches are off (for the browser's processes too); PulseAudio's client,
// which makes a cookie file under HOME when it finds none, gets one in a folder of the run that
// end_process removes. Sets environment variables for those libraries only.
void prepare_backend_environment();

// The window's background and every label's default background.
QColor button_face_color();
// The font of a control without a font of its own.
QFont default_gui_font();

class WindowFrames;

class QtBackend : public Backend {
 public:
  // Needs a QApplication.
  QtBackend();
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  Clock& clock() override;
  HttpClient& http() override;
  void attach(NativeEventSink& sink) override { sink_ = &sink; }
  void wait_native(int64_t deadline_ms) override;
  void service_native_events(const std::vector<SocketWatch>& sockets, int timeout_ms) override;

  void create_window(Window& window) override;
  void destroy_window(Window& window) override;
  void show_window(Window& window) override;
  void activate_window(Window& window) override;
  void window_changed(Window& window, WindowProperty property) override;
  void control_changed(Control& control, ControlProperty property) override;
  int screen_width() override;
  int screen_height() override;

  void open_message_box(int id, const Text& text, int style, const Text& title) override;
  void set_tray_icon(Window& window, const std::string& ico_image, const Text& tip) override;
  bool set_clipboard_text(const Text& text) override;
  void open_url(const std::string& url) override;
  void play_sound(const std::string& wave) override;
  void enable_visual_style(int scheme) override;
  [[noreturn]] void end_process(int code) override;

  // --- inspection, for tests -----------------------------------------------------------------
  // The top-level widget of a built window; nullptr once it is destroyed.
  QWidget* window_widget(const Window& window) const;
  // The widget of a control; nullptr for a timer.
  QWidget* control_widget(const Control& control) const;
  // The text that a control's widget shows (UTF-8): caption, content or button text.
  std::string control_text(const Control& control) const;
  // The window's tray icon; nullptr before the first set_tray_icon.
  QSystemTrayIcon* tray_icon(const Window& window) const;
  // The message boxes that are open now, oldest first.
  std::vector<QMessageBox*> open_message_boxes() const;
  // Program events posted by this backend (and message box answers) since it was made.
  uint64_t posted_count() const { return posted_; }

 private:
  struct NativeWindow;
  class SystemClock;

  NativeWindow* native(const Window& window) const;
  // Every native event ends here: the runtime has got a program event or an answer.
  void posted();
  void post_close(uint64_t serial);
  void build_control(NativeWindow& native, Control& control);
  void set_tab_order(NativeWindow& native);
  // Tab and Shift+Tab: the focus to the next control of the window's Tab cycle.
  bool move_focus(NativeWindow& native, bool forward);
  // Before a control that may hold the focus is disabled or hidden.
  void keep_focus_in_window(QWidget* control);
  void show_and_paint(NativeWindow& native);

  NativeEventSink* sink_ = nullptr;
  std::unique_ptr<SystemClock> clock_;
  std::unique_ptr<HttpClient> http_;
  std::set<NativeWindow*> windows_;
  std::vector<QMessageBox*> boxes_;
  QEventLoop* wait_loop_ = nullptr;
  uint64_t posted_ = 0;
  intptr_t next_handle_ = 0;
  // The frames around framed windows.
  std::unique_ptr<WindowFrames> frames_;
};

}  // namespace ferrowick
