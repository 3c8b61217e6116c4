#pragma once
// The widget and event filter classes that the backend builds windows from. Widgets only draw
// and report: what a report does is the caller's (the backend posts it to the runtime).

#include <functional>

#include <QColor>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include "platform/window.h"

namespace ferrowick {

// Raises a top-level widget where a window system stacks windows (not the offscreen or minimal
// platform of the tests).
void raise_window(QWidget* window);

// The top-level widget of a window. Its close box and Esc only report; the runtime decides.
class WindowWidget : public QWidget {
 public:
  std::function<void()> on_close;
  std::function<void()> on_escape;
  // Moves the focus for Tab (true) or Shift+Tab (false); reached from every control, the
  // browser's hand-back at either end of its page included.
  std::function<bool(bool)> on_tab;

 protected:
  bool focusNextPrevChild(bool next) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// Labels: an opaque one fills its rectangle with its background; both draw their caption on one
// line, vertically centred, or word-wrapped from the top-left.
class LabelWidget : public QWidget {
 public:
  LabelWidget(QWidget* parent, bool opaque, const Look& look);

  void set_text(const QString& text);
  // The caption as drawn (CR LF as LF).
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool opaque_;
  QColor background_;
  QColor text_color_;
  Qt::Alignment align_;
  bool word_wrap_ = false;
  QString text_;
};

// A push button that fills its area with its background colour and draws nothing else.
class PictureButton : public QPushButton {
 public:
  PictureButton(QWidget* parent, QColor background);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor background_;
};

// List box lines as high as the font's line height plus one pixel.
class ListRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Turns left-button presses on a control into on_press(x, y, modifier keys).
class PressFilter : public QObject {
 public:
  PressFilter(QObject* parent, std::function<void(int, int, int)> on_press);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(int, int, int)> on_press_;
};

// Calls `changed` once a child widget (the browser's render widget) has been added.
class ChildFilter : public QObject {
 public:
  ChildFilter(QObject* parent, std::function<void()> changed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> changed_;
};

// Mouse input on the tray icon as the program's tray events: 1 when the left button is released
// over the icon, 3 when the right one is. On X11, Qt's own icon widget reports Trigger and
// Context on the press; this filter takes those presses before the widget sees them and reports
// the releases instead. A double click still reaches the widget, which reports DoubleClick (2)
// between the two releases, as the notification area of the original desktop does. Installed on
// the application, since Qt makes and remakes that widget as the notification area comes and goes.
class TrayInputFilter : public QObject {
 public:
  TrayInputFilter(QObject* parent, std::function<void(int)> report);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(int)> report_;
};

}  // namespace ferrowick
