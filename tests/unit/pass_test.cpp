// The monitoring pass over small page fixtures, on the sim backend.
#include <gtest/gtest.h>

#include "app/monitoring_pass.h"
#include "app/names.h"
#include "scenario.h"

namespace ferrowick::test {
namespace {

// The first pass reads its page at 1.9 s of virtual time: 12:00:01 on the local clock.
constexpr int64_t PASS_S = 1;

Text at_age(int64_t seconds) { return deal_time_text(PASS_S - seconds); }

Text line(const Text& deal_time, const Text& number, const Text& buyer) {
  return deal_time + "|" + number + "|" + buyer + gbk("（拍下宝贝）");
}

struct PassRun {
  std::vector<Text> lines;
  Text order_number_holder;
  Text nick_holder;
  std::vector<std::string> looked_up;
};

PassRun run_one_pass(const Text& source, const Text& limit = "5", int64_t file_size = -1) {
  Scenario s;
  s.sim.set_page(SOLD_URL, [&] {
    SimDocument d;
    d.source = source;
    d.file_size = file_size;
    return SimPage{0, {d}};
  });
  s.sim.type_text(100, names::main_window, names::minutes_edit, limit);
  PassRun run;
  s.sim.at(5000, [&] {
    Window* w = s.sim.runtime().find_window(names::main_window);
    run.order_number_holder = w->control(names::order_number_label).caption();
    run.nick_holder = w->control(names::buyer_nick_edit).content();
  });
  s.run(5000);
  run.lines = s.lines();
  for (const SimEvent& e : s.sim.events_of(SimEventKind::HttpAccess))
    run.looked_up.push_back(e.text);
  return run;
}

TEST(Pass, OrderPageCases) {
  const Text m = marker();
  const Text a = order_block(at_age(299), "1001", "amy");
  const Text b = order_block(at_age(300), "1002", "bob");
  const Text paid = order_block(at_age(10), "2001", "pam", /*waiting=*/false);
  const Text young = order_block(at_age(10), "3001", "yan");
  struct Case {
    const char* name;
    Text source;
    Text limit;
    std::vector<Text> lines;
  };
  const std::vector<Case> cases = {
      {"4:59 counts, 5:00 does not", "<html>" + m + a + b, "5", {line(at_age(299), "1001", "amy")}},
      {"a block that is not waiting swallows the next",
       m + paid + young,
       "5",
       {line(at_age(10), "2001", "pam")}},
      {"a label without a status after it",
       m + young + gbk("成交时间：") + at_age(1) + "<x>",
       "5",
       {line(at_age(10), "3001", "yan")}},
      {"marker twice, the source ending with the second",
       "x" + m + young + m,
       "5",
       {line(at_age(10), "3001", "yan")}},
      {"marker twice elsewhere", m + young + m + "tail", "5", {}},
      {"source starting with the marker", m + young, "5", {line(at_age(10), "3001", "yan")}},
      {"marker only at the end", young + m, "5", {}},
      {"no marker", young, "5", {}},
      {"the same number twice", m + young + young, "5", {line(at_age(10), "3001", "yan")}},
      {"a limit of 0", m + young, "0", {}},
      {"a limit with 分", m + young, gbk("5分"), {line(at_age(10), "3001", "yan")}},
      {"a full-width limit", m + young, gbk("５"), {line(at_age(10), "3001", "yan")}},
      {"an empty limit", m + young, "", {}},
      {"a limit of letters", m + young, "abc", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_one_pass(c.source, c.limit).lines, c.lines);
  }
}

TEST(Pass, DealTimesAheadOfTheClock) {
  struct Case {
    int64_t ahead_s;
    Text limit;
    bool listed;
  };
  const std::vector<Case> cases = {
      {30, "5", true}, {30, "0", false},   {60, "0", false},  {61, "0", true},
      {90, "0", true}, {240, "-3", false}, {241, "-3", true},
  };
  for (const Case& c : cases) {
    const Text source = marker() + order_block(at_age(-c.ahead_s), "1", "x");
    EXPECT_EQ(run_one_pass(source, c.limit).lines.size(), c.listed ? 1u : 0u)
        << c.ahead_s << " s ahead, limit " << c.limit;
  }
}

TEST(Pass, BadDealTimesAreSkipped) {
  const Text good = at_age(10);
  for (const Text& deal_time : {good + "x", " " + good, good + "\n", Text("not a time")}) {
    const Text source = marker() + order_block(deal_time, "1", "x");
    EXPECT_TRUE(run_one_pass(source).lines.empty()) << deal_time;
  }
  // No "<" after the label: the deal time is empty.
  const Text no_lt =
      marker() + gbk("成交时间：") + good + " biz_order_id=1& " + gbk("等待买家付款");
  EXPECT_TRUE(run_one_pass(no_lt).lines.empty());
}

TEST(Pass, SizeLimitOfThePageSource) {
  const Text source = marker() + order_block(at_age(10), "1", "x");
  EXPECT_EQ(run_one_pass(source, "5", 474546).lines.size(), 1u);
  EXPECT_TRUE(run_one_pass(source, "5", 474547).lines.empty());
}

TEST(Pass, EmptyOrderNumbersAndMissingQuote) {
  const Text no_amp =
      gbk("<p>成交时间：") + at_age(10) + "</p>biz_order_id=77 userID=ann\"" + gbk("等待买家付款");
  const PassRun run = run_one_pass(marker() + no_amp + no_amp);
  // The first block with an empty number is handled and records it; the second is seen.
  EXPECT_EQ(run.lines, (std::vector<Text>{line(at_age(10), "", "ann")}));

  const Text no_quote =
      gbk("<p>成交时间：") + at_age(10) + "</p>biz_order_id=5&userID=ann" + gbk("等待买家付款");
  const PassRun quoteless = run_one_pass(marker() + no_quote);
  EXPECT_EQ(quoteless.lines, (std::vector<Text>{line(at_age(10), "5", "")}));
  ASSERT_EQ(quoteless.looked_up.size(), 1u);
  EXPECT_NE(quoteless.looked_up[0].find("nickCode=&_=1374664556906"), std::string::npos);
}

TEST(Pass, HoldersAndLookupsFollowThePage) {
  const Text source = marker() + order_block(at_age(10), "1", "amy") +
                      order_block(at_age(20), "2", "bob") + order_block(at_age(30), "1", "amy") +
                      order_block(at_age(900), "9", "old");
  const PassRun run = run_one_pass(source);
  EXPECT_EQ(run.lines.size(), 2u);
  ASSERT_EQ(run.looked_up.size(), 2u);
  EXPECT_NE(run.looked_up[0].find("nickCode=amy&"), std::string::npos);
  EXPECT_NE(run.looked_up[1].find("nickCode=bob&"), std::string::npos);
  // The last young block was a seen one: its number still went into the holder.
  EXPECT_EQ(run.order_number_holder, "1");
  EXPECT_EQ(run.nick_holder, "bob");
}

TEST(Pass, OrdersAreListedOnceAcrossPasses) {
  Scenario s;
  s.orders = {{-10, "1001", "amy"}, {5, "1002", "bob", true, 10000}, {-600, "1003", "old"}};
  s.run(35000);
  EXPECT_EQ(s.lines(), (std::vector<Text>{line(deal_time_text(-10), "1001", "amy"),
                                          line(deal_time_text(5), "1002", "bob")}));
}

TEST(Pass, ANewLimitTypedDuringAPassAppliesToItsLaterBlocks) {
  Scenario s;
  // The first lookup blocks for 1 s; an alert with its page wait follows for the risky first
  // buyer, and the limit typed inside that wait applies to the second block.
  s.orders = {{-10, "1001", "amy"}, {-10, "1002", "bob"}};
  s.rating = [](const std::string& address) {
    return address.find("amy") != std::string::npos ? rating_answer("0", "6") : HttpAnswer{};
  };
  s.sim.type_text(1950, names::main_window, names::minutes_edit, "0");
  s.run(5000);
  EXPECT_EQ(s.lines().size(), 1u);
}

TEST(Pass, TheClockIsReadForEachBlock) {
  Scenario s;
  // The pass reads its page at 12:00:01, when bob's order is 299 s old; amy's lookup blocks for
  // 2 s, so that when bob's block is read his order is 301 s old: past the limit of 5 minutes.
  s.orders = {{-10, "1001", "amy"}, {1 - 299, "1002", "bob"}};
  s.sim.set_http_access([](const std::string&) { return HttpAnswer{}; }, 2000);
  s.run(5000);
  EXPECT_EQ(s.lines(), (std::vector<Text>{line(deal_time_text(-10), "1001", "amy")}));
}

}  // namespace
}  // namespace ferrowick::test
