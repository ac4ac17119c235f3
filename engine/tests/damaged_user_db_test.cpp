// A damaged user database is set aside, not lost with everything learned
// after it: the file is kept under another name, the words that can still be
// read go into a fresh one, learning goes on, and the log and --status say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/data_folder.h"
#include "engine_fixture.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

constexpr int kWords = 3000;
constexpr size_t kPage = 4096;

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A user database of kWords learned words, a blocked word and the record of
// an older file merged, as this version writes it, with no log beside it.
void write_user_db(const fs::path& file) {
  std::string sql =
      "PRAGMA page_size=4096;"
      "CREATE TABLE user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 0, "
      "seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));"
      "CREATE TABLE word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
      "CREATE TABLE word_whitelist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
      "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
      "INSERT INTO word_blacklist (value) VALUES ('屏蔽词');"
      "INSERT INTO meta VALUES ('merged user db: older', '1');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO user_word SELECT 'ci' || i, '词' || i, 100000, i FROM n;";
  exec_sql(file, sql);
}

struct Damage {
  const char* name;
  void (*apply)(std::string& bytes);
  int at_least;  // words that must come back
};

const Damage kDamages[] = {
    {"truncated", [](std::string& b) { b.resize(b.size() / 2 + 123); }, kWords / 3},
    {"a garbage page",
     [](std::string& b) {
       std::mt19937 random(7);
       const size_t page = b.size() / kPage / 2;
       for (size_t i = 0; i < kPage; ++i) b[page * kPage + i] = static_cast<char>(random());
     },
     kWords * 9 / 10},
    {"a zeroed header", [](std::string& b) { std::fill(b.begin(), b.begin() + 100, '\0'); }, kWords},
};

int words_listed(TarnelEngine* h) {
  return static_cast<int>(string_fields(take(tarnel_ime_user_list(h)), "value").size());
}

}  // namespace

TEST(DamagedUserDb, IsSetAsideWithItsReadableWordsKeptAndLearningGoesOn) {
  for (const Damage& d : kDamages) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    ScopedEnv env("TARNEL_IME_DATA", data.string().c_str());
    write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
    fs::create_directories(data);
    const fs::path user = data / "ciku.user.db";
    write_user_db(user);
    std::string bytes = bytes_of(user);
    d.apply(bytes);
    write_bytes(user, bytes);

    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(h, nullptr) << d.name;
    EXPECT_EQ(tarnel_ime_user_add(h, "xinci", "新词"), 1) << d.name << "\n" << log;
    EXPECT_GE(words_listed(h), d.at_least + 1) << d.name << "\n" << log;
    EXPECT_NE(take(tarnel_ime_query(h, "xinci")).find("新词"), std::string::npos) << d.name;
    tarnel_ime_free(h);

    // The damaged file is kept as it was; the log and --status name it.
    const fs::path kept = data / "ciku.user.db.damaged";
    EXPECT_TRUE(bytes_of(kept) == bytes) << d.name;
    EXPECT_NE(log.find("[tarnel_ime] user db damaged, set aside as " + kept.string()), std::string::npos)
        << d.name << "\n" << log;
    const std::optional<std::string> note = damaged_user_db_note(dir.path() / "ciku.db");
    ASSERT_TRUE(note.has_value()) << d.name;
    EXPECT_NE(note->find(kept.string()), std::string::npos) << *note;
    EXPECT_EQ(query_column(user, "PRAGMA quick_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(query_column(user, "SELECT value FROM user_word WHERE key = 'xinci'"), std::vector<std::string>{"新词"});
    // What was done once stays done: the older file is not merged again.
    EXPECT_EQ(query_column(user, "SELECT value FROM meta WHERE key = 'merged user db: older'"),
              std::vector<std::string>{"1"})
        << d.name;

    // Loaded again: nothing more is set aside.
    TarnelEngine* again = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
    EXPECT_GE(words_listed(again), d.at_least + 1) << d.name;
    tarnel_ime_free(again);
    EXPECT_FALSE(fs::exists(data / "ciku.user.db.damaged.2")) << d.name;
  }
}
