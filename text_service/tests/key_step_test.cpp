/*
 * Tests key_step and settle_composition directly on an InputState, with no host, using the fake
 * typing engine to record queries and learned pairs. key_step applies Space, digits, Enter,
 * Escape, Backspace and the paging keys to the buffer, candidate list and page start, and returns
 * the KeyAction to act on. Letters are fed in by push_letter and engine_query instead. The tests
 * trace how a pick shorter than the buffer leaves the uncovered letters composing and how the
 * pieces of one composition are learned singly, then whole. They also trace how settling by
 * punctuation converts what remains without learning it.
 */
#include "keystroke/key_step.h"

#include <gtest/gtest.h>

#include <map>

#include "fake_typing_engine.h"
#include "keystroke/candidate_fetch.h"

namespace tarnel::keys {
namespace {

using Kind = KeyAction::Kind;
using Learned = std::vector<std::pair<std::string, std::string>>;

// Builds n candidates c0, c1, … with falling weights 100, 99, … and starts the page at page_start.
// The page index is page_start / 5, five candidates a page, so page_start 10 is page 2.
InputState composing(const std::string& letters, int n, std::size_t page_start = 0, bool raw = false) {
  InputState s;
  s.buffer = letters;
  for (int i = 0; i < n; ++i) s.candidates.push_back({"c" + std::to_string(i), 100 - i});
  s.page_start = page_start;
  s.page = page_start / 5;
  s.raw_input = raw;
  return s;
}

// Letters composing with the given candidates, the page at `page_start`.
InputState showing(const std::string& letters, std::vector<Candidate> shown, std::size_t page_start = 0) {
  // Unlike composing, takes the candidates as given and leaves page and raw_input at their
  // defaults.
  InputState s;
  s.buffer = letters;
  s.candidates = std::move(shown);
  s.page_start = page_start;
  return s;
}

// buffer_after and page_start_after are checked after the step. With loaded false the step runs
// with the engine not ready; the rows show that it still commits but learns nothing.
struct StepCase {
  const char* name;
  InputState before;
  VKey key;
  KeyAction expected;
  Learned learned;
  std::string buffer_after;
  std::size_t page_start_after;
  bool loaded = true;
};

TEST(KeyStep, Cases) {
  // At five a page, '2' at page_start 10 is index 11 (c11). '3' there would be index 12, past the
  // twelve candidates, and '6' is past any page. '0' never selects, and Space at page_start 5
  // takes c5.
  const StepCase cases[] = {
      {"space takes first of page two",
       composing("ni", 12, 5),
       kSpace,
       KeyAction::commit("c5"),
       {{"ni", "c5"}},
       "",
       0},
      {"space without candidates commits letters",
       composing("zzz", 0),
       kSpace,
       KeyAction::commit("zzz"),
       {{"zzz", "zzz"}},
       "",
       0},
      {"space on raw input learns nothing",
       composing("xq", 1, 0, true),
       kSpace,
       KeyAction::commit("c0"),
       {},
       "",
       0},
      {"space without engine commits unlearned",
       composing("ni", 3),
       kSpace,
       KeyAction::commit("c0"),
       {},
       "",
       0,
       false},
      {"space with nothing typed", composing("", 0), kSpace, KeyAction::not_handled(), {}, "", 0},
      {"digit beyond list", composing("ni", 12, 10), '3', KeyAction::not_handled(), {}, "ni", 10},
      {"digit past the page", composing("ni", 12), '6', KeyAction::not_handled(), {}, "ni", 0},
      {"digit past the second page", composing("ni", 12, 5), '9', KeyAction::not_handled(), {}, "ni", 5},
      {"digit on last page", composing("ni", 12, 10), '2', KeyAction::commit("c11"), {{"ni", "c11"}}, "", 0},
      {"digit after raw letters is text, learned nowhere",
       composing("xq", 1, 0, true),
       '1',
       KeyAction::commit("xq1"),
       {},
       "",
       0},
      {"zero after raw letters is text", composing("win", 1, 0, true), '0', KeyAction::commit("win0"), {}, "", 0},
      {"digit without engine", composing("ni", 3), '2', KeyAction::commit("c1"), {}, "", 0, false},
      {"zero never selects", composing("ni", 12), '0', KeyAction::not_handled(), {}, "ni", 0},
      {"digit with nothing typed", composing("", 0), '1', KeyAction::not_handled(), {}, "", 0},
      {"enter commits letters unlearned",
       composing("nihao", 4),
       kEnter,
       KeyAction::commit("nihao"),
       {},
       "",
       0},
      {"enter with nothing typed", composing("", 0), kEnter, KeyAction::not_handled(), {}, "", 0},
      {"escape clears", composing("ni", 4), kEscape, KeyAction::update(), {}, "", 0},
      {"page down", composing("ni", 12), kPageDown, KeyAction::page_changed(), {}, "ni", 5},
      {"equals pages down", composing("ni", 12, 5), kEquals, KeyAction::page_changed(), {}, "ni", 10},
      {"page down at last page", composing("ni", 12, 10), kPageDown, KeyAction::not_handled(), {}, "ni", 10},
      {"page up on first page", composing("ni", 12), kPageUp, KeyAction::not_handled(), {}, "ni", 0},
      {"minus pages up", composing("ni", 12, 10), kMinus, KeyAction::page_changed(), {}, "ni", 5},
      {"other key", composing("ni", 12), 'A', KeyAction::not_handled(), {}, "ni", 0},
  };
  // Each row steps a copy of its state with a fresh engine, and every step must leave selected at
  // 0.
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeTypingEngine engine;
    engine.loaded = c.loaded;
    InputState s = c.before;
    EXPECT_EQ(key_step(c.key, s, engine), c.expected);
    EXPECT_EQ(engine.learned, c.learned);
    EXPECT_EQ(s.buffer, c.buffer_after);
    EXPECT_EQ(s.page_start, c.page_start_after);
    EXPECT_EQ(s.selected, 0u);
  }
}

TEST(KeyStep, BackspaceQueriesAgainEvenWhenEmpty) {
  // Seven candidates come back for "n". The second Backspace empties the buffer but still queries
  // "". The third finds nothing left, is not handled, and makes no query.
  testing::FakeTypingEngine engine;
  engine.numbered("n", 7);
  InputState s = composing("ni", 3, 0);
  EXPECT_EQ(key_step(kBackspace, s, engine), KeyAction::update());
  EXPECT_EQ(s.buffer, "n");
  EXPECT_EQ(s.candidates.size(), 7u);

  EXPECT_EQ(key_step(kBackspace, s, engine), KeyAction::update());
  EXPECT_EQ(s.buffer, "");
  EXPECT_TRUE(s.candidates.empty());
  EXPECT_EQ(engine.queries, (std::vector<std::string>{"n", ""}));

  EXPECT_EQ(key_step(kBackspace, s, engine), KeyAction::not_handled());
  EXPECT_EQ(engine.queries.size(), 2u);
}

TEST(KeyStep, BackspaceIntoRawLetters) {
  testing::FakeTypingEngine engine;
  // With "xq" classed as raw letters, erasing the z makes the state raw, and its only candidate is
  // the letters themselves with weight 0.
  engine.classes["xq"] = kClassifyRawLetters;
  InputState s = composing("xqz", 0);
  key_step(kBackspace, s, engine);
  EXPECT_TRUE(s.raw_input);
  EXPECT_EQ(s.candidates, (std::vector<Candidate>{{"xq", 0}}));
}

TEST(KeyStep, ShorterWordKeepsTheUncoveredLettersComposing) {
  testing::FakeTypingEngine engine;
  // The rest gets the sentence 天天气 first, at weight 0, ahead of the reply word 天天 at weight 9.
  engine.replies["tiantianqi"] = R"([{"word":"天天","weight":9}])";
  engine.sentences["tiantianqi"] = "天天气";
  InputState s;
  s.buffer = "jintiantianqi";
  s.candidates = {{"今天天气", 0}, {"进", 9}};
  // '2' chooses 进, which covers only "jin"; the other ten letters stay composing and are queried
  // again.
  EXPECT_EQ(key_step('2', s, engine), KeyAction::commit("进"));
  EXPECT_EQ(s.buffer, "tiantianqi");
  EXPECT_EQ(s.candidates, (std::vector<Candidate>{{"天天气", 0}, {"天天", 9}}));
  EXPECT_EQ(engine.learned, (Learned{{"jin", "进"}}));

  // Space on the sentence ends it and learns it under all its letters; the
  // composition's whole text is learned under all of its letters too.
  EXPECT_EQ(key_step(kSpace, s, engine), KeyAction::commit("天天气"));
  EXPECT_EQ(s.buffer, "");
  EXPECT_TRUE(s.candidates.empty());
  EXPECT_EQ(engine.learned,
            (Learned{{"jin", "进"}, {"tiantianqi", "天天气"}, {"jintiantianqi", "进天天气"}}));

  // A syllable break is not part of the learned letters, nor of the rest; a
  // word chosen across a break is not learned.
  s.buffer = "xi'an";
  s.candidates = {{"西", 1}};
  // Space on 西 drops the break: it learns xi → 西 and leaves "an" composing.
  EXPECT_EQ(key_step(kSpace, s, engine), KeyAction::commit("西"));
  EXPECT_EQ(s.buffer, "an");
  EXPECT_EQ(engine.learned.back(), (std::pair<std::string, std::string>{"xi", "西"}));
  s.buffer = "xi'an";
  s.candidates = {{"西安", 1}};
  // 西安 spans the break, so nothing new is learned; the last pair is still xi → 西.
  EXPECT_EQ(key_step('1', s, engine), KeyAction::commit("西安"));
  EXPECT_EQ(engine.learned.back(), (std::pair<std::string, std::string>{"xi", "西"}));

  // Raw letters are committed whole.
  s.buffer = "xqz";
  s.raw_input = true;
  s.candidates = {{"xqz", 0}};
  EXPECT_EQ(key_step(kSpace, s, engine), KeyAction::commit("xqz"));
  EXPECT_EQ(s.buffer, "");
}

// A clause corrected by several choices is learned whole as well as by its
// pieces; only when every piece was learned, and never across a break.
TEST(KeyStep, ChoicesOfOneCompositionAreLearnedWhole) {
  // Letters go in through push_letter and engine_query and other keys through key_step; each row
  // must end with an empty buffer.
  const struct {
    const char* name;
    std::string letters;
    std::vector<Candidate> shown;
    std::map<std::string, std::string> replies;
    std::vector<VKey> keys;  // Backspace, Escape and letters as their key
    Learned learned;
  } cases[] = {
      {"pick then Space",
       "youdianleile",
       {{"有点类了", 0}, {"有点", 9}},
       {{"leile", R"([{"word":"类了","weight":9},{"word":"累了","weight":8}])"}},
       {'2', '2'},
       {{"youdian", "有点"}, {"leile", "累了"}, {"youdianleile", "有点累了"}}},
      {"three picks",
       "duochuandianyifu",
       {{"多舛点衣服", 0}, {"多", 9}},
       {{"chuandianyifu", R"([{"word":"舛点衣服","weight":0},{"word":"穿","weight":9}])"},
        {"dianyifu", R"([{"word":"点衣服","weight":9}])"}},
       {'2', '2', kSpace},
       {{"duo", "多"}, {"chuan", "穿"}, {"dianyifu", "点衣服"}, {"duochuandianyifu", "多穿点衣服"}}},
      {"one choice is learned once", "nihao", {{"你好", 9}}, {}, {kSpace}, {{"nihao", "你好"}}},
      {"not across a break",
       "xi'an",
       {{"西", 9}},
       {{"an", R"([{"word":"安","weight":9}])"}},
       {kSpace, kSpace},
       {{"xi", "西"}, {"an", "安"}}},
      {"not after the rest was erased",
       "nihao",
       {{"你", 9}},
       {{"hao", R"([{"word":"好","weight":9}])"}, {"ma", R"([{"word":"吗","weight":9}])"}},
       {kSpace, kBackspace, kBackspace, kBackspace, 'M', 'A', kSpace},
       {{"ni", "你"}, {"ma", "吗"}}},
      {"not after Escape",
       "nihao",
       {{"你", 9}},
       {{"hao", R"([{"word":"好","weight":9}])"}, {"ma", R"([{"word":"吗","weight":9}])"}},
       {kSpace, kEscape, 'M', 'A', kSpace},
       {{"ni", "你"}, {"ma", "吗"}}},
  };
  // In three picks, the whole 多穿点衣服 is learned only after 多, 穿 and 点衣服 were each learned. Erasing
  // the rest with Backspace, or pressing Escape, drops the earlier pick, so ma is learned alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeTypingEngine engine;
    engine.replies.insert(c.replies.begin(), c.replies.end());
    InputState s = showing(c.letters, c.shown);
    for (VKey key : c.keys) {
      if (is_letter(key)) {
        s.push_letter(static_cast<char>(key - 'A' + 'a'));
        s.set_candidates(engine_query(s.buffer, engine));
      } else {
        key_step(key, s, engine);
      }
    }
    EXPECT_EQ(s.buffer, "");
    EXPECT_EQ(engine.learned, c.learned);
  }
}

// Punctuation ends the composition: the candidate shown first as Space would
// choose it, the full syllables left converted unlearned, a syllable still
// being typed as typed.
TEST(KeyStep, SettlingCommitsNothingUnseen) {
  // At page_start 5 the shown first candidate is 你. haoma then gives 好 and ma gives 马, so 你好马 is
  // written but only ni → 你 is learned. A trailing half syllable such as zh is kept as typed even
  // when the engine has a reply for it.
  const struct {
    const char* name;
    std::string letters;
    std::vector<Candidate> shown;
    std::size_t page_start;
    std::map<std::string, std::string> replies;
    std::string text;
    Learned learned;
    // Set only by the row that continues a composition with an earlier choice already made.
    ChosenSoFar chosen = {};  // what earlier choices of the composition took
    bool raw = false;
  } cases[] = {
      {"half-typed initials", "nihaozh", {{"你好", 0}}, 0, {{"zh", R"([{"word":"之后","weight":9}])"}}, "你好zh",
       {{"nihao", "你好"}}},
      {"half-typed initial", "womeny", {{"我们", 0}}, 0, {{"y", R"([{"word":"有","weight":9}])"}}, "我们y",
       {{"women", "我们"}}},
      {"half-typed syllable that reads as initials and a vowel",
       "woxihuanzho",
       {{"我喜欢", 0}},
       0,
       {{"zho", R"([{"word":"中国","weight":9}])"}},
       "我喜欢zho",
       {{"woxihuan", "我喜欢"}}},
      {"full syllables left unlearned",
       "nihaoma",
       {{"你好吗", 9}, {"c1", 8}, {"c2", 7}, {"c3", 6}, {"c4", 5}, {"你", 4}},
       5,
       {{"haoma", R"([{"word":"好","weight":9}])"}, {"ma", R"([{"word":"马","weight":9}])"}},
       "你好马",
       {{"ni", "你"}}},
      {"full syllables then a half-typed one",
       "nihaozh",
       {{"你", 9}},
       0,
       {{"haozh", R"([{"word":"好转","weight":9}])"}, {"hao", R"([{"word":"好","weight":9}])"}},
       "你好zh",
       {{"ni", "你"}}},
      {"the shown word ends a corrected clause",
       "leile",
       {{"累了", 9}},
       0,
       {},
       "累了",
       {{"leile", "累了"}, {"youdianleile", "有点累了"}},
       {"youdian", "有点", 1, true}},
      {"raw letters as typed", "abc", {{"abc", 0}}, 0, {}, "abc", {}, {}, true},
  };
  // settle_composition returns the text to write, and each row expects the buffer empty
  // afterwards.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeTypingEngine engine;
    engine.replies.insert(c.replies.begin(), c.replies.end());
    InputState s = showing(c.letters, c.shown, c.page_start);
    s.raw_input = c.raw;
    s.chosen = c.chosen;
    EXPECT_EQ(settle_composition(s, engine), c.text);
    EXPECT_EQ(s.buffer, "");
    EXPECT_EQ(engine.learned, c.learned);
  }
}

}  // namespace
}  // namespace tarnel::keys
