#pragma once
// The sim backend: a headless, deterministic runtime for tests.
//
// Implements: a virtual clock (monotonic ms from 0; local time from a chosen start), native events
// scripted at virtual times (clicks, presses, tray actions, Esc, close), scripted browser pages
// (documents with frames, forms, buttons, links, source, readyState over virtual time, clicks
// that navigate), scripted HTTP answers that take virtual time (a read over its time limit gives
// nothing once the limit has passed), message boxes answered after a chosen delay, and a record
// of what the program asked of the outside, in the order it asked, with the deadline of the wait
// it is in and the documents it still holds. Native events scripted during blocking work (an
// HTTP answer's virtual time) arrive at the next wait, as queued input does.
// Leaves out: pixels, fonts, focus and keyboard navigation (the Tab cycle is computed, not
// pressed), real sound, real network.
//
// The program runs on a thread of its own; run() returns once it has ended (end_process) or the
// scenario's end time has come, and then the program's thread is parked for good: nothing beneath
// it resumes or unwinds, as in a real end of the process.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/browser.h"
#include "platform/http.h"

namespace ferrowick {

class Runtime;

// What a SimEvent records, with the fields it fills besides its time (`window` is the window's
// name, `control` the control's).
enum class SimEventKind {
  Create,      // a window was made: window, text its caption, a and b its position
  Destroy,     // a window was destroyed: window
  Show,        // a window was shown: window, text its caption, a and b its position
  Hide,        // a window was hidden: window, text its caption, a and b its position
  Activate,    // a window was activated: window
  Caption,     // a window's caption changed: window, text the caption
  Move,        // a window moved: window, a and b its position
  Line,        // a line was added to a list box: window, control, text the line
  Text,        // a control's caption changed: window, control, text the caption
  Disabled,    // a control was disabled or enabled: window, control, a 1 when disabled
  Picture,     // a picture box got a picture: window, control, text the picture's bytes
  Box,         // a message box opened: control its title, text, a its style, b its id
  BoxAnswer,   // a message box was answered: a its id, b the answer
  Tray,        // the tray icon was set: window, text the tip, a the image's size in bytes
  Clipboard,   // text went to the clipboard: text
  OpenUrl,     // an address was opened in the desktop's browser: text the address
  Sound,       // a sound was played: a the wave's size in bytes
  Style,       // the visual style was turned on: a the scheme
  Navigate,    // a browser control was sent to an address: control, text the address
  Refresh,     // a browser control reloaded its page: control, text the page's address
  Hold,        // a browser control holds its page from now on: control
  Refused,     // a held page's own navigation was refused: control, text the address, a 1 for a
               // new window
  Click,       // an element of a page was clicked: control its tag, text its innerText
  HttpAccess,  // an HTTP request: control its method, text the address
  HttpRead,    // an HTTP read: text the address, a its time limit in ms (-1: none)
};

// The kind's readable name, as sequence() writes it: "create", "box_answer", "http_read", ...
const char* sim_event_kind_name(SimEventKind kind);

// One thing the program asked of the outside, or one change it made, at a virtual time.
struct SimEvent {
  int64_t ms = 0;
  SimEventKind kind = SimEventKind::Create;
  std::string window;
  std::string control;
  Text text;
  int a = 0, b = 0;  // what they hold depends on the kind (see SimEventKind)
};

// A scripted document. Its readyState is "loading" until load_ms after its page was committed.
struct SimDocument {
  Text source;              // the outer HTML of the document element
  int64_t file_size = -1;   // -1: the size of the source
  Text body_text = "text";  // innerText of the body
  int64_t load_ms = 0;
  std::vector<FormData> forms;
  struct Element {
    ElementKind kind;
    ElementData data;
    std::string navigate_to;  // a click navigates here when not empty
  };
  std::vector<Element> elements;
};

// What the page's own script does once the page has loaded (its top document complete).
struct SimScript {
  // A navigation of the top document (or, new_window, a window.open) this long after the load.
  struct Navigation {
    int64_t after_ms = 0;
    std::string address;
    bool new_window = false;
  };
  std::vector<Navigation> navigations;
  // From this long after the load the renderer hangs: no document of the page answers any more.
  int64_t hang_after_ms = -1;
};

struct SimPage {
  int64_t commit_ms = 0;  // from the navigation until this page replaces the previous one
  std::vector<SimDocument> documents;  // the top document first, then frames
  std::string
      address;  // the address the page shows (after a server's redirect); empty: the one asked for
  SimScript script;
};

class SimBackend : public Backend {
 public:
  SimBackend();
  ~SimBackend() override;

  // --- scripting (before run) ----------------------------------------------------------------
  // Local date-time at virtual time 0.
  void set_start_time(int year, int month, int day, int hour, int minute, int second);
  DateTime local_time_at(int64_t ms) const;
  // Runs the action on the program's thread when virtual time reaches ms, at the native level
  // (like a native event arriving), inside whatever wait the program is in.
  void at(int64_t ms, std::function<void()> action);
  void click(int64_t ms, const std::string& window, const std::string& control);
  void press(int64_t ms, const std::string& window, const std::string& control, int x = 0,
             int y = 0, int keys = 0);
  // A tray icon event, for the window that set the tray icon (none before one is set).
  void tray(int64_t ms, int kind);
  // Esc with the modifiers (Ctrl 1, Shift 2, Alt 4): without any, it closes a window that Esc
  // closes.
  void escape(int64_t ms, const std::string& window, int modifiers = 0);
  void close(int64_t ms, const std::string& window);
  void type_text(int64_t ms, const std::string& window, const std::string& control,
                 const Text& text);
  // Message boxes are answered (OK) this long after they open; nullopt: by the script only.
  void set_box_answer_delay(std::optional<int64_t> ms) { box_delay_ = ms; }
  void answer_box(int64_t ms, int answer = 1);

  // Pages: a generator for each address, called at each navigation and reload.
  void set_page(const std::string& address, std::function<SimPage()> page);
  // HTTP: answers by address (generator), each taking `duration_ms` of virtual time.
  void set_http_access(std::function<HttpAnswer(const std::string& address)> answer,
                       int64_t duration_ms = 0);
  void set_http_read(const std::string& address, std::string body, int64_t duration_ms = 0);

  struct Result {
    bool ended = false;  // the program ended the process
    int exit_code = -1;
    int64_t end_ms = 0;  // virtual time of the end
  };
  // Runs the program until it ends or until virtual time reaches until_ms.
  Result run(const std::function<int(Runtime&)>& program, int64_t until_ms);

  // --- inspection (after run, or from an `at` action) -----------------------------------------
  // Everything recorded, in the order in which it happened (events at the same virtual
  // millisecond included).
  const std::vector<SimEvent>& events() const { return events_; }
  std::vector<SimEvent> events_of(SimEventKind kind) const;
  // The order of the recorded events of these kinds, each as "kind window" (or "kind" for an
  // event of no window): what the program asked of the outside, one step after the other.
  std::vector<std::string> sequence(const std::vector<SimEventKind>& kinds) const;
  // The deadline of the wait that the program sleeps in (from an `at` action at a moment when no
  // program event is due): nullopt when it sleeps without one (the message loop, a message box).
  std::optional<int64_t> waiting_until() const { return waiting_until_; }
  // Documents that a browser handed out (bound by a page wait) and that something still holds.
  int live_documents() const { return live_documents_; }
  Runtime& runtime() { return *runtime_; }
  // The sink of the runtime attached to this backend, for a test that reports a native event by
  // hand: from an `at` action, or from the program between two of its steps.
  NativeEventSink& sink() { return *sink_; }
  int64_t now() const { return now_ms_; }
  // Advances virtual time without dispatching anything, as blocking work does.
  void spend(int64_t ms) { now_ms_ += ms; }

  // --- Backend ---------------------------------------------------------------------------------
  Clock& clock() override;
  HttpClient& http() override;
  void attach(NativeEventSink& sink) override { sink_ = &sink; }
  void wait_native(int64_t deadline_ms) override;
  void create_window(Window& window) override;
  void destroy_window(Window& window) override;
  void show_window(Window& window) override;
  void activate_window(Window& window) override;
  void window_changed(Window& window, WindowProperty property) override;
  void control_changed(Control& control, ControlProperty property) override;
  int screen_width() override { return 1920; }
  int screen_height() override { return 1080; }
  void open_message_box(int id, const Text& text, int style, const Text& title) override;
  void set_tray_icon(Window& window, const std::string& ico_image, const Text& tip) override;
  bool set_clipboard_text(const Text& text) override;
  void open_url(const std::string& url) override;
  void play_sound(const std::string& wave) override;
  void enable_visual_style(int scheme) override;
  [[noreturn]] void end_process(int code) override;

  void record(SimEvent event);
  // Off: nothing is recorded, so that long runs measure the program and not the record.
  void set_recording(bool on) { recording_ = on; }
  class Browser;

 private:
  class SimClock;
  class SimHttp;
  struct Scheduled {
    int64_t ms;
    uint64_t order;
    std::function<void()> action;
  };
  [[noreturn]] void park();
  Window* window_named(const std::string& name);

  std::unique_ptr<SimClock> clock_;
  std::unique_ptr<SimHttp> http_;
  NativeEventSink* sink_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
  // The windows built and not yet destroyed, by serial.
  std::map<uint64_t, Window*> windows_;
  int64_t now_ms_ = 0;
  DateTime start_time_;
  std::vector<Scheduled> scheduled_;
  uint64_t order_ = 0;
  int64_t until_ms_ = 0;
  std::optional<int64_t> box_delay_ = 0;
  std::vector<int> open_boxes_;
  uint64_t tray_window_ = 0;  // the serial of the window whose tray icon is set; 0: none
  std::map<std::string, std::function<SimPage()>> pages_;
  std::vector<std::unique_ptr<Browser>> browsers_;
  std::vector<SimEvent> events_;
  int live_documents_ = 0;
  std::optional<int64_t> waiting_until_;
  bool recording_ = true;
  Result result_;
  struct Handoff;
  std::shared_ptr<Handoff> handoff_;
};

}  // namespace ferrowick
