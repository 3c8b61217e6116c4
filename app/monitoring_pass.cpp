#include "app/monitoring_pass.h"

#include "app/login.h"
#include "app/names.h"
#include "app/rating_lookup.h"
#include "platform/date_time.h"
#include "platform/regex.h"

namespace ferrowick {

const Text ORDER_LIST_MARKER = gbk("<!--begin 订单块list begin -->");
const Text DEAL_PATTERN = gbk("成交时间：(.*?)等待买家付款");
const Text WAITING_STATUS = gbk("等待买家付款");

namespace {

const Text ORDER_NUMBER_KEY = "biz_order_id=";
const Text BUYER_KEY = "userID=";
const Text ORDER_LINE_END = gbk("（拍下宝贝）");
constexpr int DEAL_TIME_LABEL_BYTES = 10;  // "成交时间："

// The bytes after the first `key` in the block up to the next `end`; empty when either is missing.
Text field_after(const Text& block, const Text& key, const Text& end) {
  const int p = find_text(block, key);
  if (p == -1) return Text();
  const int q = find_text(block, end, p);
  return text_middle(block, p + text_byte_length(key), q - p - text_byte_length(key));
}

void handle_block(Program& p, const Text& order_block, OrderRow& row) {
  const int lt = find_text(order_block, "<");
  row.deal_time =
      text_middle(order_block, DEAL_TIME_LABEL_BYTES + 1, lt - DEAL_TIME_LABEL_BYTES - 1);
  const int32_t order_age = datetime_interval(
      p.runtime.clock().local_now(), text_to_datetime(row.deal_time), IntervalUnit::Minutes);
  const int age_limit = to_integer(p.control(names::minutes_edit).content());
  if (!(order_age < age_limit)) return;

  row.order_number = field_after(order_block, ORDER_NUMBER_KEY, "&");
  // Before the seen test: the holder always shows the last young block's number.
  p.control(names::order_number_label).set_caption(row.order_number);
  if (p.seen_order_numbers->contains(row.order_number)) return;

  row.buyer_id = field_after(order_block, BUYER_KEY, "\"");
  p.control(names::order_list)
      .list_add_item(row.deal_time + "|" + row.order_number + "|" + row.buyer_id + ORDER_LINE_END);
  p.seen_order_numbers->append(row.order_number);
  Control& last_name = p.control(names::last_name_label);
  last_name.set_caption(row.buyer_id);
  p.control(names::buyer_nick_edit).set_content(last_name.caption());
  on_lookup_button_clicked(p);
}

}  // namespace

std::vector<RegexMatch> find_order_blocks(const Regex& pattern, std::string_view order_section) {
  const std::size_t last = order_section.rfind(WAITING_STATUS);
  if (last == std::string_view::npos) return {};
  return pattern.search_all(order_section.substr(0, last + WAITING_STATUS.size()));
}

void handle_sold_orders_page(Program& p, Text source) {
  std::vector<Text> pieces = split_text(source, ORDER_LIST_MARKER);
  source = Text();
  if (pieces.size() != 2) return;
  const Text order_section = std::move(pieces[1]);
  pieces.clear();
  Regex pattern;
  pattern.compile(DEAL_PATTERN, false);
  const std::vector<RegexMatch> matches = find_order_blocks(pattern, order_section);
  OrderRow row;
  for (const RegexMatch& match : matches) {
    handle_block(p, match_text(match, order_section), row);
  }
}

void poll_sold_orders(Program& p) {
  // A browser that shows another page (a redirect, a page's own script) or does not answer
  // loads the sold-items page anew; the ordinary pass reloads it.
  Control& browser = p.control(names::browser);
  if (p.sold_items_address.empty() || browser_address(browser) == p.sold_items_address) {
    browser_refresh(browser);
  } else {
    browser_navigate(browser, p.sold_items_address);
  }
  wait_for_browser_page(p);
  handle_sold_orders_page(p, p.web_page->get_page_source(1));
}

}  // namespace ferrowick
