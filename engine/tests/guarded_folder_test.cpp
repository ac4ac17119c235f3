// SQLite's own opens of a guarded database and its companions take only a
// regular file of this user's with one name; other files are left alone.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "db/guarded_folder.h"
#include "child_process.h"
#include "engine_fixture.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

// Whether SQLite opens the file and reads it.
bool sqlite_reads(const fs::path& file) {
  sqlite3* db = nullptr;
  const bool read = sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return read;
}

}  // namespace

TEST(GuardedFolder, SQLiteOpensAGuardedDatabaseOnlyAsAFileOfThisUsersWithOneName) {
  TempDir guarded, elsewhere;
  guard_sqlite_opens_of(guarded.path() / "words.db");
  for (const TempDir* dir : {&guarded, &elsewhere}) {
    exec_sql(dir->path() / "words.db", "CREATE TABLE t (x);");
    fs::create_hard_link(dir->path() / "words.db", dir->path() / "second name");
  }
  EXPECT_FALSE(sqlite_reads(guarded.path() / "words.db"));
  EXPECT_TRUE(sqlite_reads(elsewhere.path() / "words.db"));
  // Another file of the guarded database's folder is opened as it is.
  EXPECT_TRUE(sqlite_reads(guarded.path() / "second name"));
  fs::remove(guarded.path() / "second name");
  EXPECT_TRUE(sqlite_reads(guarded.path() / "words.db"));
  for (const char* name : {"words.db", "words.db-wal", "words.db-shm", "words.db-journal"})
    EXPECT_TRUE(is_guarded_file((guarded.path() / name).string())) << name;
  for (const char* name : {"words.dbx", "words.d", "ciku.db", "ciku.db-wal"})
    EXPECT_FALSE(is_guarded_file((guarded.path() / name).string())) << name;
  EXPECT_FALSE(is_guarded_file((elsewhere.path() / "words.db").string()));
#ifndef _WIN32
  if (geteuid() == 0) {
    ASSERT_EQ(::chown((guarded.path() / "words.db").c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(sqlite_reads(guarded.path() / "words.db"));  // another user's
  }
#endif
}

// The dictionary's own folder is the data folder when the user owns it: the
// guard of the user database there leaves the dictionary, hard-linked or
// installed by another user, to load as often as it loaded the first time.
TEST(GuardedFolder, ADictionaryInTheDataFolderLoadsEveryTime) {
  struct Case {
    const char* name;
    bool (*apply)(const fs::path& dict);  // false when it cannot be made here
  };
  const Case cases[] = {
      {"hard-linked",
       [](const fs::path& dict) {
         fs::create_hard_link(dict, dict.parent_path() / "second name.db");
         return true;
       }},
#ifndef _WIN32
      {"another user's", [](const fs::path& dict) { return geteuid() == 0 && ::chown(dict.c_str(), kNobody, kNobody) == 0; }},
#endif
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScopedEnv data("TARNEL_IME_DATA", dir.str().c_str());
    const fs::path dict = dir.path() / "ciku.db";
    write_fixture_dict(dict, {{{"nihao", "你好", 10}}, {}, {}, {}});
    if (!c.apply(dict)) continue;
    for (int load = 1; load <= 3; ++load) {
      testing::internal::CaptureStderr();
      TarnelEngine* h = tarnel_ime_load(dict.string().c_str(), 0);
      const std::string log = testing::internal::GetCapturedStderr();
      ASSERT_NE(h, nullptr) << c.name << ", load " << load << "\n" << log;
      EXPECT_NE(take(tarnel_ime_query(h, "nihao")).find("你好"), std::string::npos) << c.name << ", load " << load;
      tarnel_ime_free(h);
    }
  }
}
