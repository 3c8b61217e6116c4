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
// Texts reach the backend in GBK and are converted by qt_convert. Only platform/qt and tests/qt
// include this header.
//
// The rooms: qt_backend.cpp the lifecycle and the waits; qt_controls the windows' widgets (the
// control factory, the focus, the property mirror); qt_widgets their classes; qt_desktop the
// desktop services; qt_window_frame the window manager's frame; qt_browser, qt_picture_box and
// qt_sound the browser, the picture box and the sound; qt_convert the conversions; qt_input the
// way of native input to the runtime; qt_wait the nested waits. Every widget carries its name as
// its objectName (qt_controls.h); the message boxes and tray icons are found as qt_desktop.h
// says.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/http.h"

namespace ferrowick {

// Before QApplication exists: the libraries beneath the backend keep nothing of a run on disk.
// Qt's and Mesa's shader caches are off (for the browser's processes too); PulseAudio's client,
// which makes a cookie file under HOME when it finds none, gets one in a folder of the run that
// end_process removes. Sets environment variables for those libraries only.
void prepare_backend_environment();

class NativeInput;
class NestedWait;
class QtControls;
class QtDesktop;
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
  void attach(NativeEventSink& sink) override;
  void wait_native(int64_t deadline_ms) override;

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

 private:
  class SystemClock;

  // The HTTP client's NetworkWait: blocking work waits here on its sockets, until one may be
  // ready as asked or timeout_ms have passed. Meanwhile windows paint and answer the window
  // system, and native input is posted as program events; no program event is dispatched, so
  // nothing of the program runs.
  void service_native_events(const std::vector<SocketWatch>& sockets, int timeout_ms);

  std::unique_ptr<SystemClock> clock_;
  std::unique_ptr<HttpClient> http_;
  // Every native event passes here to the runtime, and ends the current wait of wait_native.
  std::unique_ptr<NativeInput> input_;
  // The frames around framed windows.
  std::unique_ptr<WindowFrames> frames_;
  std::unique_ptr<QtControls> controls_;
  std::unique_ptr<QtDesktop> desktop_;
  // The wait of wait_native that runs now; nullptr while none does, or while the HTTP client's
  // wait runs inside it.
  NestedWait* wait_ = nullptr;
};

}  // namespace ferrowick
