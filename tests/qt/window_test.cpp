// The Qt window backend: the program's real windows built on it, looked at as widgets and as
// pixels, and native input turned into program events.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include "app/alert_window.h"
#include "app/main_window.h"
#include "app/names.h"
#include "app/program.h"
#include "platform/encoding.h"
#include "platform/picture.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_picture_box.h"
#include "platform/runtime.h"
#include "resources/resources.h"
#include "tests/qt/qt_find.h"
#include "tests/qt/qt_program_fixture.h"
#include "tests/qt/qt_test_support.h"

namespace ferrowick {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

[[maybe_unused]] std::string utf8(const Text& gbk) { return gbk_to_utf8(gbk); }

[[maybe_unused]] QRect qrect(Rect r) { return QRect(r.x, r.y, r.width, r.height); }

[[maybe_unused]] bool same_rgb(QColor a, QColor b) { return a.rgb() == b.rgb(); }

// Text is drawn antialiased: its pixels are near its colour.
bool reddish(QColor c) { return c.red() >= 200 && c.green() <= 90 && c.blue() <= 90; }
bool greenish(QColor c) { return c.green() >= 200 && c.red() <= 90 && c.blue() <= 90; }

// Saves a picture for a look when FERROWICK_SCREENSHOT_DIR is set.
[[maybe_unused]] void keep_screenshot(const QImage& image, const char* name) {
  const QByteArray directory = qgetenv("FERROWICK_SCREENSHOT_DIR");
  if (!directory.isEmpty()) image.save(QString(directory) + "/" + name + ".png");
}

// The program's windows on the real backend, with the handlers that would reach the network,
// the desktop or end the process replaced by ones that record what ran.
class QtWindowTest : public qt_test::QtProgramFixture {
 protected:
  void TearDown() override {
    backend_->enable_visual_style(0);
    QtProgramFixture::TearDown();
  }

  // main_window as the program describes it, with recording handlers.
  WindowDesc main_desc() {
    WindowDesc desc = main_window_desc(*program_);
    desc.on_created = nullptr;
    desc.on_first_activated = [this] { log_.push_back("first_activated"); };
    desc.on_destroyed = [this] { log_.push_back("destroyed"); };
    desc.on_tray_event = [this](int kind) { log_.push_back("tray " + std::to_string(kind)); };
    for (ControlDesc& c : desc.controls) {
      if (c.on_clicked) {
        c.on_clicked = [this, name = c.name] {
          log_.push_back("click " + name);
          click_times_.push_back(runtime_->now_ms());
        };
      }
      if (c.on_pressed) {
        c.on_pressed = [this, name = c.name](int x, int y, int keys) {
          log_.push_back("press " + name + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                         std::to_string(keys));
        };
      }
    }
    return desc;
  }

  Window* load_main() { return runtime_->load_start_window(main_desc()); }

  // alert_window as the program describes it; its created handler does what the program's does
  // but the page wait: the position, the message and the order number.
  WindowDesc alert_desc() {
    WindowDesc desc = alert_window_desc(*program_);
    desc.on_created = [this] {
      Window* w = runtime_->find_window(names::alert_window);
      w->set_left(ALERT_POSITION_X);
      w->set_top(ALERT_POSITION_Y);
      w->control(names::alert_text_label)
          .set_caption(alert_message("Ann", "123", "bob", "3", "12"));
      w->control(names::alert_order_label).set_caption("123");
    };
    desc.on_destroyed = [this] { log_.push_back("alert destroyed"); };
    for (ControlDesc& c : desc.controls) {
      if (c.on_clicked) c.on_clicked = [this, name = c.name] { log_.push_back("click " + name); };
      if (c.on_pressed) {
        c.on_pressed = [this, name = c.name](int, int, int) { log_.push_back("press " + name); };
      }
    }
    return desc;
  }

  QWidget* top(Window* window) { return qt_test::window_widget(*window); }

  // Lets what has arrived natively run as program events.
  void pump() { runtime_->sleep_pumping_messages(0); }

  std::vector<std::string> log_;
  std::vector<int64_t> click_times_;  // runtime clock, of main_window's clicks
};

// --- building ----------------------------------------------------------------------------------

TEST_F(QtWindowTest, MainWindowIsBuiltAsDescribed) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  QWidget* window = top(w);
  ASSERT_NE(window, nullptr);

  // A top-level with a thin fixed frame: title bar, system menu, minimise and close, no maximise.
  EXPECT_TRUE(window->isWindow());
  EXPECT_EQ(window->parentWidget(), nullptr);
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::FramelessWindowHint);
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->windowTitle().toStdString(), "Ferrowick");
  EXPECT_FALSE(window->windowIcon().isNull());

  // The outer size, frame included, and the centred place that the runtime computed.
  EXPECT_EQ(window->frameGeometry().size(), QSize(430, 312));
  EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(w->left(), w->top()));
  EXPECT_EQ(w->left(), (backend_->screen_width() - 430) / 2);
  EXPECT_EQ(w->top(), (backend_->screen_height() - 312) / 2);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isActiveWindow());
  EXPECT_THAT(log_, ElementsAre("first_activated"));

  // Every control at its place, visible in the windowing sense, with a handle of its own.
  std::set<intptr_t> handles;
  for (const ControlDesc& desc : w->desc().controls) {
    SCOPED_TRACE(desc.name);
    const Control& control = w->control(desc.name);
    EXPECT_NE(control.native_handle, 0);
    handles.insert(control.native_handle);
    QWidget* child = qt_test::control_widget(control);
    if (desc.kind == ControlKind::Timer) {
      EXPECT_EQ(child, nullptr);
      continue;
    }
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parentWidget(), window);
    EXPECT_EQ(child->geometry(), qrect(desc.rect));
    EXPECT_TRUE(child->isVisibleTo(window));
  }
  EXPECT_EQ(handles.size(), w->desc().controls.size());
  EXPECT_NE(w->control(names::browser).browser, nullptr);
  EXPECT_NE(qobject_cast<QWebEngineView*>(widget(w, names::browser)), nullptr);
  EXPECT_EQ(runtime_->browser_for_handle(w->control(names::browser).native_handle),
            w->control(names::browser).browser);

  // Stacking: the first control of the table on top.
  const QObjectList children = window->children();
  int above = INT_MAX;
  for (const ControlDesc& desc : w->desc().controls) {
    const int at = static_cast<int>(children.indexOf(widget(w, desc.name)));
    EXPECT_LT(at, above) << desc.name << " lies above the control before it";
    above = at;
  }

  // States and contents at creation.
  for (const char* name : {names::start_button, names::stop_button}) {
    EXPECT_FALSE(widget(w, name)->isEnabled()) << name;
  }
  for (const char* name : {names::hide_button, names::more_software_button, names::lookup_button,
                           names::buyer_nick_edit, names::minutes_edit, names::order_list}) {
    EXPECT_TRUE(widget(w, name)->isEnabled()) << name;
  }
  const std::map<std::string, std::string> captions = {
      {names::default_hint_label, "（推荐默认5分钟）"},
      {names::more_software_button, "更多软件"},
      {names::hide_button, "隐藏运行"},
      {names::out_of_range_label, "不再监测范围"},
      {names::minutes_edit, "5"},
      {names::minutes_label, "小于         分钟"},
      {names::cover_label, ""},
      {names::negative_count_label, "标签"},
      {names::buyer_nick_edit, ""},
      {names::lookup_button, "按钮"},
      {names::stop_button, "停止"},
      {names::start_button, "开始"},
      {names::last_name_label, "此处显示最后取到的名字"},
  };
  for (const auto& [name, caption] : captions) {
    EXPECT_EQ(qt_test::control_text(w->control(name)), caption) << name;
  }
  auto* list = qobject_cast<QListWidget*>(widget(w, names::order_list));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 0);
  for (const char* name : {names::more_software_button, names::hide_button, names::lookup_button,
                           names::stop_button, names::start_button}) {
    auto* button = qobject_cast<QPushButton*>(widget(w, name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_FALSE(button->isDefault()) << name;
    EXPECT_FALSE(button->autoDefault()) << name;
  }
  auto* minutes = qobject_cast<QLineEdit*>(widget(w, names::minutes_edit));
  ASSERT_NE(minutes, nullptr);
  EXPECT_TRUE(minutes->alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(minutes->hasFrame());
  EXPECT_GE(minutes->maxLength(), 1 << 20);
}

// Colour at a point of the main window's client area in a grab.
class Pixels {
 public:
  explicit Pixels(QImage image) : image_(std::move(image)) {}
  QColor at(int x, int y) const { return image_.pixelColor(x, y); }
  // How many pixels of the rectangle have the colour.
  int count(QRect rect, QColor color) const {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      for (int x = rect.left(); x <= rect.right(); ++x) n += same_rgb(at(x, y), color);
    }
    return n;
  }
  int count_not(QRect rect, QColor color) const {
    return rect.width() * rect.height() - count(rect, color);
  }
  // How many pixels of the rectangle pass the test.
  int count_if(QRect rect, const std::function<bool(QColor)>& test) const {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      for (int x = rect.left(); x <= rect.right(); ++x) n += test(at(x, y));
    }
    return n;
  }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

TEST_F(QtWindowTest, MainWindowShowsWhatTheSellerShouldSee) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  const Pixels shot(top(w)->grab().toImage());
  keep_screenshot(shot.image(), names::main_window);
  const QColor face = button_face_color();
  const QRect client(QPoint(0, 0), top(w)->size());

  // The red hint in its own rectangle, drawn in a font that holds the Chinese characters: many
  // red pixels, spread over several glyphs rather than a few boxes.
  const QRect hint = qrect(w->control(names::default_hint_label).desc().rect);
  EXPECT_GT(shot.count_if(hint, reddish), 150);
  int columns_with_red = 0;
  for (int x = hint.left(); x <= hint.right(); ++x) {
    columns_with_red += shot.count_if(QRect(x, hint.top(), 1, hint.height()), reddish) > 0;
  }
  EXPECT_GT(columns_with_red, 60);
  QFontMetrics metrics(widget(w, names::default_hint_label)->font());
  for (char32_t ch : std::u32string(U"推荐默认分钟（）")) EXPECT_TRUE(metrics.inFontUcs4(ch));

  // The holders lie under cover_label: in its band only the red line over it shows, the rest is
  // button face.
  std::vector<QRect> above_cover;
  for (const char* name : {names::default_hint_label, names::out_of_range_label,
                           names::minutes_edit, names::minutes_label}) {
    above_cover.push_back(qrect(w->control(name).desc().rect));
  }
  int foreign = 0;
  for (int y = 229; y <= 276; ++y) {
    for (int x = 0; x < client.width(); ++x) {
      bool covered = false;
      for (const QRect& r : above_cover) covered = covered || r.contains(x, y);
      if (!covered && !same_rgb(shot.at(x, y), face)) ++foreign;
    }
  }
  EXPECT_EQ(foreign, 0);
  // The holders' own row above the cover shows only button face too.
  EXPECT_EQ(shot.count_not(QRect(368, 228, client.width() - 368, 1), face), 0);

  // The caption of minutes_label leaves the room for minutes_edit: "小于" ends before the box and
  // "分钟" starts after it.
  EXPECT_GT(shot.count_if(QRect(32, 241, 28, 24), reddish), 20);
  EXPECT_GT(shot.count_if(QRect(101, 241, 35, 24), reddish), 20);

  // The list box's white inside.
  const QRect list = qrect(w->control(names::order_list).desc().rect).adjusted(4, 4, -4, -4);
  EXPECT_EQ(shot.count_not(list, Qt::white), 0);

  // The four buttons: each draws a frame and its caption, the disabled ones greyed.
  for (const char* name :
       {names::start_button, names::stop_button, names::hide_button, names::more_software_button}) {
    SCOPED_TRACE(name);
    const QRect r = qrect(w->control(name).desc().rect);
    EXPECT_GT(shot.count_not(r, face), 100);
    const QRect middle = r.adjusted(20, 8, -20, -8);
    int dark = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
      for (int x = middle.left(); x <= middle.right(); ++x)
        dark += qGray(shot.at(x, y).rgb()) < 200;
    }
    EXPECT_GT(dark, 20);
  }
  // The banner is empty: button face, and the browser below the client area never shows.
  EXPECT_EQ(shot.count_not(qrect(w->control(names::banner_picture).desc().rect), face), 0);
  EXPECT_GE(widget(w, names::browser)->y(), client.height());
}

TEST_F(QtWindowTest, AlertWindowStandsAtItsPlaceInGreenOnBlack) {
  ASSERT_NE(load_main(), nullptr);
  Window* a = runtime_->load_window(alert_desc());
  ASSERT_NE(a, nullptr);
  QWidget* window = top(a);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->parentWidget(), nullptr);
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window->geometry(), QRect(880, 560, 382, 127));
  EXPECT_EQ(window->frameGeometry(), QRect(880, 560, 382, 127));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isActiveWindow());
  EXPECT_EQ(qt_test::control_text(a->control(names::alert_order_label)), "123");

  const Pixels shot(window->grab().toImage());
  keep_screenshot(shot.image(), names::alert_window);
  const QColor black(0, 0, 0);
  const QRect all(0, 0, 382, 127);
  // Black with green text, a red hint and nothing else.
  EXPECT_GT(shot.count(all, black), 382 * 127 / 2);
  EXPECT_GT(shot.count_if(all, greenish), 300);
  const QRect hint = QRect(277, 92, 120, 40).intersected(all);
  EXPECT_GT(shot.count_if(hint, reddish), 100);
  EXPECT_EQ(shot.count_if(all, reddish), shot.count_if(hint, reddish));
  // The copy button is black: left of the hint no text shows through it.
  EXPECT_EQ(shot.count_not(QRect(267, 99, 10, 24), black), 0);
  // The message wraps within the label and starts at its top-left.
  EXPECT_GT(shot.count_if(QRect(0, 0, 20, 16), greenish), 10);
}

TEST_F(QtWindowTest, AlertMessageRunsFromTheTopAndALongOneIsCutAtTheBottom) {
  ASSERT_NE(load_main(), nullptr);
  Window* a = runtime_->load_window(alert_desc());
  ASSERT_NE(a, nullptr);
  QWidget* window = top(a);
  Control& label = a->control(names::alert_text_label);
  // Left of the copy button and the hint, where only the message draws.
  const QRect text_band(0, 0, 260, 127);
  auto grab = [&] { return Pixels(window->grab().toImage()); };

  label.set_caption(utf8_to_gbk("亲爱的Ann用户"));
  const Pixels one_line = grab();
  // Twenty more lines than the label can hold, each wrapped twice.
  Text long_message = utf8_to_gbk("亲爱的Ann用户");
  for (int i = 0; i < 20; ++i) {
    long_message += "\r\n" + utf8_to_gbk(
                                 "您的宝贝订单号为：1234567890123456已被（一个很长的买家名字）"
                                 "拍下，该买家给他人的历史评价记录为");
  }
  label.set_caption(long_message);
  const Pixels long_one = grab();
  keep_screenshot(long_one.image(), "alert_window_long");

  // The first line stands where it stood alone: the text is laid out from the top, not centred
  // or shrunk to fit.
  const QRect first_line(0, 0, text_band.width(), 14);
  for (int y = first_line.top(); y <= first_line.bottom(); ++y) {
    for (int x = first_line.left(); x <= first_line.right(); ++x) {
      ASSERT_EQ(long_one.at(x, y).rgb(), one_line.at(x, y).rgb()) << x << "," << y;
    }
  }
  EXPECT_GT(one_line.count_if(first_line, greenish), 10);
  // The rest fills the label down to the window's bottom edge, where it is cut: green in the
  // last rows, and neither the label nor the window grew for it.
  EXPECT_EQ(one_line.count_if(QRect(0, 100, text_band.width(), 27), greenish), 0);
  EXPECT_GT(long_one.count_if(QRect(0, 117, text_band.width(), 10), greenish), 20);
  EXPECT_EQ(widget(a, names::alert_text_label)->geometry(), QRect(0, 0, 384, 128));
  EXPECT_EQ(window->frameGeometry(), QRect(880, 560, 382, 127));
}

TEST_F(QtWindowTest, ModelChangesReachTheWidgets) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  QWidget* window = top(w);

  w->set_caption(utf8_to_gbk("正在监控..."));
  EXPECT_EQ(window->windowTitle().toStdString(), "正在监控...");
  w->control(names::order_number_label).set_caption("20261221");
  EXPECT_EQ(qt_test::control_text(w->control(names::order_number_label)), "20261221");
  w->control(names::buyer_nick_edit).set_content(utf8_to_gbk("张三"));
  EXPECT_EQ(qobject_cast<QLineEdit*>(widget(w, names::buyer_nick_edit))->text().toStdString(),
            "张三");
  w->control(names::start_button).set_disabled(false);
  w->control(names::stop_button).set_disabled(true);
  EXPECT_TRUE(widget(w, names::start_button)->isEnabled());
  EXPECT_FALSE(widget(w, names::stop_button)->isEnabled());
  w->control(names::lookup_button).set_visible(false);
  EXPECT_FALSE(widget(w, names::lookup_button)->isVisibleTo(window));

  w->set_visible(false);
  EXPECT_FALSE(window->isVisible());
  w->set_visible(true);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isActiveWindow());
  EXPECT_EQ(window->frameGeometry().size(), QSize(430, 312));

  w->set_left(10);
  w->set_top(20);
  EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(10, 20));
}

TEST_F(QtWindowTest, OrderListKeepsItsLinesInOrderOnOneLineEach) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  auto* list = qobject_cast<QListWidget*>(widget(w, names::order_list));
  ASSERT_NE(list, nullptr);
  const std::vector<std::string> lines = {
      "2026-12-21 12:00:00|1002|李四（拍下宝贝）", "2026-12-21 11:59:00|1001|张三（拍下宝贝）",
      "2026-12-21 11:58:00|1000|" + std::string(200, 'x') + "（拍下宝贝）"};
  for (const std::string& line : lines)
    w->control(names::order_list).list_add_item(utf8_to_gbk(line));
  ASSERT_EQ(list->count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list->item(i)->text().toStdString(), lines[i]);
  EXPECT_TRUE(list->selectedItems().isEmpty());
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(list->textElideMode(), Qt::ElideNone);
  const int row = list->visualItemRect(list->item(0)).height();
  EXPECT_EQ(row, list->fontMetrics().height() + 1);
  EXPECT_FALSE(list->verticalScrollBar()->isVisible());

  // More lines than fit: the vertical scroll bar shows.
  for (int i = 0; i < 10; ++i) w->control(names::order_list).list_add_item("line");
  qt_test::spin_for(20);
  EXPECT_EQ(list->count(), 13);
  EXPECT_TRUE(list->verticalScrollBar()->isVisible());
  EXPECT_EQ(list->height(), 91);
}

TEST_F(QtWindowTest, BannerShowsPicturesAtTheirOwnSizeAndPlaysAnimations) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  auto* banner = dynamic_cast<PictureBoxWidget*>(widget(w, names::banner_picture));
  ASSERT_NE(banner, nullptr);
  auto read = [](const char* name) {
    QFile file(QString(FERROWICK_SOURCE_DIR "/tests/fixtures/pictures/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  };
  const QColor face = button_face_color();

  const std::string bmp = read("still.bmp");
  const std::optional<Picture> picture = decode_picture(bmp);
  ASSERT_TRUE(picture);
  w->control(names::banner_picture).set_picture(bmp);
  EXPECT_TRUE(banner->has_picture());
  const QImage shot = banner->grab().toImage();
  const QImage expected = picture_frame_image(*picture, picture->frames[0]);
  const int width = std::min(picture->width, banner->width());
  const int height = std::min(picture->height, banner->height());
  for (int y = 0; y < height; y += 3) {
    for (int x = 0; x < width; x += 3) {
      ASSERT_EQ(QColor(shot.pixel(x, y)).rgb(), QColor(expected.pixel(x, y)).rgb())
          << x << "," << y;
    }
  }
  if (picture->width < banner->width()) {
    EXPECT_EQ(shot.pixelColor(banner->width() - 1, 0).rgb(), face.rgb());
  }

  // Bytes in no accepted format show nothing.
  w->control(names::banner_picture).set_picture(read("still.png"));
  EXPECT_FALSE(banner->has_picture());
  EXPECT_EQ(Pixels(banner->grab().toImage()).count_not(banner->rect(), face), 0);

  // An animation moves on to its next frames by itself.
  w->control(names::banner_picture).set_picture(read("animated.gif"));
  ASSERT_GT(banner->frame_count(), 1);
  EXPECT_EQ(banner->current_frame(), 0);
  EXPECT_TRUE(qt_test::spin_until([&] { return banner->current_frame() != 0; }, 5000));
}

void send_key(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

// --- native input becomes program events ---------------------------------------------------

TEST_F(QtWindowTest, ClicksAndPressesRunTheirHandlersOnlyWhenTheProgramPumps) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  log_.clear();
  qobject_cast<QPushButton*>(widget(w, names::hide_button))->click();
  qobject_cast<QPushButton*>(widget(w, names::start_button))->click();  // disabled: nothing
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), QPointF(5, 6), Qt::LeftButton,
                    Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
  QApplication::sendEvent(widget(w, names::banner_picture), &press);
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(widget(w, names::banner_picture), &right);
  EXPECT_THAT(log_, IsEmpty());
  pump();
  EXPECT_THAT(log_, ElementsAre("click hide_button", "press banner_picture 5 6 5"));
}

TEST_F(QtWindowTest, TypingChangesTheContentAtOnce) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  QWidget* edit = widget(w, names::minutes_edit);
  edit->setFocus();
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(edit, &end);
  QKeyEvent digit(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, "0");
  QApplication::sendEvent(edit, &digit);
  EXPECT_EQ(w->control(names::minutes_edit).content(), "50");
  QKeyEvent wide(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("分"));
  QApplication::sendEvent(edit, &wide);
  EXPECT_EQ(w->control(names::minutes_edit).content(), utf8_to_gbk("50分"));
}

TEST_F(QtWindowTest, EscClosesTheWindowOnlyWithoutModifiers) {
  struct Case {
    const char* focus;  // the control that has the focus; nullptr: the window itself
    Qt::KeyboardModifiers modifiers;
    bool closes;
  };
  const Case cases[] = {
      {nullptr, Qt::NoModifier, true},
      {names::buyer_nick_edit, Qt::NoModifier, true},
      {names::hide_button, Qt::NoModifier, true},
      {names::order_list, Qt::NoModifier, true},
      {nullptr, Qt::ControlModifier, false},
      {nullptr, Qt::ShiftModifier, false},
      {nullptr, Qt::AltModifier, false},
      {names::buyer_nick_edit, Qt::ControlModifier, false},
      {names::hide_button, Qt::ShiftModifier | Qt::AltModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.focus ? c.focus : "window") + " " +
                 std::to_string(static_cast<int>(c.modifiers)));
    log_.clear();
    Window* w = runtime_->find_window(names::main_window);
    if (!w) w = load_main();
    ASSERT_NE(w, nullptr);
    QWidget* target = c.focus ? widget(w, c.focus) : top(w);
    target->setFocus();
    send_key(target, Qt::Key_Escape, c.modifiers);
    // The close is a program event: the window stays until the program pumps.
    ASSERT_NE(runtime_->find_window(names::main_window), nullptr);
    pump();
    EXPECT_EQ(runtime_->find_window(names::main_window) == nullptr, c.closes);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "destroyed"), c.closes ? 1 : 0);
  }
}

TEST_F(QtWindowTest, CloseBoxAsksTheRuntimeToDestroyTheWindow) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  QPointer<QWidget> window = top(w);
  log_.clear();
  EXPECT_FALSE(window->close());  // refused natively: the runtime destroys it
  EXPECT_TRUE(window->isVisible());
  pump();
  EXPECT_THAT(log_, ElementsAre("destroyed"));
  EXPECT_EQ(runtime_->find_window(names::main_window), nullptr);
  EXPECT_TRUE(window.isNull());
}

TEST_F(QtWindowTest, AlertWindowClosesOnEscAndTakesPresses) {
  ASSERT_NE(load_main(), nullptr);
  Window* a = runtime_->load_window(alert_desc());
  ASSERT_NE(a, nullptr);
  log_.clear();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget(a, names::copy_hint_label), &press);
  qobject_cast<QPushButton*>(widget(a, names::copy_button))->click();
  pump();
  EXPECT_THAT(log_, ElementsAre("press copy_hint_label", "click copy_button"));
  send_key(top(a), Qt::Key_Escape, Qt::NoModifier);
  pump();
  EXPECT_EQ(runtime_->find_window(names::alert_window), nullptr);
  EXPECT_NE(runtime_->find_window(names::main_window), nullptr);
}

TEST_F(QtWindowTest, LoadingAnOpenAlertRestoresItAndKeepsItsContent) {
  ASSERT_NE(load_main(), nullptr);
  Window* a = runtime_->load_window(alert_desc());
  ASSERT_NE(a, nullptr);
  const uint64_t serial = a->serial();
  QWidget* window = top(a);
  window->showMinimized();
  ASSERT_TRUE(window->isMinimized());
  a->control(names::alert_order_label).set_caption("456");
  EXPECT_EQ(runtime_->load_window(alert_desc()), a);
  EXPECT_EQ(a->serial(), serial);
  EXPECT_EQ(top(a), window);
  EXPECT_FALSE(window->isMinimized());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(qt_test::control_text(a->control(names::alert_order_label)), "456");
}

TEST_F(QtWindowTest, EscInTheBrowserReachesTheWindow) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  QWidget* view = widget(w, names::browser);
  ASSERT_TRUE(qt_test::spin_until([&] { return view->focusProxy() != nullptr; }, 5000));
  view->setFocus(Qt::TabFocusReason);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  ASSERT_TRUE(focus == view || view->isAncestorOf(focus));
  log_.clear();
  send_key(focus, Qt::Key_Escape, Qt::NoModifier);
  // The browser control sees the key first and hands back what it does not take.
  EXPECT_TRUE(qt_test::spin_until(
      [&] {
        pump();
        return runtime_->find_window(names::main_window) == nullptr;
      },
      10000));
  EXPECT_THAT(log_, ElementsAre("destroyed"));
}

// The Tab cycle as Qt's focus chain gives it: the controls whose widgets take the focus from
// Tab, in chain order, starting with `first`.
std::vector<std::string> focus_chain(Window& window, const std::string& first) {
  QWidget* top = qt_test::window_widget(window);
  std::vector<std::string> names;
  for (QWidget* x = top->nextInFocusChain(); x != top; x = x->nextInFocusChain()) {
    if (!(x->focusPolicy() & Qt::TabFocus) || x->focusProxy() || !x->isEnabled() ||
        !x->isVisibleTo(top)) {
      continue;
    }
    for (auto& c : window.controls()) {
      QWidget* cw = qt_test::control_widget(*c);
      if (cw && (cw == x || cw->isAncestorOf(x))) {
        if (names.empty() || names.back() != c->name()) names.push_back(c->name());
        break;
      }
    }
  }
  auto at = std::find(names.begin(), names.end(), first);
  if (at != names.end()) std::rotate(names.begin(), at, names.end());
  return names;
}

std::vector<std::string> names_of(const std::vector<Control*>& controls) {
  std::vector<std::string> names;
  for (Control* c : controls) names.push_back(c->name());
  return names;
}

TEST_F(QtWindowTest, TabCyclesThroughTheTabStopsUpTheTable) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  QWidget* view = widget(w, names::browser);
  // The browser's render widget may come after the window was built; it takes the view's place.
  qt_test::spin_until([&] { return view->focusProxy() != nullptr; }, 3000);
  qt_test::spin_for(20);

  EXPECT_THAT(focus_chain(*w, names::browser),
              ElementsAre(names::browser, names::lookup_button, names::buyer_nick_edit,
                          names::hide_button, names::more_software_button));
  w->control(names::start_button).set_disabled(false);
  w->control(names::stop_button).set_disabled(false);
  const std::vector<std::string> cycle = names_of(tab_cycle(*w));
  EXPECT_THAT(cycle, ElementsAre(names::start_button, names::browser, names::stop_button,
                                 names::lookup_button, names::buyer_nick_edit, names::hide_button,
                                 names::more_software_button));
  EXPECT_THAT(focus_chain(*w, names::start_button), ElementsAreArray(cycle));

  // Real Tab presses, around the browser (which takes keys itself).
  const std::vector<std::pair<std::string, std::string>> steps = {
      {names::stop_button, names::lookup_button},
      {names::lookup_button, names::buyer_nick_edit},
      {names::buyer_nick_edit, names::hide_button},
      {names::hide_button, names::more_software_button},
      {names::more_software_button, names::start_button}};
  for (const auto& [from, to] : steps) {
    widget(w, from)->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), widget(w, from)) << from;
    send_key(QApplication::focusWidget(), Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(QApplication::focusWidget(), widget(w, to)) << from << " -> " << to;
  }
  widget(w, names::start_button)->setFocus(Qt::OtherFocusReason);
  send_key(QApplication::focusWidget(), Qt::Key_Tab, Qt::NoModifier);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == view);
  widget(w, names::start_button)->setFocus(Qt::OtherFocusReason);
  send_key(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), widget(w, names::more_software_button));

  // minutes_edit and order_list take the focus from the mouse only.
  for (const char* name : {names::minutes_edit, names::order_list}) {
    EXPECT_EQ(widget(w, name)->focusPolicy(), Qt::ClickFocus) << name;
  }
}

// Real clicks on the icon are QtTrayTest's, under a real notification area. Here: the icon is
// made once, and the whole clicks that a notification host reports through Qt's reasons (a
// StatusNotifier host over D-Bus) become the program's tray events.
TEST_F(QtWindowTest, TrayIconIsMadeOnceAndTakesTheClicksThatAHostReports) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(qt_test::tray_icon(*w), nullptr);
  runtime_->set_tray_icon(*w, APP_ICON, Text());
  QSystemTrayIcon* tray = qt_test::tray_icon(*w);
  ASSERT_NE(tray, nullptr);
  EXPECT_FALSE(tray->icon().isNull());
  EXPECT_THAT(tray->icon().availableSizes(), ::testing::Contains(QSize(32, 32)));
  EXPECT_TRUE(tray->toolTip().isEmpty());
  runtime_->set_tray_icon(*w, APP_ICON, Text());
  EXPECT_EQ(qt_test::tray_icon(*w), tray);  // one icon, its image replaced

  log_.clear();
  for (auto reason :
       {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context,
        QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
    emit tray->activated(reason);
  }
  EXPECT_THAT(log_, IsEmpty());
  pump();
  EXPECT_THAT(log_, ElementsAre("tray 1", "tray 2", "tray 3"));
}

// A left click at the centre of a control, sent as the window system sends it: through the
// window, so that a modal box blocks it as it blocks the seller's mouse.
void real_click(QWidget* control) {
  QWidget* top = control->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    control->mapTo(top, control->rect().center()));
}

TEST_F(QtWindowTest, MessageBoxIsTaskModalAndAnswersOk) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  struct Case {
    int style;
    QMessageBox::Icon icon;
    Text title;
    const char* shown_title;
  };
  const Case cases[] = {
      {48, QMessageBox::Warning, utf8_to_gbk("登录失败"), "登录失败"},
      {0, QMessageBox::NoIcon, Text(), "信息："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    log_.clear();
    // An alert whose close timer runs out while the box is open: program events go on beneath
    // the box, as the alert's own close shows.
    Window* a = runtime_->load_window(alert_desc());
    ASSERT_NE(a, nullptr);
    a->control(names::close_timer).set_timer_interval(100);
    bool seen = false;
    QTimer::singleShot(50, [&] {
      const std::vector<QMessageBox*> boxes = qt_test::open_message_boxes();
      ASSERT_EQ(boxes.size(), 1u);
      QMessageBox* box = boxes.front();
      seen = true;
      EXPECT_EQ(box->text().toStdString(), "订单号复制成功\n第二行");
      EXPECT_EQ(box->windowTitle().toStdString(), c.shown_title);
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->parentWidget(), nullptr);
      EXPECT_TRUE(box->isVisible());
      // Task-modal: the seller's click on main_window does not get through.
      real_click(widget(w, names::hide_button));
      // Once the alert has closed beneath it, OK is clicked as the seller clicks it.
      auto* poll = new QTimer(box);
      QObject::connect(poll, &QTimer::timeout, box, [this, box] {
        if (runtime_->find_window(names::alert_window)) return;
        real_click(box->button(QMessageBox::Ok));
      });
      poll->start(10);
    });
    const int answer =
        runtime_->message_box(utf8_to_gbk("订单号复制成功\r\n第二行"), c.style, c.title);
    EXPECT_TRUE(seen);
    EXPECT_EQ(answer, 1);
    EXPECT_THAT(log_, ElementsAre("alert destroyed"));
    EXPECT_TRUE(qt_test::open_message_boxes().empty());
    // With the box gone the same click gets through.
    real_click(widget(w, names::hide_button));
    pump();
    EXPECT_THAT(log_, ElementsAre("alert destroyed", "click hide_button"));
  }
}

// --- the rest of the desktop ---------------------------------------------------------------

TEST_F(QtWindowTest, VisualStyleFramesButtonsAndEditBoxesOfEveryWindow) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  auto left_edge = [](QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(0, image.height() / 2);
  };
  for (const VisualStyleColor& style : VISUAL_STYLE_COLORS) {
    SCOPED_TRACE(style.scheme);
    backend_->enable_visual_style(style.scheme);
    const QColor frame(style.frame.r, style.frame.g, style.frame.b);
    EXPECT_EQ(left_edge(widget(w, names::hide_button)).rgb(), frame.rgb());
    EXPECT_EQ(left_edge(widget(w, names::buyer_nick_edit)).rgb(), frame.rgb());
  }
  // A window built afterwards takes the style; the picture button stays black.
  backend_->enable_visual_style(2);
  Window* a = runtime_->load_window(alert_desc());
  ASSERT_NE(a, nullptr);
  const QImage copy = widget(a, names::copy_button)->grab().toImage();
  EXPECT_EQ(Pixels(copy).count_not(copy.rect(), Qt::black), 0);
  // Any other value switches the look off.
  backend_->enable_visual_style(0);
  for (const VisualStyleColor& style : VISUAL_STYLE_COLORS) {
    EXPECT_NE(left_edge(widget(w, names::hide_button)).rgb(),
              QColor(style.frame.r, style.frame.g, style.frame.b).rgb());
  }
}

TEST_F(QtWindowTest, ClipboardHoldsTheTextInUtf8) {
  EXPECT_TRUE(runtime_->set_clipboard_text(utf8_to_gbk("订单号123")));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "订单号123");
}

TEST_F(QtWindowTest, EndingTheProcessFlushesItsOutputAndExitsWithTheCode) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    std::printf("buffered");  // no newline: still in the buffer when the process ends
    backend_->end_process(7);
  }
  close(out[1]);
  std::string printed;
  char buffer[64];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(printed, "buffered");
}

// --- waiting -------------------------------------------------------------------------------

int64_t thread_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

TEST_F(QtWindowTest, WaitsSleepAndHandleInputMeanwhile) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  log_.clear();
  // A click that arrives during the wait runs inside it; the wait still lasts its whole time.
  QTimer::singleShot(100,
                     [&] { qobject_cast<QPushButton*>(widget(w, names::hide_button))->click(); });
  const int64_t cpu_before = thread_cpu_ms();
  const int64_t start = runtime_->now_ms();
  runtime_->sleep_pumping_messages(300);
  const int64_t waited = runtime_->now_ms() - start;
  const int64_t cpu = thread_cpu_ms() - cpu_before;
  EXPECT_GE(waited, 300);
  EXPECT_THAT(log_, ElementsAre("click hide_button"));
  ASSERT_EQ(click_times_.size(), 1u);
  EXPECT_GE(click_times_[0] - start, 100);
  EXPECT_LT(click_times_[0] - start, waited);
  // The wait sleeps: the window thread spends far less CPU time than the wall time.
  EXPECT_LT(cpu, waited / 2);

  QElapsedTimer elapsed;
  elapsed.start();
  runtime_->sleep_pumping_messages(1, 1);
  EXPECT_GE(elapsed.elapsed(), 1000);
}

}  // namespace
}  // namespace ferrowick
