// Simplified/traditional conversion: table parsing, longest phrase match, modes.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "s2t/convert.h"
#include "s2t/tables.h"

using namespace tarnel;
using namespace tarnel::test;

TEST(ConvTableParse, RowsCharactersAndPhrases) {
  const ConvTable t = parse_conv_table(
      "发\t發\n"
      "干\t\n"             // one character with an empty value: skipped
      "no tab line\n"
      "\t空\n"             // empty key: skipped
      "头发\t頭髮\textra\r\n"
      "\n"
      "发\t髮\n"           // a later row replaces the earlier one
      "一二三四五\t壹貳參肆伍\n");
  EXPECT_EQ(t.chars.size(), 1u);
  EXPECT_EQ(t.chars.at(U'发'), U'髮');
  EXPECT_EQ(t.phrases.size(), 2u);
  EXPECT_EQ(t.phrases.at("头发"), "頭髮");
  EXPECT_TRUE(t.phrase_starts.contains(U'头'));
  EXPECT_TRUE(t.phrase_starts.contains(U'一'));
  EXPECT_EQ(t.max_phrase_len, 5u);
  EXPECT_EQ(parse_conv_table("").max_phrase_len, 1u);
  // A carriage return goes only before a line feed; a last line without one keeps it.
  EXPECT_EQ(parse_conv_table("一出\t一齣\r\n").phrases.at("一出"), "一齣");
  EXPECT_EQ(parse_conv_table("一出\t一齣\r").phrases.at("一出"), "一齣\r");
}

TEST(ConvTableParse, LongestPhraseThenCharacters) {
  const ConvTable t = parse_conv_table("发\t發\n头\t頭\n头发\t頭髮\n头发长\t頭髮長\n𠀀\t𠀁\n");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"头发", "頭髮"},           // phrase beats characters
      {"头发长", "頭髮長"},       // the longest phrase wins
      {"头发短", "頭髮短"},       // shorter phrase when the longer one does not match
      {"a头b发", "a頭b發"},       // a phrase start without a phrase converts alone
      {"说头发", "说頭髮"},       // phrase at the very end, fewer chars left than the longest key
      {"𠀀x", "𠀁x"},             // outside the Basic Multilingual Plane
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_with_table(t, c.in), c.out) << c.in;
  EXPECT_FALSE(needs_conversion(t, "abc 说"));
  EXPECT_TRUE(needs_conversion(t, "x头"));
}

TEST(ScriptConversion, BuiltInTablesFollowTheFormat) {
  for (auto text : {simplified_to_traditional_text(), traditional_to_simplified_text()}) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
  }
  const ConvTable& s2t = simplified_to_traditional();
  EXPECT_GT(s2t.chars.size(), 3000u);
  EXPECT_GT(s2t.phrases.size(), 30000u);
  EXPECT_GE(s2t.max_phrase_len, 10u);
  EXPECT_GT(traditional_to_simplified().chars.size(), 3000u);
}

TEST(ScriptConversion, ModesThroughTheExport) {
  FixtureEngine e(FixtureDict{});
  ASSERT_NE(e.h, nullptr);
  struct Case {
    int mode;
    const char* in;
    const char* out;
  } cases[] = {
      {1, "头发", "頭髮"},
      {1, "发", "發"},
      {1, "发展", "發展"},
      {1, "后来", "後來"},
      {1, "abc 123!", "abc 123!"},
      {1, "Hi，头发", "Hi，頭髮"},
      {2, "一目瞭然", "一目了然"},
      {2, "頭髮", "头发"},
      {2, "abc", "abc"},
      {0, "头发", "头发"},
      {0, "頭髮", "頭髮"},
      {1, "", ""},
  };
  for (const Case& c : cases) {
    tarnel_ime_set_script(e.h, c.mode);
    EXPECT_EQ(take(tarnel_ime_to_trad(e.h, c.in)), c.out) << c.mode << " " << c.in;
    EXPECT_EQ(take(tarnel_ime_to_script(e.h, c.in)), c.out) << c.mode << " " << c.in;
  }
  EXPECT_EQ(take(tarnel_ime_to_trad(e.h, nullptr)), "");
  EXPECT_EQ(take(tarnel_ime_to_trad(nullptr, "发")), "发");
}

TEST(ScriptConversion, RealDictionaryEngine) {
  FixtureEngine e;
  if (!e.h) GTEST_SKIP() << "no ciku.db";
  tarnel_ime_set_script(e.h, 1);
  EXPECT_EQ(take(tarnel_ime_to_trad(e.h, "头发")), "頭髮");
  EXPECT_EQ(take(tarnel_ime_to_trad(e.h, "发展")), "發展");
  EXPECT_EQ(take(tarnel_ime_to_trad(e.h, "我是中国人")), "我是中國人");
}

TEST(ScriptConversion, EveryRowTheBuiltInTablesMustHold) {
  // Words whose characters convert differently inside them, and the usual
  // counterparts of single characters: each in its own table and back again.
  struct Row {
    const char* simplified;
    const char* traditional;
  } rows[] = {
      {"发", "發"}, {"后", "後"}, {"干", "幹"}, {"头发", "頭髮"}, {"一出", "一齣"}, {"一目了然", "一目瞭然"},
  };
  FixtureEngine e(FixtureDict{});
  ASSERT_NE(e.h, nullptr);
  for (const Row& r : rows) {
    tarnel_ime_set_script(e.h, 1);
    EXPECT_EQ(take(tarnel_ime_to_trad(e.h, r.simplified)), r.traditional) << "to traditional: " << r.simplified;
    tarnel_ime_set_script(e.h, 2);
    EXPECT_EQ(take(tarnel_ime_to_trad(e.h, r.traditional)), r.simplified) << "to simplified: " << r.traditional;
  }
}
