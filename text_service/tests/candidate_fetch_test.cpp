#include "keystroke/candidate_fetch.h"

#include <gtest/gtest.h>

#include "fake_typing_engine.h"

namespace tarnel::keys {
namespace {

TEST(ParseCandidates, ReadableReplies) {
  EXPECT_EQ(parse_candidates("[]"), std::vector<Candidate>{});
  EXPECT_EQ(parse_candidates(" \r\n\t[ ] \n"), std::vector<Candidate>{});
  EXPECT_EQ(parse_candidates(R"([{"weight":5,"word":"你好"},{"word":"拟好","weight":-3,"x":1}])"),
            (std::vector<Candidate>{{"你好", 5}, {"拟好", -3}}));
  EXPECT_EQ(parse_candidates(R"([{"weight":9223372036854775807,"word":"a"}])"),
            (std::vector<Candidate>{{"a", INT64_MAX}}));
  // Members other than word and weight are ignored, however often they appear
  // and whatever they hold.
  for (const char* text : {R"([{"word":"a","weight":1,"x":1,"x":2}])",
                           R"([{"x":{"word":1,"word":2},"word":"a","weight":1}])",
                           R"([{"word":"a","x":[{"weight":1,"weight":2}],"weight":1}])"})
    EXPECT_EQ(parse_candidates(text), (std::vector<Candidate>{{"a", 1}})) << text;
}

TEST(ParseCandidates, UnreadableRepliesGiveNone) {
  const char* bad[] = {
      R"([{"word":"a","weight":1},{"word":"b"}])",       // a missing weight spoils all
      R"([{"word":"a","weight":1.5}])",                  // not an integer
      R"([{"word":"a","weight":9223372036854775808}])",  // beyond int64
      R"([{"word":"a","weight":"1"}])",
      R"([{"word":1,"weight":1}])",
      R"([{"word":"a","word":"b","weight":1}])",  // repeated member
      R"([{"word":"a","weight":1,"weight":2}])",
      R"([{"word":"a","weight":1}] x)",           // trailing text
      R"({"word":"a","weight":1})",
      R"([1])",
      "",
      "[",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_candidates(text).has_value()) << text;
}

TEST(FetchCandidates, RawLettersBecomeTheOnlyCandidate) {
  testing::FakeTypingEngine engine;
  engine.numbered("xq", 3);
  engine.classes["xq"] = kClassifyRawLetters;
  FetchResult r = fetch_candidates("xq", engine);
  EXPECT_TRUE(r.raw_input);
  EXPECT_EQ(r.candidates, (std::vector<Candidate>{{"xq", 0}}));
  EXPECT_EQ(engine.queries, std::vector<std::string>{"xq"});  // queried all the same
}

TEST(FetchCandidates, FailuresGiveEmptyLists) {
  testing::FakeTypingEngine engine;
  engine.numbered("ni", 2);
  testing::FakeTypingEngine unloaded = engine;
  unloaded.loaded = false;
  EXPECT_EQ(fetch_candidates("ni", engine).candidates.size(), 2u);
  EXPECT_TRUE(fetch_candidates("ni", unloaded).candidates.empty());
  EXPECT_TRUE(fetch_candidates(std::string("n\0i", 3), engine).candidates.empty());
  engine.replies["ba"] = "[{\"word\":\"x\"}]";
  EXPECT_TRUE(fetch_candidates("ba", engine).candidates.empty());
  // Invalid UTF-8 in a word is repaired, not a reason to drop the reply.
  engine.replies["ma"] = "[{\"weight\":1,\"word\":\"\xff\"}]";
  EXPECT_EQ(fetch_candidates("ma", engine).candidates,
            (std::vector<Candidate>{{"\xEF\xBF\xBD", 1}}));
}

TEST(FetchCandidates, SentenceFirstOnlyWhenNoCandidateCoversAllSyllables) {
  testing::FakeTypingEngine engine;
  // The query's fallback: characters of the first syllable only.
  engine.replies["jintiantianqi"] = R"([{"word":"进","weight":9},{"word":"今","weight":8}])";
  engine.replies["nihao"] = R"([{"word":"你好","weight":9},{"word":"你","weight":8}])";
  engine.replies["tianqi"] = R"([{"word":"天","weight":9},{"word":"天气预报","weight":8}])";
  engine.replies["xq"] = R"([{"word":"x","weight":1}])";
  engine.classes["xq"] = kClassifyRawLetters;
  for (const char* letters : {"jintiantianqi", "nihao", "tianqi", "xq", "ni", "zgr", "jinxi"})
    engine.sentences[letters] = "<sentence>";
  engine.sentences["jinxi"] = "";  // the decoder found nothing
  engine.replies["jinxi"] = R"([{"word":"进","weight":9}])";
  // A syllable still being typed: a word for the syllables before it does not
  // cover the letters, and the decoder is asked for those syllables only.
  engine.replies["jintianwans"] = R"([{"word":"今天","weight":9},{"word":"进","weight":8}])";
  engine.sentences["jintianwan"] = "今天玩";
  struct Case {
    const char* letters;
    std::vector<std::string> words;
    bool decoded;
  } const cases[] = {
      {"jintiantianqi", {"<sentence>", "进", "今"}, true},
      {"nihao", {"你好", "你"}, false},      // a word for all the letters
      {"tianqi", {"天", "天气预报"}, false},  // a longer word covers them too
      {"xq", {"xq"}, false},                  // raw letters
      {"ni", {}, false},                      // one syllable
      {"zgr", {}, false},                     // initials
      {"jinxi", {"进"}, true},
      {"jintianwans", {"今天玩", "今天", "进"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    engine.decoded.clear();
    std::vector<std::string> words;
    for (const Candidate& cand : fetch_candidates(c.letters, engine).candidates) words.push_back(cand.word);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(!engine.decoded.empty(), c.decoded);
  }
  EXPECT_EQ(engine.decoded, std::vector<std::string>{"jintianwan"});
}

// The unfinished syllable is the engine's (zho after the full syllables is not
// an o of its own), so the sentence asked for is the one the engine's query
// decoded and keeps.
TEST(FetchCandidates, TheSentenceReadsTheSyllablesTheEngineReads) {
  testing::FakeTypingEngine engine;
  engine.replies["woxihuanzho"] = R"([{"word":"我喜欢","weight":0},{"word":"我","weight":8}])";
  engine.sentences = {{"woxihuan", "我喜欢"}, {"woxihuanzho", "我偶喜欢在和偶"}, {"nihaowe", "你和啊偶我恩"}};
  engine.replies["nihaowe"] = R"([{"word":"你好","weight":9}])";
  const struct {
    const char* letters;
    std::vector<Candidate> list;
    const char* decoded;
  } cases[] = {
      {"woxihuanzho", {{"我喜欢", 0}, {"我", 8}}, "woxihuan"},
      {"nihaowe", {{"你好", 9}}, "nihao"},
  };
  for (const auto& c : cases) {
    engine.decoded.clear();
    EXPECT_EQ(fetch_candidates(c.letters, engine).candidates, c.list) << c.letters;
    EXPECT_EQ(engine.decoded, std::vector<std::string>{c.decoded}) << c.letters;
  }
}

TEST(FetchCandidates, SyllableBreaksGoToTheEngineAsTyped) {
  testing::FakeTypingEngine engine;
  engine.replies["xi'an"] = R"([{"word":"西安","weight":9},{"word":"西","weight":7}])";
  engine.classes["xi'an"] = kClassifyRawLetters;  // the classification does not read breaks
  EXPECT_EQ(fetch_candidates("xi'an", engine).candidates, (std::vector<Candidate>{{"西安", 9}, {"西", 7}}));
  EXPECT_EQ(engine.queries, std::vector<std::string>{"xi'an"});
  // No word for them: the letters are decoded with their breaks, a word may
  // read across one (提案 of ti'an), none read apart.
  engine.sentences = {{"zhegeti'anhenhao", "这个提案很好"}, {"zhegeti", "这个提"}, {"anhenhao", "按很好"}};
  EXPECT_EQ(fetch_candidates("zhegeti'anhenhao", engine).candidates,
            (std::vector<Candidate>{{"这个提案很好", 0}}));
}

TEST(CoveredLength, OneSyllablePerCharacter) {
  struct Case {
    const char* letters;
    const char* word;
    std::size_t covered;
  } const cases[] = {
      {"jintiantianqi", "进", 3},     {"jintiantianqi", "今天", 7}, {"jintiantianqi", "今天天气", 13},
      {"jintian", "今天天气", 7},     {"nihao", "你好", 5},         {"zgr", "中国人", 3},
      {"shenm", "深", 4},             {"shenm", "什么", 5},         {"xi'an", "西", 2},
      {"fang'an", "方案", 7},         {"", "你", 0},                {"zhanlue", "战", 4},
      {"zhanlue", "战略", 7},         {"nuedai", "虐", 3},          {"luer", "路", 2},
      // The syllables the engine reads: up to the first letters that start none.
      {"womeny", "我们", 5},          {"womeny", "我们有", 6},      {"woxihuanzho", "我喜欢", 8},
      {"nihaowe", "你好", 5},         {"nihaowe", "你好为", 7},
      // A word that completes a last syllable still being typed takes all the letters.
      {"jintia", "今天", 6},          {"jintia", "今", 3},          {"jintia", "今天啊", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(covered_length(c.letters, c.word), c.covered) << c.letters << " " << c.word;
}

TEST(CoveredLength, TheEngineTellsAWordOfTheFirstSyllablesFromACompletion) {
  testing::FakeTypingEngine engine;
  engine.replies["jin'ti"] = R"([{"word":"近体","weight":9},{"word":"近","weight":8}])";
  EXPECT_EQ(covered_length("jintia", "近体", &engine), 5u);
  EXPECT_EQ(covered_length("jintia", "今天", &engine), 6u);
  EXPECT_EQ(engine.queries, (std::vector<std::string>{"jin'ti", "jin'ti"}));
}

// A word the engine offers for another reading of the first syllables (men
// gai beside meng ai) takes that reading's letters; one it offers for the
// leftmost-longest reading, or for none, takes those of the leftmost-longest.
TEST(CoveredLength, AWordOfAnotherReadingTakesItsLetters) {
  testing::FakeTypingEngine engine;
  engine.replies["meng"] = R"([{"word":"梦","weight":9}])";
  engine.replies["men"] = R"([{"word":"们","weight":9}])";
  const struct {
    const char* word;
    std::size_t covered;
  } cases[] = {{"们", 3u}, {"梦", 4u}, {"某", 4u}};
  for (const auto& c : cases) EXPECT_EQ(covered_length("mengaizoule", c.word, &engine), c.covered) << c.word;
  // Letters with one reading ask the engine nothing.
  engine.queries.clear();
  EXPECT_EQ(covered_length("nihaoma", "你", &engine), 2u);
  EXPECT_TRUE(engine.queries.empty());
}

// With fuzzy finals both readings' letters offer both words (fang offers 反
// through fan, men offers 蒙 through meng): the word's own pinyin decides,
// and a word the engine has no pinyin for is judged by the lists as before.
TEST(CoveredLength, AWordTakesTheLettersOfItsOwnPinyin) {
  testing::FakeTypingEngine engine;
  engine.replies["fang"] = R"([{"word":"方","weight":9},{"word":"反","weight":1}])";
  engine.replies["fan"] = R"([{"word":"反","weight":9},{"word":"方","weight":1}])";
  engine.replies["meng"] = R"([{"word":"梦","weight":9},{"word":"们","weight":1}])";
  engine.replies["men"] = R"([{"word":"们","weight":9},{"word":"梦","weight":1}])";
  engine.readings = {{"反", "fan"}, {"方", "fang"}, {"们", "men"}, {"梦", "meng"}, {"反感", "fangan"}, {"方案", "fangan"}};
  const struct {
    const char* letters;
    const char* word;
    std::size_t covered;
  } cases[] = {{"fangan", "反", 3u}, {"fangan", "方", 4u}, {"mengai", "们", 3u}, {"mengai", "梦", 4u},
               {"fangan", "放", 4u}, {"fanganhao", "反感", 6u}, {"fanganhao", "方案", 6u}};
  for (const auto& c : cases)
    EXPECT_EQ(covered_length(c.letters, c.word, &engine), c.covered) << c.letters << " " << c.word;
  engine.queries.clear();
  EXPECT_EQ(covered_length("fangan", "反", &engine), 3u);
  EXPECT_TRUE(engine.queries.empty()) << "the pinyin decided without a query";
}

// A reading that splits at a vowel (yi qi an beside yi qian, ti an beside
// tian) is told by the word's pinyin alone: its words leave the rest composing.
TEST(CoveredLength, AWordOfAReadingSplitAtAVowelTakesItsLetters) {
  testing::FakeTypingEngine engine;
  engine.readings = {{"一起", "yiqi"}, {"以前", "yiqian"}, {"提案", "tian"}, {"天很", "tianhen"}, {"自己", "ziji"}};
  const struct {
    const char* letters;
    const char* word;
    std::size_t covered;
  } cases[] = {{"yiqianzhuangruanjian", "一起", 4u}, {"yiqianzhuangruanjian", "以前", 6u},
               {"tianhenhao", "提案", 4u},           {"tianhenhao", "天很", 7u},
               {"zijianpaiba", "自己", 4u},          {"zijianpaiba", "自建", 6u}};
  for (const auto& c : cases)
    EXPECT_EQ(covered_length(c.letters, c.word, &engine), c.covered) << c.letters << " " << c.word;
  // A word that covers all the letters (a sentence, as Space commits it) takes
  // them all, and its reading is not asked for.
  engine.read.clear();
  EXPECT_EQ(covered_length("tianhen", "提案", &engine), 7u);
  EXPECT_EQ(covered_length("zhegetianhenhao", "这个天很好", &engine), 15u);
  EXPECT_TRUE(engine.read.empty());
}

// The sentence put in front of a list of fifty takes the place of its last.
TEST(FetchCandidates, TheSentenceKeepsTheListAtFifty) {
  testing::FakeTypingEngine engine;
  std::string reply = "[";
  for (int i = 0; i < 50; ++i) reply += std::string(i ? "," : "") + R"({"word":"字)" + std::to_string(i) + R"(","weight":1})";
  engine.replies["yaoshilema"] = reply + "]";
  engine.sentences["yaoshilema"] = "要是了吗";
  const std::vector<Candidate> list = fetch_candidates("yaoshilema", engine).candidates;
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front().word, "要是了吗");
  EXPECT_EQ(list.back().word, "字48");
}

}  // namespace
}  // namespace tarnel::keys
