/*
 * Checks escape_url_text in two ways: against a fixed table of GBK inputs, and against
 * JavaScript's own escape() run by node on 3000 generated nicks. For the second, the nicks go to a
 * temporary directory as one line of hex each, the script writes one escaped line for each, and
 * the two lists are compared by index, so order and count must stay the same on both sides.
 * Without node on PATH only the table is checked.
 */
#include "platform/escape.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ferrowick {
namespace {

struct EscapeCase {
  const char* name;
  std::string gbk;
  // Empty for an empty input and also for one that isn't valid GBK: a single bad byte discards the
  // whole result, so "ab\xFF" gives "" and not "ab".
  std::string expected;
};

class EscapeUrlTextTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeUrlTextTest, EncodesAsScriptEscape) {
  EXPECT_EQ(escape_url_text(GetParam().gbk), GetParam().expected);
}

// Code points below 0x100 take two hex digits and the others take %u with four: A1A4 is U+00B7 and
// gives %B7, D5C5 is U+5F20 and gives %u5F20. In "chinese_nick" the literal is split because a hex
// escape takes in each hex digit that follows, so \xFD88 would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeUrlTextTest,
    testing::Values(
        EscapeCase{"empty", "", ""}, EscapeCase{"letters_digits", "tb12345Az", "tb12345Az"},
        EscapeCase{"unreserved_signs", "@*_+-./", "@*_+-./"}, EscapeCase{"space", "a b", "a%20b"},
        EscapeCase{"other_ascii", "~!#$%^&()=?,;:\"<>[]\\{}|`",
                   "%7E%21%23%24%25%5E%26%28%29%3D%3F%2C%3B%3A%22%3C%3E%5B%5D%5C%7B%7D%7C%60"},
        EscapeCase{"controls", "\t\n\r\x7F", "%09%0A%0D%7F"},
        EscapeCase{"chinese", "\xD5\xC5", "%u5F20"},  // 张
        EscapeCase{"chinese_nick",
                   "\xD5\xC5\xC8\xFD"
                   "88",
                   "%u5F20%u4E0988"},  // 张三88
        EscapeCase{"apostrophe", "'", "%u2019"},
        EscapeCase{"apostrophe_in_nick", "O'Neil's", "O%u2019Neil%u2019s"},
        EscapeCase{"right_quote_itself", "\xA1\xAF", "%u2019"},
        EscapeCase{"latin1_range", "\xA1\xA4\xA1\xE3", "%B7%B0"},  // · °
        EscapeCase{"euro_single_byte", "\x80", "%u20AC"},
        EscapeCase{"full_width", "\xA3\xB1\xA3\xC1", "%uFF11%uFF21"},  // １Ａ
        EscapeCase{"ideographic_space", "\xA1\xA1", "%u3000"},
        EscapeCase{"gbk_extension", "\x81\x40", "%u4E02"},
        EscapeCase{"nul_byte", std::string("a\0b", 3), "a%00b"},
        EscapeCase{"invalid_byte", "ab\xFF", ""}, EscapeCase{"truncated_pair", "ab\xD5", ""},
        EscapeCase{"unassigned_pair", "\xA2\xE3", ""},
        EscapeCase{"apostrophe_after_lead", "\xD5'", ""}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// Directories are tried in PATH order, and within one directory the names in the order given, so
// "node" wins over "nodejs" only when both are in the same directory.
std::optional<std::string> find_on_path(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Two colons in a row give an empty entry, which a shell takes for the current directory; here
    // it is skipped.
    if (dir.empty()) continue;
    for (const std::string& name : names) {
      const std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return std::nullopt;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, 0xD5 is negative and would index before the table; as unsigned char it
    // gives 'd' and then '5'.
    out.push_back(HEX[static_cast<unsigned char>(c) >> 4]);
    out.push_back(HEX[static_cast<unsigned char>(c) & 0xF]);
  }
  return out;
}

// Random nicks: Chinese characters from the main GBK areas, symbols, full-width forms, ASCII
// punctuation, apostrophes, spaces and the euro byte.
std::vector<std::string> generate_nicks(int count) {
  // The fixed seed repeats the same nicks on each run with the same standard library, so a
  // reported mismatch can be reproduced.
  std::mt19937 random(20260221);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto pair = [](int lead, int trail) {
    return std::string{static_cast<char>(lead), static_cast<char>(trail)};
  };
  auto trail_40_fe = [&pick]() {
    // 0x7F is not a GBK trail byte. Drawing up to 0xFD and moving 0x7F and above up by one leaves
    // it out without a second draw: 0x7E stays, 0x7F becomes 0x80, 0xFD becomes 0xFE.
    int t = pick(0x40, 0xFD);
    return t >= 0x7F ? t + 1 : t;
  };
  std::vector<std::string> nicks;
  for (int n = 0; n < count; ++n) {
    std::string nick;
    // Counts characters, not bytes. It starts at 1 because the script drops empty lines, and an
    // empty nick would shift the later results against their nicks.
    const int length = pick(1, 12);
    for (int k = 0; k < length; ++k) {
      switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: {  // GB2312 hanzi, B0A1..F7FE without the unassigned D7FA..D7FE
          const int lead = pick(0xB0, 0xF7);
          nick += pair(lead, pick(0xA1, lead == 0xD7 ? 0xF9 : 0xFE));
          break;
        }
        case 3:  // GBK/3
          nick += pair(pick(0x81, 0xA0), trail_40_fe());
          break;
        case 4: {  // GBK/4
          int trail = pick(0x40, 0x9F);
          nick += pair(pick(0xAA, 0xFD), trail >= 0x7F ? trail + 1 : trail);
          break;
        }
        case 5:  // symbols and full-width forms
          nick += pair(pick(0, 1) ? 0xA1 : 0xA3, pick(0xA1, 0xFE));
          break;
        case 6:
          nick += pick(0, 1) ? "'" : " ";
          break;
        case 7:
          nick += pick(0, 20) == 0 ? '\x80' : static_cast<char>(pick(0x21, 0x7E));
          break;
        default:
          nick += static_cast<char>(pick(0, 1) ? pick('a', 'z') : pick('0', '9'));
          break;
      }
    }
    nicks.push_back(nick);
  }
  return nicks;
}

// JavaScript's own escape(), on texts decoded from GBK by the script engine's own decoder.
constexpr const char* NODE_SCRIPT = R"JS(
const lines = require("fs").readFileSync(process.argv[2], "latin1").split("\n").filter(l => l);
const decoder = new TextDecoder("gbk", {fatal: true});
const out = lines.map(h => escape(decoder.decode(Buffer.from(h, "hex")).replace(/'/g, "\u2019")));
require("fs").writeFileSync(process.argv[3], out.join("\n") + "\n");
)JS";

TEST(EscapeUrlTextTest, MatchesJavaScriptEscape) {
  const std::optional<std::string> node = find_on_path({"node", "nodejs"});
  if (!node) GTEST_SKIP() << "node is not on PATH";

  char dir_template[] = "/tmp/ferrowick_escape_XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  const std::vector<std::string> nicks = generate_nicks(3000);
  {
    // The inner block closes nicks.txt, and so flushes it, before node is started to read it.
    std::ofstream(dir / "escape.js") << NODE_SCRIPT;
    std::ofstream input(dir / "nicks.txt");
    for (const std::string& nick : nicks) input << to_hex(nick) << '\n';
  }
  const std::string command = "'" + *node + "' '" + (dir / "escape.js").string() + "' '" +
                              (dir / "nicks.txt").string() + "' '" +
                              (dir / "escaped.txt").string() + "' </dev/null";
  const int status = std::system(command.c_str());
  std::vector<std::string> expected;
  {
    std::ifstream output(dir / "escaped.txt");
    for (std::string line; std::getline(output, line);) expected.push_back(line);
  }
  // Removed before the assertions, because a failing ASSERT returns from the test at once and
  // would leave the directory behind.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(status, 0) << command;
  // The loop below indexes expected by the position of the nick, so the sizes must agree first.
  ASSERT_EQ(expected.size(), nicks.size());

  int mismatches = 0;
  // Ten mismatches are enough to show a pattern; a general error would otherwise report thousands
  // of nicks.
  for (std::size_t i = 0; i < nicks.size() && mismatches < 10; ++i) {
    const std::string escaped = escape_url_text(nicks[i]);
    if (escaped != expected[i]) {
      ++mismatches;
      ADD_FAILURE() << "nick " << to_hex(nicks[i]) << ": " << escaped << " vs " << expected[i];
    }
  }
}

}  // namespace
}  // namespace ferrowick
