#include "platform/encoding.h"
#include "platform/open_address.h"

#include <gtest/gtest.h>

#include <string>

namespace ferrowick {
namespace {

struct ConversionCase {
  const char* name;
  std::string input;
  const char* from;
  const char* to;
  std::string expected;  // empty: the conversion gives nothing
};

class ConvertEncodingTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertEncodingTest, ConvertsStrictly) {
  const ConversionCase& c = GetParam();
  EXPECT_EQ(convert_encoding(c.input, c.from, c.to), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertEncodingTest,
    testing::Values(
        ConversionCase{"ascii", "http://a/b.jpg-", "UTF-8", "GB18030", "http://a/b.jpg-"},
        ConversionCase{"chinese", "\xE5\xBC\xA0", "UTF-8", "GB18030", "\xD5\xC5"},  // 张
        ConversionCase{"euro", "\xE2\x82\xAC", "UTF-8", "GB18030", "\xA2\xE3"},     // €
        ConversionCase{"four_byte_cjk_ext_b", "\xF0\xA0\x80\x80", "UTF-8", "GB18030",
                       "\x95\x32\x82\x36"},  // U+20000
        ConversionCase{"four_byte_emoji", "a\xF0\x9F\x98\x80z", "UTF-8", "GB18030",
                       "a\x94\x39\xFC\x36z"},  // U+1F600
        ConversionCase{"back_from_gb18030", "\x95\x32\x82\x36", "GB18030", "UTF-8",
                       "\xF0\xA0\x80\x80"},
        ConversionCase{"nul_kept", std::string("a\0b", 3), "UTF-8", "GB18030",
                       std::string("a\0b", 3)},
        ConversionCase{"gbk_to_utf8", "\xD5\xC5\xC8\xFD", "GBK", "UTF-8",
                       "\xE5\xBC\xA0\xE4\xB8\x89"},  // 张三
        ConversionCase{"empty", "", "UTF-8", "GB18030", ""},
        ConversionCase{"truncated_at_end", "abc\xE5\xBC", "UTF-8", "GB18030", ""},
        ConversionCase{"truncated_four_byte", "\xF0\x9F\x98", "UTF-8", "GB18030", ""},
        ConversionCase{"truncated_inside",
                       "a\xE5\xBC"
                       "b",
                       "UTF-8", "GB18030", ""},
        ConversionCase{"stray_continuation", "ab\x80", "UTF-8", "GB18030", ""},
        ConversionCase{"invalid_byte_in_middle",
                       "abc\xFF"
                       "def",
                       "UTF-8", "GB18030", ""},
        ConversionCase{"overlong", "\xC0\xAF", "UTF-8", "GB18030", ""},
        ConversionCase{"surrogate", "\xED\xA0\x80", "UTF-8", "GB18030", ""},
        ConversionCase{"beyond_unicode", "\xF4\x90\x80\x80", "UTF-8", "GB18030", ""},
        ConversionCase{"gbk_page_read_as_utf8", "\xB7\xC0\xB2\xEE", "UTF-8", "GB18030", ""},
        ConversionCase{"gbk_truncated_lead", "ab\xD5", "GBK", "UTF-8", ""},
        ConversionCase{"unmappable_in_gbk", "\xF0\x9F\x98\x80", "UTF-8", "GBK", ""},
        ConversionCase{"unknown_encoding", "abc", "UTF-8", "NO-SUCH-ENCODING", ""}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST(ConvertEncodingTest, ConvertsConfigurationPage) {
  const std::string page =
      "<p>\xE9\x98\xB2\xE5\xB7\xAE\xE5\x9B\xBE\xE7\x89\x87\xE5\x9C\xB0\xE5\x9D\x80\xEF\xBC\x9A"
      "http://x/b.jpg-</p>";  // 防差图片地址：
  EXPECT_EQ(convert_encoding(page, "UTF-8", "GB18030"),
            "<p>\xB7\xC0\xB2\xEE\xCD\xBC\xC6\xAC\xB5\xD8\xD6\xB7\xA3\xBA"
            "http://x/b.jpg-</p>");
}

TEST(ConvertEncodingTest, LongInputIsConvertedWhole) {
  std::string utf8;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    utf8 += "\xE5\xBC\xA0x\xF0\xA0\x80\x80";
    expected += "\xD5\xC5x\x95\x32\x82\x36";
  }
  EXPECT_EQ(convert_encoding(utf8, "UTF-8", "GB18030"), expected);
  EXPECT_EQ(convert_encoding(utf8 + "\xE5", "UTF-8", "GB18030"), "");
}

struct LenientCase {
  const char* name;
  std::string input;
  std::string expected;
};

class Utf8ToGbkTest : public testing::TestWithParam<LenientCase> {};

TEST_P(Utf8ToGbkTest, KeepsGbkFormsGivesOthersTheirGb18030FormsAndMarksBadUtf8) {
  EXPECT_EQ(utf8_to_gbk(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToGbkTest,
    testing::Values(LenientCase{"empty", "", ""},
                    LenientCase{"ascii", "Ferrowick 1.0", "Ferrowick 1.0"},
                    LenientCase{"chinese", "\xE5\xBC\xA0\xE4\xB8\x89", "\xD5\xC5\xC8\xFD"},
                    // Code page 936 details: the euro sign is 0x80, the middle dot A1A4, the
                    // em dash A1AA, the right single quotation mark A1AF.
                    LenientCase{"euro", "\xE2\x82\xAC", "\x80"},
                    LenientCase{"middle_dot", "\xC2\xB7", "\xA1\xA4"},
                    LenientCase{"em_dash", "\xE2\x80\x94", "\xA1\xAA"},
                    LenientCase{"right_quote", "\xE2\x80\x99", "\xA1\xAF"},
                    LenientCase{"full_width_colon", "\xEF\xBC\x9A", "\xA3\xBA"},
                    LenientCase{"ideographic_space", "\xE3\x80\x80", "\xA1\xA1"},
                    // What GBK lacks takes its GB18030 form: four bytes for U+1F600 and U+0141.
                    LenientCase{"emoji",
                                "a\xF0\x9F\x98\x80"
                                "b",
                                "a\x94\x39\xFC\x36"
                                "b"},
                    LenientCase{"latin_that_gbk_lacks",
                                "\xC5\x81"
                                "x",
                                "\x81\x30\x91\x39"
                                "x"},
                    LenientCase{"invalid_byte",
                                "a\xFF"
                                "b",
                                "a?b"},
                    LenientCase{"truncated_inside",
                                "a\xE5\xBC"
                                "b",
                                "a?b"},
                    LenientCase{"truncated_at_end", "a\xE5\xBC", "a?"},
                    LenientCase{"two_stray_bytes", "\x80\x80", "??"},
                    LenientCase{"surrogate", "\xED\xA0\x80", "???"}),
    [](const testing::TestParamInfo<LenientCase>& info) { return info.param.name; });

class GbkToUtf8Test : public testing::TestWithParam<LenientCase> {};

TEST_P(GbkToUtf8Test, ReadsGbkThenGb18030AndReplacesWhatNeitherHas) {
  EXPECT_EQ(gbk_to_utf8(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GbkToUtf8Test,
    testing::Values(LenientCase{"empty", "", ""}, LenientCase{"ascii", "abc", "abc"},
                    LenientCase{"chinese", "\xD5\xC5\xC8\xFD", "\xE5\xBC\xA0\xE4\xB8\x89"},
                    LenientCase{"euro", "\x80", "\xE2\x82\xAC"},
                    LenientCase{"gbk_extension", "\x81\x40", "\xE4\xB8\x82"},  // U+4E02
                    LenientCase{"invalid_byte",
                                "a\xFF"
                                "b",
                                "a\xEF\xBF\xBD"
                                "b"},
                    LenientCase{"lead_at_end", "a\xD5", "a\xEF\xBF\xBD"},
                    // A lead byte before an ASCII byte that can't be a trail: the ASCII is kept.
                    LenientCase{"lead_before_space", "\x81 x", "\xEF\xBF\xBD x"},
                    // A2E3 has no character in GBK; GB18030 puts the euro sign there.
                    LenientCase{"gb18030_pair", "a\xA2\xE3z", "a\xE2\x82\xACz"},
                    LenientCase{"four_byte_emoji",
                                "a\x94\x39\xFC\x36"
                                "b",
                                "a\xF0\x9F\x98\x80"
                                "b"},
                    // Four bytes of the right shape beyond Unicode: no character. The lead bytes
                    // become replacements and the digits are kept.
                    LenientCase{"unassigned_four_bytes", "\x84\x31\xA5\x30",
                                "\xEF\xBF\xBD"
                                "1\xEF\xBF\xBD"
                                "0"},
                    LenientCase{"four_bytes_cut", "a\x94\x39\xFC",
                                "a\xEF\xBF\xBD"
                                "9\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<LenientCase>& info) { return info.param.name; });

TEST(GbkRoundTripTest, EveryGbkCharacterComesBack) {
  int characters = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string utf8 = convert_encoding(pair, "GBK", "UTF-8");
      if (utf8.empty()) {  // GB18030's character for the pair, if it has one
        const std::string gb18030 = convert_encoding(pair, "GB18030", "UTF-8");
        EXPECT_EQ(gbk_to_utf8(pair), gb18030.empty() ? "\xEF\xBF\xBD" : gb18030)
            << std::hex << lead << trail;
        continue;
      }
      ++characters;
      EXPECT_EQ(gbk_to_utf8(pair), utf8);
      ASSERT_EQ(utf8_to_gbk(utf8), pair) << std::hex << lead << trail;
    }
  }
  EXPECT_GT(characters, 21000);
}

// From a browser's UTF-16: the same as from UTF-8, in one conversion; a character GBK lacks (a
// pair of surrogates counts as one) and an unpaired surrogate each give one "?".
TEST(Utf16ToGbkTest, ConvertsLikeUtf8AndReplacesWhatGbkLacks) {
  const struct {
    const char* name;
    std::u16string utf16;
    std::string gbk;
  } cases[] = {
      {"empty", u"", ""},
      {"ascii", u"<html>a</html>", "<html>a</html>"},
      {"chinese", u"订单块", utf8_to_gbk("订单块")},
      {"euro", u"\u20AC", "\x80"},
      {"emoji", u"a\U0001F600b", "a?b"},
      {"lone_high",
       u"a\xD83D"
       u"b",
       "a?b"},
      {"lone_low",
       u"a\xDE00"
       u"b",
       "a?b"},
      {"high_at_end", u"a\xD83D", "a?"},
      {"lacking_bmp", u"a\u0E01b", "a?b"},  // Thai: not in GBK
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_to_gbk(c.utf16), c.gbk) << c.name;
  }
  // A long text goes through whole.
  std::u16string long_text;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    long_text += u"订x";
    expected += utf8_to_gbk("订x");
  }
  EXPECT_EQ(utf16_to_gbk(long_text), expected);
}

}  // namespace
}  // namespace ferrowick

namespace ferrowick {
namespace {

// Every Unicode character (every one in the basic plane, a sample beyond) reaches the program and
// comes back: GBK's in their GBK form, the
// others in their GB18030 form, so an address with an emoji leaves the program as it came.
TEST(Gb18030EdgeTest, EveryCharacterComesBack) {
  int four_byte = 0, lacking = 0;
  for (uint32_t c = 0x80; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 97)) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c >= 0xE0000 && c <= 0xE007F) continue;  // language tags, which glibc's iconv drops
    std::string utf8;
    if (c < 0x800) {
      utf8 = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      utf8 = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    const std::string text = utf8_to_gbk(utf8);
    if (convert_encoding(utf8, "UTF-8", "GB18030").empty()) {
      // A few private-use points that glibc's GB18030 table leaves out (their GB18030 codes
      // now stand for standard characters).
      ASSERT_EQ(text, "?") << std::hex << c;
      ++lacking;
      continue;
    }
    ASSERT_EQ(gbk_to_utf8(text), utf8) << std::hex << c;
    const std::string gbk = convert_encoding(utf8, "UTF-8", "GBK");
    if (!gbk.empty()) {
      ASSERT_EQ(text, gbk) << std::hex << c;
    } else if (text.size() == 4) {
      ++four_byte;
    }
  }
  EXPECT_GT(four_byte, 30000);
  EXPECT_LT(lacking, 100);
}

TEST(Gb18030EdgeTest, BannerAddressWithAnEmojiReachesTheDesktopIntact) {
  const std::string address = "https://example.com/a\xF0\x9F\x98\x80?q=\xE5\xBC\xA0";
  // The configuration page is converted to GB18030; the address is cut out of that text.
  const std::string text = convert_encoding(address, "UTF-8", "GB18030");
  ASSERT_EQ(text.size(), address.size() - 4 + 4 - 3 + 2);
  EXPECT_EQ(safe_open_address(text), address);
}

}  // namespace
}  // namespace ferrowick
