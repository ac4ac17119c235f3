// Keypad-digit and Wubi queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.h"

using namespace tarnel::test;

namespace {

// The words of a JSON list of Candidate, in order.
std::vector<std::string> words_of(const std::string& json) { return string_fields(json, "word"); }

using W = std::vector<std::string>;

FixtureDict code_dict() {
  FixtureDict d;
  d.t9 = {{"64", "你", 10}, {"64", "米", 20}, {"64", "泥", 5}, {"94", "我", 100}, {"94", "我", 100}};
  for (int i = 0; i < 60; ++i) d.t9.push_back({"6426", "补" + std::to_string(i), 1000 + i});
  d.t9.push_back({"6426", "米", 5000});  // an exact word again among the completions
  d.wubi = {{"wq", "你", 300}, {"wq", "你", 100}, {"wqiy", "你们", 200}, {"k", "口", 50}, {"trn", "我", 90},
            // Codes in other scripts, stored in lower case.
            {"ā", "甲", 1}, {"ｗｑ", "乙", 1}, {"ա", "丙", 1}, {"i\u0307", "丁", 1},
            {"ας", "戊", 1}, {"σα", "己", 1}};
  return d;
}

}  // namespace

TEST(T9Query, ExactMatchesThenCompletionsOrderedByWeight) {
  FixtureEngine e(code_dict());
  ASSERT_NE(e.h, nullptr);
  const W words = words_of(take(tarnel_ime_query_t9(e.h, "64")));
  ASSERT_EQ(words.size(), 50u);
  // Three exact words, 47 completions of the 60 (the best ones), ordered by weight:
  // the exact words with their low weights come last; 米 keeps its exact-match weight.
  EXPECT_EQ(words.front(), "补59");
  EXPECT_EQ(words[46], "补13");
  EXPECT_EQ((W{words[47], words[48], words[49]}), (W{"米", "你", "泥"}));
  EXPECT_EQ(take(tarnel_ime_query_t9(e.h, "94")), R"([{"weight":100,"word":"我"}])");
  for (const char* digits : {"", " 64", "x"}) EXPECT_EQ(take(tarnel_ime_query_t9(e.h, digits)), "[]") << digits;
}

TEST(T9Query, ListsApplyToT9ButNotToWubi) {
  FixtureEngine e(code_dict());
  ASSERT_EQ(tarnel_ime_add_blacklist(e.h, "你", "test"), 1);
  ASSERT_EQ(tarnel_ime_add_whitelist(e.h, "泥", "test"), 1);
  EXPECT_EQ(take(tarnel_ime_query_t9(e.h, "6")).find("\"你\""), std::string::npos);
  const W t9 = words_of(take(tarnel_ime_query_t9(e.h, "64")));
  EXPECT_EQ(t9.front(), "泥");  // 5 + ten million
  EXPECT_EQ(std::count(t9.begin(), t9.end(), "你"), 0);
  EXPECT_EQ(words_of(take(tarnel_ime_query_wubi(e.h, "wq"))), (W{"你", "你"}));
}

TEST(WubiQuery, CodeIsTrimmedAndLowerCased) {
  FixtureEngine e(code_dict());
  EXPECT_EQ(take(tarnel_ime_query_wubi(e.h, "wq")), R"([{"weight":300,"word":"你"},{"weight":100,"word":"你"}])");
  struct Case {
    const char* code;
    W words;
  } cases[] = {
      {" WQ\t", {"你", "你"}},   {"　Trn　", {"我"}}, {"\u212A", {"口"}},  // Kelvin sign lowers to k
      {"wqiy", {"你们"}},        {"wqi", {}},          {"   ", {}},
      {"", {}},
      // Full Unicode lower case: Latin Extended-A, full-width Latin, Armenian,
      // and the dotted capital I that lowers to two code points.
      {"\u0100", {"甲"}},       {"ＷＱ", {"乙"}},      {"\u0531", {"丙"}},  {"\u0130", {"丁"}},
      // Capital sigma takes its final form at the end of a word only.
      {"ΑΣ", {"戊"}},            {"ΣΑ", {"己"}},
  };
  for (const Case& c : cases) EXPECT_EQ(words_of(take(tarnel_ime_query_wubi(e.h, c.code))), c.words) << c.code;
  EXPECT_EQ(take(tarnel_ime_query_wubi(e.h, "")), "[]");
}

TEST(WubiQuery, MissingTableGivesEmptyList) {
  FixtureEngine e(code_dict());
  exec_sql(e.dict_path(), "DROP TABLE wubi86");
  EXPECT_EQ(take(tarnel_ime_query_wubi(e.h, "wq")), "[]");
  EXPECT_EQ(words_of(take(tarnel_ime_query_t9(e.h, "94"))), W{"我"});
}

TEST(WubiQuery, RealDictionary) {
  FixtureEngine e;
  if (!e.h) GTEST_SKIP() << "no ciku.db";
  EXPECT_EQ(words_of(take(tarnel_ime_query_wubi(e.h, " WQ "))).front(), "你");
  EXPECT_EQ(words_of(take(tarnel_ime_query_t9(e.h, "64426"))).front(), "你好");
  EXPECT_EQ(words_of(take(tarnel_ime_query_t9(e.h, "6"))).size(), 50u);
}
