// Loading and using a dictionary never writes it: the file a newcomer copies
// into a program folder stays the file the build made, byte for byte, and
// the first elevated run leaves an installed copy as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

// What an engine does on a day: loads, answers, learns, edits the user's
// words and lists, and is freed.
void use_an_engine_on(const fs::path& dict) {
  TarnelEngine* h = tarnel_ime_load(dict.string().c_str(), 0);
  ASSERT_NE(h, nullptr) << dict;
  (void)take(tarnel_ime_query(h, "nihao"));
  (void)take(tarnel_ime_query(h, "zhanlue"));
  tarnel_ime_learn(h, "nihao", "你好");
  EXPECT_EQ(tarnel_ime_user_add(h, "ceshi", "测试"), 1);
  (void)tarnel_ime_add_blacklist(h, "你好", "");
  (void)take(tarnel_ime_get_blacklist(h));
  tarnel_ime_free(h);
}

}  // namespace

// The build's own dictionary and a dictionary of an older version (no record
// of the respelling, an edited row under lue) that already has its list
// tables, each in a folder of this user's where the user database goes
// beside it.
TEST(DictionaryUntouched, LoadingQueryingAndLearningLeaveTheDictionaryAsItWas) {
  TempDir built, older;
  ScopedEnv no_data("TARNEL_IME_DATA", nullptr);
  std::vector<fs::path> dicts;
  if (const std::string real = real_ciku_path(); !real.empty() && fs::exists(real)) {
    fs::copy_file(real, built.path() / "ciku.db");
    dicts.push_back(built.path() / "ciku.db");
  }
  write_fixture_dict(older.path() / "ciku.db", {{{"nihao", "你好", 10}, {"zhanlue", "斩掠", 50}}, {}, {}, {}});
  exec_sql(older.path() / "ciku.db",
           "CREATE TABLE word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
           "CREATE TABLE word_whitelist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));");
  dicts.push_back(older.path() / "ciku.db");
  for (const fs::path& dict : dicts) {
    const std::string before = file_bytes(dict);
    use_an_engine_on(dict);
    use_an_engine_on(dict);
    EXPECT_TRUE(file_bytes(dict) == before) << dict << " was written";
    for (const char* left : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(dict.string() + left)) << left;
    EXPECT_TRUE(fs::exists(dict.parent_path() / "ciku.user.db"));
  }
}

// An older dictionary's rows under lue are offered for what the user types,
// lue and lve alike, without the file being touched; one without list tables
// gets them, the one write a load still makes.
TEST(DictionaryUntouched, AnOlderDictionarysKeysAreReadAsTheLookupsSpellThem) {
  FixtureEngine e({{{"zhanlue", "斩掠", 50}, {"zhanlve", "战略", 60}, {"luer", "鲁尔", 5}}, {}, {}, {}});
  ASSERT_NE(e.h, nullptr);
  for (const char* typed : {"zhanlue", "zhanlve"}) {
    const std::vector<std::string> words = string_fields(take(tarnel_ime_query(e.h, typed)), "word");
    ASSERT_GE(words.size(), 2u) << typed;
    EXPECT_EQ(words[0], "战略") << typed;
    EXPECT_EQ(words[1], "斩掠") << typed;
  }
  EXPECT_NE(take(tarnel_ime_query(e.h, "luer")).find("鲁尔"), std::string::npos);
  EXPECT_EQ(query_column(e.dict_path(), "SELECT key FROM phrase ORDER BY key"),
            (std::vector<std::string>{"luer", "zhanlue", "zhanlve"}));
  EXPECT_EQ(query_column(e.dict_path(), "SELECT name FROM sqlite_master WHERE name LIKE 'word_%list' ORDER BY name"),
            (std::vector<std::string>{"word_blacklist", "word_whitelist"}));
  EXPECT_TRUE(query_column(e.dict_path(), "SELECT name FROM sqlite_master WHERE name = 'meta'").empty());
}
