#include "platform/qt/qt_backend.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QSocketNotifier>

#include "platform/date_time.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_input.h"
#include "platform/qt/qt_wait.h"
#include "platform/qt/qt_window_frame.h"

namespace ferrowick {

namespace {

// The folder of the run that holds the audio client's cookie; empty when none was needed.
std::string& run_folder() {
  static std::string folder;
  return folder;
}

void remove_run_folder() {
  if (run_folder().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(run_folder(), ignored);
  run_folder().clear();
}

// A cookie where PulseAudio's client looks before it makes one: its configuration folder
// ($XDG_CONFIG_HOME/pulse, else ~/.config/pulse) or ~/.pulse-cookie.
bool pulse_cookie_exists() {
  namespace fs = std::filesystem;
  std::error_code error;
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::vector<fs::path> places;
  if (config && *config) places.push_back(fs::path(config) / "pulse" / "cookie");
  if (home && *home) {
    places.push_back(fs::path(home) / ".config" / "pulse" / "cookie");
    places.push_back(fs::path(home) / ".pulse-cookie");
  }
  return std::any_of(places.begin(), places.end(),
                     [&error](const fs::path& p) { return fs::is_regular_file(p, error); });
}

}  // namespace

void prepare_backend_environment() {
  QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
  setenv("QT_DISABLE_SHADER_DISK_CACHE", "1", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);  // its name before Mesa 22
  if (std::getenv("PULSE_COOKIE") || pulse_cookie_exists() || !run_folder().empty()) return;
  std::error_code error;
  std::string pattern =
      (std::filesystem::temp_directory_path(error) / "ferrowick-run-XXXXXX").string();
  if (error || mkdtemp(pattern.data()) == nullptr) return;
  run_folder() = pattern;
  std::atexit(remove_run_folder);
  setenv("PULSE_COOKIE", (pattern + "/pulse-cookie").c_str(), 1);
}

// --- lifecycle ---------------------------------------------------------------------------------

class QtBackend::SystemClock : public Clock {
 public:
  int64_t monotonic_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t deadline_after(int64_t ms) override { return monotonic_ms() + ms + 1; }
  DateTime local_now() override { return local_date_time(std::time(nullptr)); }
};

QtBackend::QtBackend()
    : clock_(std::make_unique<SystemClock>()),
      input_(std::make_unique<NativeInput>([this] {
        if (wait_) wait_->end();
      })),
      frames_(WindowFrames::make()),
      controls_(std::make_unique<QtControls>(*input_, *frames_)),
      desktop_(std::make_unique<QtDesktop>(*input_)) {
  HttpClientOptions http_options;
  http_options.wait = [this](const std::vector<SocketWatch>& sockets, int timeout_ms) {
    service_native_events(sockets, timeout_ms);
  };
  http_ = make_curl_http_client(http_options);
  // Windows come and go through the runtime; Qt must never end a loop when the last one closes.
  QApplication::setQuitOnLastWindowClosed(false);
}

// The message boxes go first, then the windows with their controls and tray icons, then the
// frames that followed them.
QtBackend::~QtBackend() {
  desktop_.reset();
  controls_.reset();
}

Clock& QtBackend::clock() { return *clock_; }

HttpClient& QtBackend::http() { return *http_; }

void QtBackend::attach(NativeEventSink& sink) { input_->attach(sink); }

void QtBackend::end_process(int code) {
  remove_run_folder();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// --- waiting -----------------------------------------------------------------------------------

void QtBackend::wait_native(int64_t deadline_ms) {
  // Every native event that the runtime gets ends this wait, from the first events on.
  NestedWait wait;
  const CurrentWait current(wait_, &wait);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  const int64_t now = clock_->monotonic_ms();
  if (deadline_ms <= now) return;
  // Sleeps in Qt's loop until a native event has been posted or the deadline has come.
  wait.run(deadline_ms == INT64_MAX
               ? NestedWait::NO_DEADLINE
               : static_cast<int>(std::min<int64_t>(deadline_ms - now, INT_MAX)));
}

void QtBackend::service_native_events(const std::vector<SocketWatch>& sockets, int timeout_ms) {
  // Qt's loop runs until a socket's notifier or the time-out ends it: windows paint, the window
  // system's requests (_NET_WM_PING among them) are answered, and native input is only posted.
  NestedWait wait;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
  for (const SocketWatch& watch : sockets) {
    for (const auto& [wanted, type] : {std::pair{watch.read, QSocketNotifier::Read},
                                       std::pair{watch.write, QSocketNotifier::Write}}) {
      if (!wanted) continue;
      notifiers.push_back(std::make_unique<QSocketNotifier>(watch.fd, type));
      wait.end_on(notifiers.back().get(), &QSocketNotifier::activated);
    }
  }
  // A post made meanwhile ends no wait of the runtime's.
  const CurrentWait current(wait_, nullptr);
  wait.run(std::max(timeout_ms, 0));
}

// --- windows and the desktop -------------------------------------------------------------------

void QtBackend::create_window(Window& window) { controls_->create_window(window); }

void QtBackend::destroy_window(Window& window) { controls_->destroy_window(window); }

void QtBackend::show_window(Window& window) { controls_->show_window(window); }

void QtBackend::activate_window(Window& window) { controls_->activate_window(window); }

void QtBackend::window_changed(Window& window, WindowProperty property) {
  controls_->window_changed(window, property);
}

void QtBackend::control_changed(Control& control, ControlProperty property) {
  controls_->control_changed(control, property);
}

int QtBackend::screen_width() { return desktop_->screen_width(); }

int QtBackend::screen_height() { return desktop_->screen_height(); }

void QtBackend::open_message_box(int id, const Text& text, int style, const Text& title) {
  desktop_->open_message_box(id, text, style, title);
}

void QtBackend::set_tray_icon(Window& window, const std::string& ico_image, const Text& tip) {
  desktop_->set_tray_icon(controls_->window_widget(window), window.serial(), ico_image, tip);
}

bool QtBackend::set_clipboard_text(const Text& text) { return desktop_->set_clipboard_text(text); }

void QtBackend::open_url(const std::string& url) { desktop_->open_url(url); }

void QtBackend::play_sound(const std::string& wave) { desktop_->play_sound(wave); }

void QtBackend::enable_visual_style(int scheme) { desktop_->enable_visual_style(scheme); }

}  // namespace ferrowick
