/*
 * Turns an address into a web URL by trying it as a bare host first and then under the two web
 * schemes; both ways share one host check, and conversion to UTF-8 comes last, on GBK bytes
 * already checked.
 */
#include "platform/open_address.h"

#include <cctype>

#include "platform/encoding.h"

namespace ferrowick {

namespace {

// Only s is lowered, so prefix must be given in lower case.
bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

// host[:port], the host made of letters, digits, dots and hyphens.
bool is_host(std::string_view s) {
  const std::size_t colon = s.find(':');
  std::string_view host = s.substr(0, colon);
  if (host.empty() || host.front() == '.' || host.front() == '-') return false;
  for (char c : host) {
    if (!host_char(c)) return false;
  }
  if (colon == std::string_view::npos) return true;
  std::string_view port = s.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> safe_open_address(std::string_view gbk_address) {
  if (is_host(gbk_address)) return "http://" + std::string(gbk_address);
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!starts_with_ignoring_case(gbk_address, scheme)) continue;
    std::string_view rest = gbk_address.substr(scheme.size());
    const std::size_t end = rest.find_first_of("/?#");
    // For host:80/x the slash is at 7, so host:80 is tested; with no delimiter, the whole rest is.
    // An @ before the delimiter is refused.
    if (!is_host(rest.substr(0, end))) return std::nullopt;
    for (char c : gbk_address) {
      // No white space or control bytes: the desktop gets one plain address.
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    }
    std::string utf8 = gbk_to_utf8(gbk_address);
    if (utf8.empty()) return std::nullopt;
    return utf8;
  }
  return std::nullopt;
}

}  // namespace ferrowick
