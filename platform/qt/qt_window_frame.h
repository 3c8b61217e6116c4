#pragma once
// The outer geometry of framed windows on X11: the window manager's frame is learnt before the
// first map and followed as events afterwards, so that frame and client together have the
// outer size and the position that the program gave.
//
// Implements:
//  - Before the first map, the EWMH request _NET_REQUEST_FRAME_EXTENTS, sent on the X11
//    connection that Qt uses; the client is sized from the manager's answer.
//  - Afterwards, every change of _NET_FRAME_EXTENTS as a PropertyNotify seen by a native event
//    filter: the client is sized again and the frame put back at its place.
//  - Places the client at the frame's top-left corner plus the frame's left and top edges
//    (static gravity): the window manager puts the client there and the frame around it.
//  - A native window that Qt makes anew (it does, while the window is shown, when the browser's
//    render widget arrives) is followed under its new id.
// Fallback: a manager that does not offer the request, or does not answer it within
// FRAME_ANSWER_TIMEOUT_MS (fluxbox 1.3 offers it and answers only for windows that it manages),
// gets the window sized from the frame that it drew around an earlier window of the run, or
// none; its _NET_FRAME_EXTENTS then corrects the size once it frames the window. A manager that
// reports no frame at all leaves the client at the outer size, which is exact when there is no
// frame.
// Off X11 (the offscreen platform of the tests, Wayland) the frame is the one that Qt's platform
// reports for the native window once it exists, or none.

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QSize>
#include <cstdint>
#include <memory>
#include <vector>

class QObject;
class QWidget;

namespace ferrowick {

class NestedWait;

// How long a first show waits for the window manager's answer to the frame request.
inline constexpr int FRAME_ANSWER_TIMEOUT_MS = 2000;

struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

class WindowFrames : public QAbstractNativeEventFilter {
 public:
  // Needs a QGuiApplication; uses its X11 connection where it has one.
  static std::unique_ptr<WindowFrames> make();
  ~WindowFrames() override;
  WindowFrames(const WindowFrames&) = delete;
  WindowFrames& operator=(const WindowFrames&) = delete;

  // Follows a framed top-level widget whose frame and client together are `outer` big and whose
  // frame's top-left corner stands at `position`. Creates its native window (unmapped) and asks
  // the window manager for the frame that it will draw.
  void follow(QWidget* window, QSize outer, QPoint position);
  void forget(QWidget* window);
  // Puts the frame's top-left corner at `position`, now and whenever the frame changes.
  void place(QWidget* window, QPoint position);
  // Before a map: sizes the client from the frame. The first map waits (up to
  // FRAME_ANSWER_TIMEOUT_MS) for the answer to the request when the manager offers it.
  void before_map(QWidget* window);
  // Before an unmap: keeps the place to which the seller may have moved the frame.
  void before_unmap(QWidget* window);

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  struct Followed;
  WindowFrames(void* connection, uint32_t root);
  Followed* find(uint32_t xid);
  Followed* find(QWidget* window);
  // The frame reported for the window, else the platform's, else the last one reported.
  FrameExtents current(const Followed& f) const;
  bool read_extents(uint32_t xid, FrameExtents& out) const;
  // The running window manager lists the atom among what it supports.
  bool offers(uint32_t atom) const;
  // Qt made the widget's native window anew.
  void native_window_changed(QWidget* window);
  // Sends _NET_REQUEST_FRAME_EXTENTS for the window's native window.
  void ask(Followed& f);
  // Sizes the client for the frame last reported (or guessed) and places the frame.
  void apply(Followed& f);

  void* connection_;  // xcb_connection_t, Qt's; nullptr off X11
  uint32_t root_;
  uint32_t request_atom_ = 0, extents_atom_ = 0, supported_atom_ = 0;
  std::vector<std::unique_ptr<Followed>> followed_;
  std::unique_ptr<QObject> context_;  // of queued corrections: none runs after the destructor
  // The frame of the last framed window reported: the guess for a new one.
  FrameExtents last_reported_;
  NestedWait* waiting_ = nullptr;
  QWidget* waiting_for_ = nullptr;  // the window whose first answer a show waits for
};

}  // namespace ferrowick
