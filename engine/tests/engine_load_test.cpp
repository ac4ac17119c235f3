// Loading an engine: the settings files beside the dictionary and the log lines.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tarnel_ime.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;

// Lines are trimmed of ASCII whitespace, including \r, and of the ideographic space U+3000; lines
// starting with # and blank lines are dropped, and duplicates keep their place.
TEST(FuzzyRules, ParsesTrimmedLinesSkippingCommentsAndBlanks) {
  EXPECT_EQ(parse_fuzzy_rules("# comment\n\n  an_ang \r\n"), std::vector<std::string>{"an_ang"});
  EXPECT_EQ(parse_fuzzy_rules("z_zh\nc_ch\nz_zh"), (std::vector<std::string>{"z_zh", "c_ch", "z_zh"}));
  EXPECT_EQ(parse_fuzzy_rules("\u3000l_n\u3000\n"), std::vector<std::string>{"l_n"});
  EXPECT_TRUE(parse_fuzzy_rules("# only\n#comments\n").empty());
}

// Items are quoted and joined with ", ", and a quote or backslash inside an item gets a backslash
// before it.
TEST(FuzzyRules, RuleListIsWrittenQuotedWithEscapes) {
  EXPECT_EQ(format_rule_list({"z_zh", "an_ang"}), R"(["z_zh", "an_ang"])");
  EXPECT_EQ(format_rule_list({}), "[]");
  EXPECT_EQ(format_rule_list({"a\"b\\c"}), R"(["a\"b\\c"])");
}

TEST(ScriptModeFile, MapsWordsToModes) {
  struct Case {
    const char* content;
    int mode;
  } cases[] = {
      {" TRUE\r\n", 1}, {"Traditional", 1}, {"s2t", 1}, {"on", 1}, {"t2s", 2}, {"2\n", 2},
      {"Simplified", 2}, {"yes please", 0},  {"", 0},    {"0", 0},
  };
  // Words are read regardless of case and surrounding whitespace: TRUE, Traditional, s2t and on
  // give 1; t2s, 2 and Simplified give 2; an unknown word, empty text or 0 give 0.
  for (const Case& c : cases) EXPECT_EQ(parse_script_mode(c.content), c.mode) << c.content;
}

namespace {

// A temporary folder with a one-row dictionary; load() returns an Engine the caller deletes.
struct DictFolder {
  TempDir dir;
  DictFolder() { write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}}); }
  Engine* load(bool force_sqlite = false) { return engine_load(dir.str("ciku.db"), force_sqlite); }
};

}  // namespace

// With neither fuzzy.txt nor traditional.txt, the rules are z_zh, c_ch and s_sh and the script
// mode is 0. Only the user db line is logged; the index source line appears only when SQLite is
// forced, as the next test shows.
TEST(EngineLoad, DefaultsWithoutSettingsFiles) {
  DictFolder f;
  testing::internal::CaptureStderr();
  Engine* e = f.load();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fuzzy_rules, (std::vector<std::string>{"z_zh", "c_ch", "s_sh"}));
  EXPECT_EQ(e->script, 0);
  EXPECT_EQ(log.find("fuzzy rules"), std::string::npos);
  EXPECT_EQ(log.find("index source"), std::string::npos);
  EXPECT_NE(log.find("[tarnel_ime] user db: "), std::string::npos);
  delete e;
}

TEST(EngineLoad, ReadsSettingsFilesAndLogsThem) {
  DictFolder f;
  write_text(f.dir.path() / "fuzzy.txt", "# mine\n\n  an_ang \r\n");
  write_text(f.dir.path() / "traditional.txt", " TRUE\r\n");
  testing::internal::CaptureStderr();
  Engine* e = f.load(true);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fuzzy_rules, std::vector<std::string>{"an_ang"});
  EXPECT_EQ(e->script, 1);
  EXPECT_NE(log.find("fuzzy.txt: [\"an_ang\"]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[tarnel_ime] script mode = 1 (from "), std::string::npos) << log;
  EXPECT_NE(log.find("[tarnel_ime] index source: sqlite\n"), std::string::npos) << log;
  // The user db line comes before the settings lines.
  EXPECT_LT(log.find("user db"), log.find("fuzzy rules"));
  delete e;
}

TEST(EngineLoad, ByteOrderMarkIsSkipped) {
  // Notepad saves with a byte-order mark; the settings must still apply.
  DictFolder f;
  // EF BB BF is the UTF-8 byte-order mark.
  write_text(f.dir.path() / "fuzzy.txt", "\xEF\xBB\xBF# comment\nl_n\n");
  write_text(f.dir.path() / "traditional.txt", "\xEF\xBB\xBFtrad");
  Engine* e = f.load();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fuzzy_rules, std::vector<std::string>{"l_n"});
  EXPECT_EQ(e->script, 1);
  delete e;
}

TEST(EngineLoad, OnlyCommentsGiveNoRulesAndInvalidUtf8GivesDefaults) {
  DictFolder f;
  write_text(f.dir.path() / "fuzzy.txt", "# nothing here\n");
  Engine* e = f.load();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->fuzzy_rules.empty());
  delete e;
  // One invalid UTF-8 byte rejects the whole file, so the three default rules return rather than
  // an_ang alone.
  write_text(f.dir.path() / "fuzzy.txt", "an_ang\n\xFF\n");
  e = f.load();
  EXPECT_EQ(e->fuzzy_rules.size(), 3u);
  delete e;
}

// A folder at a settings file's name is handled like a missing file: defaults apply and neither
// settings line is logged.
TEST(EngineLoad, FoldersInPlaceOfTheSettingsFilesCountAsUnreadable) {
  DictFolder f;
  std::filesystem::create_directory(f.dir.path() / "fuzzy.txt");
  std::filesystem::create_directory(f.dir.path() / "traditional.txt");
  testing::internal::CaptureStderr();
  Engine* e = f.load();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fuzzy_rules, (std::vector<std::string>{"z_zh", "c_ch", "s_sh"}));
  EXPECT_EQ(e->script, 0);
  EXPECT_EQ(log.find("fuzzy rules"), std::string::npos) << log;
  EXPECT_EQ(log.find("script mode"), std::string::npos) << log;
  delete e;
}
