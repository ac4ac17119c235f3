// The candidate query: its two roads, cuts and ordering rules on a small
// fixture dictionary, then what a user checks on the real ciku.db.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <set>

#include "base/text.h"
#include "engine/fuzzy.h"
#include "engine/operations.h"
#include "engine_fixture.h"
#include "tarnel_ime.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;

namespace {

using Words = std::vector<std::string>;

// Runs of generated single characters (distinct from the fixture's words).
std::vector<Row> generated(const std::string& key, char32_t first, int n, long long top_weight) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    std::string ch;
    const char32_t cp = first + static_cast<char32_t>(i);
    ch += static_cast<char>(0xE0 | (cp >> 12));
    ch += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    ch += static_cast<char>(0x80 | (cp & 0x3F));
    rows.push_back({key, ch, top_weight - i});
  }
  return rows;
}

FixtureDict query_fixture() {
  FixtureDict d;
  d.pinyin = {{"ni", "你", 1000},   {"ni", "泥", 100},   {"ni", "你们", 5000}, {"nin", "您", 400},
              {"nin", "恁", 400},   {"hao", "好", 900},  {"zhong", "中", 900}, {"zhong", "种", 500},
              {"zhong", "重", 300}, {"zong", "总", 800}, {"zong", "宗", 200},  {"xian", "先", 900},
              {"xian", "线", 500},  {"si", "是", 950},   {"shi", "是", 1500},  {"zan", "咱", 300},
              {"zan", "赞", 200},   {"zan", "攒", 100},  {"fang", "方", 700}};
  for (auto rows : {generated("ma", 0x7000, 55, 1000), generated("shi", 0x7100, 45, 2000),
                    generated("si", 0x7200, 12, 900), generated("zhan", 0x7300, 12, 700),
                    generated("zang", 0x7400, 12, 600)})
    d.pinyin.insert(d.pinyin.end(), rows.begin(), rows.end());
  d.phrase = {{"nihao", "你好", 900},        {"nihaoma", "你好吗", 100}, {"zhongguo", "中国", 1000},
              {"zhongguo", "中过", 50},      {"zhongguoren", "中国人", 800}, {"zhongwen", "中文", 600},
              {"zhege", "这个", 2000},       {"zige", "资格", 300},     {"zuoguo", "做过", 400},
              {"zihao", "字号", 30},         {"xian", "西安", 100},     {"n", "嗯嗯", 50},
              {"fangan", "方案", 500},       {"fangan", "反感", 600}};
  // 25 phrases with the initials jq, for the completion cut.
  for (const Row& r : generated("jiqi", 0x7500, 25, 500)) d.phrase.push_back({r.key, r.value + "器", r.weight});
  // A full list for xianhou (xian hou) beside a word of its other reading (xi an hou),
  // all within the 50 the phrase lookup reads.
  for (const Row& r : generated("xianhou", 0x7600, 48, 3000)) d.phrase.push_back({r.key, r.value + "后", r.weight});
  d.phrase.push_back({"xianhou", "西安后", 10});
  return d;
}

struct QueryFixture {
  TempDir dir;
  ScopedEnv data{"TARNEL_IME_DATA", nullptr};
  std::unique_ptr<Engine> engine;

  QueryFixture() {
    write_fixture_dict(dir.path() / "ciku.db", query_fixture());
    // No syllable fits the key n, so the fixture left its initials empty.
    exec_sql(dir.path() / "ciku.db", "UPDATE phrase SET jp='n' WHERE key='n'");
    // The initials of a word follow its reading, which its key alone does not tell.
    exec_sql(dir.path() / "ciku.db",
             "UPDATE phrase SET jp='xa' WHERE value='西安'; UPDATE phrase SET jp='fg' WHERE value='反感'");
    testing::internal::CaptureStderr();
    engine.reset(engine_load(dir.str("ciku.db"), false));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(engine, nullptr);
  }
  Engine& e() { return *engine; }
  std::vector<Candidate> query(std::string_view text) { return query_candidates(*engine, text); }
  Words words(std::string_view text) {
    Words out;
    for (const auto& c : query(text)) out.push_back(c.word);
    return out;
  }
};

Words first_n(Words w, size_t n) {
  if (w.size() > n) w.resize(n);
  return w;
}

}  // namespace

TEST(FuzzyVariants, SwapOneInitialOrFinalIntoAnotherSyllable) {
  const SyllableTable table = build_syllable_table();
  const std::vector<std::string> defaults{"z_zh", "c_ch", "s_sh"};
  struct Case {
    std::vector<std::string> rules;
    std::string text;
    Words variants;
  } cases[] = {
      {defaults, "zhang", {"zhang", "zang"}},
      {defaults, "zang", {"zang", "zhang"}},
      {defaults, "zhi", {"zhi", "zi"}},
      {defaults, "chi", {"chi", "ci"}},
      {defaults, "shi", {"shi", "si"}},
      {defaults, "zh", {"zh"}},                      // z and zhh are no syllables
      {defaults, "Zhang", {"Zhang"}},                // case matters
      {{"an_ang", "ian_iang"}, "xian", {"xian", "xiang"}},  // formed twice, kept once
      {{"ai_an"}, "ban", {"ban", "bai"}},
      {{"ai_an"}, "bai", {"bai", "ban"}},
      {{"un_ong"}, "dun", {"dun", "dong"}},
      {{"an_ang"}, "an", {"an", "ang"}},
      {{"z_zh", "an_ang"}, "zan", {"zan", "zhan", "zang"}},  // never both swaps at once
      {{"z_zh", "z_zh"}, "zi", {"zi", "zhi"}},
      {{"Z_ZH", "zh_z", "x_y"}, "zi", {"zi"}},       // not understood
  };
  for (const Case& c : cases) EXPECT_EQ(fuzzy_variants(c.rules, table, c.text), c.variants) << c.text;
}

TEST(Query, RoadsCutsAndOrdering) {
  QueryFixture f;
  struct Case {
    const char* text;
    Words words;
    const char* why;
  } cases[] = {
      {"n", {"嗯嗯", "你", "恁", "您", "泥"},
       "one letter: the words keyed by exactly it, then prefix characters by weight, then bytes"},
      {"zhongguo", {"中国", "中过", "中国人", "中", "种", "重"},
       "exact key first; completions by prefix; no fuzzy for 2 syllables; the first syllable's characters last"},
      {"zhongguorenx", {"中国人", "中国", "中", "种", "重"},
       "nothing covers the letters: the words that begin them, longest first, then the first syllable's characters"},
      {"zg", {"这个", "中国", "做过", "资格", "中过"}, "initials: the top lookups"},
      {"zguo", {"中国", "做过", "中过"}, "first letter + full-pinyin tail, one initial per tail syllable"},
      {"zh", {"字号", "这个", "中国", "中国人", "中文", "中过"}, "top-lookup words before heavier completions"},
      {"xian", {"先", "线", "西安"},
       "one syllable: its best characters, then the word of the other reading (xi an) that runs together"},
      {"xi'an", {"西安"}, "a syllable break: the word read with a syllable boundary there, no character across it"},
      {"fang'an", {"方案", "方"}, "a break: words whose syllables fall on it, then the first syllable's characters"},
      {"fan'gan", {"反感"}, "the same letters broken elsewhere: the other word"},
      {"fangan", {"反感", "方案", "方"}, "no break: both readings of the letters, then the first syllable's characters"},
      {"xi'", {}, "a break after the letters changes nothing: xi has no words here"},
      {"zhong", {"中", "种", "重", "总", "宗"}, "one full syllable: no completions; fuzzy characters last"},
      {"zhongguoxx", {"中国", "中", "种", "重"}, "nothing found: the word that begins the letters, then the first syllable's characters"},
      {"中国", {}, "no syllable: nothing"},
      {"", {}, "empty text: nothing"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.words(c.text), c.words) << c.text << ": " << c.why;
}

TEST(Query, WeightsOfFuzzyWhiteListedAndUserWords) {
  QueryFixture f;
  auto weight_of = [&](std::string_view text, std::string_view word) -> int64_t {
    for (const auto& c : f.query(text))
      if (c.word == word) return c.weight;
    return -1;
  };
  EXPECT_EQ(weight_of("zhong", "总"), 800 - 1'000'000);
  add_list_entry(f.e().db, WordList::White, "中国人", "");
  // Boosted, yet still after the exact-key words.
  EXPECT_EQ(first_n(f.words("zhongguo"), 3), (Words{"中国", "中过", "中国人"}));
  EXPECT_EQ(weight_of("zhongguo", "中国人"), 10'000'800);
  learn_word(f.e().db, "zhongguo", "中国人");
  EXPECT_EQ(f.words("zhongguo"), (Words{"中国人", "中国", "中过", "中", "种", "重"}));
  EXPECT_EQ(weight_of("zhongguo", "中国人"), 100000);  // user words are not boosted
}

TEST(Query, FuzzyCharactersFollowAtMostFortyOthersAndAtMostTenRemain) {
  QueryFixture f;
  // shi: 45 characters of its own plus 是, which si (a variant) finds too.
  const auto result = f.query("shi");
  ASSERT_EQ(result.size(), 50u);
  EXPECT_EQ(result[39].weight, 2000 - 39);
  EXPECT_EQ(result[40].word, "是");  // found by a variant, so counted as fuzzy
  EXPECT_EQ(result[40].weight, 1500);
  EXPECT_EQ(result[41].weight, 900 - 1'000'000);

  f.e().fuzzy_rules = {"z_zh", "an_ang"};
  const Words zan = f.words("zan");
  ASSERT_EQ(zan.size(), 3u + 10u);  // zhan and zang find 20, ten are kept
  EXPECT_EQ(first_n(zan, 3), (Words{"咱", "赞", "攒"}));
}

TEST(Query, CompletionsAreCutToFifteenAndTheListToFifty) {
  QueryFixture f;
  EXPECT_EQ(f.words("jq").size(), 15u);
  EXPECT_EQ(f.words("ma").size(), 50u);
  learn_word(f.e().db, "ma", "马");
  const Words ma = f.words("ma");
  ASSERT_EQ(ma.size(), 50u);
  EXPECT_EQ(ma.front(), "马");
}

// A full list keeps its room for the words that begin the letters: the other
// reading's word takes the place of a word that covers them, not of one of those.
TEST(Query, TheOtherReadingsWordsNeverPushOutTheLeadingWords) {
  QueryFixture f;
  const Words list = f.words("xianhou");
  ASSERT_EQ(list.size(), 50u) << testing::PrintToString(list);
  EXPECT_EQ(list[2], "西安后") << testing::PrintToString(list);
  for (const char* leading : {"先", "线"})
    EXPECT_NE(std::find(list.begin(), list.end(), leading), list.end()) << leading << " " << testing::PrintToString(list);
}

// A word saved under one letter is what that letter offers first, whatever
// its weight, as a word saved under two initials is for them.
TEST(Query, AWordKeyedByOneLetterComesFirst) {
  QueryFixture f;
  exec_sql(f.dir.path() / "ciku.db", "INSERT INTO phrase (jp, key, value, weight) VALUES ('m', 'm', '马上', 1)");
  const Words list = f.words("m");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), "马上");
  EXPECT_LE(list.size(), 50u);
}

// A word the word manager keeps among the user's words (the dictionary could
// not be written) is offered under its one letter as under two; a black-listed
// one is not.
TEST(Query, AUserWordKeyedByOneLetterComesFirst) {
  QueryFixture f;
  learn_word(f.e().db, "m", "马上");
  learn_word(f.e().db, "m", "明白");
  learn_word(f.e().db, "m", "米");
  EXPECT_EQ(first_n(f.words("m"), 2), (Words{"明白", "马上"}));
  add_list_entry(f.e().db, WordList::Black, "明白", "");
  const Words list = f.words("m");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), "马上");
  EXPECT_EQ(std::count(list.begin(), list.end(), "马上"), 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), "明白"), 0);
}

TEST(Query, UserWordsComeFirstMostRecentFirstAndNeverTwice) {
  QueryFixture f;
  learn_word(f.e().db, "nihao", "拟好");
  learn_word(f.e().db, "nihao", "你好");
  EXPECT_EQ(f.words("nihao"), (Words{"你好", "拟好", "你好吗", "你", "泥"}));
  // Committing the first candidate again (Space) keeps it first.
  learn_word(f.e().db, "nihao", "你好");
  EXPECT_EQ(first_n(f.words("nihao"), 2), (Words{"你好", "拟好"}));
  learn_word(f.e().db, "nihao", "拟好");
  EXPECT_EQ(first_n(f.words("nihao"), 2), (Words{"拟好", "你好"}));
  for (const auto& c : f.query("nihao")) EXPECT_TRUE(c.word != "你好" || c.weight == 100000);

  add_list_entry(f.e().db, WordList::Black, "拟好", "");
  EXPECT_EQ(f.words("nihao"), (Words{"你好", "你好吗", "你", "泥"}));
  // A pinned word of the key comes first, ahead of the learned ones; pinned
  // words of other keys do not.
  learn_word(f.e().db, "zhongguo", "中过");
  add_list_entry(f.e().db, WordList::White, "中国", "");
  add_list_entry(f.e().db, WordList::White, "中国人", "");
  EXPECT_EQ(f.words("zhongguo"), (Words{"中国", "中过", "中国人", "中", "种", "重"}));
  // A character picked under a single letter leaves its list as it was.
  learn_word(f.e().db, "n", "呢");
  EXPECT_EQ(f.words("n"), (Words{"嗯嗯", "你", "恁", "您", "泥"}));
}

TEST(Query, BlackListedWordsNeverAppearNotEvenInTheFallback) {
  QueryFixture f;
  add_list_entry(f.e().db, WordList::Black, "中过", "");
  add_list_entry(f.e().db, WordList::Black, "你", "");
  add_list_entry(f.e().db, WordList::Black, "种", "");
  add_list_entry(f.e().db, WordList::White, "种", "");  // black wins
  EXPECT_EQ(f.words("zhongguo"), (Words{"中国", "中国人", "中", "重"}));
  EXPECT_EQ(f.words("n"), (Words{"嗯嗯", "恁", "您", "泥"}));
  EXPECT_EQ(f.words("zhong"), (Words{"中", "重", "总", "宗"}));
  EXPECT_EQ(f.words("zhongguoxx"), (Words{"中国", "中", "重"}));
  add_list_entry(f.e().db, WordList::Black, "中国人", "");
  EXPECT_EQ(f.words("zhongguorenx"), (Words{"中国", "中", "重"}));
  // Everything of a text black-listed: the fallback still leaves them out.
  add_list_entry(f.e().db, WordList::Black, "先", "");
  add_list_entry(f.e().db, WordList::Black, "线", "");
  add_list_entry(f.e().db, WordList::Black, "西安", "");
  EXPECT_EQ(f.words("xian"), Words{});
}

// Letters that end in a whole syllable that may still grow (bi of zaibi, the
// bian of 在编 not yet typed out) keep the first candidate of the syllables
// before it, unless a word reads all the letters as typed, reads those
// syllables otherwise, or adds to that candidate and weighs a tenth of it;
// typed a key at a time or asked afresh, the list is the same.
TEST(Query, AWholeLastSyllableThatMayGrowKeepsTheSyllablesBeforeIt) {
  TempDir dir;
  ScopedEnv data{"TARNEL_IME_DATA", nullptr};
  FixtureDict dict;
  dict.pinyin = {{"zai", "在", 1000}, {"bi", "比", 100},  {"nan", "男", 2000}, {"nan", "南", 500},
                 {"ji", "机", 300},   {"ru", "如", 1000}, {"guo", "果", 300},  {"jin", "进", 2000},
                 {"jin", "今", 500},  {"tian", "天", 800}};
  dict.phrase = {{"zaibian", "在编", 50}, {"nanji", "南极", 30}, {"ruguo", "如果", 500}, {"jintian", "今天", 150}};
  write_fixture_dict(dir.path() / "ciku.db", dict);
  const struct {
    const char* typed;
    const char* first;
  } cases[] = {
      {"zaibi", "在"},   // 在编 only adds to 在, and weighs less than a tenth of it
      {"nanji", "南极"},  // the letters as typed
      {"rugu", "如果"},   // adds to 如 and weighs more than a tenth of it
      {"jinti", "今天"},  // reads jin otherwise than 进
  };
  for (bool key_by_key : {true, false}) {
    testing::internal::CaptureStderr();
    std::unique_ptr<Engine> engine(engine_load(dir.str("ciku.db"), false));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(engine, nullptr);
    for (const auto& c : cases) {
      const std::string typed = c.typed;
      if (key_by_key)
        for (size_t n = 1; n < typed.size(); ++n) query_candidates(*engine, typed.substr(0, n));
      const std::vector<Candidate> list = query_candidates(*engine, typed);
      ASSERT_FALSE(list.empty()) << typed;
      EXPECT_EQ(list.front().word, c.first) << typed << (key_by_key ? " typed a key at a time" : " asked afresh");
    }
  }
}

TEST(Query, CInterfaceWritesTheListAsJson) {
  QueryFixture f;
  f.engine.reset();
  testing::internal::CaptureStderr();
  TarnelEngine* h = tarnel_ime_load(f.dir.str("ciku.db").c_str(), 0);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(h, nullptr);
  char* json = tarnel_ime_query(h, "zguo");
  EXPECT_STREQ(json, R"([{"weight":1000,"word":"中国"},{"weight":400,"word":"做过"},{"weight":50,"word":"中过"}])");
  tarnel_ime_free_string(json);
  EXPECT_EQ(tarnel_ime_query(h, nullptr), nullptr);
  EXPECT_EQ(tarnel_ime_query(h, "\xFF\xFE"), nullptr);
  tarnel_ime_free(h);
}

// What a user checks first, on the shipped dictionary.
class RealDictionaryQuery : public testing::Test {
 protected:
  void SetUp() override {
    const std::string path = real_ciku_path();
    if (path.empty() || !std::filesystem::exists(std::filesystem::u8path(path)))
      GTEST_SKIP() << "no ciku.db in the test data folder";
    testing::internal::CaptureStderr();
    engine.reset(engine_load(path, false));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(engine, nullptr);
  }
  Words words(std::string_view text) {
    Words out;
    for (const auto& c : query_candidates(*engine, text)) out.push_back(c.word);
    return out;
  }
  TempDir data_dir;
  ScopedEnv data{"TARNEL_IME_DATA", data_dir.str().c_str()};
  std::unique_ptr<Engine> engine;
};

TEST_F(RealDictionaryQuery, CommonWordsComeFirst) {
  EXPECT_EQ(first_n(words("nihao"), 1), Words{"你好"});
  EXPECT_EQ(first_n(words("zhongguo"), 1), Words{"中国"});
  const Words zg = first_n(words("zg"), 5);
  EXPECT_NE(std::find(zg.begin(), zg.end(), "中国"), zg.end()) << testing::PrintToString(zg);
  EXPECT_EQ(first_n(words("zguo"), 1), Words{"中国"});
  EXPECT_EQ(first_n(words("wo"), 1), Words{"我"});
}

TEST_F(RealDictionaryQuery, EverySyllableOffersOneOfItsCharactersFirst) {
  const SyllableTable table = build_syllable_table();
  ASSERT_EQ(table.syllables.size(), 409u);
  Words without_words;
  for (const auto& syllable : table.syllables) {
    const Words w = first_n(words(syllable), 1);
    if (w.empty()) without_words.emplace_back(syllable);
    else EXPECT_EQ(utf8_length(w.front()), 1u) << syllable << ": " << w.front();
  }
  EXPECT_EQ(without_words, Words{"nun"});  // no source has a character read nun
  // The two-syllable readings stay one break away.
  EXPECT_EQ(first_n(words("xi'an"), 1), Words{"西安"});
  EXPECT_EQ(first_n(words("ji'an"), 1), Words{"吉安"});
  EXPECT_EQ(first_n(words("jian"), 1), Words{"见"});
}

TEST_F(RealDictionaryQuery, AWholeLastSyllableReadsAsTypedUnlessThatReadingIsFarRarer) {
  const struct {
    const char* letters;
    const char* first;
  } cases[] = {
      {"beiji", "北极"}, {"nanji", "南极"}, {"zheji", "这几"}, {"tianji", "天际"},  // not 北京 南京 浙江 添加
      {"jinti", "今天"}, {"rugu", "如果"},  // 浸提 and 入股 are far rarer
  };
  for (const auto& c : cases) EXPECT_EQ(first_n(words(c.letters), 1), Words{c.first}) << c.letters;
  // No word covers qubeiji as typed: 去北京 grows it and is left out, and the
  // sentence of the letters as typed (去北极) leads.
  const Words qubeiji = words("qubeiji");
  EXPECT_EQ(std::find(qubeiji.begin(), qubeiji.end(), "去北京"), qubeiji.end()) << testing::PrintToString(qubeiji);
}

TEST_F(RealDictionaryQuery, ALearnedWordComesFirstAndABlackListedOneNever) {
  ASSERT_NE(first_n(words("zhongguo"), 1), Words{"种过"});
  learn_word(engine->db, "zhongguo", "种过");
  EXPECT_EQ(first_n(words("zhongguo"), 1), Words{"种过"});

  ASSERT_TRUE(add_list_entry(engine->db, WordList::Black, "你好", "test").ok());
  for (const char* text : {"nihao", "nih", "nh", "ni", "n", "nihaoxx"}) {
    const Words w = words(text);
    EXPECT_EQ(std::find(w.begin(), w.end(), "你好"), w.end()) << text;
  }
  EXPECT_FALSE(words("nihao").empty());
}

// Letters no word covers, or a sentence learned once, still offer the words
// that begin them, longest first, and then the first syllable's characters.
TEST_F(RealDictionaryQuery, WordsThatBeginTheLettersFollowTheWordsThatCoverThem) {
  const struct {
    const char* letters;
    Words first;
  } cases[] = {
      {"jintianwanshangchishenme", {"今天晚上", "今天"}},
      {"tianqibucuo", {"天气", "天"}},
      {"womeny", {"我们", "我"}},  // the last syllable is still being typed
  };
  for (const auto& c : cases) EXPECT_EQ(first_n(words(c.letters), 2), c.first) << c.letters;
  // The sentence the query decoded is the one the decoder gives on its own.
  const std::string letters = "jintianwanshangchishenme";
  const std::string decoded = smart_sentence(*engine, letters);
  EXPECT_EQ(decoded, "今天晚上吃什么");
  words(letters);
  EXPECT_EQ(smart_sentence(*engine, letters), decoded);
  EXPECT_EQ(smart_sentence(*engine, letters), decoded);
  words("tianqibucuo");
  EXPECT_EQ(smart_sentence(*engine, letters), decoded);
  // Learned, the sentence leads, and the words of the dictionary that begin it follow.
  learn_word(engine->db, letters, decoded);
  EXPECT_EQ(first_n(words(letters), 2), (Words{decoded, "今天"}));
}

TEST_F(RealDictionaryQuery, LettersReadAsTypistsMeanThem) {
  struct Case {
    const char* text;
    const char* first;
  } const cases[] = {
      // lue and nue are lüe and nüe, which the table spells lve and nve.
      {"zhanlue", "战略"}, {"celue", "策略"}, {"hulue", "忽略"}, {"qinlue", "侵略"}, {"nuedai", "虐待"},
      {"lue", "略"},
      // A lone a, e or o: a character read exactly so.
      {"a", "啊"}, {"e", "额"}, {"o", "哦"},
      // Breaks between syllables: the word read with its syllables there.
      {"yin'hang", "银行"}, {"chong'qing", "重庆"}, {"liao'jie", "了解"}, {"xi'an", "西安"}, {"fang'an", "方案"},
      {"fan'gan", "反感"},
  };
  for (const Case& c : cases) EXPECT_EQ(first_n(words(c.text), 1), Words{c.first}) << c.text;
  EXPECT_EQ(words("zhanlue"), words("zhanlve"));

  // Across a break no single character: those offered belong to the first syllable.
  for (const auto& [text, first] : {std::pair{"xi'an", "xi"}, {"fang'an", "fang"}, {"yin'hang", "yin"}}) {
    const Lookup chars = chars_for_key(engine->db.dict_db, first, 50);
    ASSERT_TRUE(chars.ok());
    std::set<std::string> own;
    for (const Candidate& c : chars.value()) own.insert(c.word);
    for (const std::string& w : words(text)) {
      if (utf8_length(w) == 1) {
        EXPECT_TRUE(own.contains(w)) << text << ": " << w;
      }
    }
  }
}

// Breaks between syllables hold for the words that begin the letters as for
// the words that cover them: a word is offered only when its syllables fall on
// the breaks typed.
TEST_F(RealDictionaryQuery, WordsThatBeginTheLettersFallOnTheTypedBreaks) {
  const struct {
    const char* typed;
    const char* word;
    bool offered;
  } cases[] = {
      {"ping'an'de", "平安", true},    {"fan'gan'shi", "反感", true}, {"hen'an'de", "河南", false},
      {"lia'nai'de", "恋爱", false},   {"nin'eng'de", "你能", false}, {"fan'gan'shi", "方案", false},
      {"xi'an'shi", "西安", true},     {"xian'shi", "西安", false},
  };
  for (const auto& c : cases) {
    const Words w = words(c.typed);
    EXPECT_EQ(std::find(w.begin(), w.end(), c.word) != w.end(), c.offered) << c.typed << ": " << c.word;
  }
  // Offered before the characters of the first syllable.
  EXPECT_EQ(first_n(words("ping'an'de"), 1), Words{"平安"});
}

// The list is capped at 50 on every road, also when nothing covers the letters
// and the words that begin them, the decoder's beginnings and the first
// syllable's characters come together.
TEST_F(RealDictionaryQuery, NoListHoldsMoreThanFifty) {
  for (const std::string letters : {"jintianwanshangchishenmehaone", "zhongguorenminjiefangjunxyz",
                                    "woxihuanzhongguowenhuayuyan", "tianqibucuowomenchuqu'wanba"}) {
    for (size_t n = 1; n <= letters.size(); ++n) EXPECT_LE(words(letters.substr(0, n)).size(), 50u) << letters.substr(0, n);
  }
  // A one-letter syllable: its own characters, then those of the syllables it
  // begins, cut like any other list (e begins enough of them to pass 50).
  for (const char* letter : {"a", "e", "o"}) {
    const Words list = words(letter);
    EXPECT_LE(list.size(), 50u) << letter;
    EXPECT_FALSE(list.empty()) << letter;
  }
  EXPECT_EQ(words("e").size(), 50u);
}

// A syllable still being typed leaves the whole syllables before it alone:
// they decode as typed alone, and the first candidate of those alone leads.
TEST_F(RealDictionaryQuery, WholeSyllablesLeadWhileTheNextIsTyped) {
  const struct {
    const char* typed;
    const char* sentence;  // of the whole syllables
  } cases[] = {
      {"wokanguoz", "我看过"},     {"renmingongheguoj", "人民共和国"}, {"xingongzuoj", "新工作"},
      {"nimengongsid", "你们公司"}, {"rengongzhinengd", "人工智能"},   {"canguand", "参观"},
      {"wenguod", "问过"},
  };
  for (const auto& c : cases) {
    const std::vector<SyllableSpan> spans = leading_syllables(engine->syllables, c.typed);
    ASSERT_FALSE(spans.empty()) << c.typed;
    const std::string whole = std::string(c.typed).substr(0, spans.back().end);
    EXPECT_EQ(first_n(words(c.typed), 1), first_n(words(whole), 1)) << c.typed;
    EXPECT_EQ(smart_sentence(*engine, whole), c.sentence) << c.typed;
  }
}

// The first candidate of the whole syllables, kept for the keys that type the
// next syllable, follows every change: a word learned through this engine and
// a word black-listed through another one on the same files.
TEST_F(RealDictionaryQuery, TheKeptFirstCandidateFollowsWritesThroughAnyEngine) {
  const Words whole = first_n(words("wokanguo"), 1);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(first_n(words("wokanguoz"), 1), whole);

  auto* handle = reinterpret_cast<TarnelEngine*>(engine.get());
  tarnel_ime_learn(handle, "wokanguo", "我看锅");
  EXPECT_EQ(first_n(words("wokanguoz"), 1), Words{"我看锅"});

  testing::internal::CaptureStderr();
  std::unique_ptr<Engine> other(engine_load(real_ciku_path(), false));
  testing::internal::GetCapturedStderr();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(add_list_entry(other->db, WordList::Black, "我看锅", "test").ok());
  const Words after = words("wokanguoz");
  EXPECT_EQ(std::find(after.begin(), after.end(), "我看锅"), after.end());
}

// While a syllable is half typed the first candidate is at least as good as
// that of the whole syllables alone: a word completing the letters leads where
// it is likely (今天 for jintia), else what the syllables before
// the unfinished one read as, never a guess at the unfinished one.
TEST_F(RealDictionaryQuery, TheFirstCandidateBeginsWhatAHalfTypedClauseMeans) {
  const struct {
    const char* typed;
    const char* meant;
  } cases[] = {
      {"woxiangshiyon", "我想使用"}, {"dakaiwenjia", "打开文件"}, {"baocunwenjia", "保存文件"},
      {"zaichazha", "在查找"},       {"zhegexinha", "这个信号"},  {"keyis", "可以设置"},
      {"querensh", "确认失败"},      {"jintia", "今天"},
  };
  for (const auto& c : cases) {
    const Words first = first_n(words(c.typed), 1);
    ASSERT_EQ(first.size(), 1u) << c.typed;
    EXPECT_TRUE(std::string(c.meant).starts_with(first.front())) << c.typed << ": " << first.front();
  }
  EXPECT_EQ(first_n(words("jintia"), 1), Words{"今天"});
  EXPECT_EQ(first_n(words("women"), 1), Words{"我们"});  // a word for the letters as typed stays first
}

// A whole last syllable reads as typed, whatever longer word the letters
// begin (南京 for nanjing follows 南极), and a word that merely weighs more
// for another reading of the letters never leads.
TEST_F(RealDictionaryQuery, AWholeLastSyllableIsReadAsTyped) {
  const struct {
    const char* typed;
    const char* first;
    const char* later;
  } cases[] = {{"nanji", "南极", "南京"}, {"zheji", "这几", "浙江"}, {"kenen", "肯恩", "可能"}};
  for (const auto& c : cases) {
    const Words list = words(c.typed);
    ASSERT_FALSE(list.empty()) << c.typed;
    EXPECT_EQ(list.front(), c.first) << c.typed;
    EXPECT_NE(std::find(list.begin(), list.end(), c.later), list.end()) << c.typed;
  }
}

// Typed a key at a time on the shipped dictionary: a prefix that ends in a
// whole syllable the clause goes on to grow (bi of 在变量, ku of 事务块)
// leads with what the syllables before it read, while the letters read as
// typed, a word that reads the syllables before otherwise and a heavy word
// that completes them still lead.
TEST_F(RealDictionaryQuery, AWholeLastSyllableThatMayGrowKeepsTheSyllablesBeforeIt) {
  const struct {
    const char* typed;
    const char* first;
  } cases[] = {
      {"zaibi", "在"},         {"dingyiyigeshiwuku", "定义一个"}, {"zhegemin", "这个"}, {"nanji", "南极"},
      {"zheji", "这几"},       {"tianji", "天际"},               {"beiji", "北极"},    {"jinti", "今天"},
      {"rugu", "如果"},        {"shijia", "时间"},
  };
  for (const auto& c : cases) {
    const std::string typed = c.typed;
    for (size_t n = 1; n < typed.size(); ++n) words(typed.substr(0, n));
    EXPECT_EQ(first_n(words(typed), 1), Words{c.first}) << typed;
  }
}

// Letters that split into syllables more than one way offer the other
// readings' words after the best few of the leading one, on the first page:
// a pick can always reach the reading the typist meant.
TEST_F(RealDictionaryQuery, TheOtherReadingsOfTheLettersAreOnTheFirstPage) {
  const struct {
    const char* typed;
    const char* word;
  } cases[] = {{"xian", "西安"},       {"mengaizoule", "们"},           {"fangan", "反感"},
               {"jiangeini", "见"},     {"yiqianzhuangruanjian", "一起"}, {"zijianpaiba", "自己"},
               {"tianhenhao", "提案"}};
  for (const auto& c : cases) {
    const Words page = first_n(words(c.typed), 4);  // the window puts a sentence in front
    EXPECT_NE(std::find(page.begin(), page.end(), c.word), page.end())
        << c.typed << ": " << testing::PrintToString(page);
  }
  EXPECT_EQ(first_n(words("xian"), 1), Words{"先"});
}

// When nothing covers the letters the query decodes the sentence of their
// leading syllables, breaks and all, the letters the sentence call is then
// asked for: the call takes it without decoding again.
TEST_F(RealDictionaryQuery, TheSentenceIsDecodedOnceForTheLettersOfItsLeadingSyllables) {
  for (const std::string typed : {"jintianwanshangchishenme", "woxihuanzho", "nihaowe", "tianqibu'cuowomen"}) {
    words(typed);
    const std::vector<SyllableSpan> spans = leading_syllables(engine->syllables, typed);
    ASSERT_FALSE(spans.empty()) << typed;
    const std::string leading = typed.substr(0, spans.back().end);
    const std::vector<std::string> runs{leading};
    std::vector<std::string> decoded;
    for (const Engine::DecodedSentence& d : engine->decoded) decoded.push_back(d.letters);
    EXPECT_EQ(decoded, runs) << typed;
    for (const std::string& run : runs) {
      const std::string kept = smart_sentence(*engine, run);
      EXPECT_FALSE(kept.empty()) << run;
      EXPECT_EQ(kept, smart_sentence(*engine, run)) << run;  // decoded again: the same
    }
    EXPECT_TRUE(engine->decoded.empty()) << typed;
  }
}

// The black and white lists are read once for a query, whatever it gathers:
// each read is a scan of a whole table on both connections.
TEST_F(RealDictionaryQuery, TheListsAreReadOncePerQuery) {
  ASSERT_TRUE(add_list_entry(engine->db, WordList::Black, "你", "test").ok());
  ASSERT_TRUE(add_list_entry(engine->db, WordList::White, "好", "test").ok());
  struct Count {
    int black = 0, white = 0;
  } count;
  auto trace = [](unsigned, void* ctx, void* stmt, void*) {
    const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    auto* c = static_cast<Count*>(ctx);
    if (sql.find("FROM word_blacklist") != std::string::npos) ++c->black;
    if (sql.find("FROM word_whitelist") != std::string::npos) ++c->white;
    return 0;
  };
  ASSERT_TRUE(engine->db.user_db);
  for (Connection* c : {&engine->db.dict_db, &*engine->db.user_db})
    sqlite3_trace_v2(c->raw(), SQLITE_TRACE_STMT, trace, &count);
  for (const char* text : {"n", "nihao", "nihaoshijie", "nihaowom", "ni'hao", "zzzz"}) {
    count = {};
    words(text);
    EXPECT_EQ(count.black, 2) << text;  // once on each connection
    EXPECT_EQ(count.white, 2) << text;
  }
  for (Connection* c : {&engine->db.dict_db, &*engine->db.user_db}) sqlite3_trace_v2(c->raw(), 0, nullptr, nullptr);
}

// A sentence decoded before a dictionary edit is not handed out after it.
TEST(Query, ADictionaryEditDropsTheSentenceDecodedBeforeIt) {
  FixtureDict d;
  d.pinyin = {{"ni", "你", 100}, {"hao", "好", 100}, {"shi", "是", 100}, {"jie", "界", 100}};
  d.phrase = {{"nihao", "你好", 1000}};
  FixtureEngine e(d);
  ASSERT_NE(e.h, nullptr);
  take(tarnel_ime_query(e.h, "nihaoshijie"));
  ASSERT_EQ(tarnel_ime_main_upsert(e.h, "shijie", "世界", 5000), 1);
  EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, "nihaoshijie")), "你好世界");
  take(tarnel_ime_query(e.h, "nihaoshijie"));
  ASSERT_EQ(tarnel_ime_main_delete(e.h, "shijie", "世界"), 1);
  EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, "nihaoshijie")), "你好是界");
}
