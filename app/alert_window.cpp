/*
 * Builds and runs the small pop-up that warns of a buyer with too many negative ratings.
 * look_up_buyer_rating loads the description built here; the created handler then places the
 * window, fills it from main_window's holders and the web page, and starts the closing timer. The
 * later handlers find the window by name again and act only if it still exists.
 */
#include "app/alert_window.h"

#include "app/login.h"
#include "app/names.h"

namespace ferrowick {

namespace {

Window* alert_window(Program& p) { return p.runtime.find_window(names::alert_window); }

}  // namespace

WindowDesc alert_window_desc(Program& p) {
  WindowDesc w;
  w.name = names::alert_window;
  w.width = 382;
  w.height = 127;
  w.framed = false;
  w.esc_closes = true;
  w.on_created = [&p] { on_alert_window_created(p); };

  ControlDesc hint;
  hint.name = names::copy_hint_label;
  hint.kind = ControlKind::TransparentLabel;
  hint.rect = {277, 92, 120, 40};
  hint.caption = gbk("点击复制订单号");
  hint.look.text_color = Rgb{255, 0, 0};
  // The hint covers all but the left 10 pixels of copy_button and takes the presses there, so it
  // leads to the same copy.
  hint.on_pressed = [&p](int x, int y, int keys) { on_copy_hint_pressed(p, x, y, keys); };

  ControlDesc copy;
  copy.name = names::copy_button;
  copy.kind = ControlKind::PictureButton;
  copy.rect = {267, 99, 104, 24};
  copy.look.background = Rgb{0, 0, 0};
  copy.on_clicked = [&p] { copy_order_number(p); };

  ControlDesc timer;
  timer.name = names::close_timer;
  timer.kind = ControlKind::Timer;
  timer.visible = false;
  timer.on_tick = [&p] { on_close_timer_tick(p); };

  ControlDesc text;
  text.name = names::alert_text_label;
  text.kind = ControlKind::Label;
  text.rect = {0, 0, 384, 128};
  text.look.text_color = Rgb{0, 255, 0};
  text.look.background = Rgb{0, 0, 0};
  text.look.word_wrap = true;

  ControlDesc order;
  order.name = names::alert_order_label;
  order.kind = ControlKind::Label;
  order.rect = {139, 102, 80, 24};

  // Topmost first, as in main_window: the text label fills the 382 by 127 window, so hint and copy
  // must come before it. The order label lies beneath it and serves only as a store for the
  // number.
  w.controls = {hint, copy, timer, text, order};
  return w;
}

// The pieces are joined as GBK bytes, so the arguments must be GBK too. Each CR LF pair leaves a
// blank line; with counts 3 and 7 the fifth line reads 中评3个差评7个.
Text alert_message(const Text& seller_name, const Text& order_number, const Text& buyer_nick,
                   const Text& neutral_count, const Text& negative_count) {
  const Text crlf = "\r\n";
  return gbk("亲爱的") + seller_name + gbk("用户") + crlf + crlf + gbk("您的宝贝订单号为：") +
         order_number + gbk("已被（") + buyer_nick + gbk("）拍下，该买家给他人的历史评价记录为") +
         crlf + crlf + gbk("中评") + neutral_count + gbk("个差评") + negative_count + gbk("个") +
         crlf + crlf + gbk("综合以上数据，系统将其定位为潜在风险买家，请谨慎对待");
}

void on_alert_window_created(Program& p) {
  Window* w = alert_window(p);
  w->set_left(ALERT_POSITION_X);
  w->set_top(ALERT_POSITION_Y);
  wait_for_browser_page(p);
  // Handlers ran inside the wait: take the window and the holders as they are now.
  w = alert_window(p);
  if (!w) return;
  const Text seller_name = p.web_page->get_link_text({SELLER_NAME_LINK_LOCATOR});
  const Text order_number = p.control(names::order_number_label).caption();
  const Text buyer_nick = p.control(names::buyer_nick_edit).content();
  const Text neutral_count = p.control(names::neutral_count_label).caption();
  const Text negative_count = p.control(names::negative_count_label).caption();
  w->control(names::alert_text_label)
      .set_caption(
          alert_message(seller_name, order_number, buyer_nick, neutral_count, negative_count));
  // The alert keeps its own copy, since handle_block overwrites order_number_label with each later
  // young order.
  w->control(names::alert_order_label).set_caption(p.control(names::order_number_label).caption());
  // Set last, so that the ten seconds run from the finished text and not from the page wait.
  w->control(names::close_timer).set_timer_interval(ALERT_LIFETIME_MS);
}

void on_copy_hint_pressed(Program& p, int, int, int) { copy_order_number(p); }

void copy_order_number(Program& p) {
  Window* w = alert_window(p);
  if (!w) return;
  const Text order_number = w->control(names::alert_order_label).caption();
  p.runtime.set_clipboard_text(order_number);
  // After the box, nothing of the alert window is touched: it may have closed meanwhile.
  p.runtime.message_box(gbk("订单号复制成功"), 0);
}

void on_close_timer_tick(Program& p) {
  // Esc may have closed the window before the tick; then there is nothing to do.
  if (Window* w = alert_window(p)) p.runtime.close_loaded_window(*w);
}

}  // namespace ferrowick
