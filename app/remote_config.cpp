#include "app/remote_config.h"

#include <algorithm>

#include "app/names.h"
#include "app/settings.h"
#include "platform/http.h"

namespace ferrowick {

const Text BANNER_PICTURE_MARKER = gbk("防差图片地址：");
const Text BANNER_LINK_MARKER = gbk("点击打开地址1：");
const Text CONFIG_ENTRY_END = "-";

namespace {

// What is left of the start-up's budget at the runtime's clock.
std::chrono::milliseconds budget_left(Runtime& runtime, int64_t budget_end_ms) {
  return std::chrono::milliseconds(std::max<int64_t>(budget_end_ms - runtime.now_ms(), 0));
}

}  // namespace

void on_main_window_created(Program& p) {
  HttpClient& http = p.runtime.http();
  // Both reads share one budget, so that no server, however slow, keeps the window from showing.
  const int64_t budget_end_ms = p.runtime.now_ms() + START_UP_READ_BUDGET.count();
  p.runtime.enable_visual_style(1);
  std::string page = http.http_read(CONFIG_PAGE_URL, budget_left(p.runtime, budget_end_ms));
  std::string converted = convert_encoding(page, "UTF-8", "GB18030");
  page.clear();
  p.config_page_text = to_text(converted);
  converted.clear();
  p.banner_picture_url =
      extract_between(p.config_page_text, BANNER_PICTURE_MARKER, CONFIG_ENTRY_END);
  p.control(names::banner_picture)
      .set_picture(http.http_read(p.banner_picture_url, budget_left(p.runtime, budget_end_ms)));
  p.banner_click_url = extract_between(p.config_page_text, BANNER_LINK_MARKER, CONFIG_ENTRY_END);
}

Text extract_between(std::string_view text, std::string_view start_marker,
                     std::string_view end_marker) {
  const int n = text_byte_length(text);
  const int p = find_text(text, start_marker);
  // A text without the start marker gives the empty text, as every other miss does.
  if (p == -1) return Text();
  const int s = p + text_byte_length(start_marker);
  const Text rest = text_middle(text, s, n);
  const int e = find_text(rest, end_marker);
  return text_middle(rest, 1, e - 1);
}

void on_banner_pressed(Program& p, int, int, int) { p.runtime.open_url(p.banner_click_url); }

}  // namespace ferrowick
