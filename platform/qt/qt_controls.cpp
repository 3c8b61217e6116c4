#include "platform/qt/qt_controls.h"

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QWebEngineView>
#include <QWindow>

#include "platform/qt/qt_browser.h"
#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_input.h"
#include "platform/qt/qt_picture_box.h"
#include "platform/qt/qt_wait.h"
#include "platform/qt/qt_widgets.h"
#include "platform/qt/qt_window_frame.h"

namespace ferrowick {

namespace {

// How long a show waits for the window system to expose the window.
constexpr int SHOW_EXPOSE_TIMEOUT_MS = 2000;

// Before a control that may hold the focus is disabled or hidden.
void keep_focus_in_window(QWidget* control) {
  QWidget* window = control->window();
  QWidget* focus = window ? window->focusWidget() : nullptr;
  if (!focus || (focus != control && !control->isAncestorOf(focus))) return;
  // Qt would pass the focus on to the next widget of its chain, which after start_button is the
  // browser: keys would go to a page that nobody sees. The window itself takes it instead, so
  // that Esc and Tab keep working from there.
  window->setFocus(Qt::OtherFocusReason);
}

}  // namespace

struct QtControls::NativeWindow {
  uint64_t serial = 0;
  Window* window = nullptr;
  QPointer<WindowWidget> widget;
  std::map<std::string, QWidget*> controls;
  std::vector<std::unique_ptr<QtBrowserControl>> browsers;
};

QtControls::QtControls(NativeInput& input, WindowFrames& frames) : input_(input), frames_(frames) {}

QtControls::~QtControls() {
  for (NativeWindow* native : windows_) {
    native->browsers.clear();
    // The model's windows may be gone already (a runtime that ended before the backend).
    delete native->widget.data();
    delete native;
  }
}

QtControls::NativeWindow* QtControls::native(const Window& window) const {
  return static_cast<NativeWindow*>(window.native);
}

QWidget* QtControls::window_widget(const Window& window) const {
  NativeWindow* native = this->native(window);
  return native ? native->widget.data() : nullptr;
}

QWidget* QtControls::control_widget(const Control& control) const {
  NativeWindow* native = this->native(control.window());
  if (!native) return nullptr;
  auto it = native->controls.find(control.name());
  return it == native->controls.end() ? nullptr : it->second;
}

void QtControls::create_window(Window& window) {
  const WindowDesc& desc = window.desc();
  auto* native = new NativeWindow;
  native->serial = window.serial();
  native->window = &window;
  windows_.insert(native);
  window.native = native;

  auto* widget = new WindowWidget;
  widget->setObjectName(QString::fromStdString(window.name()));
  native->widget = widget;
  if (desc.framed) {
    widget->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  } else {
    widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  }
  widget->setWindowTitle(qt_text(window.caption()));
  if (!desc.icon.empty()) widget->setWindowIcon(icon_from_ico(desc.icon));
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, button_face_color());
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
  widget->setFont(default_gui_font());
  // Without a frame, or where the frame cannot be learnt, the client has the outer size.
  widget->setFixedSize(desc.width, desc.height);
  widget->move(window.left(), window.top());

  const uint64_t serial = window.serial();
  widget->on_close = [this, serial] { input_.close(serial); };
  if (desc.esc_closes) widget->on_escape = [this, serial] { input_.close(serial); };
  NativeWindow* n = native;
  widget->on_tab = [this, n](bool forward) { return move_focus(*n, forward); };

  for (auto& control : window.controls()) build_control(*native, *control);
  // The first control of the table is the topmost.
  auto& controls = window.controls();
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    if (QWidget* w = control_widget(**it)) w->raise();
  }
  set_tab_order(*native);
  // The frame is asked for now, so that the answer is there by the first show.
  if (desc.framed) {
    frames_.follow(widget, QSize(desc.width, desc.height), QPoint(window.left(), window.top()));
  }
}

void QtControls::build_control(NativeWindow& native, Control& control) {
  const ControlDesc& desc = control.desc();
  const Look& look = desc.look;
  const uint64_t serial = native.serial;
  const std::string name = desc.name;
  QWidget* parent = native.widget;
  QWidget* widget = nullptr;
  control.native_handle = ++next_handle_;

  auto post_press = [this, serial, name](int x, int y, int keys) {
    input_.press(serial, name, x, y, keys);
  };

  switch (desc.kind) {
    case ControlKind::Label:
    case ControlKind::TransparentLabel: {
      auto* label = new LabelWidget(parent, desc.kind == ControlKind::Label, look);
      label->set_text(qt_text(control.caption()));
      widget = label;
      break;
    }
    case ControlKind::PushButton:
    case ControlKind::PictureButton: {
      QPushButton* button =
          desc.kind == ControlKind::PushButton
              ? new QPushButton(parent)
              : new PictureButton(
                    parent, look.background ? qt_color(*look.background) : button_face_color());
      button->setAutoDefault(false);
      button->setDefault(false);
      button->setText(qt_text(control.caption()));
      if (look.text_color) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, qt_color(*look.text_color));
        button->setPalette(palette);
      }
      QObject::connect(button, &QPushButton::clicked, button,
                       [this, serial, name] { input_.click(serial, name); });
      widget = button;
      break;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(parent);
      edit->setFrame(true);
      edit->setMaxLength(INT_MAX);
      edit->setAlignment(horizontal(look.align) | Qt::AlignVCenter);
      QPalette palette = edit->palette();
      if (look.text_color) palette.setColor(QPalette::Text, qt_color(*look.text_color));
      if (look.background) palette.setColor(QPalette::Base, qt_color(*look.background));
      edit->setPalette(palette);
      edit->setText(qt_text(control.caption()));
      edit->setCursorPosition(0);
      // What the seller types is the content at once, without waiting for a pump.
      QObject::connect(edit, &QLineEdit::textEdited, edit,
                       [this, serial, name](const QString& text) {
                         input_.edited(serial, name, gbk_text(text));
                       });
      widget = edit;
      break;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(parent);
      list->setItemDelegate(new ListRowDelegate(list));
      list->setUniformItemSizes(true);
      list->setSortingEnabled(false);
      list->setWordWrap(false);
      list->setTextElideMode(Qt::ElideNone);
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setEditTriggers(QAbstractItemView::NoEditTriggers);
      list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      list->setSpacing(0);
      QPalette palette = list->palette();
      if (look.text_color) palette.setColor(QPalette::Text, qt_color(*look.text_color));
      if (look.background) palette.setColor(QPalette::Base, qt_color(*look.background));
      list->setPalette(palette);
      for (const Text& line : control.lines()) list->addItem(qt_text(line));
      widget = list;
      break;
    }
    case ControlKind::PictureBox: {
      auto* box = new PictureBoxWidget(parent);
      box->set_background(look.background ? qt_color(*look.background) : button_face_color());
      box->set_picture_bytes(control.picture());
      widget = box;
      break;
    }
    case ControlKind::Browser: {
      auto* view = new QWebEngineView(parent);
      native.browsers.push_back(std::make_unique<QtBrowserControl>(view));
      control.browser = native.browsers.back().get();
      // Its render widget comes later; it must take the view's place in the Tab cycle.
      NativeWindow* n = &native;
      view->installEventFilter(new ChildFilter(view, [this, n] { set_tab_order(*n); }));
      widget = view;
      break;
    }
    case ControlKind::Timer:
      return;  // the runtime's own
  }

  widget->setFont(look_font(look));
  if (desc.on_pressed &&
      (desc.kind == ControlKind::Label || desc.kind == ControlKind::TransparentLabel ||
       desc.kind == ControlKind::PictureBox)) {
    widget->installEventFilter(new PressFilter(widget, post_press));
  }
  switch (desc.kind) {
    case ControlKind::Label:
    case ControlKind::TransparentLabel:
    case ControlKind::PictureBox:
      widget->setFocusPolicy(Qt::NoFocus);
      break;
    default:
      widget->setFocusPolicy(desc.tab_stop ? Qt::StrongFocus : Qt::ClickFocus);
      break;
  }
  widget->setObjectName(QString::fromStdString(name));
  widget->setGeometry(desc.rect.x, desc.rect.y, desc.rect.width, desc.rect.height);
  widget->setEnabled(!control.disabled());
  widget->setVisible(control.visible());
  native.controls[name] = widget;
}

void QtControls::set_tab_order(NativeWindow& native) {
  if (!native.widget || !native.window) return;
  // The controls that are tab stops, going up the stacking table from the bottom. Disabled and
  // hidden ones stay in the chain: Qt passes over them, as tab_cycle does.
  std::vector<QWidget*> chain;
  auto& controls = native.window->controls();
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    if (!(*it)->desc().tab_stop) continue;
    if (QWidget* w = control_widget(**it)) chain.push_back(w);
  }
  for (size_t i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);
}

bool QtControls::move_focus(NativeWindow& native, bool forward) {
  if (!native.widget || !native.window) return false;
  // The control that holds the focus: its widget or, for the browser, a widget inside it.
  const QWidget* focus = native.widget->focusWidget();
  const Control* from = nullptr;
  for (auto& c : native.window->controls()) {
    const QWidget* w = control_widget(*c);
    if (w && focus && (w == focus || w->isAncestorOf(focus))) from = c.get();
  }
  Control* to = next_tab_stop(*native.window, from, forward);
  QWidget* target = to ? control_widget(*to) : nullptr;
  if (!target) return false;
  target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void QtControls::destroy_window(Window& window) {
  NativeWindow* native = this->native(window);
  if (!native) return;
  for (auto& control : window.controls()) {
    control->browser = nullptr;
    control->native_handle = 0;
  }
  native->browsers.clear();
  frames_.forget(native->widget);
  delete native->widget.data();  // the controls and the tray icon with it
  windows_.erase(native);
  window.native = nullptr;
  delete native;
}

void QtControls::show_and_paint(NativeWindow& native) {
  WindowWidget* widget = native.widget;
  if (!widget) return;
  // The client is sized for the frame before the map, so the first map has the outer size.
  frames_.before_map(widget);
  widget->show();
  raise_window(widget);
  widget->activateWindow();
  spin_until([widget] { return widget->windowHandle() && widget->windowHandle()->isExposed(); },
             SHOW_EXPOSE_TIMEOUT_MS);
  // A platform that kept the window as its focus window while it was hidden (offscreen) does
  // not report the activation again; Qt's widgets then need to be told.
  if (QGuiApplication::focusWindow() == widget->windowHandle() &&
      QApplication::activeWindow() != widget) {
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QApplication::setActiveWindow(widget);
#endif
  }
  widget->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtControls::show_window(Window& window) {
  if (NativeWindow* native = this->native(window)) show_and_paint(*native);
}

void QtControls::activate_window(Window& window) {
  NativeWindow* native = this->native(window);
  if (!native || !native->widget) return;
  if (native->widget->isMinimized()) {
    native->widget->showNormal();
  } else {
    raise_window(native->widget);
  }
  native->widget->activateWindow();
}

void QtControls::window_changed(Window& window, WindowProperty property) {
  NativeWindow* native = this->native(window);
  if (!native || !native->widget) return;
  WindowWidget* widget = native->widget;
  switch (property) {
    case WindowProperty::Caption:
      widget->setWindowTitle(qt_text(window.caption()));
      break;
    case WindowProperty::Visible:
      // Shown again as it was before (place, minimised or not), and activated.
      if (window.visible()) {
        show_and_paint(*native);
      } else {
        frames_.before_unmap(widget);
        widget->hide();
      }
      break;
    case WindowProperty::Position:
      if (window.desc().framed) {
        frames_.place(widget, QPoint(window.left(), window.top()));
      } else {
        widget->move(window.left(), window.top());
      }
      break;
    case WindowProperty::Picture:
      break;  // windows of the program have no background picture
  }
}

void QtControls::control_changed(Control& control, ControlProperty property) {
  QWidget* widget = control_widget(control);
  if (!widget) return;
  // The factory made each control's widget by its kind: the kind tells the widget's class.
  const ControlKind kind = control.kind();
  switch (property) {
    case ControlProperty::Caption: {
      const QString text = qt_text(control.caption());
      switch (kind) {
        case ControlKind::Label:
        case ControlKind::TransparentLabel:
          static_cast<LabelWidget*>(widget)->set_text(text);
          break;
        case ControlKind::PushButton:
        case ControlKind::PictureButton:
          static_cast<QPushButton*>(widget)->setText(text);
          break;
        case ControlKind::Edit: {
          auto* edit = static_cast<QLineEdit*>(widget);
          if (edit->text() != text) {
            edit->setText(text);
            edit->setCursorPosition(0);
          }
          break;
        }
        case ControlKind::ListBox:
        case ControlKind::PictureBox:
        case ControlKind::Browser:
        case ControlKind::Timer:
          break;  // no caption shown
      }
      break;
    }
    case ControlProperty::Disabled:
      if (control.disabled()) keep_focus_in_window(widget);
      widget->setEnabled(!control.disabled());
      break;
    case ControlProperty::Visible:
      if (!control.visible()) keep_focus_in_window(widget);
      widget->setVisible(control.visible());
      break;
    case ControlProperty::Lines:
      if (kind == ControlKind::ListBox) {
        auto* list = static_cast<QListWidget*>(widget);
        const auto& lines = control.lines();
        for (size_t i = static_cast<size_t>(list->count()); i < lines.size(); ++i) {
          list->addItem(qt_text(lines[i]));
        }
      }
      break;
    case ControlProperty::Picture:
      if (kind == ControlKind::PictureBox) {
        static_cast<PictureBoxWidget*>(widget)->set_picture_bytes(control.picture());
      }
      break;
  }
}

}  // namespace ferrowick
