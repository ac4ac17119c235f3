// Editing the main dictionary, with the user-database fallbacks when the
// dictionary cannot be opened a second time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::string>;

FixtureDict edit_dict() {
  FixtureDict d;
  d.phrase = {{"nihao", "你好", 100}, {"nihao", "你好", 200}, {"zhongguo", "中国", 300}};
  return d;
}

Rows phrase_rows(const fs::path& dict, const std::string& where) {
  return query_column(dict, "SELECT key || '|' || value || '|' || weight || '|' || IFNULL(jp, '') FROM phrase WHERE " +
                                where + " ORDER BY weight");
}

// Moves the dictionary away under the loaded engine, so that a second
// connection to it cannot be opened. False where the platform refuses to
// rename a file that is open (Windows).
bool move_dictionary_away(const FixtureEngine& e) {
  std::error_code ec;
  fs::rename(e.dict_path(), e.dir.path() / "moved.db", ec);
  return !ec;
}

#ifndef _WIN32
bool can_still_write(const fs::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  return out.is_open();
}
#endif

// Keeps every other opener from writing to a file: on Windows a handle that
// shares reading only; elsewhere the read-only permission bits.
class WriteProtection {
 public:
  explicit WriteProtection(const fs::path& file) : file_(file) {
#ifdef _WIN32
    handle_ = CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
#else
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#endif
  }
  ~WriteProtection() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
#endif
  }
  WriteProtection(const WriteProtection&) = delete;
  WriteProtection& operator=(const WriteProtection&) = delete;

  bool effective() const {
#ifdef _WIN32
    return handle_ != INVALID_HANDLE_VALUE;
#else
    return !can_still_write(file_);
#endif
  }

 private:
  fs::path file_;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};

}  // namespace

TEST(DictEdit, UpsertInsertsThenUpdatesEveryRowOfThePair) {
  FixtureEngine e(FixtureDict{});
  ASSERT_NE(e.h, nullptr);
  const fs::path dict = e.dict_path();
  EXPECT_EQ(tarnel_ime_main_upsert(e.h, "nihao", "你好", 500), 1);
  EXPECT_EQ(phrase_rows(dict, "value='你好'"), Rows{"nihao|你好|500|nh"});
  exec_sql(dict, "INSERT INTO phrase (key, value, weight, jp) VALUES ('nihao', '你好', 7, 'x')");
  EXPECT_EQ(tarnel_ime_main_upsert(e.h, "nihao", "你好", 800), 1);
  EXPECT_EQ(phrase_rows(dict, "value='你好'"), (Rows{"nihao|你好|800|nh", "nihao|你好|800|nh"}));
  EXPECT_EQ(tarnel_ime_main_max_weight(e.h, "nihao"), 800);
  // The change is visible to searches through the engine's own connection.
  EXPECT_NE(take(tarnel_ime_dict_search(e.h, "nihao")).find("\"weight\":800"), std::string::npos);
  // A key typed with breaks or with lue is stored as queries read it: letters
  // alone as the table spells them, the initials placed by the breaks.
  EXPECT_EQ(tarnel_ime_main_upsert(e.h, "xi'an", "西安", -3), 1);
  EXPECT_EQ(phrase_rows(dict, "value='西安'"), Rows{"xian|西安|-3|xa"});
  EXPECT_EQ(tarnel_ime_main_max_weight(e.h, "xi'an"), -3);
  EXPECT_EQ(tarnel_ime_main_upsert(e.h, "zhan'lue", "战略", 9), 1);
  EXPECT_EQ(phrase_rows(dict, "value='战略'"), Rows{"zhanlve|战略|9|zl"});
  EXPECT_EQ(take(tarnel_ime_user_list(e.h)), "[]");  // the user database is not touched
}

// Letters that are initials alone (an abbreviation) offer first the words
// saved under them, one character per letter, before the words they begin.
TEST(DictEdit, AnAbbreviationSavedUnderItsInitialsIsOfferedFirst) {
  FixtureDict d = edit_dict();
  d.phrase.push_back({"buduan", "不断", 500});
  d.phrase.push_back({"zhihou", "之后", 500});
  FixtureEngine e(d);
  ASSERT_NE(e.h, nullptr);
  for (const auto& [letters, word] : {std::pair{"bd", "北大"}, {"zh", "知乎"}, {"wxh", "微信号"}}) {
    EXPECT_EQ(tarnel_ime_main_upsert(e.h, letters, word, 1), 1);
    const std::vector<std::string> words = string_fields(take(tarnel_ime_query(e.h, letters)), "word");
    ASSERT_FALSE(words.empty()) << letters;
    EXPECT_EQ(words.front(), word) << letters;
  }
}

TEST(DictEdit, DeleteRemovesEveryRowAndTheStaleIndexes) {
  FixtureEngine e(edit_dict());
  const fs::path dict = e.dict_path();
  write_text(e.dir.path() / "ciku.idx", "stale");
  write_text(e.dir.path() / "ciku.midx", "stale");
  EXPECT_EQ(tarnel_ime_main_delete(e.h, "nihao", "你好"), 2);
  EXPECT_EQ(phrase_rows(dict, "key='nihao'"), Rows{});
  EXPECT_FALSE(fs::exists(e.dir.path() / "ciku.idx"));
  EXPECT_FALSE(fs::exists(e.dir.path() / "ciku.midx"));
  write_text(e.dir.path() / "ciku.idx", "stale");
  EXPECT_EQ(tarnel_ime_main_delete(e.h, "nihao", "你好"), 0);  // nothing left, indexes dropped all the same
  EXPECT_FALSE(fs::exists(e.dir.path() / "ciku.idx"));
  EXPECT_EQ(phrase_rows(dict, "key='zhongguo'").size(), 1u);
  EXPECT_EQ(take(tarnel_ime_get_blacklist(e.h)), "[]");  // no black-listing on this road
}

TEST(DictEdit, DeleteForgetsTheLearnedCopiesSoTheWordIsNoLongerOffered) {
  FixtureDict d = edit_dict();
  d.phrase.push_back({"xingren", "行人", 50});
  d.phrase.push_back({"hangren", "行人", 40});
  FixtureEngine e(d);
  tarnel_ime_learn(e.h, "nihao", "你好");
  tarnel_ime_learn(e.h, "nh", "你好");  // chosen through its initials
  tarnel_ime_learn(e.h, "xingren", "行人");
  tarnel_ime_learn(e.h, "hangren", "行人");
  tarnel_ime_learn(e.h, "zhongguo", "中国");

  EXPECT_EQ(tarnel_ime_main_delete(e.h, "nihao", "你好"), 2);
  EXPECT_EQ(string_fields(take(tarnel_ime_query(e.h, "nihao")), "word"), std::vector<std::string>{});
  EXPECT_EQ(string_fields(take(tarnel_ime_query(e.h, "nh")), "word"), std::vector<std::string>{});
  // One reading deleted: its copy goes, the other reading's stays.
  EXPECT_EQ(tarnel_ime_main_delete(e.h, "hangren", "行人"), 1);
  EXPECT_EQ(string_fields(take(tarnel_ime_user_list(e.h)), "key"), (std::vector<std::string>{"xingren", "zhongguo"}));
}

TEST(DictEdit, FallbacksWhenTheDictionaryCannotBeReopened) {
  FixtureEngine e(edit_dict());
  tarnel_ime_learn(e.h, "nihao", "你好");
  ASSERT_EQ(tarnel_ime_add_blacklist(e.h, "中国", "x"), 1);
  if (!move_dictionary_away(e)) GTEST_SKIP() << "an open file cannot be renamed here";

  // Deletion: black-listed with the reason, the user word goes; again: still 1.
  EXPECT_EQ(tarnel_ime_main_delete(e.h, "nihao", "你好"), 1);
  EXPECT_EQ(take(tarnel_ime_get_blacklist(e.h)),
            R"([{"reason":"x","value":"中国"},{"reason":"用户删除","value":"你好"}])");
  EXPECT_EQ(take(tarnel_ime_user_list(e.h)), "[]");
  EXPECT_EQ(tarnel_ime_main_delete(e.h, "nihao", "你好"), 1);

  // Upsert: learned as a user word (the weight is not used), un-black-listed.
  EXPECT_EQ(tarnel_ime_main_upsert(e.h, "zhongguo", "中国", 5), 1);
  const std::string users = take(tarnel_ime_user_list(e.h));
  EXPECT_NE(users.find(R"("key":"zhongguo","seq":)"), std::string::npos) << users;
  EXPECT_NE(users.find(R"("value":"中国","weight":100000)"), std::string::npos) << users;
  EXPECT_EQ(take(tarnel_ime_get_blacklist(e.h)), R"([{"reason":"用户删除","value":"你好"}])");
  EXPECT_EQ(phrase_rows(e.dir.path() / "moved.db", "value='中国'"), Rows{"zhongguo|中国|300|zg"});
  // An abbreviation saved so is offered first, under one letter as under two.
  for (const auto& [letters, word] : {std::pair{"zg", "中国"}, {"f", "复旦"}}) {
    EXPECT_EQ(tarnel_ime_main_upsert(e.h, letters, word, 1), 1);
    const std::vector<std::string> words = string_fields(take(tarnel_ime_query(e.h, letters)), "word");
    ASSERT_FALSE(words.empty()) << letters;
    EXPECT_EQ(words.front(), word) << letters;
  }
}

TEST(DictEdit, FallbacksWithoutUserDatabaseReportFailure) {
  TempDir dir;
  write_text(dir.path() / "blocker", "a file where the user data folder should be");
  write_fixture_dict(dir.path() / "ciku.db", edit_dict());
  ScopedEnv data("TARNEL_IME_DATA", dir.str("blocker/sub").c_str());
  TarnelEngine* h = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
  ASSERT_NE(h, nullptr);
  std::error_code ec;
  fs::rename(dir.path() / "ciku.db", dir.path() / "moved.db", ec);
  if (!ec) {
    // Nothing can be stored anywhere: neither edit may report success.
    EXPECT_EQ(tarnel_ime_main_upsert(h, "nihao", "你好", 5), 0);
    EXPECT_EQ(tarnel_ime_main_delete(h, "nihao", "你好"), 0);
  }
  tarnel_ime_free(h);
  if (ec) GTEST_SKIP() << "an open file cannot be renamed here";
}

TEST(DictEdit, WriteProtectedDictionaryChangesNothing) {
  FixtureEngine e(edit_dict());
  const fs::path dict = e.dict_path();
  {
    WriteProtection protect(dict);
    if (!protect.effective()) GTEST_SKIP() << "this user writes to read-only files";
    // The writable connection opens read-only and its statement fails: no fallback.
    EXPECT_EQ(tarnel_ime_main_upsert(e.h, "nihao", "你好", 5), 0);
    EXPECT_EQ(tarnel_ime_main_upsert(e.h, "xinci", "新词", 5), 0);
    EXPECT_EQ(tarnel_ime_main_delete(e.h, "nihao", "你好"), 0);
  }
  EXPECT_EQ(phrase_rows(dict, "1").size(), 3u);
  EXPECT_EQ(take(tarnel_ime_user_list(e.h)), "[]");
  EXPECT_EQ(take(tarnel_ime_get_blacklist(e.h)), "[]");
}
