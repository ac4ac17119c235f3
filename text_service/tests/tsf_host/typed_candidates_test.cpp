// What the typist gets through the real text service: Space on a syllable
// commits one of its characters, letters on their way to a word compose that
// word, a syllable being typed gives Chinese, and the first page holds no
// traditional or variant forms.
#include "scenario_support.h"

#include <algorithm>
#include <string_view>

namespace tsf_host {
namespace {

constexpr std::string_view kSyllableList =
#include "../../../engine/src/syllable/syllable_list.inc"
    ;

std::vector<std::string> all_syllables() {
  std::vector<std::string> out;
  std::string word;
  for (char c : kSyllableList) {
    if (c >= 'a' && c <= 'z') {
      word += c;
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

class TypedCandidates : public TypingScenario {
 protected:
  // Types the letters, presses the key and returns what it added to the document.
  std::string commit(const std::string& letters, WORD key) {
    const std::string before = d.text();
    d.type(letters);
    d.press(key);
    const std::string after = d.text();
    return after.rfind(before, 0) == 0 ? after.substr(before.size()) : after;
  }
};

TEST_F(TypedCandidates, SpaceOnEverySyllableCommitsOneOfItsCharacters) {
  const std::vector<std::string> syllables = all_syllables();
  ASSERT_EQ(syllables.size(), 409u);
  std::vector<std::string> wrong;
  for (const std::string& s : syllables) {
    if (probe.words(s).empty()) continue;  // no character of the dictionary reads it (nun)
    const std::string committed = commit(s, VK_SPACE);
    if (characters(committed) != 1) wrong.push_back(s + "→" + committed);
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(TypedCandidates, LettersOnTheirWayToAWordComposeIt) {
  const struct {
    const char* letters;
    const char* committed;
  } cases[] = {
      {"shenm", "什么"}, {"jint", "今天"}, {"zhongg", "中国"}, {"beij", "北京"}, {"wom", "我们"},
      {"hello", "hello"},  // no key begins so: the letters as typed
  };
  for (const auto& c : cases) EXPECT_EQ(commit(c.letters, VK_SPACE), c.committed) << c.letters;
}

// Syllables and the beginning of one more are pinyin while the last syllable is
// typed: Space commits Chinese, and letters it does not cover stay composing.
// Letters that are not pinyin stay as typed.
TEST_F(TypedCandidates, ASyllableBeingTypedGivesChinese) {
  for (const char* letters : {"womeny", "jintianw", "xiexienim", "jintianwans"}) {
    SCOPED_TRACE(letters);
    const std::string added = commit(letters, VK_SPACE);  // the word, then the letters left composing
    const std::string rest = d.composition();
    ASSERT_TRUE(added.ends_with(rest)) << added;
    const std::string word = added.substr(0, added.size() - rest.size());
    EXPECT_FALSE(word.empty());
    EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return (c & 0x80) != 0; })) << word;
    EXPECT_TRUE(std::string_view(letters).ends_with(rest)) << rest;
    d.press(VK_ESCAPE);
  }
  for (const char* letters : {"hello", "vvv", "github"}) EXPECT_EQ(commit(letters, VK_SPACE), letters);
}

TEST_F(TypedCandidates, NoTraditionalOrVariantFormOnTheFirstPage) {
  const struct {
    const char* letters;
    std::vector<std::string> variants;
  } cases[] = {
      {"shenme", {"什麼", "什麽"}}, {"nv", {"釹"}}, {"lve", {"畧", "鋝"}}, {"ruan", {"軟"}},
  };
  EXPECT_EQ(commit("nv", VK_SPACE), "女");  // before the digits below teach it other words
  for (const auto& c : cases) {
    const auto shown = static_cast<WORD>(std::min<std::size_t>(5, probe.words(c.letters).size()));
    for (WORD digit = '1'; digit < '1' + shown; ++digit) {
      const std::string committed = commit(c.letters, digit);
      for (const std::string& v : c.variants) EXPECT_NE(committed, v) << c.letters << " " << char(digit);
    }
  }
}

}  // namespace
}  // namespace tsf_host
