// The tray icon under a real X notification area, clicked with real X input: what reaches the
// program and when. Runs where a notification area exists (tests/qt/run_with_tray.sh starts Xvfb
// and tint2 for it); elsewhere it is skipped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWidget>

#include "platform/qt/qt_backend.h"
#include "platform/runtime.h"
#include "resources/resources.h"
#include "tests/qt/qt_test_support.h"
#include "tests/support/process.h"

namespace ferrowick {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Counts the mouse presses and releases that Qt delivers to the icon's own widget, so that the
// test knows when the X server's input has been taken in.
class DeliveryCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched->isWidgetType() && watched->inherits("QSystemTrayIconSys")) {
      presses += event->type() == QEvent::MouseButtonPress;
      double_clicks += event->type() == QEvent::MouseButtonDblClick;
      releases += event->type() == QEvent::MouseButtonRelease;
    }
    return false;
  }
  int presses = 0;
  int double_clicks = 0;
  int releases = 0;
};

QWidget* icon_widget() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits("QSystemTrayIconSys") && w->isVisible() && w->width() > 0) return w;
  }
  return nullptr;
}

// xdotool with the arguments (words parted by blanks); true when it succeeded.
bool xdotool(const std::string& arguments) {
  std::vector<std::string> argv{"xdotool"};
  std::istringstream words(arguments);
  for (std::string word; words >> word;) argv.push_back(word);
  return test_support::run_program(argv, test_support::Output::Discarded) == 0;
}

class QtTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb" || !QSystemTrayIcon::isSystemTrayAvailable()) {
      // run_with_tray.sh promises one: its absence there is a failure.
      if (std::getenv("FERROWICK_TRAY_DESKTOP")) FAIL() << "no X notification area";
      GTEST_SKIP() << "no X notification area (run through tests/qt/run_with_tray.sh)";
    }
    backend_ = std::make_unique<QtBackend>();
    runtime_ = std::make_unique<Runtime>(*backend_);
    // A small window of its own owns the icon, as main_window does.
    WindowDesc desc;
    desc.name = "tray_owner";
    desc.width = 200;
    desc.height = 100;
    desc.framed = false;
    desc.on_tray_event = [this](int kind) { log_.push_back("tray " + std::to_string(kind)); };
    window_ = runtime_->load_start_window(desc);
    ASSERT_NE(window_, nullptr);
    runtime_->set_tray_icon(*window_, APP_ICON, Text());
    // The icon is embedded once the notification area has taken its window.
    ASSERT_TRUE(qt_test::spin_until([] { return icon_widget() != nullptr; }, 10000));
    icon_ = icon_widget();
    qApp->installEventFilter(&delivered_);
    const std::string id = std::to_string(icon_->winId());
    ASSERT_TRUE(xdotool("mousemove --window " + id + " " + std::to_string(icon_->width() / 2) +
                        " " + std::to_string(icon_->height() / 2)));
  }

  void TearDown() override {
    qApp->removeEventFilter(&delivered_);
    if (runtime_ && window_) runtime_->destroy_window(*window_);
    runtime_.reset();
    backend_.reset();
  }

  // Sends X input and waits until Qt has delivered that many presses (a double click's second
  // press included) and releases in all.
  void x_input(const std::string& arguments, int presses, int releases) {
    ASSERT_TRUE(xdotool(arguments));
    auto delivered = [&] {
      return delivered_.presses + delivered_.double_clicks >= presses &&
             delivered_.releases >= releases;
    };
    ASSERT_TRUE(qt_test::spin_until(delivered, 5000)) << arguments;
    EXPECT_EQ(delivered_.presses + delivered_.double_clicks, presses);
    EXPECT_EQ(delivered_.releases, releases);
  }

  // Lets what has arrived natively run as program events.
  void pump() { runtime_->sleep_pumping_messages(0); }

  std::unique_ptr<QtBackend> backend_;
  std::unique_ptr<Runtime> runtime_;
  Window* window_ = nullptr;
  QWidget* icon_ = nullptr;
  DeliveryCounter delivered_;
  std::vector<std::string> log_;
};

TEST_F(QtTrayTest, LeftAndRightButtonsReportOnTheReleaseNotOnThePress) {
  struct Case {
    int button;
    const char* reported;
  };
  int presses = 0, releases = 0;
  for (const Case& c : {Case{1, "tray 1"}, Case{3, "tray 3"}}) {
    SCOPED_TRACE(c.button);
    log_.clear();
    x_input("mousedown " + std::to_string(c.button), ++presses, releases);
    pump();
    EXPECT_THAT(log_, IsEmpty());  // a press raises no event
    x_input("mouseup " + std::to_string(c.button), presses, ++releases);
    EXPECT_THAT(log_, IsEmpty());  // a program event: it runs when the program pumps
    pump();
    EXPECT_THAT(log_, ElementsAre(c.reported));
  }
}

TEST_F(QtTrayTest, LeftDoubleClickReportsReleaseDoubleClickRelease) {
  x_input("click --repeat 2 --delay 80 1", 2, 2);
  EXPECT_EQ(delivered_.double_clicks, 1);
  pump();
  EXPECT_THAT(log_, ElementsAre("tray 1", "tray 2", "tray 1"));
}

TEST_F(QtTrayTest, MiddleButtonRaisesNothing) {
  x_input("click 2", 1, 1);
  pump();
  EXPECT_THAT(log_, IsEmpty());
}

}  // namespace
}  // namespace ferrowick
