/*
 * Asks the rating service about one buyer and raises the alert when the negative count is above
 * the threshold. The nick goes into a request, the answer is brought to GBK, two counts are cut
 * out of it, and both are written to main_window's labels. The alert window reads those labels, so
 * they must be set before it is loaded.
 */
#include "app/rating_lookup.h"

#include <algorithm>
#include <cctype>

#include "app/alert_window.h"
#include "app/names.h"
#include "platform/escape.h"
#include "resources/resources.h"

namespace ferrowick {

const Text NEUTRAL_COUNT_MARKER = gbk("近半年中评：");
const Text NEGATIVE_COUNT_MARKER = gbk("近半年差评：");

namespace {

bool names_utf8_in_body(std::string_view body) {
  const std::size_t at = body.find("utf-8");
  // npos is ruled out first, because npos + 1 wraps to 0 and would pass the limit. A match at
  // index 498 counts, one at 499 does not.
  return at != std::string_view::npos && at + 1 < UTF8_SNIFF_LIMIT;
}

bool names_utf8_in_header(std::string_view header) {
  std::string lower(header);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("utf-8") != std::string::npos;
}

}  // namespace

Text rating_answer_text(const HttpAnswer& answer) {
  if (names_utf8_in_body(answer.body) || names_utf8_in_header(answer.header)) {
    // The count markers are GBK, so they would not be found in unconverted UTF-8 bytes.
    return to_text(utf8_to_gbk(answer.body));
  }
  return to_text(answer.body);
}

BuyerRating read_buyer_rating(const Text& text) {
  BuyerRating rating;
  rating.neutral_count = to_integer(text_between(text, NEUTRAL_COUNT_MARKER, " "));
  rating.negative_count = to_integer(text_between(text, NEGATIVE_COUNT_MARKER, "\""));
  return rating;
}

RatingRequest rating_request(const Text& nick, std::string_view host) {
  const Text escaped = escape_url_text(nick);
  RatingRequest request;
  request.address = "http://" + std::string(host) + "/handler/TaobaoInfo.ashx?nickCode=" + escaped +
                    "&_=1374664556906";
  // Repeats the finished address, so it must be built after it.
  request.headers = "Referer: " + request.address +
                    "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: "
                    "application/x-www-form-urlencoded";
  return request;
}

void look_up_buyer_rating(Program& p, const Text& nick) {
  const RatingRequest request = rating_request(nick);
  const HttpAnswer answer =
      p.runtime.http().http_access(request.address, "POST", request.headers, LOOKUP_USER_AGENT);
  const BuyerRating rating = read_buyer_rating(rating_answer_text(answer));

  p.control(names::neutral_count_label).set_caption(to_text(rating.neutral_count));
  Control& negative = p.control(names::negative_count_label);
  negative.set_caption(to_text(rating.negative_count));
  // Strictly above the threshold: 5 gives a difference of 0 and returns, 6 gives 1 and goes on to
  // the alert.
  if (!(to_number(negative.caption()) - RISK_THRESHOLD > 1e-7)) return;
  p.runtime.play_sound(ALERT_SOUND);
  p.runtime.load_window(alert_window_desc(p));
}

void on_lookup_button_clicked(Program& p) {
  const Text nick = p.control(names::buyer_nick_edit).content();
  look_up_buyer_rating(p, nick);
}

}  // namespace ferrowick
