#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ferrowick {

// Where one match lies in the searched text: 0-based byte offset and length.
struct RegexMatch {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// A Perl-syntax regular expression over bytes (Boost.Regex), "." matching every byte, CR and LF
// included. Constructed empty; a pattern that failed to compile finds nothing.
class Regex {
 public:
  Regex();
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Replaces the pattern; false when it doesn't compile, and then the object finds nothing. Not
  // case-sensitive: ASCII letters match without regard to case.
  bool compile(std::string_view pattern, bool case_sensitive);
  // All leftmost, non-overlapping matches in text order; when the library stops with an error,
  // the matches found before it.
  std::vector<RegexMatch> search_all(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A copy of the whole matched text.
std::string match_text(const RegexMatch& match, std::string_view text);

}  // namespace ferrowick
