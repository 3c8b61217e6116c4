#pragma once
#include <string>
#include <string_view>

#include "app/program.h"
#include "app/settings.h"
#include "platform/http.h"

namespace ferrowick {

// One buyer's half-year counts.
struct BuyerRating {
  int32_t neutral_count = 0;
  int32_t negative_count = 0;
};

inline constexpr double RISK_THRESHOLD = 5.0;
inline constexpr int UTF8_SNIFF_LIMIT = 500;
inline constexpr const char* LOOKUP_USER_AGENT =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; Quenx; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.648; .NET CLR 3.5.21022)";
extern const Text NEUTRAL_COUNT_MARKER;   // "近半年中评："
extern const Text NEGATIVE_COUNT_MARKER;  // "近半年差评："

// The rating service's request for a nick: the address (http, the host, the handler path, the
// escaped nick and the fixed stamp) and the header lines that the lookup adds, joined by CR LF.
struct RatingRequest {
  std::string address;
  std::string headers;
};
// The request that look_up_buyer_rating sends; `host` is the service's host and port (tests
// point it at a loopback server).
RatingRequest rating_request(const Text& nick, std::string_view host = RATING_SERVICE_HOST);

// Looks up the nick in buyer_nick_edit.
void on_lookup_button_clicked(Program& program);
// Asks the rating service for the buyer's counts, writes them into their holders and, for a risky
// buyer, starts the alert sound and opens alert_window.
void look_up_buyer_rating(Program& program, const Text& nick);
// The rating service's answer as text: converted from UTF-8 when the body (lower-case, starting
// within its first 499 bytes) or the header block (any case) names "utf-8"; up to its first NUL.
Text rating_answer_text(const HttpAnswer& answer);
BuyerRating read_buyer_rating(const Text& answer_text);

}  // namespace ferrowick
