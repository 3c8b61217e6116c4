/*
 * Describes main_window as data and handles its hide, tray and link events. main_window_desc fills
 * one WindowDesc with looks, controls and handlers, and run_program loads it. Several controls are
 * never meant to be seen: they hold values that the monitoring pass, the rating lookup and the
 * alert pass to one another by control name.
 */
#include "app/main_window.h"

#include "app/login.h"
#include "app/names.h"
#include "app/rating_lookup.h"
#include "app/remote_config.h"
#include "app/settings.h"
#include "app/watch_control.h"
#include "resources/resources.h"

namespace ferrowick {

namespace {

constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb WHITE{255, 255, 255};

Look red_text() {
  Look look;
  look.text_color = RED;
  return look;
}

Look black_text(Align align = Align::Left) {
  Look look;
  look.text_color = BLACK;
  look.align = align;
  return look;
}

// Shared by the edit boxes and the order list; only the alignment differs.
Look edit_look(Align align) {
  Look look;
  look.text_color = BLACK;
  look.background = WHITE;
  look.sunken_border = true;
  look.align = align;
  return look;
}

}  // namespace

WindowDesc main_window_desc(Program& p) {
  WindowDesc w;
  w.name = names::main_window;
  w.caption = "Ferrowick";
  w.width = 430;
  w.height = 312;
  w.framed = true;
  w.esc_closes = true;
  w.icon = APP_ICON;
  // The handlers capture p by reference, which holds because Program lives on run_program's stack
  // for the whole run.
  w.on_created = [&p] { on_main_window_created(p); };
  // This handler logs in and then runs the watch loop, so it stays active while the watch is on;
  // button and tray events reach the window through the loop's message-pumping waits.
  w.on_first_activated = [&p] { on_main_window_first_activated(p); };
  w.on_destroyed = [&p] { on_main_window_destroyed(p); };
  w.on_tray_event = [&p](int kind) { on_tray_event(p, kind); };

  Look hint = red_text();
  hint.font_family = gbk("宋体");
  hint.font_pixel_height = 12;
  hint.font_weight = 700;

  auto label = [](const char* name, Rect r, Text caption, Look look) {
    ControlDesc c;
    c.name = name;
    c.kind = ControlKind::Label;
    c.rect = r;
    c.caption = std::move(caption);
    c.look = look;
    return c;
  };
  auto button = [](const char* name, Rect r, Text caption, bool enabled, Handler on_clicked) {
    ControlDesc c;
    c.name = name;
    c.kind = ControlKind::PushButton;
    c.rect = r;
    c.caption = std::move(caption);
    // False for both start and stop at first: start_monitoring is what enables stop. As
    // watch_is_on only reads whether start_button is disabled, it already answers true during the
    // login.
    c.enabled = enabled;
    c.tab_stop = true;
    c.on_clicked = std::move(on_clicked);
    return c;
  };
  auto edit = [](const char* name, Rect r, Text content, bool tab_stop, Align align) {
    ControlDesc c;
    c.name = name;
    c.kind = ControlKind::Edit;
    c.rect = r;
    // For an edit the caption carries the first content. The "5" of minutes_edit is the age limit
    // that handle_block reads anew for every block: an order 4 minutes old passes, one of 5
    // minutes does not.
    c.caption = std::move(content);
    c.tab_stop = tab_stop;
    c.look = edit_look(align);
    return c;
  };

  // No picture is given here; on_main_window_created sets it from the remote configuration.
  ControlDesc banner;
  banner.name = names::banner_picture;
  banner.kind = ControlKind::PictureBox;
  banner.rect = {2, 1, 419, 80};
  banner.on_pressed = [&p](int x, int y, int keys) { on_banner_pressed(p, x, y, keys); };

  ControlDesc browser;
  browser.name = names::browser;
  browser.kind = ControlKind::Browser;
  // The top edge at 317 lies below the window's height of 312, so the browser works out of sight.
  browser.rect = {23, 317, 529, 241};
  browser.tab_stop = true;

  ControlDesc list;
  list.name = names::order_list;
  list.kind = ControlKind::ListBox;
  list.rect = {3, 89, 417, 91};
  list.look = edit_look(Align::Left);

  // Stacking order, topmost first.
  w.controls = {
      label(names::default_hint_label, {211, 242, 208, 24}, gbk("（推荐默认5分钟）"), hint),
      button(names::more_software_button, {277, 189, 85, 32}, gbk("更多软件"), true,
             [&p] { on_more_software_clicked(p); }),
      button(names::hide_button, {187, 189, 85, 32}, gbk("隐藏运行"), true,
             [&p] { on_hide_button_clicked(p); }),
      banner,
      label(names::out_of_range_label, {136, 246, 80, 16}, gbk("不再监测范围"), red_text()),
      edit(names::minutes_edit, {60, 245, 40, 16}, "5", false, Align::Center),
      label(names::minutes_label, {32, 241, 128, 24}, gbk("小于         分钟"), red_text()),
      label(names::cover_label, {0, 229, 536, 48}, "", Look{}),
      label(names::negative_count_label, {368, 228, 120, 32}, gbk("标签"), black_text()),
      label(names::neutral_count_label, {216, 245, 112, 24}, gbk("标签"), black_text()),
      edit(names::buyer_nick_edit, {104, 237, 96, 24}, "", true, Align::Left),
      button(names::lookup_button, {16, 237, 80, 24}, gbk("按钮"), true,
             [&p] { on_lookup_button_clicked(p); }),
      button(names::stop_button, {97, 189, 85, 32}, gbk("停止"), false,
             [&p] { stop_monitoring(p); }),
      browser,
      list,
      button(names::start_button, {8, 189, 85, 32}, gbk("开始"), false,
             [&p] { start_monitoring(p); }),
      label(names::last_name_label, {335, 233, 142, 24}, gbk("此处显示最后取到的名字"),
            black_text(Align::Center)),
      label(names::order_number_label, {400, 234, 80, 24}, gbk("标签"), black_text()),
  };
  // The place in the list matters. cover_label spans y 229 to 277, so it hides the holders listed
  // after it, such as the count labels and buyer_nick_edit, while the minutes controls listed
  // before it stay visible.
  return w;
}

void on_hide_button_clicked(Program& p) {
  // The icon first, so that it is in place when the window disappears.
  p.runtime.set_tray_icon(*p.main_window(), APP_ICON, Text());
  p.main_window()->set_visible(false);
}

void on_tray_event(Program& p, int kind) {
  // Other kinds of tray event are ignored. The icon is not removed here.
  if (kind == 1) p.main_window()->set_visible(true);
}

void on_more_software_clicked(Program& p) { p.runtime.open_url(MAKER_SITE_URL); }

}  // namespace ferrowick
