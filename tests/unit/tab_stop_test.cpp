// Where Tab and Shift+Tab move the focus in main_window, from every place the focus can be: the
// tab stops, the controls that take the focus from the mouse only, a label, and none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    Window* w = s.sim.runtime().find_window("main_window");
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
                   {nullptr, "browser", "more_software_button"},
                   {"browser", "stop_button", "more_software_button"},
                   {"stop_button", "lookup_button", "browser"},
                   {"lookup_button", "buyer_nick_edit", "stop_button"},
                   {"buyer_nick_edit", "hide_button", "lookup_button"},
                   {"hide_button", "more_software_button", "buyer_nick_edit"},
                   {"more_software_button", "browser", "hide_button"},
                   // Mouse-only controls and a label: from their own row of the table.
                   {"minutes_edit", "hide_button", "buyer_nick_edit"},
                   {"order_list", "browser", "more_software_button"},
                   {"cover_label", "hide_button", "buyer_nick_edit"},
                   // Disabled, yet it may hold the focus at the moment it is disabled.
                   {"start_button", "browser", "more_software_button"},
               });
}

TEST(TabStop, AfterAStopStartButtonIsInAndStopButtonOut) {
  Scenario s;
  s.sim.click(4000, "main_window", "stop_button");
  expect_moves(s, 15000,
               {
                   {nullptr, "start_button", "more_software_button"},
                   {"start_button", "browser", "more_software_button"},
                   {"browser", "lookup_button", "start_button"},
                   {"lookup_button", "buyer_nick_edit", "browser"},
                   {"more_software_button", "start_button", "hide_button"},
                   {"order_list", "browser", "start_button"},
                   {"stop_button", "lookup_button", "browser"},
               });
}

TEST(TabStop, TheOnlyTabStopKeepsTheFocusAndNoneGivesNothing) {
  Scenario s;
  bool checked = false;
  s.sim.at(3000, [&] {
    Window* w = s.sim.runtime().find_window("main_window");
    ASSERT_NE(w, nullptr);
    for (auto& c : w->controls()) {
      if (c->name() != "hide_button" && c->desc().tab_stop) c->set_disabled(true);
    }
    Control& hide = w->control("hide_button");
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
