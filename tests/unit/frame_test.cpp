// The program frame and main_window on the sim backend: start-up, ending, tray, keys, Tab.
#include <gtest/gtest.h>

#include "app/names.h"
#include "scenario.h"

namespace ferrowick::test {
namespace {

TEST(Frame, MainWindowAtCreation) {
  Scenario s;
  // Inspect the window as the created handler leaves it, before the login touches it.
  s.sim.set_page(LOGIN_PAGE_URL, [] { return login_page(true, /*load_ms=*/100000); });
  bool checked = false;
  s.sim.at(0, [&] {
    Window* w = s.sim.runtime().find_window(names::main_window);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->control(names::minutes_edit).content(), "5");
    EXPECT_TRUE(w->control(names::start_button).disabled());
    EXPECT_TRUE(w->control(names::stop_button).disabled());
    EXPECT_TRUE(w->control(names::order_list).lines().empty());
    EXPECT_TRUE(w->control(names::banner_picture).picture().empty());
    checked = true;
  });
  s.run(500);
  EXPECT_TRUE(checked);
  const auto created = s.sim.events_of(SimEventKind::Create);
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created[0].text, "Ferrowick");
  EXPECT_EQ(created[0].a, (1920 - 430) / 2);
  EXPECT_EQ(created[0].b, (1080 - 312) / 2);
  ASSERT_FALSE(s.captions().empty());
  EXPECT_EQ(s.captions()[0], gbk("正在登录..."));
}

// Each case closes main_window at close_ms, inside a different kind of wait.
struct CloseCase {
  const char* name;
  int64_t close_ms;
  bool risky = false;       // the first buyer is risky: an alert opens at 1900
  bool stop_first = false;  // stop at 3000, so that the close comes from the message loop
};

TEST(Frame, ClosingEndsTheProgramWithZeroAndReleasesTheGlobals) {
  // The login: page wait 0-100, settle pause 100-1600, quick-login click and its wait 1600-1700,
  // link click and its wait 1700-1800; the first pass: page wait 1800-1900, a risky buyer's alert
  // built with its own page wait 1900-2000, then open until 12000; the pause from the pass's end.
  const CloseCase cases[] = {
      {"login page wait", 50},
      {"settle pause", 800},
      {"wait after the quick-login click", 1650},
      {"wait after the link click", 1750},
      {"a pass's page wait", 1850},
      {"the alert's page wait", 1950, true},
      {"alert open, in the poll pause", 5000, true},
      {"poll pause", 5000},
      {"message loop", 30000, false, true},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    s.orders = {{-10, "1001", "amy"}};
    if (c.risky) s.rating = [](const std::string&) { return rating_answer("0", "6"); };
    if (c.stop_first) s.sim.click(3000, names::main_window, names::stop_button);
    int bound_at_close = 0;
    s.sim.at(c.close_ms, [&] { bound_at_close = s.sim.live_documents(); });
    s.sim.close(c.close_ms, names::main_window);
    const auto r = s.run(60000);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.end_ms, c.close_ms);
    // web_page was bound when the close came; the clean-up released it with the other globals.
    EXPECT_GT(bound_at_close, 0);
    EXPECT_EQ(s.sim.live_documents(), 0);
    // Nothing suspended beneath the close resumed: no click, reload, line, lookup or show after it.
    for (const SimEvent& e : s.sim.events())
      EXPECT_LT(e.ms, c.close_ms) << sim_event_kind_name(e.kind);
  }
}

TEST(Frame, CloseQueuedDuringBlockingWorkTakesEffectAtTheNextWait) {
  struct Case {
    const char* name;
    bool risky;
    std::vector<Text> lines;
    std::vector<std::string> calls;
    int64_t end_ms;
  };
  // Each lookup blocks for 2 s without dispatching; the close comes during the first one. The
  // next wait is the pause after the pass, or, for a risky buyer, the alert's own page wait.
  const Case cases[] = {
      {"plain buyers", false, {"1001", "1002"}, {"create main_window", "show main_window"}, 5900},
      {"a risky buyer",
       true,
       {"1001"},
       {"create main_window", "show main_window", "sound", "create alert_window"},
       3900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    s.orders = {{-10, "1001", "amy"}, {-10, "1002", "bob"}};
    const bool risky = c.risky;
    s.sim.set_http_access(
        [risky](const std::string&) { return risky ? rating_answer("0", "6") : HttpAnswer{}; },
        2000);
    s.sim.close(1950, names::main_window);
    const auto r = s.run(60000);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.end_ms, c.end_ms);
    // The work before the next wait still happened, and nothing after it.
    std::vector<Text> numbers;
    for (const Text& line : s.lines()) numbers.push_back(line.substr(20, 4));
    EXPECT_EQ(numbers, c.lines);
    EXPECT_EQ(s.sim.events_of(SimEventKind::HttpAccess).size(), c.lines.size());
    EXPECT_EQ(s.sim.sequence({SimEventKind::Sound, SimEventKind::Create, SimEventKind::Show}),
              c.calls);
    EXPECT_EQ(s.sim.live_documents(), 0);
  }
}

TEST(Frame, FirstActivationRunsOnceAcrossHideShowAndActivation) {
  Scenario s;
  s.orders = {{-10, "1", "amy"}, {-10, "2", "bob"}};
  s.rating = [](const std::string&) { return rating_answer("0", "6"); };
  // The alert takes the activation at 2000, a second risky buyer activates it again, it closes
  // at 12000; then main_window is hidden and shown (and activated) from the tray twice.
  s.sim.click(13000, names::main_window, names::hide_button);
  s.sim.tray(14000, 1);
  s.sim.click(15000, names::main_window, names::hide_button);
  s.sim.tray(16000, 1);
  s.run(25000);
  EXPECT_EQ(
      s.sim.sequence(
          {SimEventKind::Show, SimEventKind::Activate, SimEventKind::Hide, SimEventKind::Destroy}),
      (std::vector<std::string>{"show main_window", "show alert_window", "activate alert_window",
                                "destroy alert_window", "hide main_window", "show main_window",
                                "hide main_window", "show main_window"}));
  // The login ran once: one visit of the login page, its captions once, the watch on since.
  EXPECT_EQ(s.sim.sequence({SimEventKind::Navigate}), (std::vector<std::string>{"navigate"}));
  EXPECT_EQ(s.captions(),
            (std::vector<Text>{gbk("正在登录..."), gbk("进入指定网页..."), gbk("正在监控...")}));
}

TEST(Frame, TrayKinds) {
  struct Case {
    std::vector<int> kinds;
    bool shown;
  };
  // Left click, left double click (release, double click, release), right click, context key.
  for (const Case& c :
       {Case{{1}, true}, Case{{1, 2, 1}, true}, Case{{3}, false}, Case{{2}, false}}) {
    Scenario s;
    s.sim.click(4000, names::main_window, names::hide_button);
    for (int kind : c.kinds) s.sim.tray(5000, kind);
    bool visible = false;
    s.sim.at(5500, [&] { visible = s.sim.runtime().find_window(names::main_window)->visible(); });
    s.run(6000);
    EXPECT_EQ(visible, c.shown) << c.kinds.size();
  }
}

TEST(Frame, HideAddsTheIconOnceAndTheWatchGoesOn) {
  Scenario s;
  s.orders = {{-10, "1001", "amy"}, {0, "1002", "bob", true, 8000}};
  s.rating = [](const std::string& address) {
    return address.find("bob") != std::string::npos ? rating_answer("0", "6") : HttpAnswer{};
  };
  s.sim.click(3000, names::main_window, names::hide_button);
  s.sim.tray(4000, 1);
  s.sim.click(5000, names::main_window, names::hide_button);
  bool main_visible = true;
  s.sim.at(20000,
           [&] { main_visible = s.sim.runtime().find_window(names::main_window)->visible(); });
  s.run(20000);
  const auto trays = s.sim.events_of(SimEventKind::Tray);
  // The tray image is the 32 x 32 entry of the icon, given every time.
  ASSERT_EQ(trays.size(), 2u);
  EXPECT_EQ(trays[0].a, 22 + 2216);
  // The icon is in place before each hide. Hidden during the pause: the next pass still lists
  // its order, and its risky buyer's alert opens while main_window stays hidden.
  EXPECT_EQ(s.sim.sequence({SimEventKind::Tray, SimEventKind::Hide, SimEventKind::Show,
                            SimEventKind::Sound, SimEventKind::Create}),
            (std::vector<std::string>{"create main_window", "show main_window", "tray main_window",
                                      "hide main_window", "show main_window", "tray main_window",
                                      "hide main_window", "sound", "create alert_window",
                                      "show alert_window"}));
  EXPECT_EQ(s.lines().size(), 2u);
  EXPECT_FALSE(main_visible);
}

TEST(Frame, EscInMainWindowEndsTheProgramAsItsCloseBoxDoes) {
  // Which keys close (no Ctrl, Shift or Alt held) is the backend's: QtWindowTest presses them.
  // The program's part: main_window is closed by Esc, and that close ends the program.
  Scenario s;
  s.sim.escape(3000, names::main_window);
  const auto r = s.run(5000);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.end_ms, 3000);
  EXPECT_EQ(s.sim.live_documents(), 0);
}

TEST(Frame, TabCycle) {
  Scenario s;
  std::vector<std::string> during_watch, after_stop;
  auto names = [&](std::vector<std::string>& out) {
    for (Control* c : tab_cycle(*s.sim.runtime().find_window(names::main_window))) {
      out.push_back(c->name());
    }
  };
  s.sim.at(3000, [&] { names(during_watch); });
  s.sim.click(4000, names::main_window, names::stop_button);
  s.sim.at(15000, [&] { names(after_stop); });
  s.run(16000);
  EXPECT_EQ(during_watch,
            (std::vector<std::string>{names::browser, names::stop_button, names::lookup_button,
                                      names::buyer_nick_edit, names::hide_button,
                                      names::more_software_button}));
  EXPECT_EQ(after_stop,
            (std::vector<std::string>{names::start_button, names::browser, names::lookup_button,
                                      names::buyer_nick_edit, names::hide_button,
                                      names::more_software_button}));
}

TEST(Frame, MoreSoftwareOpensTheMakersSiteEachTime) {
  Scenario s;
  s.sim.click(500, names::main_window,
              names::more_software_button);  // inside the login's settle pause
  s.sim.click(5000, names::main_window, names::more_software_button);
  s.run(6000);
  const auto opened = s.sim.events_of(SimEventKind::OpenUrl);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].text, std::string("http://") + MAKER_SITE_URL);
  EXPECT_EQ(opened[0].ms, 500);
}

}  // namespace
}  // namespace ferrowick::test
