#pragma once
#include "app/program.h"

namespace ferrowick {

extern const Text ORDER_LIST_MARKER;  // "<!--begin 订单块list begin -->"
extern const Text DEAL_PATTERN;       // "成交时间：(.*?)等待买家付款"

// One order found on the sold-items page.
struct OrderRow {
  Text deal_time;
  Text buyer_id;
  Text order_number;
};

// One pass over the sold-items page: reload (or load anew, when the browser is elsewhere or does
// not answer), wait, read the source and handle its orders.
void poll_sold_orders(Program& program);
// The order work of a pass on a page source: every new young waiting order is listed, recorded,
// handed to the holders and looked up, in page order.
void handle_sold_orders_page(Program& program, Text source);

}  // namespace ferrowick
