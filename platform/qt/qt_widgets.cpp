/*
 * Paints labels and picture buttons, sets list row heights and turns Qt events into calls of
 * stored callbacks. The window's callbacks may be empty and are tested before use; the filters
 * call theirs untested, so each needs a real one. A filter acts only once it is installed on an
 * object, and its result steers the event: true ends it there, false lets it go on.
 */
#include "platform/qt/qt_widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>
#include <QTimer>

#include "platform/qt/qt_convert.h"

namespace ferrowick {

namespace {

// Without a window system (tests) windows cannot be raised.
bool headless_platform() {
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

}  // namespace

void raise_window(QWidget* window) {
  if (!headless_platform()) window->raise();
}

// Qt passes the request up from a child to its window, so one override serves the controls; the
// result tells Qt whether the focus moved.
bool WindowWidget::focusNextPrevChild(bool next) {
  return on_tab ? on_tab(next) : QWidget::focusNextPrevChild(next);
}

void WindowWidget::closeEvent(QCloseEvent* event) {
  // The window is destroyed by the runtime, as a program event.
  event->ignore();
  if (on_close) on_close();
}

void WindowWidget::keyPressEvent(QKeyEvent* event) {
  // Reached by keys that the focused control does not take.
  if (event->key() == Qt::Key_Escape) {
    // Only these four count as held: Shift+Esc reports nothing, while a keypad flag does not stop
    // the report. Either way Esc goes no further.
    const auto held = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                            Qt::AltModifier | Qt::MetaModifier);
    if (held == Qt::NoModifier && on_escape) on_escape();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

LabelWidget::LabelWidget(QWidget* parent, bool opaque, const Look& look)
    : QWidget(parent), opaque_(opaque) {
  background_ = look.background ? qt_color(*look.background) : button_face_color();
  text_color_ = look.text_color ? qt_color(*look.text_color)
                                : QApplication::palette().color(QPalette::WindowText);
  align_ = horizontal(look.align);
  word_wrap_ = look.word_wrap;
  // Promises Qt that a paint covers every pixel, which only the opaque label's fillRect does; a
  // transparent one needs what lies behind it drawn first.
  setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
}

void LabelWidget::set_text(const QString& text) {
  text_ = line_breaks(text);
  update();
}

void LabelWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (opaque_) painter.fillRect(rect(), background_);
  painter.setPen(text_color_);
  painter.setFont(font());
  if (word_wrap_) {
    QTextOption option(align_ | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(rect()), text_, option);
  } else {
    draw_single_line(painter, rect(), align_, text_);
  }
}

PictureButton::PictureButton(QWidget* parent, QColor background)
    : QPushButton(parent), background_(background) {
  setFlat(true);
}

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Replaces the style's height and keeps its width: a font height of 15 gives rows of 16.
  size.setHeight(option.fontMetrics.height() + 1);
  return size;
}

PressFilter::PressFilter(QObject* parent, std::function<void(int, int, int)> on_press)
    : QObject(parent), on_press_(std::move(on_press)) {}

bool PressFilter::eventFilter(QObject* watched, QEvent* event) {
  // The second press of a double click is a press as well.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const QPoint at = mouse->position().toPoint();
      on_press_(at.x(), at.y(), modifier_keys(mouse->modifiers()));
      // The press ends here, so the control's own press handling does not run.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

ChildFilter::ChildFilter(QObject* parent, std::function<void()> changed)
    : QObject(parent), changed_(std::move(changed)) {}

bool ChildFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
    // ChildAdded can arrive while the child is still being constructed, so the call waits for the
    // event loop; with the filter as context it is dropped if the filter is destroyed first.
    QTimer::singleShot(0, this, [this] { changed_(); });
  }
  return QObject::eventFilter(watched, event);
}

TrayInputFilter::TrayInputFilter(QObject* parent, std::function<void(int)> report)
    : QObject(parent), report_(std::move(report)) {}

bool TrayInputFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
  if (!watched->isWidgetType() || !watched->inherits("QSystemTrayIconSys")) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const int kind = mouse->button() == Qt::LeftButton    ? 1
                   : mouse->button() == Qt::RightButton ? 3
                                                        : 0;
  if (kind == 0) return false;
  // A press dragged off the icon and released elsewhere reports nothing, yet both events are still
  // kept from the widget.
  const bool over = static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
  if (type == QEvent::MouseButtonRelease && over) report_(kind);
  return true;
}

}  // namespace ferrowick
