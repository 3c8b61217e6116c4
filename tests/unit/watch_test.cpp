// The watch loop: timing, stop and start, re-entrancy, on the sim backend.
#include <gtest/gtest.h>

#include "app/names.h"
#include "scenario.h"

namespace ferrowick::test {
namespace {

bool start_disabled(Scenario& s) {
  return s.sim.runtime().find_window(names::main_window)->control(names::start_button).disabled();
}

TEST(Watch, PassesBeginTenSecondsAfterThePreviousEnds) {
  Scenario s;
  // Each pass takes its page wait (100 ms) plus a 1-s lookup for the one order shown at 20 s.
  s.orders = {{15, "1001", "amy", true, 20000}};
  s.sim.set_http_access([](const std::string&) { return HttpAnswer{}; }, 1000);
  s.run(45000);
  EXPECT_EQ(s.refresh_times(), (std::vector<int64_t>{1800, 11900, 22000, 33100, 43200}));
}

TEST(Watch, StopDuringAPauseEndsTheLoopAfterThePause) {
  Scenario s;
  s.sim.click(5000, names::main_window, names::stop_button);
  bool on_after_stop = true;
  s.sim.at(5001, [&] { on_after_stop = start_disabled(s); });
  // The pause began when the pass ended at 1900: the stop does not cut it short, and once it has
  // run out the loop has ended (the message loop waits without a deadline).
  std::optional<int64_t> waiting_late_in_the_pause, waiting_after_it;
  s.sim.at(11800, [&] { waiting_late_in_the_pause = s.sim.waiting_until(); });
  s.sim.at(12400, [&] { waiting_after_it = s.sim.waiting_until(); });
  s.run(40000);
  EXPECT_FALSE(on_after_stop);
  EXPECT_EQ(waiting_late_in_the_pause, 11900);
  EXPECT_EQ(waiting_after_it, std::nullopt);
  EXPECT_EQ(s.captions().back(), gbk("停止监控"));
  EXPECT_EQ(s.refresh_times(), (std::vector<int64_t>{1800}));
}

TEST(Watch, StopDuringAPassFinishesThePassWithoutAPause) {
  Scenario s;
  s.orders = {{-10, "1001", "amy"}, {-10, "1002", "bob"}};
  // The stop comes during the first pass's page wait; both orders are still handled.
  int loads = 0;
  s.sim.set_page(SOLD_URL, [&] {
    SimPage page = s.sold_page();
    page.documents[0].load_ms = loads++ ? 1000 : 0;
    return page;
  });
  s.sim.click(2200, names::main_window, names::stop_button);
  // The pass ends at 2900; no pause follows it, so the loop has ended and the program waits in
  // the message loop, without a deadline.
  std::optional<int64_t> waiting_after_the_pass = 0;
  s.sim.at(3400, [&] { waiting_after_the_pass = s.sim.waiting_until(); });
  s.run(40000);
  EXPECT_EQ(s.lines().size(), 2u);
  EXPECT_EQ(s.refresh_times().size(), 1u);
  EXPECT_EQ(waiting_after_the_pass, std::nullopt);
}

TEST(Watch, StopThenStartWithinAPause) {
  Scenario s;
  s.sim.click(5000, names::main_window, names::stop_button);
  s.sim.click(6000, names::main_window, names::start_button);
  s.run(30000);
  EXPECT_EQ(s.captions(),
            (std::vector<Text>{gbk("正在登录..."), gbk("进入指定网页..."), gbk("正在监控..."),
                               gbk("停止监控"), gbk("正在监控...")}));
  // The new loop's pass at once, then every 10 s after; the old pause brings no pass of its own.
  EXPECT_EQ(s.refresh_times(), (std::vector<int64_t>{1800, 6000, 16100, 26200}));
}

TEST(Watch, StopThenStartAfterTheLoopEnded) {
  Scenario s;
  s.sim.click(5000, names::main_window, names::stop_button);
  s.sim.click(15000, names::main_window, names::start_button);
  s.run(20000);
  EXPECT_EQ(s.refresh_times(), (std::vector<int64_t>{1800, 15000}));
}

TEST(Watch, StopThenStartWhileAPassWaitsForThePage) {
  Scenario s;
  s.orders = {{-10, "1001", "amy"}};
  int loads = 0;
  s.sim.set_page(SOLD_URL, [&] {
    SimPage page = s.sold_page();
    page.documents[0].load_ms = loads++ ? 2000 : 0;
    return page;
  });
  // The first pass waits for its reloaded page from 1800 to 3800.
  s.sim.click(2000, names::main_window, names::stop_button);
  s.sim.click(2500, names::main_window, names::start_button);
  s.sim.click(20000, names::main_window, names::stop_button);
  s.run(60000);
  // The nested watch: passes at 2500 and 10 s after each end, until the stop at 20000. The
  // interrupted pass then finishes, finds the order already seen, and its loop ends at once.
  const auto refreshes = s.refresh_times();
  ASSERT_EQ(refreshes.size(), 3u);
  EXPECT_EQ(refreshes[1], 2500);
  EXPECT_EQ(s.lines().size(), 1u);
}

TEST(Watch, CloseDuringAPauseOrAPassListsNothingFurther) {
  for (int64_t close_ms : {5000, 11950}) {
    Scenario s;
    s.orders = {{0, "1001", "amy", true, 11000}};
    s.sim.close(close_ms, names::main_window);
    const auto r = s.run(60000);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(s.lines().empty()) << close_ms;
  }
}

TEST(Watch, ButtonsCannotBeClickedBeforeTheFirstStart) {
  Scenario s;
  s.sim.click(500, names::main_window, names::start_button);
  s.sim.click(600, names::main_window, names::stop_button);
  s.run(3000);
  EXPECT_EQ(s.refresh_times(), (std::vector<int64_t>{1800}));
  EXPECT_EQ(s.captions().back(), gbk("正在监控..."));
}

TEST(Watch, OpenCopyBoxDelaysTheNextPass) {
  Scenario s;
  s.orders = {{-10, "1001", "amy"}};
  s.rating = [](const std::string&) { return rating_answer("0", "9"); };
  s.sim.set_box_answer_delay(std::nullopt);
  s.sim.press(3000, names::alert_window, names::copy_hint_label);
  s.sim.answer_box(30000);
  s.run(40000);
  // The pass ended at 2000; its pause ran out at 12000 inside the open box, which closed at 30000.
  const auto refreshes = s.refresh_times();
  ASSERT_GE(refreshes.size(), 2u);
  EXPECT_EQ(refreshes[1], 30000);
}

}  // namespace
}  // namespace ferrowick::test
