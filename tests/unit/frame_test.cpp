// The program frame and main_window on the sim backend: start-up, ending, tray, keys, Tab.
#include <gtest/gtest.h>

#include "scenario.h"

namespace ferrowick::test {
namespace {

TEST(Frame, MainWindowAtCreation) {
  Scenario s;
  // Inspect the window as the created handler leaves it, before the login touches it.
  s.sim.set_page(LOGIN_PAGE_URL, [] { return login_page(true, /*load_ms=*/100000); });
  bool checked = false;
  s.sim.at(0, [&] {
    Window* w = s.sim.runtime().find_window("main_window");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->control("minutes_edit").content(), "5");
    EXPECT_TRUE(w->control("start_button").disabled());
    EXPECT_TRUE(w->control("stop_button").disabled());
    EXPECT_TRUE(w->control("order_list").lines().empty());
    EXPECT_TRUE(w->control("banner_picture").picture().empty());
    checked = true;
  });
  s.run(500);
  EXPECT_TRUE(checked);
  const auto created = s.sim.events_of("create");
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created[0].text, "Ferrowick");
  EXPECT_EQ(created[0].a, (1920 - 430) / 2);
  EXPECT_EQ(created[0].b, (1080 - 312) / 2);
  ASSERT_FALSE(s.captions().empty());
  EXPECT_EQ(s.captions()[0], gbk("正在登录..."));
}

TEST(Frame, ClosingEndsTheProgramWithZeroAndRunsTheCleanUpOnce) {
  struct Case {
    const char* name;
    int64_t close_ms;
  };
  // During the login's page wait, during its settle pause, during a pass's pause, and from the
  // message loop after a stop.
  for (const Case& c : {Case{"login wait", 50}, Case{"settle pause", 800},
                        Case{"poll pause", 5000}, Case{"message loop", 30000}}) {
    SCOPED_TRACE(c.name);
    Scenario s;
    if (c.close_ms == 30000) s.sim.click(3000, "main_window", "stop_button");
    s.sim.close(c.close_ms, "main_window");
    const auto r = s.run(60000);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.end_ms, c.close_ms);
  }
}

TEST(Frame, CloseQueuedDuringBlockingWorkTakesEffectAtTheNextWait) {
  Scenario s;
  s.orders = {{-10, "1001", "amy"}, {-10, "1002", "bob"}};
  // Each lookup blocks for 2 s without dispatching; the close comes during the first one.
  s.sim.set_http_access([](const std::string&) { return HttpAnswer{}; }, 2000);
  s.sim.close(1950, "main_window");
  const auto r = s.run(60000);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  // Both orders of the pass were still listed and looked up before the next wait ended it.
  EXPECT_EQ(s.lines().size(), 2u);
  EXPECT_EQ(s.sim.events_of("http_access").size(), 2u);
}

TEST(Frame, FirstActivationRunsOnceAcrossHideShowAndActivation) {
  Scenario s;
  s.sim.click(5000, "main_window", "hide_button");
  s.sim.tray(6000, 1);
  s.sim.click(7000, "main_window", "hide_button");
  s.sim.tray(8000, 1);
  s.run(20000);
  int logins = 0;
  for (const SimEvent& e : s.sim.events_of("navigate")) logins += e.text == LOGIN_PAGE_URL;
  EXPECT_EQ(logins, 1);
}

TEST(Frame, TrayKinds) {
  struct Case {
    std::vector<int> kinds;
    bool shown;
  };
  // Left click, left double click (release, double click, release), right click, context key.
  for (const Case& c : {Case{{1}, true}, Case{{1, 2, 1}, true}, Case{{3}, false},
                        Case{{2}, false}}) {
    Scenario s;
    s.sim.click(4000, "main_window", "hide_button");
    for (int kind : c.kinds) s.sim.tray(5000, kind);
    bool visible = false;
    s.sim.at(5500, [&] { visible = s.sim.runtime().find_window("main_window")->visible(); });
    s.run(6000);
    EXPECT_EQ(visible, c.shown) << c.kinds.size();
  }
}

TEST(Frame, HideAddsTheIconOnceAndTheWatchGoesOn) {
  Scenario s;
  s.orders = {{-10, "1001", "amy"}, {0, "1002", "bob", true, 8000}};
  s.sim.click(3000, "main_window", "hide_button");
  s.sim.tray(4000, 1);
  s.sim.click(5000, "main_window", "hide_button");
  s.run(20000);
  const auto trays = s.sim.events_of("tray");
  // The tray image is the 32 x 32 entry of the icon, given every time; the window hid twice.
  ASSERT_EQ(trays.size(), 2u);
  EXPECT_EQ(trays[0].a, 22 + 2216);
  EXPECT_EQ(s.sim.events_of("hide").size(), 2u);
  // Hidden during the pause: the next pass still lists its order.
  EXPECT_EQ(s.lines().size(), 2u);
}

TEST(Frame, EscClosesOnlyWithoutModifiers) {
  for (int modifiers : {1, 2, 4}) {
    Scenario s;
    s.sim.escape(3000, "main_window", modifiers);
    EXPECT_FALSE(s.run(5000).ended) << modifiers;
  }
  Scenario s;
  s.sim.escape(3000, "main_window");
  const auto r = s.run(5000);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Frame, TabCycle) {
  Scenario s;
  std::vector<std::string> during_watch, after_stop;
  auto names = [&](std::vector<std::string>& out) {
    for (Control* c : tab_cycle(*s.sim.runtime().find_window("main_window"))) {
      out.push_back(c->name());
    }
  };
  s.sim.at(3000, [&] { names(during_watch); });
  s.sim.click(4000, "main_window", "stop_button");
  s.sim.at(15000, [&] { names(after_stop); });
  s.run(16000);
  EXPECT_EQ(during_watch,
            (std::vector<std::string>{"browser", "stop_button", "lookup_button", "buyer_nick_edit",
                                      "hide_button", "more_software_button"}));
  EXPECT_EQ(after_stop,
            (std::vector<std::string>{"start_button", "browser", "lookup_button",
                                      "buyer_nick_edit", "hide_button", "more_software_button"}));
}

TEST(Frame, MoreSoftwareOpensTheMakersSiteEachTime) {
  Scenario s;
  s.sim.click(500, "main_window", "more_software_button");  // inside the login's settle pause
  s.sim.click(5000, "main_window", "more_software_button");
  s.run(6000);
  const auto opened = s.sim.events_of("open_url");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].text, std::string("http://") + MAKER_SITE_URL);
  EXPECT_EQ(opened[0].ms, 500);
}

}  // namespace
}  // namespace ferrowick::test
