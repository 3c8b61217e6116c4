#pragma once
// Finding the real backend's widgets as the seller's desktop has them, by the names that the
// backend gives them: a window's top-level widget carries the window's name, each control's
// widget (a direct child of it) the control's name, the tray icon is the window widget's child
// "tray_icon", and an open message box is a top-level widget "message_box_<id>".

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

#include "platform/qt/qt_widgets.h"
#include "platform/window.h"

namespace ferrowick::qt_test {

// The top-level widget of the window named `name`; nullptr when no such window is built.
inline QWidget* window_widget(const std::string& name) {
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != QString::fromStdString(name)) continue;
    EXPECT_EQ(found, nullptr) << "two top-level widgets named " << name;
    found = w;
  }
  return found;
}

inline QWidget* window_widget(const Window& window) { return window_widget(window.name()); }

// The widget of a control; nullptr for a timer or a control of a window that is not built.
inline QWidget* control_widget(const Control& control) {
  QWidget* window = window_widget(control.window());
  return window ? window->findChild<QWidget*>(QString::fromStdString(control.name()),
                                              Qt::FindDirectChildrenOnly)
                : nullptr;
}

// The text that a control's widget shows (UTF-8): caption, content or button text.
inline std::string control_text(const Control& control) {
  QWidget* widget = control_widget(control);
  if (auto* label = dynamic_cast<LabelWidget*>(widget)) return label->text().toStdString();
  if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text().toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
  return std::string();
}

// The window's tray icon; nullptr before the first set_tray_icon.
inline QSystemTrayIcon* tray_icon(const Window& window) {
  QWidget* widget = window_widget(window);
  return widget ? widget->findChild<QSystemTrayIcon*>(QStringLiteral("tray_icon"),
                                                      Qt::FindDirectChildrenOnly)
                : nullptr;
}

// The message boxes that are open (shown, not yet answered) now, oldest first.
inline std::vector<QMessageBox*> open_message_boxes() {
  const QString prefix = QStringLiteral("message_box_");
  std::vector<std::pair<int, QMessageBox*>> boxes;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || !box->isVisible() || !box->objectName().startsWith(prefix)) continue;
    bool number = false;
    const int id = box->objectName().mid(prefix.size()).toInt(&number);
    EXPECT_TRUE(number) << box->objectName().toStdString();
    boxes.emplace_back(id, box);
  }
  std::sort(boxes.begin(), boxes.end());
  std::vector<QMessageBox*> sorted;
  for (const auto& [id, box] : boxes) sorted.push_back(box);
  return sorted;
}

}  // namespace ferrowick::qt_test
