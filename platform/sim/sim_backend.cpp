/*
 * Plays a scripted scenario against the program in virtual time, which stands still while code
 * runs and moves only in wait_native and spend. The script methods queue actions; wait_native
 * jumps the clock to the next one and runs it on the program's thread, and most actions report to
 * the runtime through sink_. What the program asks for is answered from the script and appended to
 * events_ with the current virtual time. Pages advance lazily, when something looks at them. run
 * starts the program on a second thread and waits on the handoff until park announces the end, so
 * the scenario has to be scripted before it.
 */
#include "platform/sim/sim_backend.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/runtime.h"

namespace ferrowick {

// --- clock and HTTP ----------------------------------------------------------------------------

class SimBackend::SimClock : public Clock {
 public:
  // Reads the backend's counter afresh at each call. A loop that polls this clock without waiting
  // or spending time never sees it move.
  explicit SimClock(SimBackend& sim) : sim_(sim) {}
  int64_t monotonic_ms() override { return sim_.now_ms_; }
  DateTime local_now() override { return sim_.local_time_at(sim_.now_ms_); }

 private:
  SimBackend& sim_;
};

class SimBackend::SimHttp : public HttpClient {
 public:
  explicit SimHttp(SimBackend& sim) : sim_(sim) {}

  HttpAnswer http_access(const std::string& address, const std::string& method,
                         const std::string& headers, const std::string& user_agent) override {
    // Recorded before the time is spent, so the event carries the moment of the request and not
    // that of the answer.
    sim_.record({0, SimEventKind::HttpAccess, "", method, address, 0, 0});
    (void)headers;
    (void)user_agent;
    sim_.spend(access_ms);
    // The generator runs after the spending and so sees the time of the answer. Without one the
    // duration still passes and a default answer is returned.
    return access ? access(address) : HttpAnswer{};
  }

  using HttpClient::http_read;
  std::string http_read(const std::string& address, std::chrono::milliseconds time_limit) override {
    const int64_t limit = time_limit.count();  // no time limit: INT64_MAX
    // The limit is clamped to fit the event's int field: 3,000,000,000 ms is recorded as
    // 2,147,483,647.
    sim_.record({0, SimEventKind::HttpRead, "", "", address,
                 limit == INT64_MAX ? -1 : static_cast<int>(std::min<int64_t>(limit, INT_MAX)), 0});
    // A zero or negative limit gives up at once: the read is on record, but no virtual time
    // passes.
    if (time_limit <= std::chrono::milliseconds::zero()) return std::string();
    auto it = reads.find(address);
    if (it == reads.end()) return std::string();
    // A read that takes longer than its limit is given up when the limit has passed.
    if (it->second.second > limit) {
      // Only a duration above the limit fails. A body that takes 500 ms under a limit of 300 costs
      // 300 ms and comes back empty; under a limit of 500 it costs 500 ms and arrives.
      sim_.spend(limit);
      return std::string();
    }
    sim_.spend(it->second.second);
    return it->second.first;
  }

  std::function<HttpAnswer(const std::string&)> access;
  int64_t access_ms = 0;
  // Address to body and duration in ms. An address that is missing here reads as empty and takes
  // no time.
  std::map<std::string, std::pair<std::string, int64_t>> reads;

 private:
  SimBackend& sim_;
};

// --- the browser -------------------------------------------------------------------------------

namespace {

// One load of a page. A reload of the same address makes another instance, so comparing pointers
// tells whether a document view still belongs to the page on show.
struct PageInstance {
  std::string address;
  SimPage page;
  int64_t committed_ms = 0;
  std::size_t scripts_run = 0;  // navigations of page.script already made

  // The page counts as loaded when its top document is; frames do not delay it. Committed at 200
  // with a top document of 300 ms gives 500; without documents it is the commit time itself.
  int64_t loaded_ms() const {
    return committed_ms + (page.documents.empty() ? 0 : page.documents.front().load_ms);
  }
  std::string shown_address() const { return page.address.empty() ? address : page.address; }
};

}  // namespace

// Holds the page on show and at most one navigation under way. Nothing here runs by itself: update
// catches up when current or start is called. A script navigation due at 500 but first looked at
// by 900 therefore starts at 900, and its commit time counts from there.
class SimBackend::Browser : public BrowserControl {
 public:
  Browser(SimBackend& sim, std::string control) : sim_(sim), control_(std::move(control)) {}

  void navigate(const std::string& address) override {
    sim_.record({0, SimEventKind::Navigate, "", control_, address, 0, 0});
    start(address);
  }

  void refresh() override {
    std::shared_ptr<PageInstance> page = current();
    sim_.record({0, SimEventKind::Refresh, "", control_, page ? page->address : "", 0, 0});
    // Reloads the address that was asked for, not the one shown after a redirect. With no
    // committed page there is nothing to reload, and the event's text is empty.
    if (page) start(page->address);
  }

  void hold_page() override {
    sim_.record({0, SimEventKind::Hold, "", control_, "", 0, 0});
    // Stays set for the life of the control. It stops the page's script navigations; navigate,
    // refresh and clicks on elements go to start directly and still work.
    held_ = true;
  }

  std::vector<std::shared_ptr<DocumentView>> bind_documents() override;

  // Replaces the page once its commit time has come, and runs the page's script navigations
  // whose time has come.
  void update() {
    // A new navigation overwrites pending_, so when two are started before either commits, the
    // first never shows.
    if (pending_ && sim_.now_ms_ >= pending_->committed_ms) {
      current_ = std::move(pending_);
      pending_.reset();
    }
    if (!current_) return;
    // This copy keeps the instance alive while the loop refers into it, because start can replace
    // current_.
    const std::shared_ptr<PageInstance> page = current_;
    auto& navigations = page->page.script.navigations;
    while (page->scripts_run < navigations.size() &&
           sim_.now_ms_ >= page->loaded_ms() + navigations[page->scripts_run].after_ms) {
      // Counted before start is called, since start calls update again; otherwise the nested call
      // would take the same navigation once more.
      const SimScript::Navigation& n = navigations[page->scripts_run++];
      if (held_) {
        sim_.record({0, SimEventKind::Refused, "", control_, n.address, n.new_window, 0});
      } else {
        start(n.address);
      }
      // With a commit time of 0, start has already replaced the page. The old page's remaining
      // navigations are dropped with it.
      if (current_ != page) return;
    }
  }

  // Catches up to the present first, so asking for the page can itself commit a navigation or
  // start one.
  std::shared_ptr<PageInstance> current() {
    update();
    return current_;
  }

  // The renderer of the page hangs: nothing of it answers.
  bool hung(const PageInstance& page) const {
    // A negative delay means the page never hangs. Loaded at 500 with a delay of 1000, it is hung
    // from 1500 on, that moment included.
    return page.page.script.hang_after_ms >= 0 &&
           sim_.now_ms_ >= page.loaded_ms() + page.page.script.hang_after_ms;
  }

  SimBackend& sim() { return sim_; }
  // Document views handed out and not yet released.
  void view_made() { ++sim_.live_documents_; }
  void view_released() { --sim_.live_documents_; }

  void start(const std::string& address) {
    auto instance = std::make_shared<PageInstance>();
    instance->address = address;
    auto it = sim_.pages_.find(address);
    if (it != sim_.pages_.end()) {
      // The generator runs when the navigation starts, even if a later navigation keeps this page
      // from ever committing.
      instance->page = it->second();
    } else {
      // An address without a page: the browser's own error page.
      instance->page.documents.push_back(
          SimDocument{"<html><body>error</body></html>", -1, "error", 0, {}, {}});
    }
    instance->committed_ms = sim_.now_ms_ + instance->page.commit_ms;
    pending_ = std::move(instance);
    // A page with a commit time of 0 is on show before start returns.
    update();
  }

 private:
  SimBackend& sim_;
  std::string control_;
  std::shared_ptr<PageInstance> current_;
  std::shared_ptr<PageInstance> pending_;
  bool held_ = false;
};

namespace {

// Pinned to one instance and one document in it. Once the browser shows another instance, or the
// page hangs, the queries answer with empty values and clicks do nothing. It refers to the browser
// without owning it, so the browser must outlive it.
class SimDocumentView : public DocumentView {
 public:
  SimDocumentView(SimBackend::Browser& browser, std::shared_ptr<PageInstance> instance,
                  std::size_t index)
      : browser_(browser), instance_(std::move(instance)), index_(index) {
    browser_.view_made();
  }
  ~SimDocumentView() override { browser_.view_released(); }

  bool alive() override { return browser_.current() == instance_ && !browser_.hung(*instance_); }

  Text ready_state() override {
    if (!alive()) return Text();
    // Each document counts from the page's commit with its own load time. Committed at 200 with
    // 300 ms to load, it is "loading" at 499 and "complete" at 500.
    return browser_.sim().now() >= instance_->committed_ms + doc().load_ms ? "complete" : "loading";
  }

  Text body_inner_text() override { return alive() ? doc().body_text : Text(); }

  std::vector<FormData> forms() override { return alive() ? doc().forms : std::vector<FormData>(); }

  std::vector<ElementData> elements(ElementKind kind) override {
    std::vector<ElementData> out;
    if (!alive()) return out;
    for (const auto& e : doc().elements) {
      if (e.kind == kind) out.push_back(e.data);
    }
    return out;
  }

  void click(ElementKind kind, int index) override {
    if (!alive()) return;
    for (const auto& e : doc().elements) {
      // The index counts from 0 among elements of the wanted kind, as the decrement is reached
      // only when the kind matches. In button, link, button, index 1 of the buttons is the third
      // element. An index out of range clicks nothing and records nothing.
      if (e.kind != kind || index-- != 0) continue;
      browser_.sim().record({0, SimEventKind::Click, "", e.data.tag, e.data.inner_text, 0, 0});
      // This may replace the page at once; the view's own share of the instance keeps e valid
      // meanwhile.
      if (!e.navigate_to.empty()) browser_.start(e.navigate_to);
      return;
    }
  }

  Source document_source(int64_t limit) override {
    if (!alive()) return {};
    // A source exactly as large as the limit is still handed over. A larger one gives empty text
    // with the flag set, which tells it apart from a page that is gone.
    if (static_cast<int64_t>(doc().source.size()) > limit) return {Text(), true};
    return {doc().source, false};
  }

  int64_t file_size() override {
    if (!alive()) return 0;
    return doc().file_size >= 0 ? doc().file_size : static_cast<int64_t>(doc().source.size());
  }

  Text address() override { return alive() ? instance_->shown_address() : Text(); }

 private:
  // The index stays in range because bind_documents makes views for existing documents only, and
  // the list is not changed once the page is loaded.
  const SimDocument& doc() const { return instance_->page.documents[index_]; }
  SimBackend::Browser& browser_;
  std::shared_ptr<PageInstance> instance_;
  std::size_t index_;
};

}  // namespace

// Defined down here because it needs the complete SimDocumentView. A navigation that has not
// committed yet is not visible: the views belong to the page still on show.
std::vector<std::shared_ptr<DocumentView>> SimBackend::Browser::bind_documents() {
  std::vector<std::shared_ptr<DocumentView>> out;
  std::shared_ptr<PageInstance> page = current();
  if (!page || hung(*page)) return out;
  for (std::size_t i = 0; i < page->page.documents.size(); ++i) {
    out.push_back(std::make_shared<SimDocumentView>(*this, page, i));
  }
  return out;
}

// --- the backend -------------------------------------------------------------------------------

struct SimBackend::Handoff {
  std::mutex mutex;
  std::condition_variable cv;
  // Guarded by the mutex. The flag covers the case that the program ends before run begins to
  // wait, when the notification alone would be lost.
  bool parked = false;
};

SimBackend::SimBackend()
    : clock_(std::make_unique<SimClock>(*this)),
      http_(std::make_unique<SimHttp>(*this)),
      start_time_(make_date_time(2026, 12, 21, 12, 0, 0)),
      handoff_(std::make_shared<Handoff>()) {}

// Defined here, where the nested classes and Runtime are complete, as the unique_ptr members need
// to delete them.
SimBackend::~SimBackend() = default;

void SimBackend::set_start_time(int year, int month, int day, int hour, int minute, int second) {
  start_time_ = make_date_time(year, month, day, hour, minute, second);
}

DateTime SimBackend::local_time_at(int64_t ms) const {
  // Whole seconds only: the integer division turns 1999 ms into 1 s. Days are the unit, so
  // 43,200,000 ms adds 0.5.
  return DateTime{start_time_.days + static_cast<double>(ms / 1000) / 86400.0};
}

void SimBackend::at(int64_t ms, std::function<void()> action) {
  // The running number keeps actions of the same millisecond in the order in which they were
  // added.
  scheduled_.push_back({ms, order_++, std::move(action)});
}

Window* SimBackend::window_named(const std::string& name) {
  for (auto& [serial, window] : windows_) {
    if (window->name() == name) return window;
  }
  return nullptr;
}

void SimBackend::click(int64_t ms, const std::string& window, const std::string& control) {
  at(ms, [this, window, control] {
    // Looked up when the action fires, so a click can be scripted for a window that is built
    // later. If no such window is open by then, the click is lost.
    Window* w = window_named(window);
    if (!w || !open_boxes_.empty()) return;  // a task-modal box blocks input to every window
    Control& c = w->control(control);
    if (c.disabled()) return;
    sink_->post_click(w->serial(), control);
  });
}

void SimBackend::press(int64_t ms, const std::string& window, const std::string& control, int x,
                       int y, int keys) {
  at(ms, [this, window, control, x, y, keys] {
    Window* w = window_named(window);
    if (!w || !open_boxes_.empty()) return;
    // Unlike click, this does not look at the control's disabled state.
    sink_->post_press(w->serial(), control, x, y, keys);
  });
}

void SimBackend::tray(int64_t ms, int kind) {
  at(ms, [this, kind] {
    // The icon belongs to the window that set it, as on the desktop.
    if (tray_window_ != 0) sink_->post_tray_event(tray_window_, kind);
  });
}

void SimBackend::escape(int64_t ms, const std::string& window, int modifiers) {
  at(ms, [this, window, modifiers] {
    Window* w = window_named(window);
    if (!w || !open_boxes_.empty() || modifiers != 0 || !w->desc().esc_closes) return;
    sink_->post_close(w->serial());
  });
}

void SimBackend::close(int64_t ms, const std::string& window) {
  at(ms, [this, window] {
    Window* w = window_named(window);
    if (!w || !open_boxes_.empty()) return;
    sink_->post_close(w->serial());
  });
}

void SimBackend::type_text(int64_t ms, const std::string& window, const std::string& control,
                           const Text& text) {
  at(ms, [this, window, control, text] {
    if (Window* w = window_named(window)) sink_->content_edited(w->serial(), control, text);
  });
}

void SimBackend::answer_box(int64_t ms, int answer) {
  at(ms, [this, answer] {
    if (open_boxes_.empty()) return;
    // The box that has been open longest is answered first: with 1 and 2 open, 1 gets the answer.
    const int id = open_boxes_.front();
    open_boxes_.erase(open_boxes_.begin());
    record({0, SimEventKind::BoxAnswer, "", "", "", id, answer});
    sink_->message_box_answered(id, answer);
  });
}

void SimBackend::set_page(const std::string& address, std::function<SimPage()> page) {
  // Replaces an earlier generator for the address. Pages already loaded keep their content; the
  // next navigation or reload uses the new one.
  pages_[address] = std::move(page);
}

void SimBackend::set_http_access(std::function<HttpAnswer(const std::string&)> answer,
                                 int64_t duration_ms) {
  http_->access = std::move(answer);
  http_->access_ms = duration_ms;
}

void SimBackend::set_http_read(const std::string& address, std::string body, int64_t duration_ms) {
  http_->reads[address] = {std::move(body), duration_ms};
}

SimBackend::Result SimBackend::run(const std::function<int(Runtime&)>& program, int64_t until_ms) {
  until_ms_ = until_ms;
  // Made before the thread starts, because the program receives it and scripted actions need the
  // sink that it attaches.
  runtime_ = std::make_unique<Runtime>(*this);
  std::shared_ptr<Handoff> handoff = handoff_;
  std::thread([this, program] {
    const int code = program(*runtime_);
    // A program that simply returns ends like one that calls for the end: returning 3 gives ended
    // true with exit code 3. Detached, since the thread parks forever and a join would never
    // finish.
    end_process(code);
  }).detach();
  std::unique_lock<std::mutex> lock(handoff->mutex);
  // Seeing the flag under the mutex also makes the program thread's earlier writes, result_ among
  // them, visible here.
  handoff->cv.wait(lock, [&] { return handoff->parked; });
  return result_;
}

void SimBackend::park() {
  // An own share of the handoff: as soon as the flag is set, run may return and the backend may be
  // destroyed, while this thread still has to notify.
  std::shared_ptr<Handoff> handoff = handoff_;
  {
    // The block releases the lock before the endless wait; run could otherwise never take the
    // mutex and return.
    std::lock_guard<std::mutex> lock(handoff->mutex);
    handoff->parked = true;
  }
  handoff->cv.notify_all();
  // Parked for good: this thread never touches the program again.
  // Never destroyed, so that the end of the test process does not pull them from under the
  // parked threads.
  static auto* never_mutex = new std::mutex;
  static auto* never = new std::condition_variable;
  std::unique_lock<std::mutex> lock(*never_mutex);
  // Condition variables can wake without a notification, so the wait is repeated.
  for (;;) never->wait(lock);
}

void SimBackend::end_process(int code) {
  // Set before park, because run reads the result as soon as the thread is parked.
  result_ = {true, code, now_ms_};
  park();
}

const char* sim_event_kind_name(SimEventKind kind) {
  switch (kind) {
    case SimEventKind::Create:
      return "create";
    case SimEventKind::Destroy:
      return "destroy";
    case SimEventKind::Show:
      return "show";
    case SimEventKind::Hide:
      return "hide";
    case SimEventKind::Activate:
      return "activate";
    case SimEventKind::Caption:
      return "caption";
    case SimEventKind::Move:
      return "move";
    case SimEventKind::Line:
      return "line";
    case SimEventKind::Text:
      return "text";
    case SimEventKind::Disabled:
      return "disabled";
    case SimEventKind::Picture:
      return "picture";
    case SimEventKind::Box:
      return "box";
    case SimEventKind::BoxAnswer:
      return "box_answer";
    case SimEventKind::Tray:
      return "tray";
    case SimEventKind::Clipboard:
      return "clipboard";
    case SimEventKind::OpenUrl:
      return "open_url";
    case SimEventKind::Sound:
      return "sound";
    case SimEventKind::Style:
      return "style";
    case SimEventKind::Navigate:
      return "navigate";
    case SimEventKind::Refresh:
      return "refresh";
    case SimEventKind::Hold:
      return "hold";
    case SimEventKind::Refused:
      return "refused";
    case SimEventKind::Click:
      return "click";
    case SimEventKind::HttpAccess:
      return "http_access";
    case SimEventKind::HttpRead:
      return "http_read";
  }
  return "?";
}

std::vector<SimEvent> SimBackend::events_of(SimEventKind kind) const {
  std::vector<SimEvent> out;
  for (const SimEvent& e : events_) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

std::vector<std::string> SimBackend::sequence(const std::vector<SimEventKind>& kinds) const {
  std::vector<std::string> out;
  for (const SimEvent& e : events_) {
    if (std::find(kinds.begin(), kinds.end(), e.kind) == kinds.end()) continue;
    const std::string name = sim_event_kind_name(e.kind);
    // A window called main gives "create main". Events that carry no window, such as those of
    // browser and HTTP, give the bare kind.
    out.push_back(e.window.empty() ? name : name + " " + e.window);
  }
  return out;
}

void SimBackend::record(SimEvent event) {
  if (!recording_) return;
  // Stamped here, so callers pass 0 as the time.
  event.ms = now_ms_;
  events_.push_back(std::move(event));
}

Clock& SimBackend::clock() { return *clock_; }

HttpClient& SimBackend::http() { return *http_; }

// Runs at most one action per call and then returns, even long before the deadline, so that the
// pump can dispatch what the action posted. From 100 with a deadline of 1000 and an action at 400,
// it returns at 400 and the caller has to wait again.
void SimBackend::wait_native(int64_t deadline_ms) {
  // A deadline that has come already is the pump's look at what has arrived, not a wait.
  if (deadline_ms == INT64_MAX) {
    waiting_until_.reset();
  } else if (deadline_ms > now_ms_) {
    // A deadline already past leaves the stored value alone, so the last real wait stays visible
    // to waiting_until.
    waiting_until_ = deadline_ms;
  }
  for (;;) {
    auto due = std::min_element(scheduled_.begin(), scheduled_.end(),
                                [](const Scheduled& a, const Scheduled& b) {
                                  return a.ms != b.ms ? a.ms < b.ms : a.order < b.order;
                                });
    // Includes actions that fell due while spend moved the clock. An action due exactly at the
    // deadline also runs before the deadline is honoured.
    if (due != scheduled_.end() && due->ms <= now_ms_) {
      // Taken out of the list before it runs: an action may schedule another, which can move the
      // vector's storage and would invalidate the iterator.
      std::function<void()> action = std::move(due->action);
      scheduled_.erase(due);
      action();
      return;
    }
    if (deadline_ms <= now_ms_) return;
    int64_t next = deadline_ms;
    if (due != scheduled_.end()) next = std::min(next, due->ms);
    // Something due exactly at until_ms_ still happens. INT64_MAX means neither a deadline nor an
    // action is left, so nothing could ever wake the program.
    if (next > until_ms_ || next == INT64_MAX) {
      // The scenario is over: nothing more happens in it.
      now_ms_ = std::max(now_ms_, std::min(next, until_ms_));
      // The end time is normally until_ms_, but the clock never runs backwards: if blocking work
      // has pushed it to 5200 with an end at 5000, 5200 is reported.
      result_ = {false, -1, now_ms_};
      park();
    }
    // Later than the present in every case, because what was due has been handled above; so the
    // loop moves forward.
    now_ms_ = next;
  }
}

void SimBackend::create_window(Window& window) {
  record(
      {0, SimEventKind::Create, window.name(), "", window.caption(), window.left(), window.top()});
  // A borrowed pointer, which destroy_window has to remove before the window goes away.
  windows_[window.serial()] = &window;
  // The serial sits above the low 16 bits and the controls count up from there: serial 2 gives
  // 131073 for its first control. Handles stay distinct between windows as long as a window has
  // fewer than 65536 controls.
  intptr_t handle = static_cast<intptr_t>(window.serial() << 16);
  for (auto& c : window.controls()) {
    c->native_handle = ++handle;
    if (c->kind() == ControlKind::Browser) {
      browsers_.push_back(std::make_unique<Browser>(*this, c->name()));
      // The control borrows the browser; the backend owns it.
      c->browser = browsers_.back().get();
    }
  }
}

void SimBackend::destroy_window(Window& window) {
  record({0, SimEventKind::Destroy, window.name(), "", "", 0, 0});
  // Scripted actions no longer find the window after this. Its browsers stay in browsers_, so
  // document views still held elsewhere keep a valid reference.
  windows_.erase(window.serial());
}

void SimBackend::show_window(Window& window) {
  record({0, SimEventKind::Show, window.name(), "", window.caption(), window.left(), window.top()});
}

void SimBackend::activate_window(Window& window) {
  record({0, SimEventKind::Activate, window.name(), "", "", 0, 0});
}

void SimBackend::window_changed(Window& window, WindowProperty property) {
  switch (property) {
    case WindowProperty::Caption:
      record({0, SimEventKind::Caption, window.name(), "", window.caption()});
      break;
    case WindowProperty::Visible:
      // The kind is chosen from the window's present state, so the property must already have
      // changed when this is called.
      record({0, window.visible() ? SimEventKind::Show : SimEventKind::Hide, window.name(), "",
              window.caption(), window.left(), window.top()});
      break;
    case WindowProperty::Position:
      record({0, SimEventKind::Move, window.name(), "", "", window.left(), window.top()});
      break;
    case WindowProperty::Picture:
      break;
  }
}

void SimBackend::control_changed(Control& control, ControlProperty property) {
  switch (property) {
    case ControlProperty::Lines:
      // Only the last line is recorded, so the list must hold at least one line when this is
      // reported.
      record(
          {0, SimEventKind::Line, control.window().name(), control.name(), control.lines().back()});
      break;
    case ControlProperty::Caption:
      record({0, SimEventKind::Text, control.window().name(), control.name(), control.caption()});
      break;
    case ControlProperty::Disabled:
      record({0, SimEventKind::Disabled, control.window().name(), control.name(), "",
              control.disabled() ? 1 : 0});
      break;
    case ControlProperty::Picture:
      record(
          {0, SimEventKind::Picture, control.window().name(), control.name(), control.picture()});
      break;
    case ControlProperty::Visible:
      break;
  }
}

void SimBackend::open_message_box(int id, const Text& text, int style, const Text& title) {
  record({0, SimEventKind::Box, "", title, text, style, id});
  open_boxes_.push_back(id);
  // Opening does not block; the answer arrives as a scheduled action. Opened at 300 with a delay
  // of 200, it comes at 500; with a delay of 0 it is due at once and runs in a following wait.
  if (box_delay_) answer_box(now_ms_ + *box_delay_);
}

void SimBackend::set_tray_icon(Window& window, const std::string& ico_image, const Text& tip) {
  record({0, SimEventKind::Tray, window.name(), "", tip, static_cast<int>(ico_image.size())});
  // The window that set the icon last receives the tray events.
  tray_window_ = window.serial();
}

bool SimBackend::set_clipboard_text(const Text& text) {
  record({0, SimEventKind::Clipboard, "", "", text});
  return true;
}

void SimBackend::open_url(const std::string& url) {
  record({0, SimEventKind::OpenUrl, "", "", url});
}

void SimBackend::play_sound(const std::string& wave) {
  record({0, SimEventKind::Sound, "", "", "", static_cast<int>(wave.size())});
}

void SimBackend::enable_visual_style(int scheme) {
  record({0, SimEventKind::Style, "", "", "", scheme});
}

}  // namespace ferrowick
