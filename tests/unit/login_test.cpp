// The login through the quick login, on the sim backend.
#include <gtest/gtest.h>

#include "scenario.h"

namespace ferrowick::test {
namespace {

TEST(Login, OfferedQuickLoginStartsTheWatch) {
  Scenario s;
  const auto r = s.run(5000);
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(s.captions(),
            (std::vector<Text>{gbk("正在登录..."), gbk("进入指定网页..."), gbk("正在监控...")}));
  const auto clicks = s.sim.events_of(SimEventKind::Click);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].control, "INPUT");
  EXPECT_EQ(clicks[1].text, gbk("已卖出的宝贝"));
  // Page waits of 100 ms each, the 1.5-s settle pause, then the first pass at once.
  EXPECT_EQ(clicks[0].ms, 1600);
  ASSERT_FALSE(s.refresh_times().empty());
  EXPECT_EQ(s.refresh_times()[0], 1800);
}

TEST(Login, NotOfferedHidesReportsAndEndsWithZero) {
  Scenario s;
  s.quick_login_offered = false;
  s.sim.set_box_answer_delay(3000);
  const auto r = s.run(60000);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  const auto boxes = s.sim.events_of(SimEventKind::Box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, gbk("请先登录旺旺,再重试！"));
  EXPECT_EQ(boxes[0].control, gbk("登录失败"));
  EXPECT_EQ(boxes[0].a, 48);
  // Hidden before the box; the program ends when the box is dismissed; nothing was clicked.
  const auto hides = s.sim.events_of(SimEventKind::Hide);
  ASSERT_EQ(hides.size(), 1u);
  EXPECT_LE(hides[0].ms, boxes[0].ms);
  EXPECT_EQ(r.end_ms, boxes[0].ms + 3000);
  EXPECT_TRUE(s.sim.events_of(SimEventKind::Click).empty());
  EXPECT_EQ(s.captions().back(), gbk("正在登录..."));
  // The clean-up released the globals: web_page, bound to the login page, let it go.
  EXPECT_EQ(s.sim.live_documents(), 0);
}

// The quick-login test over the third form's text and how forms are counted.
TEST(Login, QuickLoginMark) {
  struct Case {
    const char* name;
    std::vector<SimDocument> documents;
    bool offered;
  };
  auto doc_with = [](std::vector<FormData> forms) {
    SimDocument d;
    d.forms = std::move(forms);
    d.elements = {input_button("a"), input_button("b"), input_button("quick", HOME_URL)};
    return d;
  };
  FormData lower_case;
  lower_case.form = element("FORM", {{"class", "checked"}});
  FormData in_tag;
  in_tag.form = element("FORM", {{"title", "CHECKED"}});
  const std::vector<Case> cases = {
      {"third form ticked",
       {doc_with({form_with_box(false), form_with_box(false), form_with_box(true)})},
       true},
      {"another form ticked",
       {doc_with({form_with_box(true), form_with_box(false), form_with_box(false)})},
       false},
      {"lower-case word only",
       {doc_with({form_with_box(false), form_with_box(false), lower_case})},
       false},
      {"word in the form tag",
       {doc_with({form_with_box(false), form_with_box(false), in_tag})},
       true},
      {"fewer than three forms", {doc_with({form_with_box(true), form_with_box(true)})}, false},
      {"third form in a frame",
       {doc_with({form_with_box(false)}), doc_with({form_with_box(false), form_with_box(true)})},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    s.sim.set_page(LOGIN_PAGE_URL, [&] { return SimPage{0, c.documents}; });
    const auto r = s.run(30000);
    EXPECT_EQ(r.ended, !c.offered);
    EXPECT_EQ(s.sim.events_of(SimEventKind::Box).empty(), c.offered);
  }
}

TEST(Login, InputButtonsCountBeforeButtonElements) {
  Scenario s;
  s.sim.set_page(LOGIN_PAGE_URL, [] {
    SimPage page = login_page(true);
    auto& elements = page.documents[0].elements;
    // A BUTTON first on the page, then the three INPUT buttons: the third INPUT is clicked.
    elements.insert(elements.begin(), {ElementKind::ButtonElement,
                                       element("BUTTON", {{"type", "submit"}}, "x"), "nowhere"});
    return page;
  });
  s.run(5000);
  ASSERT_FALSE(s.sim.events_of(SimEventKind::Click).empty());
  EXPECT_EQ(s.sim.events_of(SimEventKind::Click)[0].control, "INPUT");
  EXPECT_EQ(s.captions().back(), gbk("正在监控..."));
  EXPECT_EQ(s.sim.events_of(SimEventKind::Refresh)[0].text, SOLD_URL);
}

TEST(Login, SoldItemsLink) {
  struct Case {
    const char* name;
    std::vector<Text> top_links;
    std::vector<Text> frame_links;
    bool found;
  };
  const Text sold = gbk("已卖出的宝贝");
  const std::vector<Case> cases = {
      {"ascii spaces", {"  " + sold + " "}, {}, true},
      {"full-width spaces", {gbk("　") + sold + gbk("　　")}, {}, true},
      {"other text around", {sold + "x"}, {}, false},
      {"only in a frame", {"home"}, {sold}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    s.sim.set_page(HOME_URL, [&] {
      SimPage page;
      SimDocument top, frame;
      for (const Text& t : c.top_links) top.elements.push_back(link(t, SOLD_URL));
      for (const Text& t : c.frame_links) frame.elements.push_back(link(t, SOLD_URL));
      page.documents = {top, frame};
      return page;
    });
    s.run(8000);
    // Without the link nothing is clicked and the watch starts on the page shown.
    EXPECT_EQ(s.sim.events_of(SimEventKind::Click).size(), c.found ? 2u : 1u);
    EXPECT_EQ(s.captions().back(), gbk("正在监控..."));
  }
}

TEST(Login, SlowPageTimesOutAndTheLoginGoesOn) {
  Scenario s;
  s.sim.set_page(LOGIN_PAGE_URL, [] { return login_page(true, /*load_ms=*/60000); });
  s.run(30000);
  // The wait gives up at its first test after 20 s (polls every 500 ms); the form is read then
  // on the page that is still loading, which is there and ticked.
  const auto clicks = s.sim.events_of(SimEventKind::Click);
  ASSERT_FALSE(clicks.empty());
  EXPECT_EQ(clicks[0].ms, 20500 + 1500);
}

TEST(Login, WaitRightAfterAClickCanReturnOnThePreviousPage) {
  Scenario s;
  // The home page replaces the login page only 150 ms after the click.
  s.sim.set_page(HOME_URL, [] {
    SimPage page = home_page();
    page.commit_ms = 150;
    return page;
  });
  s.run(8000);
  // The wait after the quick-login click returned on the login page after 100 ms; the link was
  // then sought there and not found, so the watch started on the home page.
  EXPECT_EQ(s.sim.events_of(SimEventKind::Click).size(), 1u);
  EXPECT_EQ(s.sim.events_of(SimEventKind::Refresh)[0].text, HOME_URL);
}

TEST(Login, FramesAreWaitedForWithoutTheSettlePause) {
  Scenario s;
  s.sim.set_page(LOGIN_PAGE_URL, [] {
    SimPage page = login_page(true);
    SimDocument slow_frame;
    slow_frame.load_ms = 1000;
    SimDocument empty_frame;
    empty_frame.body_text = "";
    empty_frame.load_ms = 100000;  // no text: not waited for
    page.documents.push_back(slow_frame);
    page.documents.push_back(empty_frame);
    return page;
  });
  s.run(8000);
  ASSERT_FALSE(s.sim.events_of(SimEventKind::Click).empty());
  // The frame completes at 1000 ms, seen at the first poll after it (200-ms polls), then 1.5 s.
  EXPECT_EQ(s.sim.events_of(SimEventKind::Click)[0].ms, 1000 + 1500);
}

}  // namespace
}  // namespace ferrowick::test
