// The keyboard of main_window on the real backend: the Tab cycle from every place that the focus
// can reach (mouse-only controls included), Esc from each of them, and a control disabled while
// it holds the focus.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "app/main_window.h"
#include "app/names.h"
#include "app/program.h"
#include "platform/qt/qt_backend.h"
#include "platform/runtime.h"
#include "tests/qt/qt_find.h"
#include "tests/qt/qt_program_fixture.h"
#include "tests/qt/qt_test_support.h"

namespace ferrowick {
namespace {

// main_window with handlers that only record, so that nothing reaches the network.
class QtKeyboardTest : public qt_test::QtProgramFixture {
 protected:
  Window* load_main() {
    WindowDesc desc = main_window_desc(*program_);
    desc.on_created = nullptr;
    desc.on_first_activated = nullptr;
    desc.on_destroyed = [this] { ++destroyed_; };
    for (ControlDesc& c : desc.controls) {
      if (c.on_clicked) c.on_clicked = [] {};
      if (c.on_pressed) c.on_pressed = [](int, int, int) {};
    }
    Window* w = runtime_->load_start_window(desc);
    if (w) {
      // The browser's render widget comes a little after the window; it holds the focus inside.
      QWidget* view = widget(w, names::browser);
      qt_test::spin_until([&] { return view->focusProxy() != nullptr; }, 5000);
    }
    return w;
  }

  // The control whose widget holds the focus ("" for none: the window itself or nothing).
  std::string focused(Window* w) {
    QWidget* focus = QApplication::focusWidget();
    for (auto& c : w->controls()) {
      QWidget* cw = qt_test::control_widget(*c);
      if (cw && focus && (cw == focus || cw->isAncestorOf(focus))) return c->name();
    }
    return "";
  }

  // A key as the keyboard gives it: to the focus widget, else to the active window.
  void press(Window* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = qt_test::window_widget(*w);
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
  }

  // A left click in the middle of a control: it takes the focus as the mouse gives it.
  void click(Window* w, const std::string& control) {
    QWidget* target = widget(w, control);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    // A press sent here does not pass the window system, which gives the focus on a press.
    if (target->focusPolicy() & Qt::ClickFocus) target->setFocus(Qt::MouseFocusReason);
    QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
  }

  // Esc, then a pump: whether the window was closed.
  bool esc_closes(Window* w) {
    press(w, Qt::Key_Escape);
    runtime_->sleep_pumping_messages(0);
    return runtime_->find_window(names::main_window) == nullptr && destroyed_ == 1;
  }

  int destroyed_ = 0;
};

struct TabCase {
  const char* from;  // given the focus by a mouse click, or setFocus for the covered ones
  bool clicked;
  const char* tab;
  const char* shift_tab;
};

// While watching: start_button disabled, stop_button enabled.
const TabCase WATCHING[] = {
    {names::minutes_edit, true, names::hide_button, names::buyer_nick_edit},
    {names::order_list, true, names::browser, names::more_software_button},
    {names::buyer_nick_edit, false, names::hide_button, names::lookup_button},
    {names::lookup_button, false, names::buyer_nick_edit, names::stop_button},
    {names::stop_button, true, names::lookup_button, names::browser},
    {names::hide_button, true, names::more_software_button, names::buyer_nick_edit},
    {names::more_software_button, true, names::browser, names::hide_button},
};

TEST_F(QtKeyboardTest, TabAndShiftTabFollowTheTableFromEveryPlace) {
  for (const TabCase& c : WATCHING) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::string(c.from) + (forward ? " Tab" : " Shift+Tab"));
      Window* w = load_main();
      ASSERT_NE(w, nullptr);
      w->control(names::stop_button).set_disabled(false);
      if (c.clicked) {
        click(w, c.from);
      } else {
        widget(w, c.from)->setFocus(Qt::TabFocusReason);
      }
      ASSERT_EQ(focused(w), c.from);
      if (forward) {
        press(w, Qt::Key_Tab);
      } else {
        press(w, Qt::Key_Backtab, Qt::ShiftModifier);
      }
      EXPECT_EQ(focused(w), forward ? c.tab : c.shift_tab);
      runtime_->destroy_window(*w);
      destroyed_ = 0;
    }
  }
}

TEST_F(QtKeyboardTest, EscClosesAfterAClickOnAnyControlThatTakesTheFocus) {
  for (const char* control :
       {names::minutes_edit, names::order_list, names::start_button, names::stop_button,
        names::hide_button, names::more_software_button, names::banner_picture}) {
    SCOPED_TRACE(control);
    Window* w = load_main();
    ASSERT_NE(w, nullptr);
    w->control(names::start_button).set_disabled(false);
    w->control(names::stop_button).set_disabled(false);
    click(w, control);
    EXPECT_TRUE(esc_closes(w));
    destroyed_ = 0;
  }
}

// The watch buttons as stop_monitoring and start_monitoring leave them, after a click on the
// button that the seller pressed (which has the focus when it becomes disabled).
TEST_F(QtKeyboardTest, AButtonDisabledWhileItHasTheFocusLeavesTheKeyboardWithTheWindow) {
  struct Step {
    const char* clicked;
    bool start_disabled, stop_disabled;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{names::stop_button, false, true}},
      {{names::stop_button, false, true}, {names::start_button, true, false}},
      {{names::stop_button, false, true},
       {names::start_button, true, false},
       {names::stop_button, false, true}},
      {{names::hide_button, true, false},
       {names::stop_button, false, true},
       {names::start_button, true, false}},
  };
  for (size_t i = 0; i < sequences.size(); ++i) {
    SCOPED_TRACE("sequence " + std::to_string(i));
    Window* w = load_main();
    ASSERT_NE(w, nullptr);
    w->control(names::stop_button).set_disabled(false);  // watching
    for (const Step& s : sequences[i]) {
      click(w, s.clicked);
      // The order of stop_monitoring: the other button first, then the one that was clicked.
      w->control(names::start_button).set_disabled(s.start_disabled);
      w->control(names::stop_button).set_disabled(s.stop_disabled);
    }
    // Not handed on to the page that nobody sees, nor left on a disabled button.
    const std::string now = focused(w);
    EXPECT_NE(now, names::browser);
    if (!now.empty()) {
      EXPECT_FALSE(w->control(now).disabled()) << now;
    }
    EXPECT_TRUE(esc_closes(w));
    destroyed_ = 0;
  }
}

TEST_F(QtKeyboardTest, AFocusedControlThatIsHiddenLeavesTheFocusWithTheWindow) {
  Window* w = load_main();
  ASSERT_NE(w, nullptr);
  click(w, names::hide_button);
  ASSERT_EQ(focused(w), names::hide_button);
  w->control(names::hide_button).set_visible(false);
  EXPECT_EQ(focused(w), "");
  // From the window itself Shift+Tab enters the cycle at its end.
  press(w, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(w), names::more_software_button);
  EXPECT_TRUE(esc_closes(w));
}

}  // namespace
}  // namespace ferrowick
