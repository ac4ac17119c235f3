// Classification of typed text: pinyin, a single letter, or not pinyin.
#include <gtest/gtest.h>

#include "engine/classify.h"
#include "engine_fixture.h"

using namespace tarnel;
using namespace tarnel::test;

TEST(Classify, TextRulesWithAndWithoutInitials) {
  const SyllableTable table = build_syllable_table();
  struct Case {
    const char* text;
    int without_initials;
    int with_initials;
  } cases[] = {
      {"", 0, 0},
      {"n", 3, 3},        {"N", 3, 3},        {"a", 3, 3},
      {"nihao", 1, 1},    {"NiHao", 1, 1},
      {"ni'hao", 1, 1},   {"ni hao", 1, 1},   {"123", 1, 1},   {"你好", 1, 1},
      {"nh", 2, 1},       {"NH", 2, 1},       {"nihaosj", 2, 1},
      {"vvv", 2, 2},      {"iou", 2, 2},
      {"zhanlue", 1, 1},  {"NueDai", 1, 1},   {"lueq", 2, 1},  // lue and nue as lve and nve
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_letters(table, c.text, false), c.without_initials) << c.text;
    EXPECT_EQ(classify_letters(table, c.text, true), c.with_initials) << c.text;
  }
}

TEST(Classify, DictionaryDecidesInitialsInModeMinusOne) {
  FixtureEngine e(FixtureDict{{{"nihao", "你好", 10}, {"zhongguo", "中国", 9}}, {}, {}, {}});
  ASSERT_NE(e.h, nullptr);
  struct Case {
    const char* text;
    int mode;
    int expected;
  } cases[] = {
      {"nh", -1, 1},  // jp of 你好
      {"zg", -5, 1},
      {"sj", -1, 2},  // no phrase with those initials
      {"NH", -1, 2},  // looked up as typed
      {"NH", 1, 1},   {"sj", 1, 1},  {"nh", 0, 2},
      {"vvv", -1, 2}, {"vvv", 1, 2}, {"iou", 1, 2},
      {"nihao", 0, 1}, {"x", -1, 3}, {"", -1, 0},
      // Letters on their way to a key of the dictionary are pinyin.
      {"zhongg", -1, 1}, {"nih", -1, 1}, {"zhongg", 0, 2},
      {"hello", -1, 2},  {"zhonggx", -1, 2},
      // Full syllables and the beginning of one more: the last syllable is
      // being typed, whatever the dictionary holds and in either case.
      {"womeny", -1, 1}, {"jintianwans", -1, 1}, {"xiexienim", -1, 1}, {"Zhongg", -1, 1},
      {"womenzh", -1, 1}, {"womeny", 0, 2},
      // Two letters after the syllables are initials, which the dictionary decides.
      {"nihaosj", -1, 2}, {"nihaonh", -1, 2}, {"github", -1, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(tarnel_ime_classify_with(e.h, c.text, c.mode), c.expected) << c.text << c.mode;
  EXPECT_EQ(tarnel_ime_classify(e.h, "nh"), 1);
  EXPECT_EQ(tarnel_ime_classify(e.h, "sj"), 2);
  EXPECT_EQ(tarnel_ime_classify(nullptr, "nihao"), 0);
}

TEST(Classify, RealDictionary) {
  FixtureEngine e;
  if (!e.h) GTEST_SKIP() << "no ciku.db";
  EXPECT_EQ(tarnel_ime_classify(e.h, "nh"), 1);
  EXPECT_EQ(tarnel_ime_classify(e.h, "woshizhongguoren"), 1);
  EXPECT_EQ(tarnel_ime_classify(e.h, "qwrtp"), 2);
  for (const char* typed : {"shenm", "jint", "zhongg", "beij", "wom"}) EXPECT_EQ(tarnel_ime_classify(e.h, typed), 1) << typed;
  for (const char* typed : {"womeny", "jintianw", "xiexienim", "jintianwans"})
    EXPECT_EQ(tarnel_ime_classify(e.h, typed), 1) << typed;
  for (const char* typed : {"hello", "world", "vvv", "github"}) EXPECT_EQ(tarnel_ime_classify(e.h, typed), 2) << typed;
}
