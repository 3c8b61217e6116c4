/*
 * Checks byte-oriented regular-expression searching through compile, search_all and match_text. A
 * pattern must be compiled first; search_all then yields offsets and lengths, and search_texts
 * turns these back into strings so that a table row can list plain expected text. One table runs
 * the fixed deal pattern over UTF-8 sections converted to GBK, the other runs small patterns over
 * raw bytes. The remaining tests cover what strings alone cannot show: positions, failed compiles,
 * a search cut short by an error, and out-of-range matches.
 */
#include "platform/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/encoding.h"

namespace ferrowick {
namespace {

std::string gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

const std::string DEAL_PATTERN = gbk("成交时间：(.*?)等待买家付款");

// Pass the same bytes that are searched: a match holds only a position and a length, so its text
// must be cut from that buffer.
std::vector<std::string> search_texts(const Regex& regex, std::string_view text) {
  std::vector<std::string> texts;
  for (const RegexMatch& m : regex.search_all(text)) texts.push_back(match_text(m, text));
  return texts;
}

// The two labels take 10 and 12 bytes at two bytes a character, and the ASCII group "(.*?)" takes
// 5, which makes 27. UTF-8 labels would be longer.
TEST(RegexTest, DealPatternIsGbkBytes) { EXPECT_EQ(DEAL_PATTERN.size(), 27u); }

struct DealCase {
  const char* name;
  std::string section;  // UTF-8, searched as its GBK form
  std::vector<std::string> blocks;
};

class DealPatternTest : public testing::TestWithParam<DealCase> {};

TEST_P(DealPatternTest, FindsOrderBlocks) {
  const DealCase& c = GetParam();
  Regex regex;
  // A failed compile must stop the case here: searching without a pattern finds nothing, so the
  // rows that expect no blocks would pass for the wrong reason.
  ASSERT_TRUE(regex.compile(DEAL_PATTERN, false));
  std::vector<std::string> expected;
  // Expected blocks are converted like the section, because the search returns GBK bytes and a
  // UTF-8 string would not compare equal.
  for (const std::string& block : c.blocks) expected.push_back(gbk(block));
  EXPECT_EQ(search_texts(regex, gbk(c.section)), expected);
}

// The name of each row becomes part of the test name, so it must be unique and hold only ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DealPatternTest,
    testing::Values(
        DealCase{"empty", "", {}},
        DealCase{"two_waiting_orders",
                 "<tr>成交时间：2026-12-21 10:30:59<a href=\"x?biz_order_id=1&a\">等待买家付款</tr>"
                 "<tr>成交时间：2026-12-21 10:31:00<a userID=\"b\">等待买家付款</tr>",
                 {"成交时间：2026-12-21 10:30:59<a href=\"x?biz_order_id=1&a\">等待买家付款",
                  "成交时间：2026-12-21 10:31:00<a userID=\"b\">等待买家付款"}},
        DealCase{"across_line_breaks",
                 "x成交时间：2026-12-21\r\n10:30:59\n<br>\r等待买家付款y",
                 {"成交时间：2026-12-21\r\n10:30:59\n<br>\r等待买家付款"}},
        DealCase{
            "nearest_status", "成交时间：A等待买家付款B等待买家付款", {"成交时间：A等待买家付款"}},
        // A block with another status runs on to the next waiting status.
        DealCase{"closed_block_runs_on",
                 "成交时间：A交易关闭 成交时间：B等待买家付款",
                 {"成交时间：A交易关闭 成交时间：B等待买家付款"}},
        // The next search starts after the previous match: no overlap.
        DealCase{"no_overlap",
                 "成交时间：A成交时间：B等待买家付款成交时间：C等待买家付款",
                 {"成交时间：A成交时间：B等待买家付款", "成交时间：C等待买家付款"}},
        DealCase{"label_without_status",
                 "成交时间：A等待买家付款 成交时间：B交易成功",
                 {"成交时间：A等待买家付款"}},
        DealCase{"only_label", "成交时间：B 等待卖家发货", {}},
        DealCase{"status_before_label", "等待买家付款 成交时间：B", {}},
        DealCase{"empty_deal_time", "成交时间：等待买家付款", {"成交时间：等待买家付款"}}),
    [](const testing::TestParamInfo<DealCase>& info) { return info.param.name; });

TEST(RegexTest, ReportsOffsetsAndLengthsInBytes) {
  Regex regex;
  ASSERT_TRUE(regex.compile(DEAL_PATTERN, false));
  const std::string section = gbk("ab成交时间：x等待买家付款");
  const std::vector<RegexMatch> matches = regex.search_all(section);
  ASSERT_EQ(matches.size(), 1u);
  // "ab" puts the match at byte 2. Its length is 10 bytes of label, 1 for "x" and 12 of status, so
  // 23, where counting characters would give 12.
  EXPECT_EQ(matches[0].offset, 2u);
  EXPECT_EQ(matches[0].length, 23u);
}

// Pattern, text and matches are used as raw bytes with no conversion, so a row can hold bytes that
// form no whole character.
struct PatternCase {
  const char* name;
  std::string pattern;
  bool case_sensitive;
  std::string text;
  std::vector<std::string> matches;
};

class RegexSearchTest : public testing::TestWithParam<PatternCase> {};

TEST_P(RegexSearchTest, FindsLeftmostNonOverlappingMatches) {
  const PatternCase& c = GetParam();
  Regex regex;
  ASSERT_TRUE(regex.compile(c.pattern, c.case_sensitive));
  EXPECT_EQ(search_texts(regex, c.text), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegexSearchTest,
    testing::Values(
        PatternCase{"ignore_case", "abc(.*?)def", false, "xABCyDeF", {"ABCyDeF"}},
        PatternCase{"case_sensitive", "abc(.*?)def", true, "xABCyDeF", {}},
        PatternCase{"case_sensitive_match", "abc", true, "abcABCabc", {"abc", "abc"}},
        // Case folding stays within ASCII: C1 and E1 are not one letter in two cases.
        PatternCase{"no_folding_of_high_bytes", "\xC1", false, "\xE1\xC1", {"\xC1"}},
        // "." is one byte, so a GBK character is two of them; it matches NUL, CR and LF.
        PatternCase{"dot_is_a_byte", "^..$", true, "\xD5\xC5", {"\xD5\xC5"}},
        PatternCase{"dot_not_a_character", "^.$", true, "\xD5\xC5", {}},
        PatternCase{
            "dot_matches_nul", "a.b", true, std::string("a\0b", 3), {std::string("a\0b", 3)}},
        PatternCase{"dot_matches_line_breaks", "a...b", true, "a\r\n\nb", {"a\r\n\nb"}},
        PatternCase{"greedy_dot_spans_lines", "<(.*)>", true, "<a>\n<b>", {"<a>\n<b>"}},
        PatternCase{"empty_matches_advance", "x*", true, "abc", {"", "", "", ""}},
        PatternCase{"empty_after_match", "x*", true, "xxa", {"xx", "", ""}}),
    [](const testing::TestParamInfo<PatternCase>& info) { return info.param.name; });

// "xx" matches at 0, an empty match follows at 2 where it ended, and the search then steps one
// byte to the end of the text at 3. Without that step it would find the empty match at 2 forever.
TEST(RegexTest, EmptyMatchOffsetsAdvance) {
  Regex regex;
  ASSERT_TRUE(regex.compile("x*", true));
  const std::vector<RegexMatch> matches = regex.search_all("xxa");
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0].offset, 0u);
  EXPECT_EQ(matches[1].offset, 2u);
  EXPECT_EQ(matches[2].offset, 3u);
}

TEST(RegexTest, NothingFoundWithoutCompiledPattern) {
  Regex never_compiled;
  EXPECT_TRUE(never_compiled.search_all("abc").empty());

  Regex regex;
  // The unclosed group makes compile return false; the search after it must report no match rather
  // than fail.
  EXPECT_FALSE(regex.compile("(abc", false));
  EXPECT_TRUE(regex.search_all("(abc").empty());

  // A failed compile also drops the pattern compiled before.
  ASSERT_TRUE(regex.compile("abc", false));
  EXPECT_EQ(regex.search_all("abc").size(), 1u);
  EXPECT_FALSE(regex.compile("[", false));
  EXPECT_TRUE(regex.search_all("abc").empty());
}

TEST(RegexTest, KeepsMatchesFoundBeforeLibraryError) {
  // Catastrophic backtracking on the run of "a": the library gives up with a complexity error.
  Regex regex;
  // Both alternatives take the same "a", so 40 of them with no closing "b" can be split in 2^40
  // ways. The two "xb" come earlier in the text and are found before the search reaches that run.
  ASSERT_TRUE(regex.compile("x?(a|a)*b", true));
  const std::string text = "xb xb " + std::string(40, 'a');
  EXPECT_EQ(search_texts(regex, text), (std::vector<std::string>{"xb", "xb"}));
}

// The length is cut to what the text holds: offset 4 with length 10 in six bytes gives two. An
// offset at or past the end gives an empty string instead of an exception.
TEST(MatchTextTest, CopiesMatchedBytesWithinText) {
  EXPECT_EQ(match_text({1, 3}, "abcdef"), "bcd");
  EXPECT_EQ(match_text({4, 10}, "abcdef"), "ef");
  EXPECT_EQ(match_text({6, 0}, "abcdef"), "");
  EXPECT_EQ(match_text({9, 2}, "abcdef"), "");
}

}  // namespace
}  // namespace ferrowick
