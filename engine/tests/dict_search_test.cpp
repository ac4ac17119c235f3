// Paged search and count over the phrase table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

using namespace tarnel::test;

namespace {

// Fixture of 53 phrase rows: 8 named rows with weights 300 to 900, and 45 rows bai100..bai144 with
// values 百0..百44 and weights 100..144, so every bai row ranks below every named row.
FixtureDict search_dict() {
  FixtureDict d;
  d.phrase = {{"zhongguo", "中国", 900}, {"zhongwen", "中文", 800}, {"zhong", "中", 700},
              {"guozhong", "国中", 650}, {"zhou", "周", 600},       {"zhuang", "壮", 500},
              {"toufa", "頭髮", 400},    {"nihao", "你好", 300}};
  for (int i = 0; i < 45; ++i) d.phrase.push_back({"bai" + std::to_string(100 + i), "百" + std::to_string(i), 100 + i});
  return d;
}

// The values of a JSON list of DictEntry, in order.
std::vector<std::string> values_of(const std::string& json) {
  std::vector<std::string> out;
  const std::string tag = "\"value\":\"";
  // Restarting the search at p + 1 moves past the tag just found; each value is the text up to the
  // next double quote, taken without unescaping.
  for (size_t p = json.find(tag); p != std::string::npos; p = json.find(tag, p + 1)) {
    const size_t start = p + tag.size();
    out.push_back(json.substr(start, json.find('"', start) - start));
  }
  return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(DictSearch, FilterByKeyOrValuePrefix) {
  FixtureEngine e(search_dict());
  ASSERT_NE(e.h, nullptr);
  struct Case {
    const char* q;
    V values;
    int64_t count;
  } cases[] = {
      {"  zhong\t", {"中国", "中文", "中"}, 3},
      {"中", {"中国", "中文", "中"}, 3},
      {"　zhong　", {"中国", "中文", "中"}, 3},  // ideographic spaces trimmed
      {"Zhong", {}, 0},
      {"zhong guo", {}, 0},
      {"zh中", {}, 0},
      {"頭", {"頭髮"}, 1},
      {"头", {}, 0},
      {"zhu", {"壮"}, 1},
  };
  // Matching is by prefix of key or value, case-sensitive, with only outer whitespace trimmed:
  // "Zhong", an inner space and a mixed key/value query all give nothing, and 头 does not match 頭髮.
  // Results come by weight, so 中国 900, 中文 800, 中 700.
  for (const Case& c : cases) {
    EXPECT_EQ(values_of(take(tarnel_ime_dict_search(e.h, c.q))), c.values) << c.q;
    EXPECT_EQ(tarnel_ime_dict_count(e.h, c.q), c.count) << c.q;
  }
  EXPECT_EQ(take(tarnel_ime_dict_search(e.h, "zhou")),
            R"([{"key":"zhou","source":"phrase","value":"周","weight":600}])");
}

TEST(DictSearch, PagesAndWholeTable) {
  FixtureEngine e(search_dict());
  EXPECT_EQ(tarnel_ime_dict_count(e.h, "bai"), 45);
  // By weight descending, offset 40 of 45 rows starts at weight 104, so this page holds the last
  // five rows, 百4 down to 百0; offset 45 is past the end and gives an empty list.
  EXPECT_EQ(values_of(take(tarnel_ime_dict_search_page(e.h, "bai", 20, 40))), (V{"百4", "百3", "百2", "百1", "百0"}));
  EXPECT_EQ(values_of(take(tarnel_ime_dict_search_page(e.h, "bai", 20, 45))), V{});
  // Limit 0 or below is 200, an offset below 0 is 0.
  EXPECT_EQ(values_of(take(tarnel_ime_dict_search_page(e.h, "bai", 0, -5))).size(), 45u);
  // Limit -1 becomes 200 and the offset is 0, so the first row is the heaviest, 百44 at weight 144.
  EXPECT_EQ(values_of(take(tarnel_ime_dict_search_page(e.h, "bai", -1, 0))).front(), "百44");
  // Blank query: every row by weight.
  EXPECT_EQ(tarnel_ime_dict_count(e.h, "  "), 53);
  // Offset 1 skips 中国 (900), the heaviest of all 53 rows.
  EXPECT_EQ(values_of(take(tarnel_ime_dict_search_page(e.h, "", 3, 1))), (V{"中文", "中", "国中"}));
  EXPECT_EQ(values_of(take(tarnel_ime_dict_search(e.h, " "))).size(), 53u);
}

TEST(DictSearch, UnreadableRowsAreSkippedButCounted) {
  FixtureEngine e(search_dict());
  // A NULL value and a real weight of 1.5 make these rows unreadable to search; zhongx, at weight
  // 5000, would otherwise head the list.
  exec_sql(e.dict_path(), "INSERT INTO phrase (key, value, weight) VALUES ('zhongx', NULL, 5000), ('zhongy', '钟', 1.5)");
  EXPECT_EQ(values_of(take(tarnel_ime_dict_search(e.h, "zhong"))), (V{"中国", "中文", "中"}));
  EXPECT_EQ(tarnel_ime_dict_count(e.h, "zhong"), 5);  // unreadable rows still count
}

TEST(DictSearch, NoPhraseTable) {
  FixtureEngine e(FixtureDict{});
  exec_sql(e.dict_path(), "DROP TABLE phrase");
  EXPECT_EQ(take(tarnel_ime_dict_search(e.h, "zh")), "[]");
  EXPECT_EQ(tarnel_ime_dict_count(e.h, "zh"), 0);
  EXPECT_EQ(tarnel_ime_dict_count(e.h, ""), 0);
}

TEST(DictSearch, RealDictionaryCountMatchesPages) {
  FixtureEngine e;
  if (!e.h) GTEST_SKIP() << "no ciku.db";
  const int64_t count = tarnel_ime_dict_count(e.h, "zhong");
  ASSERT_GT(count, 20);
  size_t seen = 0;
  // Stepping to count + 20 fetches the last partial page and one page past the end; the sum equals
  // count only if pages neither overlap nor drop rows.
  for (int offset = 0; offset < count + 20; offset += 20)
    seen += values_of(take(tarnel_ime_dict_search_page(e.h, "zhong", 20, offset))).size();
  EXPECT_EQ(static_cast<int64_t>(seen), count);
}
