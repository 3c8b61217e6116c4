// The search for order blocks: the same matches as the pattern over the whole order section.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/monitoring_pass.h"
#include "platform/regex.h"

namespace ferrowick {
namespace {

using Spans = std::vector<std::pair<size_t, size_t>>;  // offset and length of each match

Spans spans(const std::vector<RegexMatch>& matches) {
  Spans out;
  for (const RegexMatch& m : matches) out.emplace_back(m.offset, m.length);
  return out;
}

struct Compiled {
  Regex pattern;
  Compiled() { pattern.compile(DEAL_PATTERN, false); }
};

// Random sections built from the pattern's own pieces, their halves, other statuses, line breaks,
// GBK characters and single bytes, so that labels and statuses meet in every order and overlap.
std::string random_section(std::mt19937& random) {
  const std::string label = gbk("成交时间：");
  const std::vector<std::string> pieces = {
      label,
      WAITING_STATUS,
      gbk("交易成功"),
      gbk("买家已付款"),
      label.substr(0, 4),
      label.substr(1),
      WAITING_STATUS.substr(0, 6),
      WAITING_STATUS.substr(5),
      "<td>",
      "\r\n",
      "biz_order_id=1&",
      "userID=a\"",
      std::string(1, '\0'),
      "\xB5",
      "\xC8",
  };
  std::string section;
  const int count = std::uniform_int_distribution<int>(0, 40)(random);
  for (int i = 0; i < count; ++i) {
    section += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
  }
  return section;
}

TEST(OrderSearch, SameMatchesAsThePatternOverTheWholeSection) {
  const Compiled c;
  std::mt19937 random(14);
  int with_matches = 0, with_text_after = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string section = random_section(random);
    const Spans whole = spans(c.pattern.search_all(section));
    const Spans found = spans(find_order_blocks(c.pattern, section));
    ASSERT_EQ(found, whole) << "section " << i << ": " << section;
    if (!whole.empty()) ++with_matches;
    const size_t last = section.rfind(WAITING_STATUS);
    if (last != std::string::npos && last + WAITING_STATUS.size() < section.size()) {
      ++with_text_after;
    }
  }
  // The cases must cover sections with blocks and sections with text after the last status.
  EXPECT_GT(with_matches, 5000);
  EXPECT_GT(with_text_after, 5000);
}

TEST(OrderSearch, EdgeSections) {
  const Compiled c;
  const std::string label = gbk("成交时间：");
  const std::string paid = label + "x" + gbk("交易成功");
  const std::vector<std::string> sections = {
      "",
      label,
      WAITING_STATUS,
      label + WAITING_STATUS,
      label + "a" + WAITING_STATUS + paid + paid,
      paid + label + WAITING_STATUS + label,
      label + label + WAITING_STATUS + WAITING_STATUS,
      // The status begins on the second byte of a character: the pattern matches bytes.
      label + "\xB5" + WAITING_STATUS + "tail",
  };
  for (const std::string& section : sections) {
    EXPECT_EQ(spans(find_order_blocks(c.pattern, section)), spans(c.pattern.search_all(section)))
        << section;
  }
  // A pattern that failed to compile finds nothing.
  Regex broken;
  broken.compile("(", false);
  EXPECT_TRUE(find_order_blocks(broken, label + WAITING_STATUS).empty());
}

}  // namespace
}  // namespace ferrowick
