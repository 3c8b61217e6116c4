#include "platform/qt/qt_backend.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTextOption>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <QWindow>

#include "platform/date_time.h"
#include "platform/encoding.h"
#include "platform/icon.h"
#include "platform/qt/qt_browser.h"
#include "platform/qt/qt_picture_box.h"
#include "platform/qt/qt_sound.h"
#include "platform/qt/qt_window_frame.h"
#include "platform/runtime.h"

namespace ferrowick {

namespace {

// The families of the default GUI font, first found first: SimSun where it is installed, else
// fonts like it, with fixed-width Latin letters and full-width Chinese characters.
const QStringList DEFAULT_GUI_FAMILIES = {"SimSun", "NSimSun", "WenQuanYi Micro Hei Mono",
                                          "Noto Sans Mono CJK SC", "Source Han Mono SC"};
// Installed fonts that hold Chinese glyphs, tried after a control's own family.
const QStringList CJK_FALLBACK_FAMILIES = {"WenQuanYi Micro Hei Mono", "WenQuanYi Micro Hei",
                                           "Noto Sans CJK SC", "Source Han Sans SC",
                                           "AR PL UMing CN"};

// How long a show waits for the window system to expose the window.
constexpr int SHOW_EXPOSE_TIMEOUT_MS = 2000;

QString qt_text(const Text& gbk) { return QString::fromStdString(gbk_to_utf8(gbk)); }

Text gbk_text(const QString& text) { return utf8_to_gbk(text.toStdString()); }

QColor qt_color(Rgb c) { return QColor(c.r, c.g, c.b); }

// CR LF ends a line; Qt's text layout knows only LF.
QString line_breaks(QString text) { return text.replace(QStringLiteral("\r\n"), "\n"); }

Qt::Alignment horizontal(Align align) {
  switch (align) {
    case Align::Center:
      return Qt::AlignHCenter;
    case Align::Right:
      return Qt::AlignRight;
    case Align::Left:
      break;
  }
  return Qt::AlignLeft;
}

// Draws a caption on one line, vertically centred, its blanks half as wide as a Chinese
// character as SimSun draws them whatever font stands in for it, so that captions laid out with
// blanks (minutes_label around minutes_edit) leave the room they were made with. Line breaks
// do not break the line.
void draw_single_line(QPainter& painter, const QRect& rect, Qt::Alignment align, QString text) {
  text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  const QFont font = painter.font();
  const QFontMetricsF metrics(font);
  const qreal blank =
      font.pixelSize() > 0 ? font.pixelSize() / 2.0 : metrics.horizontalAdvance(QLatin1Char(' '));
  const QStringList words = text.split(QLatin1Char(' '));
  qreal width = blank * static_cast<qreal>(words.size() - 1);
  for (const QString& word : words) width += metrics.horizontalAdvance(word);
  qreal x = rect.left();
  if (align & Qt::AlignHCenter) {
    x += std::floor((rect.width() - width) / 2.0);
  } else if (align & Qt::AlignRight) {
    x += rect.width() - width;
  }
  const qreal baseline =
      rect.top() + std::floor((rect.height() - metrics.height()) / 2.0) + metrics.ascent();
  for (const QString& word : words) {
    if (!word.isEmpty()) painter.drawText(QPointF(x, baseline), word);
    x += metrics.horizontalAdvance(word) + blank;
  }
}

QFont look_font(const Look& look) {
  QFont font = default_gui_font();
  if (!look.font_family.empty()) {
    const QString family = qt_text(look.font_family);
    QStringList families{family};
    // Desktops that hold the Windows fonts know them by their Latin names too.
    if (family == QString::fromUtf8("宋体")) families << DEFAULT_GUI_FAMILIES;
    families << CJK_FALLBACK_FAMILIES;
    font.setFamilies(families);
  }
  if (look.font_pixel_height > 0) font.setPixelSize(look.font_pixel_height);
  if (look.font_weight > 0) {
    font.setWeight(static_cast<QFont::Weight>(std::clamp(look.font_weight, 1, 1000)));
  }
  return font;
}

int modifier_keys(Qt::KeyboardModifiers modifiers) {
  int keys = 0;
  if (modifiers & Qt::ControlModifier) keys |= 1;
  if (modifiers & Qt::ShiftModifier) keys |= 2;
  if (modifiers & Qt::AltModifier) keys |= 4;
  return keys;
}

// An icon with every image of an ICO file, each at its own size.
QIcon icon_from_ico(std::string_view bytes) {
  QIcon icon;
  for (const Picture& image : decode_icon_images(bytes)) {
    icon.addPixmap(QPixmap::fromImage(picture_frame_image(image, image.frames.front())));
  }
  return icon;
}

// --- widgets -----------------------------------------------------------------------------------

// The top-level widget of a window. Its close box and Esc only report; the runtime decides.
class WindowWidget : public QWidget {
 public:
  std::function<void()> on_close;
  std::function<void()> on_escape;
  // Moves the focus for Tab (true) or Shift+Tab (false); reached from every control, the
  // browser's hand-back at either end of its page included.
  std::function<bool(bool)> on_tab;

 protected:
  bool focusNextPrevChild(bool next) override {
    return on_tab ? on_tab(next) : QWidget::focusNextPrevChild(next);
  }

  void closeEvent(QCloseEvent* event) override {
    // The window is destroyed by the runtime, as a program event.
    event->ignore();
    if (on_close) on_close();
  }

  void keyPressEvent(QKeyEvent* event) override {
    // Reached by keys that the focused control does not take.
    if (event->key() == Qt::Key_Escape) {
      const auto held = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                              Qt::AltModifier | Qt::MetaModifier);
      if (held == Qt::NoModifier && on_escape) on_escape();
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }
};

// Labels: an opaque one fills its rectangle with its background; both draw their caption on one
// line, vertically centred, or word-wrapped from the top-left.
class LabelWidget : public QWidget {
 public:
  LabelWidget(QWidget* parent, bool opaque, const Look& look) : QWidget(parent), opaque_(opaque) {
    background_ = look.background ? qt_color(*look.background) : button_face_color();
    text_color_ = look.text_color ? qt_color(*look.text_color)
                                  : QApplication::palette().color(QPalette::WindowText);
    align_ = horizontal(look.align);
    word_wrap_ = look.word_wrap;
    setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
  }

  void set_text(const QString& text) {
    text_ = line_breaks(text);
    update();
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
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
  PictureButton(QWidget* parent, QColor background) : QPushButton(parent), background_(background) {
    setFlat(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
  }

 private:
  QColor background_;
};

// List box lines as high as the font's line height plus one pixel.
class ListRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(option.fontMetrics.height() + 1);
    return size;
  }
};

// Turns left-button presses on a control into program events.
class PressFilter : public QObject {
 public:
  PressFilter(QObject* parent, std::function<void(int, int, int)> on_press)
      : QObject(parent), on_press_(std::move(on_press)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The second press of a double click is a press as well.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        const QPoint at = mouse->position().toPoint();
        on_press_(at.x(), at.y(), modifier_keys(mouse->modifiers()));
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(int, int, int)> on_press_;
};

// Calls `changed` once a child widget (the browser's render widget) has been added.
class ChildFilter : public QObject {
 public:
  ChildFilter(QObject* parent, std::function<void()> changed)
      : QObject(parent), changed_(std::move(changed)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
      QTimer::singleShot(0, this, [this] { changed_(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> changed_;
};

// Runs Qt's event loop until `done` or the time-out, waking every few milliseconds.
void spin_until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < timeout_ms) {
    QEventLoop loop;
    QTimer::singleShot(5, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

// Without a window system (tests) windows cannot be raised.
bool headless_platform() {
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

void raise_window(QWidget* window) {
  if (!headless_platform()) window->raise();
}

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

QColor button_face_color() { return QApplication::palette().color(QPalette::Button); }

QFont default_gui_font() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QStringList families = DEFAULT_GUI_FAMILIES;
  families << CJK_FALLBACK_FAMILIES << font.family();
  font.setFamilies(families);
  font.setPixelSize(DEFAULT_GUI_FONT_PIXELS);
  return font;
}

// --- the backend's parts -----------------------------------------------------------------------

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

struct QtBackend::NativeWindow {
  uint64_t serial = 0;
  Window* window = nullptr;
  QPointer<WindowWidget> widget;
  std::map<std::string, QWidget*> controls;
  std::vector<std::unique_ptr<QtBrowserControl>> browsers;
  QSystemTrayIcon* tray = nullptr;
};

QtBackend::QtBackend() : clock_(std::make_unique<SystemClock>()), frames_(WindowFrames::make()) {
  HttpClientOptions http_options;
  http_options.wait = [this](const std::vector<SocketWatch>& sockets, int timeout_ms) {
    service_native_events(sockets, timeout_ms);
  };
  http_ = make_curl_http_client(http_options);
  // Windows come and go through the runtime; Qt must never end a loop when the last one closes.
  QApplication::setQuitOnLastWindowClosed(false);
}

QtBackend::~QtBackend() {
  for (QMessageBox* box : boxes_) delete box;
  for (NativeWindow* native : windows_) {
    native->browsers.clear();
    // The model's windows may be gone already (a runtime that ended before the backend).
    delete native->widget.data();
    delete native;
  }
}

Clock& QtBackend::clock() { return *clock_; }

HttpClient& QtBackend::http() { return *http_; }

QtBackend::NativeWindow* QtBackend::native(const Window& window) const {
  return static_cast<NativeWindow*>(window.native);
}

void QtBackend::posted() {
  ++posted_;
  if (wait_loop_) wait_loop_->quit();
}

void QtBackend::post_close(uint64_t serial) {
  sink_->post_close(serial);
  posted();
}

// --- waiting -----------------------------------------------------------------------------------

void QtBackend::wait_native(int64_t deadline_ms) {
  const uint64_t before = posted_;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  const int64_t now = clock_->monotonic_ms();
  if (deadline_ms <= now || posted_ != before) return;

  // Sleep in Qt's loop until a native event has been posted or the deadline's timer fires.
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  if (deadline_ms != INT64_MAX) {
    deadline.start(static_cast<int>(std::min<int64_t>(deadline_ms - now, INT_MAX)));
  }
  QEventLoop* outer = wait_loop_;
  wait_loop_ = &loop;
  loop.exec();
  wait_loop_ = outer;
}

void QtBackend::service_native_events(const std::vector<SocketWatch>& sockets, int timeout_ms) {
  // Qt's loop runs until a socket's notifier or the time-out ends it: windows paint, the window
  // system's requests (_NET_WM_PING among them) are answered, and native input is only posted.
  QEventLoop loop;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
  for (const SocketWatch& watch : sockets) {
    for (const auto& [wanted, type] : {std::pair{watch.read, QSocketNotifier::Read},
                                       std::pair{watch.write, QSocketNotifier::Write}}) {
      if (!wanted) continue;
      notifiers.push_back(std::make_unique<QSocketNotifier>(watch.fd, type));
      QObject::connect(notifiers.back().get(), &QSocketNotifier::activated, &loop,
                       &QEventLoop::quit);
    }
  }
  QTimer timeout;
  timeout.setSingleShot(true);
  timeout.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
  timeout.start(std::max(timeout_ms, 0));
  // A post made meanwhile ends no wait of the runtime's.
  QEventLoop* outer = wait_loop_;
  wait_loop_ = nullptr;
  loop.exec();
  wait_loop_ = outer;
}

// --- windows -----------------------------------------------------------------------------------

void QtBackend::create_window(Window& window) {
  const WindowDesc& desc = window.desc();
  auto* native = new NativeWindow;
  native->serial = window.serial();
  native->window = &window;
  windows_.insert(native);
  window.native = native;

  auto* widget = new WindowWidget;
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
  widget->on_close = [this, serial] { post_close(serial); };
  if (desc.esc_closes) widget->on_escape = [this, serial] { post_close(serial); };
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
    frames_->follow(widget, QSize(desc.width, desc.height), QPoint(window.left(), window.top()));
  }
}

void QtBackend::build_control(NativeWindow& native, Control& control) {
  const ControlDesc& desc = control.desc();
  const Look& look = desc.look;
  const uint64_t serial = native.serial;
  const std::string name = desc.name;
  QWidget* parent = native.widget;
  QWidget* widget = nullptr;
  control.native_handle = ++next_handle_;

  auto post_press = [this, serial, name](int x, int y, int keys) {
    sink_->post_press(serial, name, x, y, keys);
    posted();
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
      QObject::connect(button, &QPushButton::clicked, button, [this, serial, name] {
        sink_->post_click(serial, name);
        posted();
      });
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
                         sink_->content_edited(serial, name, gbk_text(text));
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
  widget->setGeometry(desc.rect.x, desc.rect.y, desc.rect.width, desc.rect.height);
  widget->setEnabled(!control.disabled());
  widget->setVisible(control.visible());
  native.controls[name] = widget;
}

void QtBackend::set_tab_order(NativeWindow& native) {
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

bool QtBackend::move_focus(NativeWindow& native, bool forward) {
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

void QtBackend::keep_focus_in_window(QWidget* control) {
  QWidget* window = control->window();
  QWidget* focus = window ? window->focusWidget() : nullptr;
  if (!focus || (focus != control && !control->isAncestorOf(focus))) return;
  // Qt would pass the focus on to the next widget of its chain, which after start_button is the
  // browser: keys would go to a page that nobody sees. The window itself takes it instead, so
  // that Esc and Tab keep working from there.
  window->setFocus(Qt::OtherFocusReason);
}

void QtBackend::destroy_window(Window& window) {
  NativeWindow* native = this->native(window);
  if (!native) return;
  for (auto& control : window.controls()) {
    control->browser = nullptr;
    control->native_handle = 0;
  }
  native->browsers.clear();
  frames_->forget(native->widget);
  delete native->widget.data();  // the controls and the tray icon with it
  windows_.erase(native);
  window.native = nullptr;
  delete native;
}

void QtBackend::show_and_paint(NativeWindow& native) {
  WindowWidget* widget = native.widget;
  if (!widget) return;
  // The client is sized for the frame before the map, so the first map has the outer size.
  frames_->before_map(widget);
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

void QtBackend::show_window(Window& window) {
  if (NativeWindow* native = this->native(window)) show_and_paint(*native);
}

void QtBackend::activate_window(Window& window) {
  NativeWindow* native = this->native(window);
  if (!native || !native->widget) return;
  if (native->widget->isMinimized()) {
    native->widget->showNormal();
  } else {
    raise_window(native->widget);
  }
  native->widget->activateWindow();
}

void QtBackend::window_changed(Window& window, WindowProperty property) {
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
        frames_->before_unmap(widget);
        widget->hide();
      }
      break;
    case WindowProperty::Position:
      if (window.desc().framed) {
        frames_->place(widget, QPoint(window.left(), window.top()));
      } else {
        widget->move(window.left(), window.top());
      }
      break;
    case WindowProperty::Picture:
      break;  // windows of the program have no background picture
  }
}

void QtBackend::control_changed(Control& control, ControlProperty property) {
  QWidget* widget = control_widget(control);
  if (!widget) return;
  switch (property) {
    case ControlProperty::Caption: {
      const QString text = qt_text(control.caption());
      if (auto* label = dynamic_cast<LabelWidget*>(widget)) {
        label->set_text(text);
      } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(text);
      } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (edit->text() != text) {
          edit->setText(text);
          edit->setCursorPosition(0);
        }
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
      if (auto* list = qobject_cast<QListWidget*>(widget)) {
        const auto& lines = control.lines();
        for (size_t i = static_cast<size_t>(list->count()); i < lines.size(); ++i) {
          list->addItem(qt_text(lines[i]));
        }
      }
      break;
    case ControlProperty::Picture:
      if (auto* box = dynamic_cast<PictureBoxWidget*>(widget))
        box->set_picture_bytes(control.picture());
      break;
  }
}

int QtBackend::screen_width() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

int QtBackend::screen_height() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

// --- inspection --------------------------------------------------------------------------------

QWidget* QtBackend::window_widget(const Window& window) const {
  NativeWindow* native = this->native(window);
  return native ? native->widget.data() : nullptr;
}

QWidget* QtBackend::control_widget(const Control& control) const {
  NativeWindow* native = this->native(control.window());
  if (!native) return nullptr;
  auto it = native->controls.find(control.name());
  return it == native->controls.end() ? nullptr : it->second;
}

std::string QtBackend::control_text(const Control& control) const {
  QWidget* widget = control_widget(control);
  if (auto* label = dynamic_cast<LabelWidget*>(widget)) return label->text().toStdString();
  if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text().toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
  return std::string();
}

QSystemTrayIcon* QtBackend::tray_icon(const Window& window) const {
  NativeWindow* native = this->native(window);
  return native ? native->tray : nullptr;
}

std::vector<QMessageBox*> QtBackend::open_message_boxes() const { return boxes_; }

// --- calls out ---------------------------------------------------------------------------------

void QtBackend::open_message_box(int id, const Text& text, int style, const Text& title) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (style & 0xF0) {
    case 0x10:
      icon = QMessageBox::Critical;
      break;
    case 0x20:
      icon = QMessageBox::Question;
      break;
    case 0x30:
      icon = QMessageBox::Warning;
      break;
    case 0x40:
      icon = QMessageBox::Information;
      break;
    default:
      break;
  }
  auto* box = new QMessageBox(icon, qt_text(title), line_breaks(qt_text(text)), QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Task-modal: no other window of the program takes input while it is open.
  box->setWindowModality(Qt::ApplicationModal);
  boxes_.push_back(box);
  QObject::connect(box, &QDialog::finished, box, [this, id, box](int) {
    boxes_.erase(std::remove(boxes_.begin(), boxes_.end(), box), boxes_.end());
    // An OK box answers IDOK however it is dismissed.
    sink_->message_box_answered(id, 1);
    posted();
  });
  box->show();
  raise_window(box);
  box->activateWindow();
}

namespace {

// Mouse input on the tray icon as the program's tray events: 1 when the left button is released
// over the icon, 3 when the right one is. On X11, Qt's own icon widget reports Trigger and
// Context on the press; this filter takes those presses before the widget sees them and reports
// the releases instead. A double click still reaches the widget, which reports DoubleClick (2)
// between the two releases, as the notification area of the original desktop does. Installed on
// the application, since Qt makes and remakes that widget as the notification area comes and goes.
class TrayInputFilter : public QObject {
 public:
  TrayInputFilter(QObject* parent, std::function<void(int)> report)
      : QObject(parent), report_(std::move(report)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
    if (!watched->isWidgetType() || !watched->inherits("QSystemTrayIconSys")) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const int kind = mouse->button() == Qt::LeftButton    ? 1
                     : mouse->button() == Qt::RightButton ? 3
                                                          : 0;
    if (kind == 0) return false;
    const bool over = static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
    if (type == QEvent::MouseButtonRelease && over) report_(kind);
    return true;
  }

 private:
  std::function<void(int)> report_;
};

}  // namespace

void QtBackend::set_tray_icon(Window& window, const std::string& ico_image, const Text& tip) {
  NativeWindow* native = this->native(window);
  if (!native || !native->widget) return;
  if (!native->tray) {
    native->tray = new QSystemTrayIcon(native->widget);
    const uint64_t serial = native->serial;
    auto report = [this, serial](int kind) {
      sink_->post_tray_event(serial, kind);
      posted();
    };
    qApp->installEventFilter(new TrayInputFilter(native->tray, report));
    // Where the notification area reports whole clicks itself (a StatusNotifier host over D-Bus),
    // Qt passes them on as these reasons; on X11 only DoubleClick comes this way.
    QObject::connect(native->tray, &QSystemTrayIcon::activated, native->tray,
                     [report](QSystemTrayIcon::ActivationReason reason) {
                       switch (reason) {
                         case QSystemTrayIcon::Trigger:
                           report(1);
                           break;
                         case QSystemTrayIcon::DoubleClick:
                           report(2);
                           break;
                         case QSystemTrayIcon::Context:
                           report(3);
                           break;
                         default:
                           break;  // middle clicks and the rest raise nothing
                       }
                     });
  }
  native->tray->setIcon(icon_from_ico(ico_image));
  native->tray->setToolTip(qt_text(tip));
  // Without a notification area the icon exists and shows nowhere.
  if (QSystemTrayIcon::isSystemTrayAvailable()) native->tray->show();
}

bool QtBackend::set_clipboard_text(const Text& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(qt_text(text));
  return true;
}

void QtBackend::open_url(const std::string& url) {
  // Handed to the desktop as a URL: no shell sees it.
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  if (address.isValid()) QDesktopServices::openUrl(address);
}

void QtBackend::play_sound(const std::string& wave) { start_wave(wave); }

void QtBackend::enable_visual_style(int scheme) {
  QString sheet;
  for (const VisualStyleColor& style : VISUAL_STYLE_COLORS) {
    if (style.scheme != scheme) continue;
    const QString frame = qt_color(style.frame).name();
    // Picture buttons paint themselves and keep their flat black.
    sheet = QStringLiteral(
                "QPushButton { border: 1px solid %1; border-radius: 3px;"
                " background-color: palette(button); padding: 1px; }"
                "QPushButton:hover { background-color: palette(light); }"
                "QPushButton:pressed { background-color: palette(midlight); }"
                "QLineEdit { border: 1px solid %1; background-color: palette(base);"
                " padding: 0px; }")
                .arg(frame);
  }
  qApp->setStyleSheet(sheet);
}

void QtBackend::end_process(int code) {
  remove_run_folder();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace ferrowick
