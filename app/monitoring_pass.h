#pragma once
#include <string_view>
#include <vector>

#include "app/program.h"
#include "platform/regex.h"

namespace ferrowick {

extern const Text ORDER_LIST_MARKER;  // "<!--begin 订单块list begin -->"
extern const Text DEAL_PATTERN;       // "成交时间：(.*?)等待买家付款"
extern const Text WAITING_STATUS;  // "等待买家付款", the end of every match of DEAL_PATTERN

// One order found on the sold-items page.
struct OrderRow {
  Text deal_time;
  Text buyer_id;
  Text order_number;
};

// The matches of DEAL_PATTERN (compiled into `pattern`) in the order section: the same as
// pattern.search_all(order_section), found in time linear in the section. Every match ends with
// WAITING_STATUS, so nothing after its last occurrence can belong to one, and the section is cut
// there before the search; without the cut, each deal-time label after the last waiting order
// scans to the end of the section before it fails. The status holds no ASCII letter, so a search
// without regard to case finds it only as these exact bytes.
std::vector<RegexMatch> find_order_blocks(const Regex& pattern, std::string_view order_section);

// One pass over the sold-items page: reload (or load anew, when the browser is elsewhere or does
// not answer), wait, read the source and handle its orders.
void poll_sold_orders(Program& program);
// The order work of a pass on a page source: every new young waiting order is listed, recorded,
// handed to the holders and looked up, in page order.
void handle_sold_orders_page(Program& program, Text source);

}  // namespace ferrowick
