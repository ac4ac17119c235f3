// Dictionary lookups on a small fixture dictionary, and the two text rules
// (prefix bound, key initials).
#include <gtest/gtest.h>

#include "db/lookups.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Keeps only the words, in the order the lookup returned them, so each test compares ranking and
// membership and not weights.
std::vector<std::string> words(const WordWeights& pairs) {
  std::vector<std::string> out;
  for (const auto& c : pairs) out.push_back(c.word);
  return out;
}

// A failed lookup records a non-fatal failure with its error and yields an empty list, so the
// comparison that follows also fails instead of calling value() on an error.
std::vector<std::string> words(const Lookup& r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? words(r.value()) : std::vector<std::string>{};
}

// Members are destroyed in reverse order, so the connection is closed before the temporary
// directory holding ciku.db goes.
struct Dict {
  TempDir dir;
  Connection conn;
  SyllableTable table = build_syllable_table();

  explicit Dict(const FixtureDict& rows) {
    write_fixture_dict(dir.path() / "ciku.db", rows);
    auto c = Connection::open(dir.str("ciku.db"), 0x00000001 /* SQLITE_OPEN_READONLY */, 5000);
    EXPECT_TRUE(c.ok()) << c.error();
    conn = std::move(c.value());
  }
  // Writes through exec_sql on the file path rather than through the read-only conn, so a test can
  // add bad rows or drop tables under the open connection.
  void sql(const std::string& s) { exec_sql(dir.path() / "ciku.db", s); }
};

// Rows chosen for edge cases: zhongguo has two phrases (1000 and 20) for ordering and the limit,
// zhong has the two-character 中间 among its readings, and T9 94 holds 我 twice (500 and 100) to
// check that a word is returned once.
FixtureDict sample() {
  FixtureDict d;
  d.phrase = {{"zhongguo", "中国", 1000}, {"zhongguo", "种果", 20},   {"zhongguoren", "中国人", 800},
              {"zhongwen", "中文", 600},  {"zhou", "周一", 900},     {"zhuang", "壮观", 700},
              {"zige", "资格", 300},      {"zhege", "这个", 2000},   {"xian", "西安", 100},
              {"zuoguo", "做过", 400},    {"zhuguoren", "主果人", 5}};
  d.pinyin = {{"zhong", "中", 900}, {"zhong", "种", 500}, {"zhong", "中间", 5000},
              {"zhou", "周", 300},  {"zi", "子", 650},    {"guo", "国", 800}};
  d.t9 = {{"94", "我", 500}, {"94", "西", 300}, {"94", "我", 100}, {"946", "想", 800},
          {"9464", "现在", 900}, {"95", "你", 1000}};
  d.wubi = {{"ggll", "王", 10}};
  return d;
}

}  // namespace

// Trailing z's fall away and the last other character is raised by one code point: az gives b, zh
// gives zi. All z's give {, the character after z. Multi-byte characters are raised as code points
// (中 to 丮). The empty prefix and a string ending in the highest code point come back unchanged.
TEST(PrefixUpperBound, RaisesTheLastCharacterThatIsNotZ) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},       {"a", "b"},      {"az", "b"},   {"hz", "i"},           {"z", "{"},
      {"zz", "{"},    {"zh", "zi"},    {"zhz", "zi"}, {"anz", "ao"},         {"99", "9:"},
      {"中", "丮"},   {"ü", "ý"},      {"a\U0010FFFF", "a\U0010FFFF"},
  };
  for (const auto& [prefix, bound] : cases) EXPECT_EQ(prefix_upper_bound(prefix), bound) << prefix;
}

// The first letter of each syllable, with an apostrophe splitting syllables (xi'an gives xa). Text
// with no syllable, such as 中文, keeps only its first character.
TEST(InitialsOfKey, FirstLetterOfEachSyllable) {
  const std::pair<std::string, std::string> cases[] = {
      {"zhongguo", "zg"}, {"xi'an", "xa"}, {"", ""}, {"v", "v"}, {"中文", "中"}, {"nihao", "nh"},
  };
  for (const auto& [key, jp] : cases) EXPECT_EQ(initials_of_key(key), jp) << key;
}

TEST(Lookups, KeysInitialsAndPrefixesReturnWordsByWeight) {
  Dict d(sample());
  EXPECT_EQ(words(phrases_for_key(d.conn, "zhongguo", 50)), (std::vector<std::string>{"中国", "种果"}));
  EXPECT_EQ(words(phrases_for_key(d.conn, "zhongguo", 1)), std::vector<std::string>{"中国"});
  // The whole jp must match: zg finds 中国 but not 中国人 (zgr).
  EXPECT_EQ(words(phrases_for_initials(d.conn, "zg", 50)), (std::vector<std::string>{"这个", "中国", "做过", "资格", "种果"}));
  // Two-character readings never come back as characters.
  EXPECT_EQ(words(chars_for_key(d.conn, "zhong", 50)), (std::vector<std::string>{"中", "种"}));
  // Single characters whose initials are z, by weight: 中 900, 子 650, 种 500, 周 300.
  EXPECT_EQ(words(chars_for_initials(d.conn, "z", 50)), (std::vector<std::string>{"中", "子", "种", "周"}));
  EXPECT_EQ(words(phrases_for_key_prefix(d.conn, "zhong", 50)),
            (std::vector<std::string>{"中国", "中国人", "中文", "种果"}));
  EXPECT_EQ(words(chars_for_key_prefix(d.conn, "zh", 50)), (std::vector<std::string>{"中", "种", "周"}));
  EXPECT_EQ(words(phrases_for_key_prefix(d.conn, "", 50)), std::vector<std::string>{});
  EXPECT_EQ(words(wubi_words_for_code(d.conn, "ggll", 5)), std::vector<std::string>{"王"});
  // The heavier of the two zhongguo rows. A key with no rows gives 0, not an error.
  EXPECT_EQ(max_phrase_weight(d.conn, "zhongguo"), 1000);
  EXPECT_EQ(max_phrase_weight(d.conn, "nothing"), 0);
}

TEST(Lookups, InitialAndTailCountsTheTailsSyllables) {
  Dict d(sample());
  // zguo: one syllable after z, so two initials: 中国 (zg) and 做过 (zg), not 中国人.
  EXPECT_EQ(words(phrases_for_initial_and_tail(d.conn, d.table, "z", "guo", 15)),
            (std::vector<std::string>{"中国", "做过", "种果"}));
  EXPECT_EQ(words(phrases_for_initial_and_tail(d.conn, d.table, "z", "guo", 2)),
            (std::vector<std::string>{"中国", "做过"}));
  // zguoren: two syllables, three initials, key ending in guoren.
  EXPECT_EQ(words(phrases_for_initial_and_tail(d.conn, d.table, "z", "guoren", 15)),
            (std::vector<std::string>{"中国人", "主果人"}));
  // A short tail takes the statement without the ending narrowed in SQL.
  EXPECT_EQ(words(phrases_for_initial_and_tail(d.conn, d.table, "x", "an", 15)), std::vector<std::string>{});
  // Both these phrases have the initials zg and a key ending in ge, ordered 这个 2000 before 资格 300.
  EXPECT_EQ(words(phrases_for_initial_and_tail(d.conn, d.table, "z", "ge", 15)),
            (std::vector<std::string>{"这个", "资格"}));
}

TEST(Lookups, T9TakesExactDigitsFirstThenThePrefixEachWordOnce) {
  Dict d(sample());
  // The exact rows for 94 come first by weight: 我 500, then 西 300, while 我 100 is dropped as a
  // repeat. Then the longer codes follow by weight: 现在 900, then 想 800.
  EXPECT_EQ(words(t9_words_for_digits(d.conn, "94", 50)), (std::vector<std::string>{"我", "西", "现在", "想"}));
  EXPECT_EQ(words(t9_words_for_digits(d.conn, "94", 1)), std::vector<std::string>{"我"});
  EXPECT_EQ(words(t9_words_for_digits(d.conn, "946", 50)), (std::vector<std::string>{"想", "现在"}));
}

TEST(Lookups, UnreadableRowsAreSkippedAndMissingTablesFail) {
  Dict d(sample());
  d.sql("INSERT INTO phrase VALUES ('zhongguo', NULL, 5000, 'zg');"
        "INSERT INTO phrase VALUES ('zhongguo', '钟锅', 4.5, 'zg');"
        "INSERT INTO phrase VALUES ('zhongguo', X'FFFE', 4000, 'zg');"
        "INSERT INTO phrase VALUES ('zhongguo', '中锅', 3000, 'zg');"
        "DROP TABLE wubi86;");
  // The rows with a NULL word, a real-number weight and invalid UTF-8 are skipped. The readable 中锅
  // (3000) ranks above 中国 (1000).
  EXPECT_EQ(words(phrases_for_key(d.conn, "zhongguo", 50)), (std::vector<std::string>{"中锅", "中国", "种果"}));
  EXPECT_FALSE(wubi_words_for_code(d.conn, "ggll", 5).ok());
  EXPECT_EQ(words(phrases_for_key(d.conn, "zhongguo", 50)).size(), 3u);  // the cache still serves
}
