// The watch keeps to the page that the sold-items link opened, whatever happens to the browser,
// on the sim backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scenario.h"

namespace ferrowick::test {
namespace {

using ::testing::ElementsAre;

const std::string EXPIRED_URL = std::string(LOGIN_PAGE_URL) + "expired";
const std::string ELSEWHERE_URL = std::string(LOGIN_PAGE_URL) + "elsewhere";

std::vector<std::string> texts_of(const Scenario& s, SimEventKind kind) {
  std::vector<std::string> out;
  for (const SimEvent& e : s.sim.events_of(kind)) out.push_back(e.text);
  return out;
}

// What the first pass's page does wrong.
struct FaultCase {
  const char* name;
  std::function<void(SimPage&)> spoil;
  // What loads the second pass's page: Refresh (the browser is still on the sold-items page) or
  // Navigate (it is elsewhere, or does not answer).
  SimEventKind second_pass;
};

const std::vector<FaultCase> FAULT_CASES = {
    {"none", [](SimPage&) {}, SimEventKind::Refresh},
    {"the server sends the browser elsewhere", [](SimPage& p) { p.address = EXPIRED_URL; },
     SimEventKind::Navigate},
    {"the renderer hangs", [](SimPage& p) { p.script.hang_after_ms = 200; },
     SimEventKind::Navigate},
    {"a page script navigates (refused on the held page)",
     [](SimPage& p) {
       p.script.navigations = {{300, ELSEWHERE_URL, false}};
     },
     SimEventKind::Refresh},
    {"a page script opens a window (refused on the held page)",
     [](SimPage& p) {
       p.script.navigations = {{300, ELSEWHERE_URL, true}};
     },
     SimEventKind::Refresh},
};

// The sold-items page, spoilt on its second load (the first pass's; the first is the link's). An
// order appears from the third load on; the next pass must list it.
TEST(SoldPageKeeping, TheNextPassReadsTheSoldItemsPageAfterAFault) {
  for (const FaultCase& c : FAULT_CASES) {
    SCOPED_TRACE(c.name);
    Scenario s;
    int loads = 0;
    s.sim.set_page(SOLD_URL, [&] {
      ++loads;
      if (loads == 3) s.orders = {{-10, "1001", "amy"}};
      SimPage page = s.sold_page();
      if (loads == 2) c.spoil(page);
      return page;
    });
    s.run(25000);
    // The first pass reloads the sold-items page; the second loads it the way the case says.
    std::vector<SimEventKind> loads_of_passes;
    for (const SimEvent& e : s.sim.events()) {
      if ((e.kind == SimEventKind::Refresh || e.kind == SimEventKind::Navigate) &&
          e.text != LOGIN_PAGE_URL) {
        loads_of_passes.push_back(e.kind);
      }
    }
    ASSERT_GE(loads_of_passes.size(), 2u);
    EXPECT_EQ(loads_of_passes[0], SimEventKind::Refresh);
    EXPECT_EQ(loads_of_passes[1], c.second_pass);
    std::vector<std::string> navigated = {LOGIN_PAGE_URL};
    if (c.second_pass == SimEventKind::Navigate) navigated.push_back(SOLD_URL);
    EXPECT_EQ(texts_of(s, SimEventKind::Navigate), navigated);
    EXPECT_EQ(s.lines().size(), 1u);
    EXPECT_EQ(loads, 4);  // link, first pass, second pass, third pass
  }
}

// The page is held from the end of the sold-items link's wait, before the first pass; the page's
// own navigations during the login are followed.
TEST(SoldPageKeeping, ThePageIsHeldOnceTheSoldItemsLinkHasLoaded) {
  Scenario s;
  s.sim.set_page(HOME_URL, [] {
    SimPage page = home_page();
    page.script.navigations = {{0, HOME_URL + "?again", false}};
    return page;
  });
  s.sim.set_page(HOME_URL + "?again", [] { return home_page(); });
  s.run(5000);
  EXPECT_THAT(s.sim.sequence({SimEventKind::Hold, SimEventKind::Refresh, SimEventKind::Click}),
              ElementsAre("click", "click", "hold", "refresh"));
  EXPECT_THAT(texts_of(s, SimEventKind::Refused), ElementsAre());
  ASSERT_EQ(s.sim.events_of(SimEventKind::Hold).size(), 1u);
  EXPECT_EQ(s.sim.events_of(SimEventKind::Hold).front().ms, 1800);
}

// The address kept is the one the browser shows after the link's wait, a server's redirect
// included; without the link, the page shown; with no answer, none, and passes reload.
TEST(SoldPageKeeping, TheKeptAddressIsTheOneTheLinkOpened) {
  const struct {
    const char* name;
    std::function<void(Scenario&)> set_up;
    std::vector<std::string> reloaded;  // what the passes' reloads load
    int64_t until_ms = 15000;           // two passes
  } cases[] = {
      {"redirected",
       [](Scenario& s) {
         s.sim.set_page(SOLD_URL, [&s] {
           SimPage page = s.sold_page();
           page.address = SOLD_URL + "?from=link";
           return page;
         });
       },
       {SOLD_URL, SOLD_URL}},
      {"no link",
       [](Scenario& s) {
         s.sim.set_page(HOME_URL, [] {
           SimPage page = home_page();
           page.documents[0].elements.pop_back();
           return page;
         });
       },
       {HOME_URL, HOME_URL}},
      {"no answer",
       [](Scenario& s) {
         // The link's page hangs at once: its wait times out with nothing bound.
         s.sim.set_page(SOLD_URL, [&s, loads = 0]() mutable {
           SimPage page = s.sold_page();
           if (++loads == 1) page.script.hang_after_ms = 0;
           return page;
         });
       },
       {SOLD_URL, SOLD_URL},
       35000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    c.set_up(s);
    s.run(c.until_ms);
    std::vector<std::string> navigated = texts_of(s, SimEventKind::Navigate);
    ASSERT_FALSE(navigated.empty());
    EXPECT_EQ(navigated.front(), LOGIN_PAGE_URL);
    // Every pass reloads the kept page: none navigates.
    EXPECT_EQ(navigated.size(), 1u);
    EXPECT_EQ(texts_of(s, SimEventKind::Refresh), c.reloaded);
  }
}

}  // namespace
}  // namespace ferrowick::test
