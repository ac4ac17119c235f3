// The lattice sentence decoder and its four exports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "json/json_writer.h"

using namespace tarnel;
using namespace tarnel::test;

namespace {

FixtureDict decoder_dict() {
  FixtureDict d;
  d.phrase = {{"nihao", "你好", 1000}, {"nihao", "你好啊", 5000},  // three characters for two syllables
              {"zhongguo", "中国", 800}, {"xian", "西安", 9000}};
  d.pinyin = {{"ni", "你", 500}, {"hao", "好", 400}, {"xi", "西", 9000}, {"an", "安", 9000},
              {"xian", "先", 10},  {"zhong", "中", 300}, {"guo", "国", 300}, {"wo", "我", 600}};
  return d;
}

std::string expected_decode(const std::vector<SentenceResult>& list) { return to_json(list); }

double word_score(double weight, int chars, double penalty, bool bonus) {
  return std::log(weight) + 1.5 * chars - penalty + (bonus ? 2.0 : 0.0);
}

}  // namespace

TEST(Decoder, NormalisationAndBadText) {
  FixtureEngine e(decoder_dict());
  ASSERT_NE(e.h, nullptr);
  for (const char* text : {"", "   ", "\t\u3000", "'", "ni hao", "nihao1", "你好", "nihao。"}) {
    EXPECT_EQ(take(tarnel_ime_decode(e.h, text, 3)), "[]") << text;
    EXPECT_EQ(take(tarnel_ime_sentences(e.h, text, 3, 1)), "[]") << text;
    EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, text)), "") << text;
    EXPECT_EQ(take(tarnel_ime_smart_sentence_min(e.h, text, 1)), "") << text;
  }
  const std::string plain = take(tarnel_ime_decode(e.h, "nihao", 4));
  EXPECT_NE(plain, "[]");
  for (const char* text : {"NiHao", "  nihao ", "NIHAO"}) EXPECT_EQ(take(tarnel_ime_decode(e.h, text, 4)), plain) << text;
  EXPECT_EQ(take(tarnel_ime_decode(e.h, "qqq", 4)), "[]");  // no path to the end
  // A syllable break is a cut, not a bad byte; at either end or doubled it is one or none.
  for (const char* text : {"ni'hao", "'ni''hao'"}) EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, text)), "你好") << text;
}

TEST(Decoder, ScoresOfExactInput) {
  FixtureEngine e(decoder_dict());
  // 你好 as one phrase beats 你 + 好; 你好啊 has more characters than syllables.
  const double phrase = word_score(1000, 2, 18, false);
  const double chars = word_score(500, 1, 18, false) + word_score(400, 1, 18, false);
  EXPECT_EQ(take(tarnel_ime_decode(e.h, "nihao", 10)),
            expected_decode({{"你好", phrase, 1}}));  // the two-word path has the same text and a lower score
  EXPECT_GT(phrase, chars);
}

TEST(Decoder, ScoresOfAbbreviatedInput) {
  FixtureEngine e(decoder_dict());
  // nh: no exact split, penalty 15 and the one-character-per-letter bonus.
  EXPECT_EQ(take(tarnel_ime_decode(e.h, "nh", 1)), expected_decode({{"你好", word_score(1000, 2, 15, true), 1}}));
  // wonh: the whole syllable wo reads as exact input, then nh as initials.
  EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, "wonh")), "我你好");
  const std::string json = take(tarnel_ime_decode(e.h, "wonh", 1));
  std::string expected;
  append_json_number(expected, word_score(600, 1, 18, false) + word_score(1000, 2, 15, true));
  EXPECT_NE(json.find("\"score\":" + expected + ","), std::string::npos) << json;
}

TEST(Decoder, ExactInputIsCutWhereAReadingOfItCuts) {
  FixtureEngine e(decoder_dict());
  // xian segments as the one syllable xian: 西 + 安 (a split at a vowel) is
  // never tried, and the phrase 西安 (two characters) does not fit one syllable.
  EXPECT_EQ(take(tarnel_ime_sentences(e.h, "xian", 4, 1)), R"(["先"])");
  EXPECT_EQ(take(tarnel_ime_sentences(e.h, "zhongguo", 4, 1)), R"(["中国"])");
  EXPECT_EQ(take(tarnel_ime_sentences(e.h, "zhongguo", 4, 2)), "[]");  // 中 + 国 lost the same-text merge
  // Letters ending in a syllable still being typed: the whole syllables read
  // as syllables, the rest on its own (你好 + 我, never initials over nihao).
  EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, "nihaow")), "你好我");
}

TEST(Decoder, ASyllablesClosingNOrGMayOpenTheNext) {
  FixtureDict d;
  d.pinyin = {{"fang", "方", 100}, {"an", "安", 9000}, {"fan", "反", 5000}, {"gan", "感", 5000}};
  FixtureEngine e(d);
  // fangan reads fang an and fan gan: the words decide, the cut the
  // leftmost-longest split does not make costs half a point.
  const double moved = word_score(5000, 1, 18, false) - 0.5 + word_score(5000, 1, 18, false);
  const double leftmost = word_score(100, 1, 18, false) + word_score(9000, 1, 18, false);
  EXPECT_EQ(take(tarnel_ime_decode(e.h, "fangan", 2)), expected_decode({{"反感", moved, 2}, {"方安", leftmost, 2}}));
}

// Weights of the shipped dictionary: where two syllables read a word both as
// typed and with the closing letter moved, a word across that cut meets the
// words as typed on the weights alone, whatever the cut costs elsewhere.
TEST(Decoder, WordsOfTwoReadingsOfTheSameLettersMeetOnTheirWeights) {
  FixtureDict d;
  d.phrase = {{"xi'nan", "西南", 1686},  {"xin'an", "新安", 162},   {"hu'nan", "湖南", 3625}, {"hun'an", "昏暗", 385},
              {"min'gan", "敏感", 3525}, {"ming'an", "命案", 227},  {"fang'an", "方案", 11899},
              {"fan'gan", "反感", 1108}, {"he'nan", "河南", 3484},  {"jing'ai", "敬爱", 225},
              {"anjing", "安静", 3180},  {"zuijin", "最近", 28918}, {"xi'nan'bu", "西南部", 236}};
  d.pinyin = {{"xin", "新", 50000}, {"an", "按", 25812}, {"hen", "很", 160208}, {"he", "和", 664874},
              {"zui", "最", 50000}, {"gai", "该", 48251}, {"jin", "近", 1000},  {"jing", "经", 13284},
              {"ai", "爱", 31546},  {"bu", "不", 590643}};
  FixtureEngine e(d);
  const struct {
    const char* pinyin;
    const char* sentence;
  } cases[] = {
      {"xinan", "西南"},  // the moved n costs 3 elsewhere: 10 times 新安 is more
      {"hunan", "湖南"},
      {"xinanbu", "西南部"},  // inside any word: not 西南 + 不
      {"mingan", "敏感"},  // and the moved g what 命案 across ming|an adds to it
      {"fangan", "方案"},  // the heavier word of the syllables as typed stays
      {"henan", "河南"},  // no word of hen an: the cut costs what it did
      {"henanjing", "很安静"},
      {"zuijingai", "最敬爱"},  // 敬爱 across jing|ai, no word over jin|gai
  };
  for (const auto& c : cases) EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, c.pinyin)), c.sentence) << c.pinyin;
}

// Weights of the shipped dictionary: the cut reading wins where the
// leftmost-longest one reads worse, and a typed break is a cut.
TEST(Decoder, ACutReadingWinsOnlyWhereItReadsBetter) {
  FixtureDict d;
  d.phrase = {{"anjing", "安静", 3180},  {"nanjing", "南京", 8684}, {"he'nan", "河南", 3484},
              {"women", "我们", 230767}, {"zuijin", "最近", 28918}, {"jing'ai", "敬爱", 225},
              {"ti'an", "提案", 1033},   {"zhege", "这个", 186645}, {"henhao", "很好", 20000}};
  d.pinyin = {{"he", "和", 664874}, {"hen", "很", 160208}, {"an", "暗", 20000}, {"zhe", "这", 178109},
              {"zhen", "真", 65153}, {"zui", "最", 50000},  {"gai", "该", 48251}, {"ai", "爱", 30000},
              {"meng", "梦", 5000},  {"zou", "走", 50000},  {"le", "了", 500000}, {"tian", "天", 100000},
              {"ti", "提", 10000},   {"hao", "好", 100000}, {"jin", "近", 1000},  {"jing", "经", 1000}};
  FixtureEngine e(d);
  const struct {
    const char* pinyin;
    const char* sentence;
  } cases[] = {
      {"henanjing", "很安静"},       // not 和南京: a closing n moved costs more than the words gain
      {"zhenanjing", "真安静"},      // not 这南京
      {"womengaizoule", "我们该走了"},  // a closing g opens gai: 梦爱 reads far worse
      {"zuijingai", "最敬爱"},       // jing|ai reads a word across the cut of jin|gai
      {"zhegetianhenhao", "这个天很好"},
      {"zhegeti'anhenhao", "这个提案很好"},  // the break is cut: 天 never, 提案 across it
  };
  for (const auto& c : cases) EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, c.pinyin)), c.sentence) << c.pinyin;
}

// Weights of the shipped dictionary: two words of two or more syllables may
// meet at a vowel meeting point (yi|qi|an beside yi|qian); a single
// character never takes that reading.
TEST(Decoder, WordsOfTwoOrMoreSyllablesMeetAtAVowel) {
  FixtureDict d;
  d.phrase = {{"women", "我们", 230767},  {"yiqi", "一起", 46326},   {"yiqian", "以前", 32672},
              {"anzhuang", "安装", 15640}, {"ruanjian", "软件", 24858}, {"ziji", "自己", 177377},
              {"anpai", "安排", 13969},    {"jianpai", "减排", 617},    {"shiji", "实际", 12701},
              {"shijian", "时间", 70388},  {"xiansheng", "先生", 16445}, {"ansheng", "安生", 149}};
  d.pinyin = {{"zhuang", "装", 20962}, {"zi", "子", 19769}, {"ni", "你", 973526}, {"ba", "吧", 385205},
              {"an", "安", 5000000},   {"xi", "西", 5000000}, {"xian", "先", 84326}};
  FixtureEngine e(d);
  const struct {
    const char* pinyin;
    const char* sentence;
  } cases[] = {
      {"womenyiqianzhuangruanjian", "我们一起安装软件"},  // not 我们以前装软件
      {"nizijianpaiba", "你自己安排吧"},                  // not 你子减排吧
      // The leftmost-longest words stay where the split reading is no better.
      {"yiqian", "以前"},
      {"shijian", "时间"},
      {"xiansheng", "先生"},
      {"xian", "先"},  // 西 and 安 outweigh it, but single characters never meet there
  };
  for (const auto& c : cases) EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, c.pinyin)), c.sentence) << c.pinyin;
}

// A vowel split costs what the character it adds earns: the words' weights
// alone decide between the readings.
TEST(Decoder, AVowelSplitCostsTheCharacterItAdds) {
  FixtureDict d;
  d.phrase = {{"yiqi", "一起", 1000}, {"anzhuang", "安装", 1100}, {"yiqian", "以前", 1000}};
  d.pinyin = {{"zhuang", "装", 1000}};
  FixtureEngine e(d);
  const double split = word_score(1000, 2, 18, false) - 1.5 + word_score(1100, 2, 18, false);
  const double leftmost = word_score(1000, 2, 18, false) + word_score(1000, 1, 18, false);
  EXPECT_EQ(take(tarnel_ime_decode(e.h, "yiqianzhuang", 2)),
            expected_decode({{"一起安装", split, 2}, {"以前装", leftmost, 2}}));
}

TEST(Decoder, CompletionsOnlyForTheSpanAtTheLastLetter) {
  FixtureDict d;
  d.phrase = {{"yufa", "语法", 100}, {"yufang", "预防", 5000}, {"cuowu", "错误", 1000}, {"jintian", "今天", 5000}};
  d.pinyin = {{"jin", "今", 100}, {"ti", "提", 100}, {"a", "啊", 100}};
  FixtureEngine e(d);
  struct Case {
    const char* pinyin;
    const char* sentence;
  } cases[] = {
      {"yufacuowu", "语法错误"},  // yufa typed in full with letters after it: never yufang
      // At the last letter whole syllables still read as themselves, not as
      // the same syllables with the last one longer (fa as fang)...
      {"cuowuyufa", "错误语法"},
      {"yufa", "语法"},
      // ...but letters may complete to fewer syllables: ti + a as tian.
      {"jintia", "今天"},
  };
  for (const Case& c : cases) EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, c.pinyin)), c.sentence) << c.pinyin;
}

TEST(Decoder, CountsOfResults) {
  FixtureDict d;
  for (const char* w : {"一", "二", "三", "四", "五", "六"}) d.pinyin.push_back({"yi", w, 100});
  FixtureEngine e(d);
  auto count = [](const std::string& json) {
    size_t n = 0;
    for (size_t p = json.find("\"sentence\""); p != std::string::npos; p = json.find("\"sentence\"", p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(take(tarnel_ime_decode(e.h, "yi", 10))), 4u);
  EXPECT_EQ(count(take(tarnel_ime_decode(e.h, "yi", 0))), 1u);
  EXPECT_EQ(count(take(tarnel_ime_decode(e.h, "yi", -7))), 1u);
  // Equal scores: candidates in ascending byte order of the word.
  EXPECT_EQ(take(tarnel_ime_sentences(e.h, "yi", 10, 0)), R"(["一","三","二","五"])");
  EXPECT_EQ(take(tarnel_ime_sentences(e.h, "yi", 2, -1)), R"(["一","三"])");
  EXPECT_EQ(take(tarnel_ime_sentences(e.h, "yi", 2147483647, 1)), R"(["一","三","二","五"])");
}

TEST(Decoder, SmartSentenceMinWords) {
  FixtureEngine e(decoder_dict());
  // nihao: only the one-word 你好 survives; woni: 我你 (two words) only.
  EXPECT_EQ(take(tarnel_ime_smart_sentence_min(e.h, "nihao", 1)), "你好");
  EXPECT_EQ(take(tarnel_ime_smart_sentence_min(e.h, "nihao", 0)), "你好");
  EXPECT_EQ(take(tarnel_ime_smart_sentence_min(e.h, "nihao", 2)), "");
  EXPECT_EQ(take(tarnel_ime_smart_sentence_min(e.h, "woni", 2)), "我你");
  EXPECT_EQ(take(tarnel_ime_smart_sentence_min(e.h, "woni", 3)), "");
  // A one-word result anywhere in the list empties the answer for min_words 2.
  EXPECT_EQ(take(tarnel_ime_smart_sentence_min(e.h, "nh", 2)), "");
}

TEST(Decoder, FailingLookupOnlyDropsItsRows) {
  FixtureEngine e(decoder_dict());
  exec_sql(e.dict_path(), "DROP TABLE pinyin");
  EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, "nihao")), "你好");
  EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, "wo")), "");
}

TEST(Decoder, RealDictionary) {
  FixtureEngine e;
  if (!e.h) GTEST_SKIP() << "no ciku.db";
  struct Case {
    const char* pinyin;
    const char* sentence;
  } cases[] = {
      {"woshizhongguoren", "我是中国人"},
      {"nihao", "你好"},
      {"jintiantianqizhenhao", "今天天气真好"},
      {"yufacuowu", "语法错误"},
      {"shujuyujisuan", "数据与计算"},
      {"zhanluehezuo", "战略合作"},  // lue as lve
      // A, e and o are syllables of their own: inside a sentence they read as
      // a character read exactly so (哦, 额, 啊), never as the first letter of
      // ou, en or an (偶, 恩, 安), which outweigh them in the dictionary.
      {"oshizheyanga", "哦是这样啊"},
      {"woele", "我额了"},  // 额 outweighs 饿, and the dictionary has no 饿了
      {"eleba", "额了吧"},
      {"nihaoa", "你好啊"},
      {"haoo", "好哦"},
      // Two words meet at a vowel meeting point; a single syllable keeps its word.
      {"womenyiqianzhuangruanjian", "我们一起安装软件"},
      {"nizijianpaiba", "你自己安排吧"},
      {"xiansheng", "先生"},
      {"xianzai", "现在"},
      {"woxianzou", "我先走"},
      {"shijiananpai", "时间安排"},
      {"zhejianshi", "这件事"},
  };
  for (const Case& c : cases) EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, c.pinyin)), c.sentence) << c.pinyin;
  EXPECT_FALSE(take(tarnel_ime_smart_sentence(e.h, "wszgr")).empty());
  // A lone vowel after a vowel meeting point is the final of the syllable
  // before it: danbuqiedu (being typed towards 但不切断) never reads qi e du.
  const std::string qie = take(tarnel_ime_smart_sentence(e.h, "danbuqiedu"));
  EXPECT_EQ(qie.find("额度"), std::string::npos) << qie;
  // wohenele: whatever words the decoder takes, the e is read e.
  const std::string hen = take(tarnel_ime_smart_sentence(e.h, "wohenele"));
  for (const char* other : {"恩", "嗯", "二", "而", "儿"}) EXPECT_EQ(hen.find(other), std::string::npos) << hen;
}
