// The keystroke road end to end: the real text service and engine in the test
// host, keys pressed the way TSF delivers them.
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "keystroke/candidate_fetch.h"
#include "scenario_support.h"
#include "user_db_lock.h"

namespace tsf_host {
namespace {

class KeystrokeRoad : public TypingScenario {
 protected:
  // The word the engine puts at `index` of the candidates for the letters.
  std::string word(const std::string& letters, std::size_t index) {
    auto words = probe.words(letters);
    return index < words.size() ? words[index] : "<missing>";
  }
};

TEST_F(KeystrokeRoad, NihaoSpaceCommitsAndLearns) {
  d.type("nihao");
  EXPECT_EQ(d.composition(), "nihao");
  EXPECT_NE(visible_candidate_window(), nullptr);
  EXPECT_EQ(word("nihao", 0), "你好");
  EXPECT_TRUE(d.press(VK_SPACE).eaten);
  EXPECT_EQ(d.text(), "你好");
  EXPECT_EQ(d.composition(), "");
  EXPECT_EQ(d.context->active_composition(), nullptr);
  EXPECT_EQ(d.context->caret(), 2);
  EXPECT_EQ(visible_candidate_window(), nullptr);
  // The engine's worker stores the choice moments after the key.
  std::string learned = probe.user_words();
  for (int waited = 0; learned.find("\"nihao\"") == std::string::npos && waited < 5000; waited += 20) {
    Sleep(20);
    learned = probe.user_words();
  }
  EXPECT_NE(learned.find("\"nihao\""), std::string::npos) << learned;
  EXPECT_NE(learned.find("你好"), std::string::npos) << learned;
}

// Another program takes the user database and 天气 is chosen while it holds it.
::testing::AssertionResult chosen_during_a_lock(Driver& d, UserDbLock& lock) {
  const wchar_t* data = _wgetenv(L"TARNEL_IME_DATA");
  if (!data) return ::testing::AssertionFailure() << "no TARNEL_IME_DATA";
  if (!lock.start(std::wstring(data) + L"\\ciku.user.db")) return ::testing::AssertionFailure() << "the lock was never taken";
  d.type("tianqi");
  if (!d.press(VK_SPACE).eaten) return ::testing::AssertionFailure() << "Space was not eaten";
  return ::testing::AssertionSuccess();
}

// The application closes right as another program lets go of the user
// database: its deactivation stores the word chosen during the lock before
// the process can end, without waiting for the engine's worker.
TEST_F(KeystrokeRoad, DeactivatingRightAfterALockStoresTheWordChosenDuringIt) {
  UserDbLock lock(2);
  ASSERT_TRUE(chosen_during_a_lock(d, lock));
  EXPECT_EQ(d.text(), "天气");
  EXPECT_EQ(probe.user_words().find("\"tianqi\""), std::string::npos) << "stored during the lock";
  ASSERT_TRUE(lock.wait_released());
  EXPECT_EQ(d.deactivate(), S_OK);
  const std::string learned = probe.user_words();
  EXPECT_NE(learned.find("\"tianqi\""), std::string::npos) << learned;
}

// Deactivating while another program still holds the user database waits
// for the held word at most 0.1 s, counted from the start of the deactivation
// (the windows' closing included); the worker keeps it.
TEST_F(KeystrokeRoad, DeactivatingDuringALockWaitsAtMostItsBoundFromItsStart) {
  UserDbLock lock(3);
  ASSERT_TRUE(chosen_during_a_lock(d, lock));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d.deactivate(), S_OK);
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  ASSERT_TRUE(lock.wait_released());
}

struct PickCase {
  const char* name;
  std::vector<WORD> keys;  // after typing "ni"
  std::size_t chosen;      // index in the whole candidate list; npos: no commit
  bool last_eaten;
};

constexpr std::size_t kNoCommit = static_cast<std::size_t>(-1);

// Collects what the text service writes to standard error meanwhile.
class StderrCapture {
 public:
  StderrCapture() {
    wchar_t dir[MAX_PATH] = {}, file[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"err", 0, file);
    path_ = file;
    std::fflush(stderr);
    saved_ = _dup(2);
    const int fd = _wopen(path_.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
    _dup2(fd, 2);
    _close(fd);
  }
  std::string finish() {
    std::fflush(stderr);
    _dup2(saved_, 2);
    _close(saved_);
    std::ifstream in(path_.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    DeleteFileW(path_.c_str());
    return text.str();
  }

 private:
  std::wstring path_;
  int saved_ = -1;
};

TEST_F(KeystrokeRoad, CommittedTextStaysOutOfTheLog) {
  StderrCapture capture;
  d.type("nihao");
  d.press(VK_SPACE);
  d.press(VK_CAPITAL);
  d.type("secret");
  const std::string log = capture.finish();
  EXPECT_EQ(d.text(), "你好secret");
  EXPECT_NE(log.find("[tarnel_tsf] committed: 1 UTF-16 units"), std::string::npos) << log;
  EXPECT_EQ(log.find("你好"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("committed: s"), std::string::npos) << log;
}

TEST_F(KeystrokeRoad, PagingAndChoosing) {
  const PickCase cases[] = {
      {"space takes the first", {VK_SPACE}, 0, true},
      {"digit on the first page", {'3'}, 2, true},
      {"period pages on", {VK_OEM_PERIOD, VK_SPACE}, 5, true},
      {"equals pages on", {VK_OEM_PLUS, VK_OEM_PLUS, VK_SPACE}, 10, true},
      {"page down then digit", {VK_NEXT, '2'}, 6, true},
      {"comma pages back", {VK_NEXT, VK_NEXT, VK_OEM_COMMA, VK_SPACE}, 5, true},
      {"minus pages back", {VK_OEM_PERIOD, VK_OEM_MINUS, '1'}, 0, true},
      {"page up pages back", {VK_NEXT, VK_PRIOR, VK_SPACE}, 0, true},
      {"page up on the first page is eaten beside the composition", {VK_PRIOR}, kNoCommit, true},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.name);
    d.context->set_text(u"", 0);
    d.type("ni");
    // The list as the text service got it (each commit teaches the engine).
    const auto words = probe.words("ni");
    KeyResult last;
    for (WORD k : c.keys) last = d.press(k);
    EXPECT_EQ(last.eaten, c.last_eaten);
    if (c.chosen == kNoCommit) {
      EXPECT_EQ(d.composition(), "ni");
      d.press(VK_ESCAPE);
    } else {
      ASSERT_LT(c.chosen, words.size());
      EXPECT_EQ(d.text(), words[c.chosen]);
      EXPECT_EQ(d.composition(), "");
      EXPECT_TRUE(probe.learned_last("ni", d.text()));  // before the next case reads the list
    }
  }
}

// A paging key that cannot turn the page (the first page for ',' '-', the last
// for '.' '=', a single page for all) is punctuation: the page's first
// candidate, then the mark. Raw letters are committed as typed.
TEST_F(KeystrokeRoad, PagingPunctuationThatCannotTurnIsPunctuation) {
  const struct {
    const char* letters;
    WORD key;
    std::string text;
    const char* composition;
  } cases[] = {
      {"women", VK_OEM_COMMA, "我们，", ""},
      {"diu", VK_OEM_PERIOD, word("diu", 0) + "。", ""},
      {"hello", VK_OEM_PERIOD, "hello。", ""},
      {"hello", VK_OEM_COMMA, "hello，", ""},
      {"ni", VK_OEM_MINUS, word("ni", 0) + "-", ""},
      {"shi", VK_OEM_PERIOD, "shi", "shi"},  // several pages: it turns the page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.letters) + " " + std::to_string(c.key));
    d.context->set_text(u"", 0);
    d.type(c.letters);
    EXPECT_TRUE(d.press(c.key).eaten);
    EXPECT_EQ(d.text(), c.text);
    EXPECT_EQ(d.composition(), c.composition);
    EXPECT_EQ(visible_candidate_window() != nullptr, *c.composition != 0);
    d.press(VK_ESCAPE);
  }
  // On the last page '.' commits that page's first candidate (of one syllable,
  // as every candidate of shi covers all the letters).
  set_env(L"TARNEL_CAND_PER_PAGE", L"3");
  d.context->set_text(u"", 0);
  d.type("shi");
  const auto words = probe.words("shi");
  const std::size_t last_page = (words.size() - 1) / 3 * 3;
  for (std::size_t page = 0; page < last_page; page += 3) d.press(VK_OEM_PERIOD);
  d.press(VK_OEM_PERIOD);
  set_env(L"TARNEL_CAND_PER_PAGE", L"");
  EXPECT_EQ(d.text(), words[last_page] + "。");
}

TEST_F(KeystrokeRoad, PageSizeComesFromTheEnvironmentAtEachUse) {
  set_env(L"TARNEL_CAND_PER_PAGE", L"3");
  d.type("ni");
  const auto words = probe.words("ni");
  d.press(VK_NEXT);
  d.press(VK_SPACE);
  set_env(L"TARNEL_CAND_PER_PAGE", L"");
  ASSERT_GT(words.size(), 3u);
  EXPECT_EQ(d.text(), words[3]);
}

TEST_F(KeystrokeRoad, EditingKeys) {
  struct Case {
    const char* name;
    std::function<void(Driver&)> keys;
    std::string text;
    std::string composition;
    bool window;
  } const cases[] = {
      {"enter commits the letters", [](Driver& x) { x.type("nihao"), x.press(VK_RETURN); }, "nihao", "",
       false},
      {"escape cancels", [](Driver& x) { x.type("nihao"), x.press(VK_ESCAPE); }, "", "", false},
      {"backspace edits and queries again", [](Driver& x) { x.type("nihao"), x.press(VK_BACK); }, "niha",
       "niha", true},
      {"backspace to nothing cancels", [](Driver& x) { x.type("n"), x.press(VK_BACK); }, "", "", false},
      {"zero leaves the letters composing", [](Driver& x) { x.type("ni"), x.press('0'); }, "ni", "ni", true},
      {"a digit past the list leaves the letters composing", [](Driver& x) { x.type("diu"), x.press('4'); },
       "diu", "diu", true},
      {"a digit past the page changes nothing", [](Driver& x) { x.type("shi"), x.press('6'); }, "shi", "shi", true},
      {"nine changes nothing", [](Driver& x) { x.type("shi"), x.press('9'); }, "shi", "shi", true},
      {"nor on the next page", [](Driver& x) { x.type("shi"), x.press(VK_NEXT), x.press('7'); }, "shi", "shi",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.context->set_text(u"", 0);
    c.keys(d);
    EXPECT_EQ(d.text(), c.text);
    EXPECT_EQ(d.composition(), c.composition);
    EXPECT_EQ(visible_candidate_window() != nullptr, c.window);
    d.press(VK_ESCAPE);
  }
  // After Backspace the candidates are those of the shorter letters.
  d.context->set_text(u"", 0);
  d.type("nihao");
  d.press(VK_BACK);
  d.press(VK_SPACE);
  EXPECT_EQ(d.text(), word("niha", 0));
}

TEST_F(KeystrokeRoad, PunctuationAndQuotePairing) {
  struct Case {
    WORD key;
    HeldKeys held;
    const char* text;  // appended to the document
  } const cases[] = {
      {VK_OEM_COMMA, {}, "，"},
      {VK_OEM_COMMA, kShift, "《"},
      {VK_OEM_PERIOD, {}, "。"},
      {VK_OEM_1, kShift, "："},
      {'6', kShift, "……"},
      {VK_OEM_MINUS, kShift, "——"},
      {VK_OEM_7, kShift, "“"},
      {VK_OEM_7, kShift, "”"},
      {VK_OEM_7, {}, "‘"},
      {VK_OEM_7, kShift, "“"},
      {'1', {}, "1"},
      {'1', kShift, "！"},
      {VK_OEM_4, kShift, "{"},
      {VK_OEM_4, {}, "【"},
  };
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_TRUE(d.press(c.key, c.held).eaten) << c.text;
    expected += c.text;
    EXPECT_EQ(d.text(), expected);
  }
  // English mode: punctuation goes to the application untouched.
  d.press(VK_CAPITAL);
  const KeyResult comma = d.press(VK_OEM_COMMA);
  EXPECT_FALSE(comma.claimed);
  EXPECT_EQ(d.text(), expected);
}

TEST_F(KeystrokeRoad, AsciiPunctuationInChineseMode) {
  // CapsLock turns Chinese punctuation off with the mode; the language-bar
  // button brings Chinese mode back and leaves the punctuation as it was.
  d.press(VK_CAPITAL);
  d.langbar_button()->OnClick(TF_LBI_CLK_LEFT, POINT{}, nullptr);
  struct Case {
    WORD key;
    HeldKeys held;
    const char* text;
  } const cases[] = {
      {VK_OEM_COMMA, {}, ","}, {VK_OEM_COMMA, kShift, "<"}, {VK_OEM_PERIOD, {}, "."},
      {'6', kShift, "^"},      {'1', kShift, "!"},          {VK_OEM_7, kShift, "\""},
      {VK_OEM_7, {}, "'"},     {VK_OEM_PLUS, kShift, "+"},
  };
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_TRUE(d.press(c.key, c.held).eaten) << c.text;
    expected += c.text;
  }
  EXPECT_EQ(d.text(), expected);
  d.type("ni");
  EXPECT_EQ(d.composition(), "ni");  // Chinese mode all along
  d.press(VK_ESCAPE);
  // Back to Chinese punctuation: the ASCII quotes did not move the pairing.
  d.press(VK_CAPITAL);
  d.press(VK_CAPITAL);
  d.press(VK_OEM_7, kShift);
  EXPECT_EQ(d.text(), expected + "“");
}

// On the last page of nihao the first candidate is one character of ni; the
// key that commits it converts hao as well, then the mark follows.
TEST_F(KeystrokeRoad, PunctuationAfterAPartialCandidateConvertsTheRest) {
  const auto words = probe.words("nihao");
  const std::size_t last_page = (words.size() - 1) / 5 * 5;
  ASSERT_GT(last_page, 0u);
  ASSERT_EQ(tarnel::utf8_to_utf16(words[last_page]).size(), 1u) << words[last_page];
  const struct {
    WORD key;
    HeldKeys mods;
    std::string mark;
  } keys[] = {{VK_OEM_PERIOD, {}, "。"}, {VK_OEM_2, kShift, "？"}, {'1', kShift, "！"}};
  set_env(L"TARNEL_CAND_PER_PAGE", L"5");
  for (const auto& k : keys) {
    SCOPED_TRACE(k.mark);
    d.context->set_text(u"", 0);
    d.type("nihao");
    for (std::size_t page = 0; page < last_page; page += 5) d.press(VK_NEXT);
    EXPECT_TRUE(d.press(k.key, k.mods).eaten);
    EXPECT_EQ(d.text(), words[last_page] + word("hao", 0) + k.mark);
    EXPECT_EQ(d.composition(), "");
    EXPECT_EQ(visible_candidate_window(), nullptr);
  }
  set_env(L"TARNEL_CAND_PER_PAGE", L"");
}

TEST_F(KeystrokeRoad, PunctuationCommitsTheFirstCandidateThenItself) {
  d.type("ni");
  const std::string first = word("ni", 0);
  EXPECT_TRUE(d.press(VK_OEM_1).eaten);  // ';'
  EXPECT_EQ(d.text(), first + "；");
  EXPECT_EQ(d.composition(), "");
  EXPECT_EQ(visible_candidate_window(), nullptr);
  d.type("ni");  // the letters start afresh
  EXPECT_EQ(d.composition(), "ni");
}

// Keys pressed with letters composing never lose the letters.
TEST_F(KeystrokeRoad, KeysWhileComposingKeepTheTypedLetters) {
  const std::string nihao = word("nihao", 0);
  struct Case {
    const char* name;
    std::function<void(Driver&)> keys;
    std::string text;
    std::string composition;
  } const cases[] = {
      {"question mark", [](Driver& x) { x.type("nihao"), x.press(VK_OEM_2, kShift); }, nihao + "？", ""},
      {"semicolon", [](Driver& x) { x.type("nihao"), x.press(VK_OEM_1); }, nihao + "；", ""},
      {"colon", [](Driver& x) { x.type("nihao"), x.press(VK_OEM_1, kShift); }, nihao + "：", ""},
      {"backslash", [](Driver& x) { x.type("nihao"), x.press(VK_OEM_5); }, nihao + "、", ""},
      {"exclamation mark", [](Driver& x) { x.type("nihao"), x.press('1', kShift); }, nihao + "！", ""},
      {"opening parenthesis", [](Driver& x) { x.type("nihao"), x.press('9', kShift); }, nihao + "（", ""},
      {"at sign", [](Driver& x) { x.type("nihao"), x.press('2', kShift); }, nihao + "＠", ""},
      {"number sign", [](Driver& x) { x.type("nihao"), x.press('3', kShift); }, nihao + "＃", ""},
      {"asterisk", [](Driver& x) { x.type("nihao"), x.press('8', kShift); }, nihao + "＊", ""},
      {"shifted letter", [](Driver& x) { x.type("ni"), x.press('H', kShift), x.type("ao"); }, "niHao", "ao"},
      {"shifted space", [](Driver& x) { x.type("nihao"), x.press(VK_SPACE, kShift); }, nihao, ""},
      {"syllable break", [](Driver& x) { x.type("xi"), x.press(VK_OEM_7), x.type("an"), x.press(VK_SPACE); },
       "西安", ""},
      {"syllable break between two readings",
       [](Driver& x) { x.type("fang"), x.press(VK_OEM_7), x.type("an"), x.press(VK_SPACE); }, "方案", ""},
      {"break shown in the composition", [](Driver& x) { x.type("xi"), x.press(VK_OEM_7); }, "xi'", "xi'"},
      {"break removed by backspace", [](Driver& x) { x.type("xi"), x.press(VK_OEM_7), x.press(VK_BACK); }, "xi",
       "xi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.context->set_text(u"", 0);
    c.keys(d);
    EXPECT_EQ(d.text(), c.text);
    EXPECT_EQ(d.composition(), c.composition);
    d.press(VK_ESCAPE);
  }
}

// Letters as typists write them: lue and nue for lüe and nüe, a lone e or o,
// and syllable breaks that say which reading of the letters is meant.
TEST_F(KeystrokeRoad, SpaceCommitsTheWordTheLettersMean) {
  const struct {
    const char* letters;
    const char* text;
  } cases[] = {
      {"zhanlue", "战略"},   {"celue", "策略"},       {"hulue", "忽略"},     {"nuedai", "虐待"},
      {"e", "额"},           {"o", "哦"},             {"yin'hang", "银行"},  {"chong'qing", "重庆"},
      {"liao'jie", "了解"},  {"xi'an", "西安"},       {"fang'an", "方案"},   {"fan'gan", "反感"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    d.context->set_text(u"", 0);
    d.type(c.letters);
    EXPECT_EQ(d.composition(), c.letters);
    d.press(VK_SPACE);
    EXPECT_EQ(d.text(), c.text);
    EXPECT_EQ(d.composition(), "");
    d.press(VK_ESCAPE);
  }
}

TEST_F(KeystrokeRoad, NumbersKeepAsciiPunctuationAndSingleQuotesPair) {
  const struct {
    std::vector<std::pair<WORD, HeldKeys>> keys;
    const char* text;
  } cases[] = {
      {{{VK_OEM_PERIOD, {}}, {VK_OEM_COMMA, {}}}, "。，"},  // no digit before
      {{{'3', {}}, {VK_OEM_PERIOD, {}}, {'1', {}}, {'4', {}}}, "3.14"},
      {{{'1', {}}, {VK_OEM_COMMA, {}}, {'0', {}}, {'0', {}}, {'0', {}}}, "1,000"},
      {{{'1', {}}, {'2', {}}, {VK_SHIFT, kShift}, {VK_OEM_1, kShift}, {'3', {}}, {'0', {}}}, "12:30"},
      {{{'3', {}}, {VK_LEFT, {}}, {VK_OEM_PERIOD, {}}}, "3。"},  // the caret moved: no longer a number
      {{{VK_OEM_7, {}}, {VK_OEM_7, {}}, {VK_OEM_7, {}}}, "‘’‘"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    d.context->set_text(u"", 0);
    for (const auto& [key, held] : c.keys) d.press(key, held);
    EXPECT_EQ(d.text(), c.text);
  }
}

// A symbol or handwritten character from a panel arrives as an injected key:
// the composition ends with its first candidate and the character follows it.
TEST_F(KeystrokeRoad, InjectedCharacterEndsTheCompositionFirst) {
  d.type("nihao");
  const KeyResult packet = d.press(VK_PACKET);
  EXPECT_TRUE(packet.claimed);
  EXPECT_FALSE(packet.eaten);  // the application inserts the character itself
  EXPECT_EQ(d.text(), word("nihao", 0));
  EXPECT_EQ(d.composition(), "");
  EXPECT_EQ(d.context->active_composition(), nullptr);
  EXPECT_EQ(visible_candidate_window(), nullptr);
  EXPECT_FALSE(d.press(VK_PACKET).claimed);  // nothing composing: not ours
}

TEST_F(KeystrokeRoad, CapsLockSwitchesModeAndCompartments) {
  auto conversion = [&] {
    return d.thread_mgr->compartment_value(tarnel::guids::COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION);
  };
  auto open = [&] { return d.thread_mgr->compartment_value(tarnel::guids::COMPARTMENT_KEYBOARD_OPENCLOSE); };
  EXPECT_EQ(conversion(), 9);
  EXPECT_EQ(open(), 1);
  EXPECT_TRUE(d.press(VK_CAPITAL).eaten);
  EXPECT_EQ(conversion(), 0);
  EXPECT_EQ(open(), 0);
  EXPECT_TRUE(d.press('A').eaten);
  EXPECT_TRUE(d.press('B', kShift).eaten);
  // The CapsLock light does not matter: only Shift makes upper case.
  EXPECT_TRUE(d.press('C', HeldKeys{false, false, false, true}).eaten);
  EXPECT_EQ(d.text(), "aBc");
  EXPECT_FALSE(d.press(VK_SPACE).claimed);
  EXPECT_FALSE(d.press('1').claimed);
  EXPECT_TRUE(d.press(VK_CAPITAL).eaten);
  EXPECT_EQ(conversion(), 9);
  EXPECT_EQ(open(), 1);
  d.type("ni");
  EXPECT_EQ(d.composition(), "ni");
}

TEST_F(KeystrokeRoad, WhereTextLandsInTheDocument) {
  d.context->set_text(u"ab", -1);  // no selection: the composition starts at the start
  d.type("ni");
  EXPECT_EQ(d.text(), "niab");
  d.press(VK_ESCAPE);
  EXPECT_EQ(d.text(), "ab");
  d.context->set_text(u"ab", 1);  // without a composition text goes in at the selection
  d.press(VK_OEM_COMMA);
  EXPECT_EQ(d.text(), "a，b");
  EXPECT_EQ(d.context->caret(), 2);
  d.type("ni");
  d.press(VK_SPACE);
  EXPECT_EQ(d.text(), "a，" + word("ni", 0) + "b");
}

TEST_F(KeystrokeRoad, TextTheDocumentRefusesGoesOnAsAKey) {
  d.context->refuse_sessions = true;
  EXPECT_FALSE(d.press(VK_OEM_COMMA).eaten);
  d.press(VK_CAPITAL);
  EXPECT_FALSE(d.press('A').eaten);
  d.press(VK_CAPITAL);
  d.context->refuse_sessions = false;
  EXPECT_TRUE(d.press(VK_OEM_COMMA).eaten);
  EXPECT_EQ(d.text(), "，");
}

TEST_F(KeystrokeRoad, CapsLockEndsTheCompositionWithTheLettersAsTyped) {
  d.type("ni");
  EXPECT_TRUE(d.press(VK_CAPITAL).eaten);
  EXPECT_EQ(d.text(), "ni");
  EXPECT_EQ(d.composition(), "");
  EXPECT_EQ(d.context->active_composition(), nullptr);
  EXPECT_EQ(visible_candidate_window(), nullptr);
  // The editing keys are the application's again.
  for (WORD key : {WORD{VK_SPACE}, WORD{VK_RETURN}, WORD{VK_BACK}, WORD{VK_ESCAPE}}) {
    EXPECT_FALSE(d.press(key).claimed) << key;
  }
  d.press('X');
  EXPECT_EQ(d.text(), "nix");
}

// Ended by the same road as a focus change: a composition the document would
// not end at CapsLock is ended at the next key, not forgotten open.
TEST_F(KeystrokeRoad, CapsLockOnACompositionTheDocumentWouldNotEndEndsItAtTheNextKey) {
  d.type("ni");
  d.context->refuse_sessions = true;
  EXPECT_TRUE(d.press(VK_CAPITAL).eaten);
  d.context->refuse_sessions = false;
  d.press('X');
  EXPECT_EQ(d.text(), "nix");
  EXPECT_EQ(d.composition(), "");
  EXPECT_EQ(d.context->active_composition(), nullptr);
}

TEST_F(KeystrokeRoad, LanguageBarButtonSwitchesModeAtTheNextKey) {
  auto button = d.langbar_button();
  ASSERT_TRUE(button);
  BSTR text = nullptr;
  button->GetText(&text);
  EXPECT_STREQ(text, L"中");
  SysFreeString(text);

  d.type("ni");
  EXPECT_EQ(button->OnClick(TF_LBI_CLK_RIGHT, POINT{}, nullptr), S_OK);  // nothing
  EXPECT_EQ(button->OnClick(TF_LBI_CLK_LEFT, POINT{}, nullptr), S_OK);
  button->GetText(&text);
  EXPECT_STREQ(text, L"英");
  SysFreeString(text);
  DWORD status = 1;
  button->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(d.composition(), "ni");  // nothing happens until the next key

  EXPECT_TRUE(d.press('A').eaten);  // ends the composition, then types in English
  EXPECT_EQ(d.text(), "nia");
  EXPECT_EQ(d.context->active_composition(), nullptr);
}

TEST_F(KeystrokeRoad, ApplicationEndingTheCompositionClearsTheState) {
  d.type("nihao");
  d.context->terminate_composition();
  EXPECT_EQ(d.text(), "nihao");
  d.type("ma");
  EXPECT_EQ(d.composition(), "ma");
  d.press(VK_SPACE);
  EXPECT_EQ(d.text(), "nihao" + word("ma", 0));
}

TEST_F(KeystrokeRoad, CandidateWindowSitsBelowTheComposition) {
  d.context->set_text(u"ab", 2);
  d.type("nihao");
  HWND window = visible_candidate_window();
  ASSERT_NE(window, nullptr);
  RECT rect{};
  GetWindowRect(window, &rect);
  const RECT caret = d.context->view->rect_of(2, 2);
  EXPECT_EQ(rect.left, caret.left);
  EXPECT_EQ(rect.top, caret.bottom + 4);
  EXPECT_EQ(rect.right - rect.left, 460);
  EXPECT_EQ(rect.bottom - rect.top, 74);
  // Typing on moves nothing: the composition starts where it started.
  d.press(VK_BACK);
  GetWindowRect(visible_candidate_window(), &rect);
  EXPECT_EQ(rect.left, caret.left);
}

TEST_F(KeystrokeRoad, CandidateWindowFallsBackToTheMouse) {
  SetCursorPos(200, 150);  // room on the screen right of and below the cursor
  d.context->view->fail_text_ext = true;
  d.type("ni");
  HWND window = visible_candidate_window();
  ASSERT_NE(window, nullptr);
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, cursor.x);
  EXPECT_EQ(rect.top, cursor.y + 24);
}

TEST_F(KeystrokeRoad, FocusLossEndsTheCompositionWithItsLetters) {
  const struct {
    const char* name;
    std::function<void(Driver&)> leave, come_back;
  } cases[] = {
      {"keyboard focus", [](Driver& x) { x.keyboard_focus(false); }, [](Driver& x) { x.keyboard_focus(true); }},
      {"no document focused", [](Driver& x) { x.focus_document(nullptr); },
       [](Driver& x) { x.focus_document(x.document.get()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.context->set_text(u"", 0);
    d.type("zhongguo");
    const int refused = d.context->refused_sync_sessions;
    c.leave(d);
    // Outside a key event TSF refuses a synchronous session; the end still
    // runs, as soon as the host grants the document.
    EXPECT_GT(d.context->refused_sync_sessions, refused);
    EXPECT_EQ(d.text(), "zhongguo");
    EXPECT_EQ(d.context->active_composition(), nullptr);
    EXPECT_EQ(visible_candidate_window(), nullptr);
    c.come_back(d);
    d.type("ni");
    EXPECT_EQ(d.composition(), "ni");
    EXPECT_EQ(d.text(), "zhongguoni");
    d.press(VK_ESCAPE);
  }
}

// The document refuses the session that would end the composition as the focus
// leaves: the composition is not forgotten, and the next key ends it first.
TEST_F(KeystrokeRoad, ACompositionTheDocumentWouldNotEndEndsAtTheNextKey) {
  d.type("zhongguo");
  d.context->refuse_sessions = true;
  d.keyboard_focus(false);
  d.context->refuse_sessions = false;
  d.keyboard_focus(true);
  d.type("ni");
  EXPECT_EQ(d.text(), "zhongguoni");
  EXPECT_EQ(d.composition(), "ni");
  d.press(VK_SPACE);
  EXPECT_EQ(d.text(), "zhongguo" + word("ni", 0));
  EXPECT_EQ(d.context->active_composition(), nullptr);
}

TEST_F(KeystrokeRoad, FocusBackToTheSameDocumentKeepsTyping) {
  d.type("ni");
  d.focus_document(d.document.get());
  EXPECT_EQ(d.composition(), "ni");
  EXPECT_NE(visible_candidate_window(), nullptr);
  d.type("hao");
  EXPECT_EQ(d.composition(), "nihao");
}

TEST_F(KeystrokeRoad, MovingToAnotherDocumentEndsTheCompositionInTheFirst) {
  d.type("ni");
  auto other_doc = ComPtr<DocumentMgr>::attach(new DocumentMgr());
  other_doc->top = ComPtr<Context>::attach(new Context());
  other_doc->top->set_text(u"", 0);
  d.focus_document(other_doc.get());
  EXPECT_GT(d.context->refused_sync_sessions, 0);  // ended by a session run after the focus change
  EXPECT_EQ(d.text(), "ni");  // the letters stay as typed in the first document
  EXPECT_EQ(d.context->active_composition(), nullptr);
  EXPECT_EQ(visible_candidate_window(), nullptr);
  d.document = other_doc;
  // A digit in the other document is a digit there: nothing is composing.
  EXPECT_TRUE(d.press('1').eaten);
  EXPECT_EQ(other_doc->top->text_utf8(), "1");
  EXPECT_EQ(visible_candidate_window(), nullptr);
  other_doc->top->set_text(u"", 0);
  d.type("hao");
  EXPECT_EQ(other_doc->top->composition_text(), "hao");
  d.press(VK_SPACE);
  EXPECT_EQ(other_doc->top->text_utf8(), word("hao", 0));
}

// Full-width quotes pair within each document: one opened in the first
// document is closed there after a quote typed in another.
TEST_F(KeystrokeRoad, QuotesPairWithinEachDocument) {
  auto other_doc = ComPtr<DocumentMgr>::attach(new DocumentMgr());
  other_doc->top = ComPtr<Context>::attach(new Context());
  other_doc->top->set_text(u"", 0);
  ComPtr<DocumentMgr> first = d.document;
  d.press(VK_OEM_7, kShift);
  d.press(VK_OEM_7);
  d.focus_document(other_doc.get());
  d.document = other_doc;
  d.press(VK_OEM_7, kShift);
  d.press(VK_OEM_7, kShift);
  d.press(VK_OEM_7);
  d.focus_document(first.get());
  d.document = first;
  d.press(VK_OEM_7);
  d.press(VK_OEM_7, kShift);
  EXPECT_EQ(d.text(), "“‘’”");
  EXPECT_EQ(other_doc->top->text_utf8(), "“”‘");
}

// Keys that arrive from another context than the one the text service holds
// (a context pushed later, a focus change not announced) are typed there; the
// composition of the first context ends where it stands.
TEST_F(KeystrokeRoad, KeysFromAnotherContextAreTypedThere) {
  d.type("ni");
  auto other_doc = ComPtr<DocumentMgr>::attach(new DocumentMgr());
  other_doc->top = ComPtr<Context>::attach(new Context());
  other_doc->top->set_text(u"", 0);
  ComPtr<Context> first = d.context;
  d.document = other_doc;  // no focus event
  d.type("hao");
  EXPECT_EQ(first->text_utf8(), "ni");
  EXPECT_EQ(first->active_composition(), nullptr);
  EXPECT_EQ(other_doc->top->composition_text(), "hao");
  d.press(VK_SPACE);
  EXPECT_EQ(other_doc->top->text_utf8(), word("hao", 0));
  d.press(VK_CAPITAL);
  d.press('A');
  d.press(VK_CAPITAL);
  EXPECT_EQ(other_doc->top->text_utf8(), word("hao", 0) + "a");
  EXPECT_EQ(first->text_utf8(), "ni");
}

// Activated while the focused document had no context yet: the document's
// context arrives with the key events, and what is typed lands in it.
TEST_F(KeystrokeRoad, ContextPushedAfterActivationReceivesTheTyping) {
  auto late = ComPtr<DocumentMgr>::attach(new DocumentMgr());
  d.deactivate();
  d.thread_mgr->focus = late;
  d.document = late;
  ASSERT_EQ(d.activate(), S_OK);
  late->top = d.context;  // the application pushes its context afterwards
  d.context->set_text(u"", 0);
  d.type("nihao");
  EXPECT_EQ(d.composition(), "nihao");
  EXPECT_TRUE(d.press(VK_SPACE).eaten);
  EXPECT_EQ(d.text(), word("nihao", 0));
  d.press(VK_CAPITAL);
  EXPECT_TRUE(d.press('A').eaten);
  EXPECT_EQ(d.text(), word("nihao", 0) + "a");
  d.press(VK_CAPITAL);
}

TEST_F(KeystrokeRoad, WithoutAContextKeysGoOnToTheApplication) {
  auto empty = ComPtr<DocumentMgr>::attach(new DocumentMgr());
  d.deactivate();
  d.thread_mgr->focus = empty;
  d.document = empty;
  ASSERT_EQ(d.activate(), S_OK);
  d.context->sessions = 0;
  for (WORD key : {WORD{'N'}, WORD{'I'}, WORD{VK_SPACE}, WORD{VK_OEM_COMMA}, WORD{'1'}}) {
    EXPECT_FALSE(d.press(key).claimed) << key;
  }
  EXPECT_TRUE(d.press(VK_CAPITAL).eaten);  // the mode still switches
  EXPECT_FALSE(d.press('N').claimed);
  d.press(VK_CAPITAL);
  EXPECT_EQ(visible_candidate_window(), nullptr);
  EXPECT_EQ(d.context->sessions, 0);
}

// Phrases that the dictionary has no single row for: the decoder's sentence
// comes first, Space commits all of it, and a shorter word keeps the rest.
TEST_F(KeystrokeRoad, APhraseComesWholeAndAShorterWordKeepsTheRest) {
  const struct {
    const char* letters;
    const char* phrase;
  } phrases[] = {{"jintiantianqibucuo", "今天天气不错"},
                 {"womenyiqiquchifan", "我们一起去吃饭"},
                 {"zhegewentihenjiandan", "这个问题很简单"}};
  std::string expected;
  for (const auto& p : phrases) {
    SCOPED_TRACE(p.letters);
    d.type(p.letters);
    EXPECT_EQ(probe.sentence(p.letters), p.phrase);
    EXPECT_TRUE(d.press(VK_SPACE).eaten);
    expected += p.phrase;
    EXPECT_EQ(d.text(), expected);
    EXPECT_EQ(d.composition(), "");
    EXPECT_EQ(visible_candidate_window(), nullptr);
  }

  // One character of a four-syllable phrase by digit: the other three syllables
  // stay composing, with their window; Space then finishes the phrase.
  d.context->set_text(u"", 0);
  d.type("tianqibucuo");
  const auto words = probe.words("tianqibucuo");
  ASSERT_GE(words.size(), 2u);
  // The query alone offers the word that begins the letters, then the first
  // syllable's characters.
  EXPECT_EQ(words[0], "天气");
  EXPECT_EQ(words[1], "天");
  EXPECT_TRUE(d.press('3').eaten);  // after the sentence and 天气
  EXPECT_EQ(d.text(), "天qibucuo");
  EXPECT_EQ(d.composition(), "qibucuo");
  EXPECT_NE(visible_candidate_window(), nullptr);
  EXPECT_TRUE(d.press(VK_SPACE).eaten);
  EXPECT_EQ(d.text(), "天" + probe.sentence("qibucuo"));
  EXPECT_EQ(d.composition(), "");
  // Backspace, Escape and Enter act on the letters left.
  const struct {
    WORD key;
    const char* text;
    const char* composition;
  } rest_keys[] = {{VK_BACK, "天qibucu", "qibucu"}, {VK_ESCAPE, "天", ""}, {VK_RETURN, "天qibucuo", ""}};
  for (const auto& k : rest_keys) {
    SCOPED_TRACE(k.text);
    d.context->set_text(u"", 0);
    d.type("tianqibucuo");
    d.press('3');
    d.press(k.key);
    EXPECT_EQ(d.text(), k.text);
    EXPECT_EQ(d.composition(), k.composition);
    d.press(VK_ESCAPE);
  }

  // Nothing learned pairs letters with a word of fewer syllables.
  const nlohmann::json learned = nlohmann::json::parse(probe.user_words());
  ASSERT_TRUE(learned.is_array());
  EXPECT_FALSE(learned.empty());
  for (const auto& w : learned) {
    const std::string key = w.value("key", ""), value = w.value("value", "");
    EXPECT_GE(tarnel::utf8_to_utf32(value).size(), tarnel::keys::leading_syllables(key).size()) << key << " " << value;
  }
}

// The digit on the first page that commits a word beginning `phrase` and
// leaves the rest of the letters composing; 0 when there is none.
WORD digit_for_leading_word(Driver& d, const std::string& letters, const std::string& phrase,
                            std::string* chosen) {
  for (WORD digit = '2'; digit <= '5'; ++digit) {
    d.context->set_text(u"", 0);
    d.type(letters);
    d.press(digit);
    const std::string committed = d.text().substr(0, d.text().size() - d.composition().size());
    const std::string rest = d.composition();
    d.press(VK_ESCAPE);
    if (committed.size() < phrase.size() && phrase.starts_with(committed) && !rest.empty() &&
        letters.ends_with(rest) && tarnel::utf8_to_utf32(committed).size() >= 2) {
      *chosen = committed;
      return digit;
    }
  }
  return 0;
}

// A sentence is corrected piece by piece: the first page offers the words that
// begin the letters, and choosing one leaves the rest composing. So it stays
// after the sentence was accepted once and learned.
TEST_F(KeystrokeRoad, WordsThatBeginTheLettersCorrectASentence) {
  std::string chosen;
  const WORD tianqi = digit_for_leading_word(d, "tianqibucuo", "天气不错", &chosen);
  ASSERT_NE(tianqi, 0);
  EXPECT_EQ(chosen, "天气");
  d.context->set_text(u"", 0);
  d.type("tianqibucuo");
  d.press(tianqi);
  EXPECT_EQ(d.text(), "天气bucuo");
  EXPECT_EQ(d.composition(), "bucuo");
  EXPECT_NE(visible_candidate_window(), nullptr);
  d.press(VK_ESCAPE);

  const std::string letters = "jintianwanshangchishenme";
  const std::string sentence = probe.sentence(letters);
  d.context->set_text(u"", 0);
  d.type(letters);
  d.press(VK_SPACE);
  EXPECT_EQ(d.text(), sentence);
  ASSERT_TRUE(probe.learned_last(letters, sentence));
  ASSERT_EQ(probe.words(letters).at(0), sentence);  // learned
  const WORD digit = digit_for_leading_word(d, letters, sentence, &chosen);
  ASSERT_NE(digit, 0) << "no word beginning " << sentence;
  d.context->set_text(u"", 0);
  d.type(letters);
  d.press(digit);
  EXPECT_EQ(d.text(), chosen + d.composition());
  EXPECT_TRUE(letters.ends_with(d.composition()));
  EXPECT_TRUE(d.press(VK_SPACE).eaten);
  EXPECT_EQ(d.composition(), "");
}

TEST_F(KeystrokeRoad, DictionaryWordsCommitAsBefore) {
  for (const char* letters : {"nihao", "zhongguoren"}) {
    SCOPED_TRACE(letters);
    d.context->set_text(u"", 0);
    const std::string first = word(letters, 0);
    d.type(letters);
    d.press(VK_SPACE);
    EXPECT_EQ(d.text(), first);
    EXPECT_EQ(d.composition(), "");
  }
  EXPECT_EQ(d.text(), "中国人");
}

// Punctuation after a syllable still being typed learns nothing under its
// letters: the window showed no word for them.
TEST_F(KeystrokeRoad, PunctuationLearnsNothingUnderAnUnfinishedSyllable) {
  for (const char* letters : {"nihaozh", "womeny", "xiexienim", "jintianw", "woxihuanzho", "nihaowe"}) {
    d.type(letters);
    d.press(VK_OEM_COMMA);
  }
  const nlohmann::json learned = nlohmann::json::parse(probe.user_words());
  ASSERT_TRUE(learned.is_array());
  EXPECT_FALSE(learned.empty());
  for (const auto& w : learned) {
    const std::string key = w.value("key", "");
    const auto spans = tarnel::keys::leading_syllables(key);
    EXPECT_TRUE(!spans.empty() && spans.back().end == key.size()) << "learned under unfinished letters: " << w.dump();
  }
}

}  // namespace
}  // namespace tsf_host
