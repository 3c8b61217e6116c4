// Where Tab and Shift+Tab move the focus in main_window, from every place the focus can be: the
// tab stops, the controls that take the focus from the mouse only, a label, and none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/names.h"
#include "scenario.h"

namespace ferrowick::test {
namespace {

struct Move {
  const char* from;  // nullptr: no control has the focus
  const char* tab;
  const char* shift_tab;
};

// The moves in main_window as it is at `at_ms` of a scenario.
void expect_moves(Scenario& s, int64_t at_ms, const std::vector<Move>& moves) {
  bool checked = false;
  s.sim.at(at_ms, [&] {
    Window* w = s.sim.runtime().find_window(names::main_window);
    ASSERT_NE(w, nullptr);
    for (const Move& m : moves) {
      SCOPED_TRACE(m.from ? m.from : "no focus");
      const Control* from = m.from ? &w->control(m.from) : nullptr;
      Control* tab = next_tab_stop(*w, from, true);
      Control* back = next_tab_stop(*w, from, false);
      ASSERT_NE(tab, nullptr);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(tab->name(), m.tab);
      EXPECT_EQ(back->name(), m.shift_tab);
    }
    checked = true;
  });
  s.run(at_ms + 1000);
  EXPECT_TRUE(checked);
}

TEST(TabStop, WhileWatchingStartButtonIsLeftOut) {
  Scenario s;
  expect_moves(s, 3000,
               {
                   {nullptr, names::browser, names::more_software_button},
                   {names::browser, names::stop_button, names::more_software_button},
                   {names::stop_button, names::lookup_button, names::browser},
                   {names::lookup_button, names::buyer_nick_edit, names::stop_button},
                   {names::buyer_nick_edit, names::hide_button, names::lookup_button},
                   {names::hide_button, names::more_software_button, names::buyer_nick_edit},
                   {names::more_software_button, names::browser, names::hide_button},
                   // Mouse-only controls and a label: from their own row of the table.
                   {names::minutes_edit, names::hide_button, names::buyer_nick_edit},
                   {names::order_list, names::browser, names::more_software_button},
                   {names::cover_label, names::hide_button, names::buyer_nick_edit},
                   // Disabled, yet it may hold the focus at the moment it is disabled.
                   {names::start_button, names::browser, names::more_software_button},
               });
}

TEST(TabStop, AfterAStopStartButtonIsInAndStopButtonOut) {
  Scenario s;
  s.sim.click(4000, names::main_window, names::stop_button);
  expect_moves(s, 15000,
               {
                   {nullptr, names::start_button, names::more_software_button},
                   {names::start_button, names::browser, names::more_software_button},
                   {names::browser, names::lookup_button, names::start_button},
                   {names::lookup_button, names::buyer_nick_edit, names::browser},
                   {names::more_software_button, names::start_button, names::hide_button},
                   {names::order_list, names::browser, names::start_button},
                   {names::stop_button, names::lookup_button, names::browser},
               });
}

TEST(TabStop, TheOnlyTabStopKeepsTheFocusAndNoneGivesNothing) {
  Scenario s;
  bool checked = false;
  s.sim.at(3000, [&] {
    Window* w = s.sim.runtime().find_window(names::main_window);
    ASSERT_NE(w, nullptr);
    for (auto& c : w->controls()) {
      if (c->name() != names::hide_button && c->desc().tab_stop) c->set_disabled(true);
    }
    Control& hide = w->control(names::hide_button);
    EXPECT_EQ(next_tab_stop(*w, &hide, true), &hide);
    EXPECT_EQ(next_tab_stop(*w, &hide, false), &hide);
    EXPECT_EQ(next_tab_stop(*w, nullptr, true), &hide);
    hide.set_visible(false);
    EXPECT_EQ(next_tab_stop(*w, &hide, true), nullptr);
    EXPECT_EQ(next_tab_stop(*w, nullptr, false), nullptr);
    checked = true;
  });
  s.run(4000);
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace ferrowick::test
