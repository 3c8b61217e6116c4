#include "platform/qt/qt_window_frame.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/qt/qt_wait.h"

namespace ferrowick {

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name),
      nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// Reports that the widget's native window was made anew: Qt does so, while the window is shown,
// when the browser's render widget arrives.
class NativeWindowWatch : public QObject {
 public:
  NativeWindowWatch(QWidget* widget, std::function<void()> changed)
      : QObject(widget), changed_(std::move(changed)) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WinIdChange) changed_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> changed_;
};

}  // namespace

struct WindowFrames::Followed {
  QPointer<QWidget> widget;
  uint32_t xid = 0;
  QSize outer;
  QPoint position;        // of the frame's top-left corner
  FrameExtents reported;  // by the window manager, last
  bool has_report = false;
  bool asked = false;  // the request went out to a manager that offers it
  bool mapped_once = false;
};

std::unique_ptr<WindowFrames> WindowFrames::make() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  xcb_screen_iterator_t screens{};
  if (c) screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  if (!c || screens.rem == 0) return std::unique_ptr<WindowFrames>(new WindowFrames(nullptr, 0));
  std::unique_ptr<WindowFrames> frames(new WindowFrames(c, screens.data->root));
  frames->request_atom_ = intern(c, "_NET_REQUEST_FRAME_EXTENTS");
  frames->extents_atom_ = intern(c, "_NET_FRAME_EXTENTS");
  frames->supported_atom_ = intern(c, "_NET_SUPPORTED");
  QCoreApplication::instance()->installNativeEventFilter(frames.get());
  return frames;
}

WindowFrames::WindowFrames(void* connection, uint32_t root)
    : connection_(connection), root_(root), context_(std::make_unique<QObject>()) {}

WindowFrames::~WindowFrames() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && connection_) app->removeNativeEventFilter(this);
}

FrameExtents WindowFrames::current(const Followed& f) const {
  if (f.has_report) return f.reported;
  if (!connection_ && f.widget) {
    // Off X11 the platform's own view of the frame, once the native window exists.
    if (QWindow* handle = f.widget->windowHandle(); handle && handle->handle()) {
      const QMargins m = handle->frameMargins();
      return {m.left(), m.right(), m.top(), m.bottom()};
    }
  }
  return last_reported_;
}

WindowFrames::Followed* WindowFrames::find(uint32_t xid) {
  for (auto& f : followed_) {
    if (f->xid == xid) return f.get();
  }
  return nullptr;
}

WindowFrames::Followed* WindowFrames::find(QWidget* window) {
  for (auto& f : followed_) {
    if (f->widget == window) return f.get();
  }
  return nullptr;
}

bool WindowFrames::offers(uint32_t atom) const {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root_, supported_atom_, XCB_ATOM_ATOM, 0, 4096), nullptr);
  bool found = false;
  if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    found = std::find(atoms, atoms + count, atom) != atoms + count;
  }
  std::free(reply);
  return found;
}

bool WindowFrames::read_extents(uint32_t xid, FrameExtents& out) const {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, xid, extents_atom_, XCB_ATOM_CARDINAL, 0, 4), nullptr);
  bool ok = false;
  if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL &&
      xcb_get_property_value_length(reply) == 16) {
    // left, right, top, bottom
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    out = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
           static_cast<int>(v[3])};
    ok = true;
  }
  std::free(reply);
  return ok;
}

void WindowFrames::ask(Followed& f) {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  f.xid = static_cast<uint32_t>(f.widget->winId());  // creates the native window, unmapped
  f.has_report = false;
  f.asked = c && offers(request_atom_);
  if (!f.asked) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = f.xid;
  event.type = request_atom_;
  xcb_send_event(c, 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

void WindowFrames::follow(QWidget* window, QSize outer, QPoint position) {
  auto f = std::make_unique<Followed>();
  f->widget = window;
  f->outer = outer;
  f->position = position;
  Followed& followed = *f;
  followed_.push_back(std::move(f));
  new NativeWindowWatch(window, [this, window] { native_window_changed(window); });
  // The guess until the manager answers; the request sees the size hints of the guess, and a
  // fixed size is what decides a frame without resize handles.
  apply(followed);
  ask(followed);
  apply(followed);
}

void WindowFrames::native_window_changed(QWidget* window) {
  Followed* f = find(window);
  const auto xid = static_cast<uint32_t>(window->internalWinId());
  if (!f || xid == 0 || xid == f->xid) return;
  if (f->mapped_once) {
    // Mapped at once as the old one was: the manager frames it as a new client and reports the
    // frame; until then it keeps the client size and place of the old.
    f->xid = xid;
    apply(*f);
  } else {
    ask(*f);  // a wait for the answer about the old one goes on for the new one
  }
}

void WindowFrames::forget(QWidget* window) {
  Followed* f = find(window);
  if (!f) return;
  if (waiting_ && waiting_for_ == window) waiting_->end();
  followed_.erase(std::find_if(followed_.begin(), followed_.end(),
                               [f](const std::unique_ptr<Followed>& x) { return x.get() == f; }));
}

void WindowFrames::place(QWidget* window, QPoint position) {
  if (Followed* f = find(window)) {
    f->position = position;
    apply(*f);
  }
}

void WindowFrames::apply(Followed& f) {
  QWidget* widget = f.widget;
  if (!widget) return;
  const FrameExtents e = current(f);
  const QSize client(std::max(1, f.outer.width() - e.left - e.right),
                     std::max(1, f.outer.height() - e.top - e.bottom));
  if (widget->minimumSize() != client || widget->maximumSize() != client ||
      widget->size() != client) {
    widget->setFixedSize(client);
  }
  if (connection_) {
    // The client's own place inside the frame (static gravity: the manager puts the client
    // there and its frame around it). Through the widget, so that Qt's idea of the geometry and
    // the window's agree and a later show does not move it by Qt's own guess of the frame.
    const QRect place(f.position + QPoint(e.left, e.top), client);
    if (widget->geometry() != place) widget->setGeometry(place);
  } else {
    widget->move(f.position);  // by the frame that the platform reports
  }
}

void WindowFrames::before_map(QWidget* window) {
  Followed* f = find(window);
  if (!f || !f->widget) return;
  // A window whose native window was made anew (Qt does so for some changes) is asked again.
  if (static_cast<uint32_t>(window->winId()) != f->xid) ask(*f);
  if (!f->mapped_once && f->asked && !f->has_report) {
    FrameExtents e;
    if (read_extents(f->xid, e)) {
      f->reported = e;
      f->has_report = true;
      last_reported_ = e;
    } else {
      // The answer comes as a PropertyNotify; the filter ends the wait.
      NestedWait wait;
      waiting_ = &wait;
      waiting_for_ = window;
      wait.run(FRAME_ANSWER_TIMEOUT_MS, Qt::CoarseTimer);
      waiting_ = nullptr;
      waiting_for_ = nullptr;
      f = find(window);
      if (!f || !f->widget) return;
    }
  }
  apply(*f);
  f->mapped_once = true;
}

void WindowFrames::before_unmap(QWidget* window) {
  Followed* f = find(window);
  if (!f || !f->mapped_once || !connection_) return;
  // Where the client stands now, as the X server has it, less the frame around it.
  auto* c = static_cast<xcb_connection_t*>(connection_);
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, f->xid, root_, 0, 0), nullptr);
  if (at) {
    const FrameExtents e = current(*f);
    f->position = QPoint(at->dst_x - e.left, at->dst_y - e.top);
  }
  std::free(at);
}

bool WindowFrames::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
  if (notify->atom != extents_atom_ || notify->state != XCB_PROPERTY_NEW_VALUE) return false;
  Followed* f = find(notify->window);
  FrameExtents e;
  if (!f || !read_extents(notify->window, e)) return false;
  const FrameExtents before = current(*f);
  f->reported = e;
  f->has_report = true;
  last_reported_ = e;
  if (waiting_ && waiting_for_ == f->widget) waiting_->end();
  if (f->mapped_once && !(e == before)) {
    // A frame that changed after the map: size the client anew once Qt has seen the event too.
    const uint32_t xid = notify->window;
    QMetaObject::invokeMethod(
        context_.get(),
        [this, xid] {
          if (Followed* g = find(xid)) apply(*g);
        },
        Qt::QueuedConnection);
  }
  return false;  // Qt sees it as well
}

}  // namespace ferrowick
