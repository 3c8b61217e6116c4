#pragma once
// Scripted marketplace pages and rating answers for running the whole program on the sim backend.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/names.h"
#include "app/program.h"
#include "app/settings.h"
#include "platform/sim/sim_backend.h"

namespace ferrowick::test {

inline const std::string HOME_URL = std::string(LOGIN_PAGE_URL) + "home";
inline const std::string SOLD_URL = std::string(LOGIN_PAGE_URL) + "sold";

inline ElementData element(Text tag, std::vector<std::pair<Text, Text>> attributes,
                           Text inner_text = Text(), bool checked = false) {
  ElementData e;
  e.tag = std::move(tag);
  e.attributes = std::move(attributes);
  e.inner_text = std::move(inner_text);
  e.checked = checked;
  return e;
}

inline SimDocument::Element input_button(Text value, std::string navigate_to = {}) {
  return {ElementKind::InputButton, element("INPUT", {{"type", "button"}, {"value", value}}),
          std::move(navigate_to)};
}

inline SimDocument::Element link(Text text, std::string navigate_to = {}) {
  return {ElementKind::Link, element("A", {{"href", "#"}}, std::move(text)),
          std::move(navigate_to)};
}

inline FormData form_with_box(bool ticked) {
  FormData f;
  f.form = element("FORM", {{"name", "quick"}});
  f.elements.push_back(element("INPUT", {{"type", "checkbox"}, {"name", "auto"}}, "", ticked));
  return f;
}

// The login page: three forms, the third with the quick-login box; the third button logs in.
inline SimPage login_page(bool offered, int64_t load_ms = 0) {
  SimDocument d;
  d.source = "<html><body>login</body></html>";
  d.load_ms = load_ms;
  d.forms = {form_with_box(false), form_with_box(false), form_with_box(offered)};
  d.elements = {input_button("a"), input_button("b"), input_button("quick", HOME_URL)};
  return SimPage{0, {d}};
}

inline SimPage home_page() {
  SimDocument d;
  d.source = "<html><body>home</body></html>";
  d.elements = {link("home"), link(gbk("已卖出的宝贝"), SOLD_URL)};
  return SimPage{0, {d}};
}

// "2026-12-21 HH:MM:SS" for a moment `seconds` after the sim's start (12:00:00), the same day.
inline Text deal_time_text(int64_t seconds) {
  const int64_t s = 12 * 3600 + seconds;
  char buf[32];
  std::snprintf(buf, sizeof buf, "2026-12-21 %02d:%02d:%02d", static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return buf;
}

inline Text order_block(const Text& deal_time, const Text& order_number, const Text& buyer,
                        bool waiting = true) {
  return gbk("<div>成交时间：") + deal_time + "</div><a href=\"x?biz_order_id=" + order_number +
         "&amp;y=1\">o</a><a href=\"u?userID=" + buyer + "\">b</a><span>" +
         (waiting ? gbk("等待买家付款") : gbk("买家已付款")) + "</span>\n";
}

inline Text marker() { return gbk("<!--begin 订单块list begin -->"); }

// One order on the sold-items page: placed `placed_s` seconds after the start (negative: before).
struct Order {
  int64_t placed_s;
  Text number;
  Text buyer;
  bool waiting = true;
  int64_t appears_ms = 0;  // shown on the page from this virtual time on
};

// A program run on the sim backend against the scripted marketplace and rating service.
struct Scenario {
  SimBackend sim;
  bool quick_login_offered = true;
  std::vector<Order> orders;
  Text seller_name = "Ann";
  // Buyer nick (as escaped in the address) -> answer body.
  std::function<HttpAnswer(const std::string&)> rating = [](const std::string&) {
    return HttpAnswer{};
  };

  Scenario() {
    sim.set_page(LOGIN_PAGE_URL, [this] { return login_page(quick_login_offered); });
    sim.set_page(HOME_URL, [] { return home_page(); });
    sim.set_page(SOLD_URL, [this] { return sold_page(); });
    sim.set_http_access([this](const std::string& address) { return rating(address); });
  }

  SimPage sold_page() {
    SimDocument d;
    Text body = "<html><body>" + marker();
    for (const Order& o : orders) {
      if (sim.now() >= o.appears_ms) {
        body += order_block(deal_time_text(o.placed_s), o.number, o.buyer, o.waiting);
      }
    }
    d.source = body + "</body></html>";
    d.elements = {link("logo"), link(seller_name), link("more")};
    return SimPage{0, {d}};
  }

  SimBackend::Result run(int64_t until_ms) { return sim.run(run_program, until_ms); }

  std::vector<Text> lines() const {
    std::vector<Text> out;
    for (const SimEvent& e : sim.events_of(SimEventKind::Line)) out.push_back(e.text);
    return out;
  }
  std::vector<Text> captions() const {
    std::vector<Text> out;
    for (const SimEvent& e : sim.events_of(SimEventKind::Caption)) {
      if (e.window == names::main_window) out.push_back(e.text);
    }
    return out;
  }
  std::vector<int64_t> refresh_times() const {
    std::vector<int64_t> out;
    for (const SimEvent& e : sim.events_of(SimEventKind::Refresh)) out.push_back(e.ms);
    return out;
  }
};

// A rating answer with both counts, in GBK.
inline HttpAnswer rating_answer(const std::string& neutral, const std::string& negative) {
  return HttpAnswer{gbk("<span>近半年中评：") + neutral + gbk(" </span><b title=\"近半年差评：") +
                        negative + "\">x</b>",
                    ""};
}

}  // namespace ferrowick::test
