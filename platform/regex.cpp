#include "platform/regex.h"

#include <boost/regex.hpp>
#include <exception>
#include <locale>

namespace ferrowick {

struct Regex::Impl {
  boost::regex expression;
};

Regex::Regex() = default;
Regex::~Regex() = default;

bool Regex::compile(std::string_view pattern, bool case_sensitive) {
  impl_.reset();
  auto impl = std::make_unique<Impl>();
  // mod_s: "." matches every byte, CR and LF included, whatever the match flags say. The classic
  // locale keeps case folding to ASCII letters, so bytes of GBK characters match only themselves.
  boost::regex::flag_type flags = boost::regex::perl | boost::regex::mod_s;
  if (!case_sensitive) flags |= boost::regex::icase;
  try {
    impl->expression.imbue(std::locale::classic());
    impl->expression.assign(pattern.data(), pattern.data() + pattern.size(), flags);
  } catch (const std::exception&) {
    return false;
  }
  impl_ = std::move(impl);
  return true;
}

std::vector<RegexMatch> Regex::search_all(std::string_view text) const {
  std::vector<RegexMatch> matches;
  if (!impl_) return matches;
  const char* const begin = text.data();
  const char* const end = text.data() + text.size();
  try {
    // The iterator starts each search where the previous match ended and does not accept a second
    // empty match at the same place, so the matches never overlap and the search always advances.
    const boost::cregex_iterator done;
    for (boost::cregex_iterator it(begin, end, impl_->expression, boost::match_default); it != done;
         ++it) {
      const auto& whole = (*it)[0];
      matches.push_back({static_cast<std::size_t>(whole.first - begin),
                         static_cast<std::size_t>(whole.second - whole.first)});
    }
  } catch (const std::exception&) {
    // error_complexity, error_stack and the like: keep the matches found before.
  }
  return matches;
}

std::string match_text(const RegexMatch& match, std::string_view text) {
  if (match.offset >= text.size()) return {};
  return std::string(text.substr(match.offset, match.length));
}

}  // namespace ferrowick
