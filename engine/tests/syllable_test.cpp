#include <gtest/gtest.h>

#include "syllable/syllable.h"

using namespace tarnel;

namespace {

const SyllableTable& table() {
  static const SyllableTable t = build_syllable_table();
  return t;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "+") + p;
  return out;
}

}  // namespace

TEST(SyllableTable, HoldsTheWholeInventoryLongestFirst) {
  EXPECT_EQ(syllable_list_text().size(), 1734u);
  ASSERT_EQ(table().syllables.size(), 409u);
  EXPECT_EQ(table().syllables.front(), "chuang");
  EXPECT_EQ(table().syllables.back(), "o");
  for (size_t i = 1; i < table().syllables.size(); ++i)
    EXPECT_GE(table().syllables[i - 1].size(), table().syllables[i].size());
}

TEST(SegmentSyllables, ExactSplits) {
  struct Case {
    const char* text;
    const char* split;  // nullptr: no exact split
  } cases[] = {
      {"nihao", "ni+hao"}, {"xian", "xian"}, {"fangan", "fang+an"}, {"zhuangan", "zhuang+an"},
      {"lve", "lve"},      {"nv", "nv"},     {"ng", nullptr},       {"v", nullptr},
      {"i", nullptr},      {"u", nullptr},   {"Nihao", nullptr},    {"ni'hao", nullptr},
      {"ni3", nullptr},    {"你好", nullptr}, {"", ""},
  };
  for (const Case& c : cases) {
    auto split = segment_syllables(table().syllables, c.text);
    if (c.split) {
      ASSERT_TRUE(split) << c.text;
      EXPECT_EQ(joined(*split), c.split) << c.text;
    } else {
      EXPECT_FALSE(split) << c.text;
    }
  }
}

TEST(SplitsWithInitials, AcceptsSyllablesAndLoneInitials) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"nh", true}, {"zhm", true}, {"xyz", true}, {"nih", true}, {"ae", true}, {"nv", true},
      {"NH", true}, {"v", false},  {"iu", false}, {"i", false},  {"", false}, {"NIHAO", false},
  };
  for (const Case& c : cases) EXPECT_EQ(splits_with_initials(table(), c.text), c.expected) << c.text;
}

TEST(SegmentLenient, DropsWhatDoesNotMatch) {
  EXPECT_EQ(joined(segment_lenient(table(), "nihaoq")), "ni+hao");
  EXPECT_TRUE(segment_lenient(table(), "q").empty());
  EXPECT_EQ(joined(segment_lenient(table(), "xian")), "xian");
  EXPECT_FALSE(is_full_pinyin(table(), "nihaoq"));
  EXPECT_TRUE(is_full_pinyin(table(), "nihao"));
  EXPECT_FALSE(is_full_pinyin(table(), ""));
}

TEST(SpelledAsTable, LueAndNueWhereTheyStandAsASyllable) {
  struct Case {
    const char* text;
    const char* spelled;
  } cases[] = {
      {"lue", "lve"},          {"nue", "nve"},         {"zhanlue", "zhanlve"}, {"nuedai", "nvedai"},
      {"zhanlueq", "zhanlveq"}, {"xi'an'lue", "xi'an'lve"}, {"jinue", "jinve"},  // ji + nue: jin + ue is no split
      {"luer", "luer"},        {"nuer", "nuer"},       // lu + er, nu + er
      {"lu'e", "lu'e"},        // a break keeps lu and e apart
      {"Lue", "Lue"},          {"lve", "lve"},         {"nihao", "nihao"},    {"略lue", "略lve"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(spelled_as_table(c.text), c.spelled) << c.text;
}

TEST(SyllableBreaks, RunsAndSpansOfTypedText) {
  auto runs = [](std::string_view typed) {
    std::string out;
    for (const LetterRun& r : runs_between_breaks(typed)) out += "[" + std::string(r.text) + "@" + std::to_string(r.offset) + "]";
    return out;
  };
  EXPECT_EQ(runs("xi'an"), "[xi@0][an@3]");
  EXPECT_EQ(runs("'ni''hao'"), "[@0][ni@1][@4][hao@5][@9]");
  EXPECT_EQ(runs(""), "[@0]");
  EXPECT_EQ(without_breaks("ce'shi'xin'"), "ceshixin");

  auto spans = [](std::string_view typed) {
    std::string out;
    for (const SyllableSpan& s : syllable_spans(table(), typed)) out += "[" + std::string(typed.substr(s.begin, s.end - s.begin)) + "]";
    return out;
  };
  EXPECT_EQ(spans("fangan"), "[fang][an]");
  EXPECT_EQ(spans("fan'gan"), "[fan][gan]");
  EXPECT_EQ(spans("zhanlue"), "[zhan][lue]");  // not zhan + lu + e
  EXPECT_EQ(spans("nihaoq'x"), "[ni][hao]");
  EXPECT_EQ(spans("'"), "");
}

// Letters that end in a syllable still being typed are read as the whole
// syllables before it: none lends a letter to finish another and leaves a
// lone vowel or initial behind.
TEST(SyllableBreaks, WholeSyllablesBeforeOneStillBeingTyped) {
  auto leading = [](std::string_view typed) {
    std::string out;
    for (const SyllableSpan& s : leading_syllables(table(), typed))
      out += "[" + std::string(typed.substr(s.begin, s.end - s.begin)) + "]";
    return out;
  };
  struct Case {
    const char* typed;
    const char* leading;
  } cases[] = {
      {"wokanguoz", "[wo][kan][guo]"},   // not wo kang + uoz
      {"renmingongheguoj", "[ren][min][gong][he][guo]"},
      {"xingongzuoj", "[xin][gong][zuo]"},
      {"nimengongsid", "[ni][men][gong][si]"},
      {"rengongzhinengd", "[ren][gong][zhi][neng]"},
      {"wangongj", "[wan][gong]"},
      {"fengongj", "[fen][gong]"},
      {"canguand", "[can][guan]"},
      {"nanguad", "[nan][gua]"},
      {"wenguod", "[wen][guo]"},
      {"woxiangshiyon", "[wo][xiang][shi]"},  // yon of yong, not yo + n
      {"nihaozh", "[ni][hao]"},
      {"womeny", "[wo][men]"},
      {"fangan", "[fang][an]"},          // whole syllables: as the exact split reads them
      {"jintia", "[jin][ti][a]"},
      {"kan'guoz", "[kan][guo]"},
      {"xi'anz", "[xi][an]"},
      {"nihaoqx", "[ni][hao]"},          // no syllable being typed: the whole ones still
      {"zh", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(leading(c.typed), c.leading) << c.typed;
  EXPECT_EQ(whole_syllables_length(table(), "wokanguoz"), 8u);
  EXPECT_TRUE(begins_a_syllable(table(), "zho"));
  EXPECT_FALSE(begins_a_syllable(table(), "zhong"));  // whole, not begun
  EXPECT_FALSE(begins_a_syllable(table(), "uo"));
}

TEST(ReadingCutPoints, KindsOfMeetingPoints) {
  const SyllableTable t = build_syllable_table();
  // One letter per position: L the leftmost-longest split cuts there, C another
  // split where a closing n or g opens the next syllable, V another split before
  // a syllable that begins with a vowel, . no reading cuts there.
  const auto kinds = [&](std::string_view text) {
    std::string out;
    for (char c : reading_cut_points(t, text))
      out += c == kLeftmostCut ? 'L' : c == kClosingCut ? 'C' : c == kVowelCut ? 'V' : '.';
    return out;
  };
  const struct {
    const char* text;
    const char* kinds;
  } cases[] = {
      {"mengai", "L..CL.L"},       // men|gai beside meng|ai
      {"xian", "L.V.L"},           // xi|an beside xian
      {"yiqian", "L.L.V.L"},       // yi|qi|an beside yi|qian
      {"henanjing", "L.CL.L...L"},  // he|nan beside hen|an
      {"kuai", "L.V.L"},           // ku|ai
      {"qie", "L.VL"},             // qi|e
      {"eren", "L.L.L"},           // e|ren beside er|en: a closing r is no meeting point
      {"zhongguo", "L....L.VL"},   // gu|o
      {"qqq", "...."},             // no exact split: no cuts at all
  };
  for (const auto& c : cases) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;
}
