// The remote configuration page and the banner, on the sim backend.
#include <gtest/gtest.h>

#include "app/names.h"
#include "app/remote_config.h"
#include "scenario.h"

namespace ferrowick::test {
namespace {

// Each page goes through a whole start-up. The extracted picture address shows up as the text of
// the second read, and the link as the address opened by a press on the banner.
TEST(RemoteConfig, PageFormat) {
  struct Case {
    const char* name;
    std::string page;  // UTF-8, as served
    // Expected values in GBK, not in the page's UTF-8; plain ASCII is the same in both.
    Text picture, link;
  };
  // A value runs from the first occurrence of its marker to the next hyphen, whatever lies
  // between, and is empty if either is absent. So "ab-cd-" gives "ab", and a picture entry without
  // its own hyphen swallows the link marker up to the hyphen after "xyz". The NUL row passes its
  // length, 50 bytes, because a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"both entries", "防差图片地址：abc- 点击打开地址1：xyz-", "abc", "xyz"},
      {"either order", "点击打开地址1：xyz-<br>防差图片地址：abc-", "abc", "xyz"},
      {"a second occurrence is ignored", "防差图片地址：-防差图片地址：abc-", "", ""},
      {"ab-cd-", "防差图片地址：ab-cd-", "ab", ""},
      {"no hyphen after the marker", "防差图片地址：abc", "", ""},
      {"the marker ending the page", "x防差图片地址：", "", ""},
      {"a space and a tag are kept", "防差图片地址： <b>a- 点击打开地址1：\nz-", " <b>a", "\nz"},
      {"the picture entry running into the link entry", "防差图片地址：abc点击打开地址1：xyz-",
       gbk("abc点击打开地址1：xyz"), "xyz"},
      {"one invalid byte empties both", "防差图片地址：abc- 点击打开地址1：xyz-\xff", "", ""},
      {"a truncated character empties both", "防差图片地址：abc- \xe4\xb8", "", ""},
      {"a NUL hides what follows", std::string("点击打开地址1：x-\0防差图片地址：abc-", 50), "",
       "x"},
      {"no page", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    s.sim.set_http_read(CONFIG_PAGE_URL, c.page);
    Text link;
    s.sim.press(5000, names::main_window, names::banner_picture);
    s.run(6000);
    const auto reads = s.sim.events_of(SimEventKind::HttpRead);
    // The picture read is recorded even when its address is empty, so there are two reads for
    // every page and index 1 is the picture's.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].text, c.picture);
    const auto opened = s.sim.events_of(SimEventKind::OpenUrl);
    if (c.link.empty() || c.link[0] == '\n') {
      EXPECT_TRUE(opened.empty());  // not an address the desktop may open
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].text, "http://" + c.link);
    }
  }
}

TEST(RemoteConfig, ExtractBetween) {
  EXPECT_EQ(extract_between("", "a", "-"), "");
  EXPECT_EQ(extract_between("xyz", "a", "-"), "");
  EXPECT_EQ(extract_between("a1-", "a", "-"), "1");
  // A four-byte GB18030 character is two character starts; a marker is never found inside one.
  const Text four_byte = "\x81\x30\x81\x30";
  // A plain byte search would hit 30 81 at offset 1, inside the character, and return 30 30 81.
  // The real marker at offset 4 is followed directly by the hyphen, so nothing lies between.
  EXPECT_EQ(extract_between(four_byte + "\x30\x81-x", "\x30\x81", "-"), "");
}

TEST(RemoteConfig, TheWindowIsShownAfterBothReadsWithTheBanner) {
  Scenario s;
  const std::string banner = "GIF89a...";
  // The last argument is how long the read takes in virtual milliseconds. The picture read starts
  // when the page is in, so the window is due at 3000 + 2000 = 5000.
  s.sim.set_http_read(CONFIG_PAGE_URL, "防差图片地址：http://127.0.0.1/b.gif-", 3000);
  s.sim.set_http_read("http://127.0.0.1/b.gif", banner, 2000);
  s.run(8000);
  const auto style = s.sim.events_of(SimEventKind::Style);
  ASSERT_EQ(style.size(), 1u);
  EXPECT_EQ(style[0].a, 1);
  const auto pictures = s.sim.events_of(SimEventKind::Picture);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].text, banner);
  const auto shows = s.sim.events_of(SimEventKind::Show);
  ASSERT_FALSE(shows.empty());
  EXPECT_EQ(shows[0].ms, 5000);
  // The banner must be set no later than the window appears, or the window would show without it
  // for a moment.
  EXPECT_LE(pictures[0].ms, shows[0].ms);
}

TEST(RemoteConfig, BannerPressOpensTheLinkEvenDuringThePause) {
  Scenario s;
  // The address must not contain a hyphen, since the first one ends the value.
  s.sim.set_http_read(CONFIG_PAGE_URL, "点击打开地址1：https://127.0.0.1/shop?a=1-");
  s.sim.press(6000, names::main_window, names::banner_picture, 3, 4, 1);
  s.sim.press(7000, names::main_window, names::banner_picture);
  s.run(8000);
  const auto opened = s.sim.events_of(SimEventKind::OpenUrl);
  // Each press opens the link again, the first at its own time of 6000. An address that has a
  // scheme is passed on unchanged.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].text, "https://127.0.0.1/shop?a=1");
  EXPECT_EQ(opened[0].ms, 6000);
}

// The two start-up reads share START_UP_READ_BUDGET (14 s): each read is given what is left,
// a read that has not ended by then counts as empty, and the window shows at the latest when the
// budget has run out.
TEST(RemoteConfig, StartUpReadsShareOneBudget) {
  const std::string picture_url = "http://127.0.0.1/b.gif";
  const std::string page = "防差图片地址：" + picture_url + "-点击打开地址1：http://127.0.0.1/x-";
  const std::string banner = "GIF89a...";
  struct Case {
    const char* name;
    int64_t page_ms, picture_ms;
    int64_t shown_ms;
    bool page_read;        // the page arrived: the picture address is known
    int picture_limit_ms;  // the picture read's time limit; -1: no picture read was recorded
    bool banner;
  };
  // The picture's limit is 14000 less the time the page took: after 10000 there is 4000 left, so a
  // read of 4000 still counts and one of 5000 is dropped. A page that takes exactly 14000 still
  // counts as read, but leaves a limit of 0.
  const std::vector<Case> cases = {
      {"both in time", 3000, 2000, 5000, true, 11000, true},
      {"the page takes the whole budget", 14000, 2000, 14000, true, 0, false},
      {"a page that never ends", 60000, 0, 14000, false, 0, false},
      {"the picture outlasts what is left", 10000, 5000, 14000, true, 4000, false},
      {"the picture ends just in time", 10000, 4000, 14000, true, 4000, true},
      {"a picture that never ends", 0, 60000, 14000, true, 14000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    s.sim.set_http_read(CONFIG_PAGE_URL, page, c.page_ms);
    s.sim.set_http_read(picture_url, banner, c.picture_ms);
    // Pressed after even the 60000 ms reads would have ended, so a page that arrives too late
    // would be noticed if its link were still taken over.
    s.sim.press(69000, names::main_window, names::banner_picture);
    s.run(70000);
    const auto reads = s.sim.events_of(SimEventKind::HttpRead);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].a, 14000);
    EXPECT_EQ(reads[1].text, c.page_read ? picture_url : "");
    EXPECT_EQ(reads[1].a, c.picture_limit_ms);
    std::vector<std::string> opened;
    for (const SimEvent& e : s.sim.events_of(SimEventKind::OpenUrl)) opened.push_back(e.text);
    EXPECT_EQ(opened, c.page_read ? std::vector<std::string>{"http://127.0.0.1/x"}
                                  : std::vector<std::string>{});
    const auto pictures = s.sim.events_of(SimEventKind::Picture);
    // The banner is set once in every case, with empty data when its read gave nothing.
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].text, c.banner ? banner : "");
    const auto shows = s.sim.events_of(SimEventKind::Show);
    ASSERT_FALSE(shows.empty());
    EXPECT_EQ(shows[0].ms, c.shown_ms);
  }
}

}  // namespace
}  // namespace ferrowick::test
