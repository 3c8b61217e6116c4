#include "platform/qt/qt_desktop.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>

#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_input.h"
#include "platform/qt/qt_sound.h"
#include "platform/qt/qt_widgets.h"

namespace ferrowick {

namespace {

const QString TRAY_ICON_NAME = QStringLiteral("tray_icon");

}  // namespace

QtDesktop::~QtDesktop() {
  for (QMessageBox* box : boxes_) delete box;
}

int QtDesktop::screen_width() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

int QtDesktop::screen_height() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

void QtDesktop::open_message_box(int id, const Text& text, int style, const Text& title) {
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
  box->setObjectName(QStringLiteral("message_box_%1").arg(id));
  boxes_.push_back(box);
  QObject::connect(box, &QDialog::finished, box, [this, id, box](int) {
    boxes_.erase(std::remove(boxes_.begin(), boxes_.end(), box), boxes_.end());
    // An OK box answers IDOK however it is dismissed.
    input_.message_box_answered(id, 1);
  });
  box->show();
  raise_window(box);
  box->activateWindow();
}

void QtDesktop::set_tray_icon(QWidget* window, uint64_t window_serial, const std::string& ico_image,
                              const Text& tip) {
  if (!window) return;
  auto* tray = window->findChild<QSystemTrayIcon*>(TRAY_ICON_NAME, Qt::FindDirectChildrenOnly);
  if (!tray) {
    tray = new QSystemTrayIcon(window);
    tray->setObjectName(TRAY_ICON_NAME);
    auto report = [this, window_serial](int kind) { input_.tray_event(window_serial, kind); };
    qApp->installEventFilter(new TrayInputFilter(tray, report));
    // Where the notification area reports whole clicks itself (a StatusNotifier host over D-Bus),
    // Qt passes them on as these reasons; on X11 only DoubleClick comes this way.
    QObject::connect(tray, &QSystemTrayIcon::activated, tray,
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
  tray->setIcon(icon_from_ico(ico_image));
  tray->setToolTip(qt_text(tip));
  // Without a notification area the icon exists and shows nowhere.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray->show();
}

bool QtDesktop::set_clipboard_text(const Text& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(qt_text(text));
  return true;
}

void QtDesktop::open_url(const std::string& url) {
  // Handed to the desktop as a URL: no shell sees it.
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  if (address.isValid()) QDesktopServices::openUrl(address);
}

void QtDesktop::play_sound(const std::string& wave) { start_wave(wave); }

void QtDesktop::enable_visual_style(int scheme) {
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

}  // namespace ferrowick
