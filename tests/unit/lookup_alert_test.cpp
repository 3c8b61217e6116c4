// The rating lookup, the risk decision and the alert window, on the sim backend.
#include <gtest/gtest.h>

#include "app/alert_window.h"
#include "app/names.h"
#include "app/rating_lookup.h"
#include "scenario.h"

namespace ferrowick::test {
namespace {

// What the open alert_window shows at `ms`: its message and its own order number.
struct AlertSeen {
  // Stays false both when the scheduled look finds no window and when the look never ran, so tests
  // that compare whole texts check it first or rely on the texts being empty.
  bool open = false;
  Text message;
  Text order;
};

// Only queues the look: call it before the run, with `ms` no later than the run's end. The queued
// function keeps references to `s` and `seen`, so both must outlive the run.
void look_at_alert(Scenario& s, int64_t ms, AlertSeen& seen) {
  s.sim.at(ms, [&s, &seen] {
    Window* w = s.sim.runtime().find_window(names::alert_window);
    seen.open = w != nullptr;
    // With no alert open, the two texts keep what they held before, which is empty for a fresh
    // AlertSeen.
    if (!w) return;
    seen.message = w->control(names::alert_text_label).caption();
    seen.order = w->control(names::alert_order_label).caption();
  });
}

// Each answer goes through rating_answer_text, which settles its encoding, and then through
// read_buyer_rating, so a wrong count can come from either step.
TEST(Lookup, CountsFromAnswers) {
  struct Case {
    const char* name;
    HttpAnswer answer;
    int neutral, negative;
  };
  const Text mid = gbk("近半年中评：");
  const Text bad = gbk("近半年差评：");
  // A negative count needs the closing quote: "12" without one reads as 0, while the neutral 3
  // beside it still counts. The plain literals are UTF-8 and the markers are looked for in GBK, so
  // counts in UTF-8 are found only if the answer is recognised as such. Capitals are enough in the
  // header but not in the body. With 498 spaces before it, "utf-8" starts at byte 499, counted
  // from 1, and is noticed; one space more and both counts are 0.
  const std::vector<Case> cases = {
      {"3 and 12", rating_answer("3", "12"), 3, 12},
      {"full-width digits", rating_answer("3", gbk("１２")), 3, 12},
      {"a unit before the quote", rating_answer("3", gbk("12个")), 3, 12},
      {"a sign", rating_answer("3", "-7"), 3, -7},
      {"no quote after the negative marker", {mid + "3 " + bad + "12", ""}, 3, 0},
      {"no neutral marker", {bad + "8\"", ""}, 0, 8},
      {"empty", {"", ""}, 0, 0},
      {"a NUL before the counts",
       {std::string("x\0", 2) + rating_answer("3", "12").body, ""},
       0,
       0},
      {"UTF-8 named in the body", {"<meta charset=utf-8>近半年中评：4 近半年差评：9\"", ""}, 4, 9},
      {"UTF-8 named in the header in capitals",
       {"近半年中评：4 近半年差评：9\"",
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n"},
       4,
       9},
      {"UTF-8 named nowhere", {"近半年中评：4 近半年差评：9\"", ""}, 0, 0},
      {"UTF-8 in capitals in the body only", {"UTF-8 近半年中评：4 近半年差评：9\"", ""}, 0, 0},
      {"utf-8 starting at body byte 499",
       {std::string(498, ' ') + "utf-8 近半年差评：9\"", ""},
       0,
       9},
      {"utf-8 starting at body byte 500",
       {std::string(499, ' ') + "utf-8 近半年差评：9\"", ""},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BuyerRating r = read_buyer_rating(rating_answer_text(c.answer));
    EXPECT_EQ(r.neutral_count, c.neutral);
    EXPECT_EQ(r.negative_count, c.negative);
  }
}

// The decision is seen only through its effects: a risky buyer causes one sound and a second shown
// window.
TEST(Lookup, RiskDecision) {
  struct Case {
    std::string neutral, negative;
    bool risky;
  };
  // The negative count alone decides, and the boundary lies between 5 and 6. 999 neutral ratings
  // raise nothing, and -9 shows that the sign is kept in the comparison.
  for (const Case& c : {Case{"0", "5", false}, Case{"0", "6", true}, Case{"999", "0", false},
                        Case{"0", "-9", false}, Case{"3", "12", true}}) {
    Scenario s;
    // The deal time is in seconds from 12:00:00 on the local clock. -10 means 11:59:50, which is
    // 11 s old when the pass reads the page at 12:00:01, well inside the five-minute limit.
    s.orders = {{-10, "1001", "amy"}};
    s.rating = [&](const std::string&) { return rating_answer(c.neutral, c.negative); };
    s.run(5000);
    EXPECT_EQ(s.sim.events_of(SimEventKind::Sound).size(), c.risky ? 1u : 0u) << c.negative;
    // The main window accounts for one Show event in either case; the alert adds the second.
    EXPECT_EQ(s.sim.events_of(SimEventKind::Show).size(), c.risky ? 2u : 1u) << c.negative;
  }
}

TEST(Lookup, RequestAddressAndHolders) {
  Scenario s;
  // The nick mixes the kinds of character that are escaped differently: Chinese characters become
  // %u and four hex digits, the apostrophe becomes %u2019 and the space %20, while the x goes out
  // as it is.
  s.orders = {{-10, "1001", gbk("张'三 x")}};
  s.rating = [](const std::string&) { return HttpAnswer{}; };
  Text neutral, negative;
  // Queued for the last millisecond of the run, when the lookup has long since written its counts.
  s.sim.at(4000, [&] {
    Window* w = s.sim.runtime().find_window(names::main_window);
    neutral = w->control(names::neutral_count_label).caption();
    negative = w->control(names::negative_count_label).caption();
  });
  s.run(4000);
  const auto requests = s.sim.events_of(SimEventKind::HttpAccess);
  ASSERT_EQ(requests.size(), 1u);
  // An HttpAccess event carries the method in `control` and the address in `text`.
  EXPECT_EQ(requests[0].control, "POST");
  EXPECT_EQ(requests[0].text, std::string("http://") + RATING_SERVICE_HOST +
                                  "/handler/TaobaoInfo.ashx?nickCode=%u5F20%u2019%u4E09%20x"
                                  "&_=1374664556906");
  // A failed lookup (an empty answer: what the client gives for an unresolvable host or a
  // refused connection) still writes both holders, and raises nothing.
  EXPECT_EQ(neutral, "0");
  EXPECT_EQ(negative, "0");
  EXPECT_EQ(s.sim.sequence({SimEventKind::Sound, SimEventKind::Create, SimEventKind::Box}),
            (std::vector<std::string>{"create main_window"}));
}

TEST(Alert, MessageAndPlace) {
  Scenario s;
  s.orders = {{-10, "123", "bob"}};
  s.rating = [](const std::string&) { return rating_answer("3", "12"); };
  AlertSeen alert;
  look_at_alert(s, 3000, alert);
  s.run(3000);
  // Stops here if no alert was found, since comparing empty texts below would only hide the real
  // cause.
  ASSERT_TRUE(alert.open);
  EXPECT_EQ(alert.message, gbk("亲爱的Ann用户\r\n\r\n您的宝贝订单号为：123已被（bob）拍下，"
                               "该买家给他人的历史评价记录为\r\n\r\n中评3个差评12个\r\n\r\n"
                               "综合以上数据，系统将其定位为潜在风险买家，请谨慎对待"));
  EXPECT_EQ(alert.order, "123");
  const auto shows = s.sim.events_of(SimEventKind::Show);
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[1].window, names::alert_window);
  // The place is compared as exact numbers, so a change to the simulated screen or to the window's
  // size may call for new values here.
  EXPECT_EQ(shows[1].a, 880);
  EXPECT_EQ(shows[1].b, 560);
  // The sound starts before the window exists (both at the same virtual millisecond).
  EXPECT_EQ(s.sim.sequence({SimEventKind::Sound, SimEventKind::Create, SimEventKind::Show}),
            (std::vector<std::string>{"create main_window", "show main_window", "sound",
                                      "create alert_window", "show alert_window"}));
}

TEST(Alert, MessageTakesTheHoldersAsTheyAreAfterItsPageWait) {
  Scenario s;
  s.orders = {{-10, "123", "amy"}};
  // Both answers are above the limit of 5, so both lookups are risky; the different counts show
  // whose answer ended up in the message.
  s.rating = [](const std::string& address) {
    return address.find("zed") != std::string::npos ? rating_answer("4", "9")
                                                    : rating_answer("0", "6");
  };
  // amy's alert is built at 1900 and waits for the page until 2000; a lookup of zed runs inside
  // that wait and writes the holders (it finds the alert there and only activates it).
  s.sim.type_text(1950, names::main_window, names::buyer_nick_edit, "zed");
  // Queued after the typing for the same millisecond, so that the click looks up zed and not the
  // nick that was in the box before.
  s.sim.click(1950, names::main_window, names::lookup_button);
  AlertSeen alert;
  look_at_alert(s, 3000, alert);
  s.run(3000);
  // The result is a mix: the order number is still amy's 123, because a lookup by the button
  // leaves that holder alone, while nick and counts are zed's.
  EXPECT_EQ(alert.message, alert_message("Ann", "123", "zed", "4", "9"));
  // The second sound and the activation come before the only Show: the alert already exists during
  // its page wait but is not yet shown.
  EXPECT_EQ(s.sim.sequence({SimEventKind::Sound, SimEventKind::Create, SimEventKind::Activate,
                            SimEventKind::Show}),
            (std::vector<std::string>{"create main_window", "show main_window", "sound",
                                      "create alert_window", "sound", "activate alert_window",
                                      "show alert_window"}));
}

TEST(Alert, SellerNameFromTheSecondLink) {
  Scenario s;
  s.orders = {{-10, "123", "bob"}};
  s.rating = [](const std::string&) { return rating_answer("3", "12"); };
  s.sim.set_page(SOLD_URL, [&] {
    SimPage page = s.sold_page();
    // Leaves the page's source as it was, so the order is still found, and takes away only the
    // second link.
    page.documents[0].elements = {link("only one")};
    return page;
  });
  AlertSeen alert;
  look_at_alert(s, 3000, alert);
  s.run(3000);
  // The first 14 bytes are five GBK characters of two bytes each and two line breaks of two bytes
  // each. A seller name would stand after the third character, at byte 6, and so break the match.
  EXPECT_EQ(alert.message.substr(0, 14), gbk("亲爱的用户\r\n\r\n").substr(0, 14));
}

TEST(Alert, ASecondRiskyBuyerWhileTheAlertIsOpenKeepsTheFirstsAlert) {
  Scenario s;
  s.orders = {{-10, "1", "amy"}, {-10, "2", "bob"}};
  // 7 and 8 are both risky, and the four counts all differ, so no value can pass for one of the
  // other buyer's.
  s.rating = [](const std::string& address) {
    return address.find("amy") != std::string::npos ? rating_answer("1", "7")
                                                    : rating_answer("2", "8");
  };
  // amy's alert opens at 2000; bob, looked up after it, only sounds it again and brings it
  // forward. A copy afterwards takes the alert's own number, not main_window's (now bob's).
  s.sim.press(3000, names::alert_window, names::copy_hint_label);
  AlertSeen alert;
  look_at_alert(s, 3000, alert);
  Text order_holder, negative_holder;
  // Reads the main window at the same moment as the alert, to show that its holders have moved on
  // to bob while the alert still shows amy.
  s.sim.at(3000, [&] {
    Window* w = s.sim.runtime().find_window(names::main_window);
    order_holder = w->control(names::order_number_label).caption();
    negative_holder = w->control(names::negative_count_label).caption();
  });
  // Runs past 12000, so that the close is recorded too.
  s.run(15000);
  EXPECT_EQ(s.sim.sequence({SimEventKind::Sound, SimEventKind::Create, SimEventKind::Activate,
                            SimEventKind::Show, SimEventKind::Destroy}),
            (std::vector<std::string>{"create main_window", "show main_window", "sound",
                                      "create alert_window", "show alert_window", "sound",
                                      "activate alert_window", "destroy alert_window"}));
  EXPECT_EQ(alert.message, alert_message("Ann", "1", "amy", "1", "7"));
  EXPECT_EQ(alert.order, "1");
  EXPECT_EQ(order_holder, "2");
  EXPECT_EQ(negative_holder, "8");
  ASSERT_EQ(s.sim.events_of(SimEventKind::Clipboard).size(), 1u);
  EXPECT_EQ(s.sim.events_of(SimEventKind::Clipboard)[0].text, "1");
  // It closes at amy's time: 10 s after its message was set at 2000.
  ASSERT_EQ(s.sim.events_of(SimEventKind::Destroy).size(), 1u);
  EXPECT_EQ(s.sim.events_of(SimEventKind::Destroy)[0].ms, 12000);
}

TEST(Alert, ClosesAfterTenSecondsAndANewBuyerGetsANewAlert) {
  Scenario s;
  // bob's order joins the page at 20000 with a deal time of 12:00:20, so it is only a few seconds
  // old when a pass first sees it.
  s.orders = {{-10, "1", "amy"}, {20, "2", "bob", true, 20000}};
  s.rating = [](const std::string& address) {
    return address.find("amy") != std::string::npos ? rating_answer("0", "6")
                                                    : rating_answer("3", "12");
  };
  AlertSeen alert;
  look_at_alert(s, 25000, alert);
  s.run(25000);
  const auto destroyed = s.sim.events_of(SimEventKind::Destroy);
  // Only amy's alert is gone by 25000; bob's, opened around 22000, still has several seconds to
  // live.
  ASSERT_EQ(destroyed.size(), 1u);
  // Built at 1900, its message set after its own 100-ms page wait, closed 10 s later.
  EXPECT_EQ(destroyed[0].ms, 12000);
  // bob's order, listed by the pass at 22000, gets an alert of its own that names him.
  EXPECT_EQ(s.sim.sequence({SimEventKind::Create, SimEventKind::Destroy}),
            (std::vector<std::string>{"create main_window", "create alert_window",
                                      "destroy alert_window", "create alert_window"}));
  ASSERT_TRUE(alert.open);
  EXPECT_EQ(alert.message, alert_message("Ann", "2", "bob", "3", "12"));
  EXPECT_EQ(alert.order, "2");
}

TEST(Alert, ARiskyBuyerBetweenTheTickAndTheCloseGetsAFreshAlert) {
  Scenario s;
  s.orders = {{-10, "1", "amy"}};
  s.rating = [](const std::string&) { return rating_answer("0", "6"); };
  // A lookup queued just before the close request runs while the alert is closing.
  s.sim.type_text(10999, names::main_window, names::buyer_nick_edit, "zed");
  // Closes the alert by hand at 11000, a second before its own time would be up at 12000.
  s.sim.at(11000, [&] {
    Runtime& rt = s.sim.runtime();
    Window* alert = rt.find_window(names::alert_window);
    // A failed ASSERT leaves only this lambda, not the test, but it does keep the null pointer
    // from being used below.
    ASSERT_NE(alert, nullptr);
    // The click must be posted before the close is requested; posted afterwards, it would no
    // longer test a lookup that arrives during the close.
    s.sim.sink().post_click(rt.find_window(names::main_window)->serial(), names::lookup_button);
    rt.close_loaded_window(*alert);
  });
  AlertSeen alert;
  look_at_alert(s, 14000, alert);
  s.run(14000);
  // The main window, amy's alert and zed's. A count of 2 would mean that zed's lookup had settled
  // for the alert that was on its way out.
  EXPECT_EQ(s.sim.events_of(SimEventKind::Create).size(), 3u);
  EXPECT_NE(alert.message.find("zed"), std::string::npos);
}

TEST(Alert, CopyPutsTheOrderNumberOnTheClipboardAndConfirms) {
  for (const char* control : {names::copy_hint_label, names::copy_button}) {
    Scenario s;
    s.orders = {{-10, "4711", "amy"}};
    s.rating = [](const std::string&) { return rating_answer("0", "6"); };
    // Compared as std::string, because `==` on two character pointers would compare addresses and
    // not the names.
    if (std::string(control) == names::copy_button) {
      s.sim.click(3000, names::alert_window, control);
    } else {
      s.sim.press(3000, names::alert_window, control);
    }
    s.run(5000);
    const auto clip = s.sim.events_of(SimEventKind::Clipboard);
    ASSERT_EQ(clip.size(), 1u) << control;
    EXPECT_EQ(clip[0].text, "4711");
    const auto boxes = s.sim.events_of(SimEventKind::Box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, gbk("订单号复制成功"));
    // For a message box, `control` carries the title and `text` the message.
    EXPECT_EQ(boxes[0].control, gbk("信息："));
    EXPECT_EQ(boxes[0].a, 0);
  }
}

TEST(Alert, CopyBoxLeftOpenPastTheLifetime) {
  Scenario s;
  s.orders = {{-10, "4711", "amy"}};
  s.rating = [](const std::string&) { return rating_answer("0", "6"); };
  // With no delay set, the box is not answered by itself and stays open until answer_box does it
  // at 20000.
  s.sim.set_box_answer_delay(std::nullopt);
  s.sim.press(3000, names::alert_window, names::copy_hint_label);
  s.sim.answer_box(20000);
  const auto r = s.run(25000);
  // The program is still running when the virtual time is used up.
  EXPECT_FALSE(r.ended);
  // The alert closed beneath the box; the box stayed until it was answered.
  ASSERT_EQ(s.sim.events_of(SimEventKind::Destroy).size(), 1u);
  EXPECT_EQ(s.sim.events_of(SimEventKind::Destroy)[0].ms, 12000);
  EXPECT_EQ(s.sim.events_of(SimEventKind::BoxAnswer)[0].ms, 20000);
}

TEST(Alert, EscClosesTheAlertButNotTheProgram) {
  Scenario s;
  s.orders = {{-10, "1", "amy"}};
  s.rating = [](const std::string&) { return rating_answer("0", "6"); };
  s.sim.escape(3000, names::alert_window);
  const auto r = s.run(5000);
  EXPECT_FALSE(r.ended);
  ASSERT_EQ(s.sim.events_of(SimEventKind::Destroy).size(), 1u);
  // Closed in the millisecond of the key press, not at 12000 when its lifetime would end.
  EXPECT_EQ(s.sim.events_of(SimEventKind::Destroy)[0].ms, 3000);
}

}  // namespace
}  // namespace ferrowick::test
