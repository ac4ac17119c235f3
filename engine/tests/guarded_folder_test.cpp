// SQLite's own opens in a guarded folder take only a regular file of this
// user's with one name; elsewhere they are left alone.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "db/guarded_folder.h"
#include "child_process.h"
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

TEST(GuardedFolder, SQLiteOpensThereOnlyAFileOfThisUsersWithOneName) {
  TempDir guarded, elsewhere;
  guard_sqlite_opens_in(guarded.path());
  for (const TempDir* dir : {&guarded, &elsewhere}) {
    exec_sql(dir->path() / "words.db", "CREATE TABLE t (x);");
    fs::create_hard_link(dir->path() / "words.db", dir->path() / "second name");
  }
  EXPECT_FALSE(sqlite_reads(guarded.path() / "words.db"));
  EXPECT_TRUE(sqlite_reads(elsewhere.path() / "words.db"));
  fs::remove(guarded.path() / "second name");
  EXPECT_TRUE(sqlite_reads(guarded.path() / "words.db"));
  EXPECT_TRUE(in_guarded_folder((guarded.path() / "words.db").string()));
  EXPECT_FALSE(in_guarded_folder((elsewhere.path() / "words.db").string()));
#ifndef _WIN32
  if (geteuid() == 0) {
    ASSERT_EQ(::chown((guarded.path() / "words.db").c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(sqlite_reads(guarded.path() / "words.db"));  // another user's
  }
#endif
}
