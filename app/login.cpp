/*
 * Takes the browser control from the login page to the sold-items page and then starts the watch.
 * Each navigation or click is followed by wait_for_browser_page, so that the next read or click
 * meets the loaded page. All of it runs inside main_window's first activation.
 */
#include "app/login.h"

#include "app/names.h"
#include "app/settings.h"
#include "app/watch_control.h"

namespace ferrowick {

const Text SOLD_ITEMS_LINK_LOCATOR = gbk("innerText==已卖出的宝贝");

void on_main_window_first_activated(Program& p) { log_in_and_open_sold_items(p); }

void wait_for_browser_page(Program& p) {
  const intptr_t handle = p.runtime.get_unit_window_handle(&p.control(names::browser));
  p.web_page->wait_page_loaded(handle);
}

void log_in_and_open_sold_items(Program& p) {
  p.main_window()->set_caption(gbk("正在登录..."));
  browser_navigate(p.control(names::browser), LOGIN_PAGE_URL);
  wait_for_browser_page(p);
  p.utility->sleep_pumping_messages(LOGIN_SETTLE_MS);
  const Text form = p.web_page->get_form_html({QUICK_LOGIN_FORM_LOCATOR});
  // A result of -1 means that the form lacks the mark. The click below relies on end_program not
  // coming back.
  if (find_text(form, QUICK_LOGIN_MARK) == -1) {
    p.main_window()->set_visible(false);
    p.runtime.message_box(gbk("请先登录旺旺,再重试！"), 48, gbk("登录失败"));
    p.runtime.end_program(0);
  }
  p.web_page->click_button({QUICK_LOGIN_BUTTON_LOCATOR});
  wait_for_browser_page(p);
  p.main_window()->set_caption(gbk("进入指定网页..."));
  p.web_page->click_link({SOLD_ITEMS_LINK_LOCATOR, 0, 1});
  wait_for_browser_page(p);
  // From here the page is the watch's: every pass reads this address, and the page's own
  // scripts no longer take the browser elsewhere.
  Control& browser = p.control(names::browser);
  // Taken before the watch starts, since poll_sold_orders compares the browser's address with it.
  p.sold_items_address = browser_address(browser);
  browser_hold_page(browser);
  start_monitoring(p);
}

}  // namespace ferrowick
