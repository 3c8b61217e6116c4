/*
 * Pins down the byte-level rules of the GBK text functions: positions count bytes from 1, searches
 * step over two-byte characters as wholes, and numbers are read from the front after full-width
 * forms are folded. The larger groups pair a struct of inputs and expected answer with one
 * parameterized body, so a new rule is usually a new row. Inputs are raw \x bytes where the place
 * of lead and trail bytes matters, and otherwise UTF-8 literals passed through gbk(). The tests
 * share no changing state, except that the locale test changes the process's numeric locale and
 * puts it back.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace ferrowick {
namespace {

// Test texts are written in UTF-8 (the source encoding) and turned into the program's GBK.
Text gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

// Checks the helper itself, since other tests build their inputs with it. The five characters of
// the label, the full-width colon included, take two bytes each.
TEST(GbkTestText, ConvertsAsWindowsCodePage936) {
  EXPECT_EQ(gbk("张"), "\xD5\xC5");
  EXPECT_EQ(gbk("成交时间："), "\xB3\xC9\xBD\xBB\xCA\xB1\xBC\xE4\xA3\xBA");
}

// start and expected are byte positions counted from 1, and -1 means not found. A start below 1
// counts as 1.
struct FindCase {
  const char* name;
  std::string text;
  std::string sought;
  int start;
  bool ignore_case;
  int expected;
};

class FindTextTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindTextTest, GivesPositionOfFirstOccurrenceAtCharacterStart) {
  const FindCase& c = GetParam();
  EXPECT_EQ(find_text(c.text, c.sought, c.start, c.ignore_case), c.expected);
}

// The byte rows follow from stepping by whole characters. In 81 40 40 the pair 81 40 is passed in
// one step, so "@" is found at 3 and not at 2. In B0 A1 B0 A1 a start of 2 reads A1 B0 as a pair
// and goes on at 4, so the B0 A1 at 3 is never tried.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextTest,
    testing::Values(
        FindCase{"first", "abcabc", "c", 0, false, 3},
        FindCase{"from_start", "abcabc", "c", 4, false, 6},
        FindCase{"start_on_match", "abcabc", "c", 3, false, 3},
        FindCase{"start_below_one", "abcabc", "a", -5, false, 1},
        FindCase{"start_last_byte", "abcabc", "c", 6, false, 6},
        FindCase{"start_beyond_end", "abcabc", "c", 7, false, -1},
        FindCase{"missing", "abcabc", "d", 0, false, -1},
        FindCase{"longer_than_text", "ab", "abc", 0, false, -1},
        FindCase{"at_end", "abcabc", "bc", 5, false, 5},
        FindCase{"empty_sought", "abc", "", 0, false, -1},
        FindCase{"empty_text", "", "a", 0, false, -1}, FindCase{"whole", "abc", "abc", 1, false, 1},
        FindCase{"case_matters", "Hello World", "WORLD", 0, false, -1},
        FindCase{"ignore_case", "Hello World", "WORLD", 0, true, 7},
        FindCase{"ignore_case_sought_lower", "HELLO", "ell", 0, true, 2},
        // A two-byte character's second byte is never a start: B0A1 B0A1 holds A1B0 at byte 2.
        FindCase{"trail_byte_skipped", "\xB0\xA1\xB0\xA1", "\xA1\xB0", 0, false, -1},
        FindCase{"start_on_trail_byte_misaligns", "\xB0\xA1\xB0\xA1", "\xB0\xA1", 2, false, -1},
        FindCase{"pair_found_from_char_start", "\xB0\xA1\xB0\xA1", "\xB0\xA1", 3, false, 3},
        // The caller's start is taken as is, and stepping goes on from there.
        FindCase{"start_on_trail_byte", "\xB0\xA1\xB0\xA1", "\xA1\xB0", 2, false, 2},
        // An ASCII trail byte (8140 is a character; 0x40 is "@") is not an "@" of its own.
        FindCase{"ascii_trail_byte", "\x81\x40@", "@", 0, false, 3},
        FindCase{"ascii_after_pair", "\xD5\xC5X", "X", 0, false, 3},
        // Folding touches ASCII letters only: C1 and E1 differ as Latin-1 letters would.
        FindCase{"no_folding_of_high_bytes", "\xB0\xC1", "\xB0\xE1", 0, true, -1},
        // 8141 and 8161 are two characters whose trail bytes look like "A" and "a".
        FindCase{"no_folding_of_trail_bytes", "\x81\x41", "\x81\x61", 0, true, -1},
        FindCase{"folding_next_to_pairs",
                 "\x81\x41"
                 "Ab",
                 "\x81\x41"
                 "aB",
                 0, true, 1},
        // A lead byte at the very end starts a character that the text cuts short.
        FindCase{"lone_lead_at_end", "a\xD5", "\xD5", 0, false, 2}),
    [](const testing::TestParamInfo<FindCase>& info) { return info.param.name; });

TEST(FindTextTest, FindsChineseMarkersInGbkText) {
  const Text block = gbk("成交时间：2026-12-21 10:30:59<br>biz_order_id=123&x");
  // The label takes 10 bytes and the date and time 19, so "<" is byte 30. The four bytes of <br>
  // then put the order key at 34.
  EXPECT_EQ(find_text(block, "<"), 30);
  EXPECT_EQ(find_text(block, "biz_order_id="), 34);
  // Two characters of two bytes each come before this one, so it starts at byte 5.
  EXPECT_EQ(find_text(block, gbk("时间")), 5);
  // "间：" in GBK is BCE4 A3BA; "E4A3" sits across the pair boundary and is never tried.
  EXPECT_EQ(find_text(block, "\xE4\xA3"), -1);
}

// start is a byte position counted from 1. Unlike in find_text, a start below 1 is not raised to 1
// but gives an empty text, and so does a count of zero or less.
struct MiddleCase {
  std::string text;
  int start;
  int count;
  std::string expected;
};

class TextMiddleTest : public testing::TestWithParam<MiddleCase> {};

TEST_P(TextMiddleTest, CutsAtMostCountBytes) {
  const MiddleCase& c = GetParam();
  EXPECT_EQ(text_middle(c.text, c.start, c.count), c.expected);
}

// A count beyond the end is cut to what is left: from byte 5 of "abcdef" only "ef" remains. The
// INT_MAX row guards the arithmetic, as start + count would overflow an int there. The last row
// takes bytes 2 and 3 of two characters, one half of each.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextMiddleTest,
    testing::Values(MiddleCase{"abcdef", 2, 3, "bcd"}, MiddleCase{"abcdef", 1, 6, "abcdef"},
                    MiddleCase{"abcdef", 5, 10, "ef"}, MiddleCase{"abcdef", 6, 1, "f"},
                    MiddleCase{"abcdef", 7, 1, ""}, MiddleCase{"abcdef", 0, 3, ""},
                    MiddleCase{"abcdef", -1, 3, ""}, MiddleCase{"abcdef", 1, 0, ""},
                    MiddleCase{"abcdef", 1, -2, ""}, MiddleCase{"", 1, 1, ""},
                    MiddleCase{"abc", 2, INT_MAX, "bc"},
                    // It may split a two-byte character.
                    MiddleCase{"\xD5\xC5\xC8\xFD", 2, 2, "\xC5\xC8"}));

// expected lists the pieces in text order. Empty pieces count, except one after the last
// separator.
struct SplitCase {
  const char* name;
  std::string text;
  std::string separator;
  std::vector<std::string> expected;
};

class SplitTextTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextTest, GivesPiecesBetweenSeparators) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(split_text(c.text, c.separator), c.expected);
}

// Written as GBK bytes, so these rows do not depend on the conversion. The escape \xE9 ends before
// "list" because "l" is not a hex digit.
const std::string MARKER = "<!--begin \xB6\xA9\xB5\xA5\xBF\xE9list begin -->";  // 订单块

// In "a,," the empty piece between the commas stays and the one after the last comma is dropped,
// which leaves "a" and "". Matches do not overlap: in "aaa" the separator "aa" takes bytes 1 and
// 2, and the search goes on at 3, giving "" and "a". An empty text has no pieces at all, while an
// empty separator leaves the text whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextTest,
    testing::Values(
        SplitCase{"empty_text", "", ",", {}}, SplitCase{"no_separator", "abc", ",", {"abc"}},
        SplitCase{"three", "a,b,c", ",", {"a", "b", "c"}},
        SplitCase{"empty_first_piece", ",a", ",", {"", "a"}},
        SplitCase{"empty_middle_piece", "a,,b", ",", {"a", "", "b"}},
        SplitCase{"empty_last_piece_dropped", "a,", ",", {"a"}},
        SplitCase{"only_last_empty_dropped", "a,,", ",", {"a", ""}},
        SplitCase{"separator_alone", ",", ",", {""}},
        SplitCase{"separators_alone", ",,", ",", {"", ""}},
        SplitCase{"multi_byte_separator", "a<>b<>", "<>", {"a", "b"}},
        SplitCase{"overlapping_candidates", "aaa", "aa", {"", "a"}},
        SplitCase{"empty_separator", "abc", "", {"abc"}},
        SplitCase{"separator_in_trail_byte_ignored",
                  "\xB0\xA1\xB0\xA1",
                  "\xA1\xB0",
                  {"\xB0\xA1\xB0\xA1"}},
        SplitCase{"ascii_trail_not_separator", "\x81\x40@x", "@", {"\x81\x40", "x"}},
        SplitCase{"page_marker_once", "head" + MARKER + "orders", MARKER, {"head", "orders"}},
        SplitCase{"page_starts_with_marker", MARKER + "orders", MARKER, {"", "orders"}},
        SplitCase{"page_ends_with_marker", "head" + MARKER, MARKER, {"head"}},
        SplitCase{"marker_twice_at_end", "a" + MARKER + "b" + MARKER, MARKER, {"a", "b"}},
        SplitCase{
            "marker_twice_inside", "a" + MARKER + "b" + MARKER + "c", MARKER, {"a", "b", "c"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// An empty expected text stands both for a missing marker and for markers with nothing between
// them; the result does not tell these apart.
struct BetweenCase {
  const char* name;
  std::string text;
  std::string front;
  std::string back;
  std::string expected;
};

class TextBetweenTest : public testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetweenTest, GivesBytesBetweenMarkers) {
  const BetweenCase& c = GetParam();
  EXPECT_EQ(text_between(c.text, c.front, c.back), c.expected);
}

// The back marker is sought only after the end of the front one. In "<a>" the front "<a" leaves
// just ">", so "a>" is not found and the result is empty. Both markers ignore case but still
// respect characters: in 81 4B 4B the first "K" is a trail byte, so the second one is the front
// marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenTest,
    testing::Values(BetweenCase{"plain", "a[x]b", "[", "]", "x"},
                    BetweenCase{"first_front_counts", "[x][y]", "[", "]", "x"},
                    BetweenCase{"back_after_front_only", "]a[x]", "[", "]", "x"},
                    BetweenCase{"back_right_after", "a[]b", "[", "]", ""},
                    BetweenCase{"front_missing", "a x]", "[", "]", ""},
                    BetweenCase{"back_missing", "a[x", "[", "]", ""},
                    BetweenCase{"empty_text", "", "[", "]", ""},
                    BetweenCase{"empty_front", "a[x]", "", "]", ""},
                    BetweenCase{"empty_back", "a[x]", "[", "", ""},
                    BetweenCase{"same_marker", "abXab", "ab", "ab", "X"},
                    BetweenCase{"back_not_inside_front", "<a>", "<a", "a>", ""},
                    BetweenCase{"ignores_case", "<A HREF=x>", "href=", ">", "x"},
                    BetweenCase{"ignores_case_of_back", "kXend", "K", "END", "X"},
                    BetweenCase{"front_in_trail_byte_skipped", "\x81KKxY", "K", "Y", "x"},
                    BetweenCase{"back_in_trail_byte_skipped", "K\xB0\x41zA", "K", "a",
                                "\xB0\x41z"}),
    [](const testing::TestParamInfo<BetweenCase>& info) { return info.param.name; });

TEST(TextBetweenTest, ReadsRatingCountsFromAnswer) {
  const Text answer =
      gbk("<span>近半年中评：3 个</span><a title=\"近半年差评：12\">近半年差评：x</a>");
  // The neutral count ends at a space and the negative one at the quote that closes the title. The
  // negative label occurs twice, and the first occurrence, the one in the title, is the one that
  // counts.
  EXPECT_EQ(text_between(answer, gbk("近半年中评："), " "), "3");
  EXPECT_EQ(text_between(answer, gbk("近半年差评："), "\""), "12");
  EXPECT_EQ(text_between(answer, gbk("近半年好评："), " "), "");
}

// The explicit lengths keep the zero byte inside the view; without them the view would already end
// there. A default view has a null data pointer and must still give an empty text.
TEST(ToTextTest, StopsAtFirstNulByte) {
  EXPECT_EQ(to_text(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(to_text(std::string_view("\0cd", 3)), "");
  EXPECT_EQ(to_text(std::string_view("abc")), "abc");
  EXPECT_EQ(to_text(std::string_view()), "");
}

TEST(ToTextTest, GivesDecimalForm) {
  EXPECT_EQ(to_text(0), "0");
  EXPECT_EQ(to_text(12), "12");
  EXPECT_EQ(to_text(-7), "-7");
  // The positive counterpart of INT_MIN does not fit in an int, so a conversion that first negates
  // the value would overflow.
  EXPECT_EQ(to_text(INT_MIN), "-2147483648");
}

TEST(TextByteLengthTest, CountsBytes) {
  // The second literal is split because "a" is a hex digit and would otherwise be read as part of
  // the \xC5 escape. One GBK character and one letter make three bytes.
  EXPECT_EQ(text_byte_length(""), 0);
  EXPECT_EQ(text_byte_length("\xD5\xC5"
                             "a"),
            3);
}

TEST(FoldFullWidthTest, FoldsFullWidthFormsOnly) {
  EXPECT_EQ(fold_full_width(gbk("１２ＡＢｚ－＋．：／")), "12ABz-+.:/");
  // The full-width space becomes an ordinary one, which number reading can then skip as leading
  // white space.
  EXPECT_EQ(fold_full_width(gbk("　")), " ");
  // Other characters are kept whole, also when their trail byte is A3-like.
  EXPECT_EQ(fold_full_width(gbk("张年")), gbk("张年"));
  // B0 A3 is one character here. Read without regard to pairs, A3 B1 would look like a full-width
  // "1" and be folded. In the next line A3 is a lead byte with nothing after it and stays as it
  // is.
  EXPECT_EQ(fold_full_width("\xB0\xA3\xB1"), "\xB0\xA3\xB1");
  EXPECT_EQ(fold_full_width("a\xA3"), "a\xA3");
}

// One text goes to both functions, and the two answers may differ: "1e3" is 1 as an integer but
// 1000 as a number.
struct NumberCase {
  std::string text;
  int integer;
  double number;
};

class ToNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ToNumberTest, ReadsLeadingNumberAfterFolding) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(to_integer(c.text), c.integer);
  EXPECT_DOUBLE_EQ(to_number(c.text), c.number);
}

// to_integer reads decimal digits only, so "0x1A" gives 0 where to_number gives 26, and "007" is
// 7. Folding comes first, so a full-width minus and digit read as -3. Reading ends at a zero byte;
// that literal is split so that the "2" does not become part of the octal escape. Beyond the int
// range the integer stops at the nearest limit while the double keeps the size.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToNumberTest,
    testing::Values(NumberCase{"", 0, 0.0}, NumberCase{"12", 12, 12.0}, NumberCase{"0", 0, 0.0},
                    NumberCase{"  \t\n12abc", 12, 12.0}, NumberCase{"+7", 7, 7.0},
                    NumberCase{"-3", -3, -3.0}, NumberCase{"abc", 0, 0.0},
                    NumberCase{"- 3", 0, 0.0}, NumberCase{"1 2", 1, 1.0},
                    NumberCase{"3.75", 3, 3.75}, NumberCase{"1e3", 1, 1000.0},
                    NumberCase{"0x1A", 0, 26.0}, NumberCase{"007", 7, 7.0},
                    NumberCase{gbk("5分"), 5, 5.0}, NumberCase{gbk("12个"), 12, 12.0},
                    NumberCase{gbk("１２"), 12, 12.0}, NumberCase{gbk("－３"), -3, -3.0},
                    NumberCase{gbk("＋４"), 4, 4.0}, NumberCase{gbk("1２3"), 123, 123.0},
                    NumberCase{gbk("　５"), 5, 5.0}, NumberCase{gbk("３．５"), 3, 3.5},
                    NumberCase{gbk("五"), 0, 0.0},
                    NumberCase{std::string("4\0"
                                           "2",
                                           3),
                               4, 4.0},
                    NumberCase{"2147483647", INT_MAX, 2147483647.0},
                    NumberCase{"-2147483648", INT_MIN, -2147483648.0},
                    // Out of the int range: saturated, as strtol does.
                    NumberCase{"2147483648", INT_MAX, 2147483648.0},
                    NumberCase{"-2147483649", INT_MIN, -2147483649.0},
                    NumberCase{"99999999999999999999", INT_MAX, 1e20}));

TEST(ToNumberTest, DecimalPointIsAlwaysAPeriod) {
  // The returned pointer may refer to storage that the next setlocale call overwrites, so the name
  // is copied before the locale is changed.
  const char* const previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  // The French locale is tried only when the German one is missing. If both calls fail, nothing
  // has changed, so the skip has nothing to restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  // In a locale with a decimal comma, plain strtod would stop at the period and give 3. The old
  // locale is set again before the check, so later tests do not run under this one.
  const double value = to_number("3.5");
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_DOUBLE_EQ(value, 3.5);
}

}  // namespace
}  // namespace ferrowick
