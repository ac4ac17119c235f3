// Pinyin of a written word from the readings of its characters.
#include <gtest/gtest.h>

#include "engine_fixture.h"

using namespace tarnel::test;

// 行 has two readings and 空 has a better-weighted empty one. Each word must take the highest weight
// per character, and any character whose best reading is empty, NULL or absent gives no pinyin at
// all.
TEST(ReverseLookup, HighestWeightedReadingPerCharacter) {
  FixtureDict dict;
  dict.pinyin = {{"zhong", "中", 100}, {"zhong", "种", 10}, {"guo", "国", 50},  {"xing", "行", 90},
                 {"hang", "行", 40},   {"kong", "空", 5},   {"", "空", 9}};
  FixtureEngine e(dict);
  ASSERT_NE(e.h, nullptr);
  // Row keys are std::string, so a NULL key can only be written by SQL straight into the fixture
  // file.
  exec_sql(e.dict_path(), "INSERT INTO pinyin (key, value, weight) VALUES (NULL, '冇', 1)");
  struct Case {
    const char* word;
    const char* pinyin;
  } cases[] = {
      {"中国", "zhongguo"},
      {"行", "xing"},
      {"中国中国中国中国中国", "zhongguozhongguozhongguozhongguozhongguo"},
      {"中a", "<null>"},   // a character without a reading
      {"a中", "<null>"},
      {"空", "<null>"},    // its best reading is empty
      {"冇", "<null>"},    // a NULL key
      {"", "<null>"},
      {" 中", "<null>"},   // not trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(take(tarnel_ime_pinyin_for(e.h, c.word)), c.pinyin) << c.word;
}

TEST(ReverseLookup, MissingTableGivesNothing) {
  FixtureEngine e(FixtureDict{});
  // The table is dropped after the engine is made, so the lookup meets a failing query and must
  // still return nothing.
  exec_sql(e.dict_path(), "DROP TABLE pinyin");
  EXPECT_EQ(take(tarnel_ime_pinyin_for(e.h, "中")), "<null>");
}

TEST(ReverseLookup, RealDictionary) {
  FixtureEngine e;
  // The test is skipped rather than failed when the engine has no real dictionary to open.
  if (!e.h) GTEST_SKIP() << "no ciku.db";
  EXPECT_EQ(take(tarnel_ime_pinyin_for(e.h, "中国")), "zhongguo");
  EXPECT_EQ(take(tarnel_ime_pinyin_for(e.h, "行")), "xing");
  EXPECT_EQ(take(tarnel_ime_pinyin_for(e.h, "中a")), "<null>");
}
