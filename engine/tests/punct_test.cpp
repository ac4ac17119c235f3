// Punctuation mapping with quote pairing.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"

using namespace tarnel::test;

namespace {

// Sends the character as a code point. A non-zero reset clears the quote state first, and an
// unmapped mark comes back through take as the text "<null>".
std::string punct(TarnelEngine* h, char32_t c, int reset = 0) {
  return take(tarnel_ime_punct(h, static_cast<uint32_t>(c), reset));
}

}  // namespace

TEST(Punct, EveryMappedMarkAndTheUnmappedOnes) {
  FixtureEngine e(FixtureDict{});
  ASSERT_NE(e.h, nullptr);
  struct Case {
    char32_t in;
    const char* out;
  } cases[] = {
      {'!', "！"}, {'$', "￥"}, {'(', "（"}, {')', "）"}, {',', "，"}, {'.', "。"}, {':', "："},
      {';', "；"}, {'<', "《"}, {'>', "》"}, {'?', "？"}, {'[', "【"}, {'\\', "、"}, {']', "】"},
      {'^', "……"}, {'_', "——"}, {'{', "『"}, {'}', "』"}, {'~', "～"},
  };
  for (const Case& c : cases) EXPECT_EQ(punct(e.h, c.in), c.out) << static_cast<char>(c.in);
  // Also unmapped are letters, digits, NUL and a mark that is already full-width.
  for (char32_t c : {U'#', U'%', U'&', U'*', U'+', U'-', U'/', U'=', U'|', U'`', U'@', U'a', U'0', U'，', U'\0'})
    EXPECT_EQ(punct(e.h, c), "<null>") << static_cast<uint32_t>(c);
}

// Double and single quotes each keep their own open/close flag, so interleaving them nests 「“‘”’」
// rather than closing the wrong kind.
TEST(Punct, QuotesPairPerKind) {
  FixtureEngine e(FixtureDict{});
  std::vector<std::string> got;
  for (char32_t c : {U'"', U'"', U'"'}) got.push_back(punct(e.h, c));
  EXPECT_EQ(got, (std::vector<std::string>{"“", "”", "“"}));
  tarnel_ime_punct_reset(e.h);
  got.clear();
  for (char32_t c : {U'"', U'\'', U'"', U'\''}) got.push_back(punct(e.h, c));
  EXPECT_EQ(got, (std::vector<std::string>{"“", "‘", "”", "’"}));
}

TEST(Punct, ResetsClearBothFlags) {
  FixtureEngine e(FixtureDict{});
  EXPECT_EQ(punct(e.h, '"'), "“");
  EXPECT_EQ(punct(e.h, '"', 1), "“");  // the reset comes before the lookup
  tarnel_ime_punct_reset(e.h);
  EXPECT_EQ(punct(e.h, '"'), "“");
  EXPECT_EQ(punct(e.h, '\''), "‘");
  EXPECT_EQ(punct(e.h, '-', 1), "<null>");  // unmapped, yet both flags cleared
  EXPECT_EQ(punct(e.h, '"'), "“");
  EXPECT_EQ(punct(e.h, '\''), "‘");
  // A code point that is not a scalar value leaves the state alone.
  EXPECT_EQ(punct(e.h, 0xDC00, 1), "<null>");
  // Still open from the line before the surrogate, so this quote closes.
  EXPECT_EQ(punct(e.h, '"'), "”");
}

TEST(Punct, RealDictionaryEngine) {
  FixtureEngine e;
  if (!e.h) GTEST_SKIP() << "no ciku.db";
  const std::string marks = "!$(),.:;<>?[\\]^_{}~";
  // Cast through unsigned char so no mark is widened as a negative value.
  for (char c : marks) EXPECT_NE(punct(e.h, static_cast<unsigned char>(c)), "<null>") << c;
  EXPECT_EQ(punct(e.h, '"'), "“");
  EXPECT_EQ(punct(e.h, '\''), "‘");
  EXPECT_EQ(punct(e.h, '"'), "”");
  EXPECT_EQ(punct(e.h, '\''), "’");
}
