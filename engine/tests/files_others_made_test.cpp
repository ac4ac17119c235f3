// Older and damaged user databases are input like any file others made: what
// they say about their own size, their schema and their log cannot make a
// load allocate, run or write without bound.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/write_ahead_log.h"
#include "engine_fixture.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

uintmax_t folder_bytes(const fs::path& folder) {
  uintmax_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) total += entry.file_size(ec);
  return total;
}

// A dictionary folder and a data folder apart, where an older version's user
// database lies beside the dictionary.
struct Folders {
  TempDir dir;
  ScopedEnv data{"TARNEL_IME_DATA", dir.str("data").c_str()};
  Folders() {
    write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
    fs::create_directories(dir.path() / "data");
  }
  fs::path older() const { return dir.path() / "ciku.user.db"; }
  fs::path user() const { return dir.path() / "data" / "ciku.user.db"; }

  // Loads the dictionary, which must finish within the limit: a load that
  // does not would go on for ever, so the test program stops with it. The
  // engine's log lines.
  std::string load_and_free(std::chrono::seconds limit) const {
    testing::internal::CaptureStderr();
    auto loaded = std::async(std::launch::async, [path = dir.str("ciku.db")] {
      TarnelEngine* h = tarnel_ime_load(path.c_str(), 0);
      const bool ok = h != nullptr;
      tarnel_ime_free(h);
      return ok;
    });
    if (loaded.wait_for(limit) != std::future_status::ready) {
      const std::string log = testing::internal::GetCapturedStderr();
      std::fprintf(stderr, "the load did not finish within %lld s (%ju bytes in the data folder)\n%s",
                   static_cast<long long>(limit.count()), folder_bytes(dir.path() / "data"), log.c_str());
      std::error_code ec;
      fs::remove_all(dir.path(), ec);  // what it writes goes nowhere until the program ends
      std::_Exit(1);
    }
    const bool ok = loaded.get();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << log;
    return log;
  }
};

// An older user database in write-ahead-log mode whose log holds one
// committed frame, as an engine left it when it ended.
void write_older_file_with_log(const fs::path& file) {
  TempDir writer;
  const fs::path source = writer.path() / "user.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(source.string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL "
                         "DEFAULT 0, seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));"
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "INSERT INTO user_word VALUES ('women', '我们', 100, 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  fs::copy_file(source, file);
  fs::copy_file(source.string() + "-wal", file.string() + "-wal");
  sqlite3_close(db);
}

// The log cut to its first frame, which names `page` and commits a database
// of `pages` pages, its checksum made right so the frame is read.
void rewrite_first_frame(const fs::path& log_file, uint32_t page, uint32_t pages) {
  std::string log = file_bytes(log_file);
  const bool big_endian = (big_endian_at(log, 0) & 1u) != 0;
  const size_t page_size = big_endian_at(log, 8);
  ASSERT_GE(log.size(), 32 + 24 + page_size);
  log.resize(32 + 24 + page_size);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) log[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(32, page);
  put(36, pages);
  uint32_t s0 = big_endian_at(log, 24), s1 = big_endian_at(log, 28);
  add_log_checksum(std::string_view(log).substr(32, 8), big_endian, s0, s1);
  add_log_checksum(std::string_view(log).substr(56), big_endian, s0, s1);
  put(48, s0);
  put(52, s1);
  write_text(log_file, log);
}

}  // namespace

TEST(FilesOthersMade, AnOlderFileWhoseLogNamesPagesBeyondItIsRefusedAndSaid) {
  struct Case {
    const char* name;
    uint32_t page, pages;
  };
  for (const Case& c : {Case{"a page far beyond", 0xFFFFFFFFu, 1}, Case{"a database size far beyond", 1, 0xFFFFFFFFu},
                        Case{"a page just beyond", 5000, 5000}}) {
    Folders f;
    write_older_file_with_log(f.older());
    rewrite_first_frame(f.older().string() + "-wal", c.page, c.pages);
    // Another engine has it open, so SQLite does not move the log into it:
    // the engine reads the log itself.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(f.older().string().c_str(), &other), SQLITE_OK);
    (void)sqlite3_exec(other, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    const std::string log = f.load_and_free(std::chrono::seconds(60));
    sqlite3_close(other);
    EXPECT_NE(log.find("[tarnel_ime] older user db not merged: " + f.older().string()), std::string::npos)
        << c.name << "\n" << log;
    EXPECT_NE(log.find("its log names page"), std::string::npos) << c.name << "\n" << log;
    EXPECT_TRUE(fs::exists(f.older())) << c.name;
  }
}

// A table read from an older file may be a view of its own making: one that
// never ends must neither keep the load from finishing nor fill the disk.
TEST(FilesOthersMade, AnOlderFileWhoseTablesAreEndlessViewsLoadsAndWritesNothingOfThem) {
  constexpr const char* kEndless =
      " AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT ";
  struct Case {
    const char* name;
    std::string sql;
    bool merged;  // the words are merged, the endless list left out
  };
  const Case cases[] = {
      {"the words",
       std::string("CREATE VIEW user_word (key, value, weight, seq)") + kEndless + "'k' || i, 'v' || i, 1, i FROM n;",
       false},
      {"a list",
       std::string("CREATE TABLE user_word (key TEXT, value TEXT);"
                   "INSERT INTO user_word VALUES ('nihao', '你好');"
                   "CREATE VIEW word_blacklist (value, reason)") +
           kEndless + "'w' || i, 'x' FROM n;",
       true},
  };
  for (const Case& c : cases) {
    Folders f;
    exec_sql(f.older(), c.sql);
    const std::string log = f.load_and_free(std::chrono::seconds(10));
    EXPECT_LT(folder_bytes(f.dir.path() / "data"), uintmax_t{1} << 20) << c.name;
    EXPECT_EQ(query_column(f.user(), "SELECT count(*) FROM word_blacklist"), std::vector<std::string>{"0"}) << c.name;
    if (c.merged) {
      EXPECT_EQ(query_column(f.user(), "SELECT value FROM user_word"), std::vector<std::string>{"你好"}) << c.name;
    } else {
      EXPECT_NE(log.find("[tarnel_ime] older user db not merged, tried again at the next load: " + f.older().string()),
                std::string::npos)
          << c.name << "\n" << log;
    }
  }
}

// A damaged file of years of typing is recovered in a few times the work of
// copying its rows once (measured here, with the same SQLite): its readable
// rows are copied in a few statements, not each in a transaction of its own.
TEST(FilesOthersMade, ADamagedFileOfAHundredThousandWordsIsRecoveredQuickly) {
  constexpr int kWords = 100000;
  constexpr size_t kPage = 4096;
  constexpr const char* kWordTable =
      "CREATE TABLE user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 0, "
      "seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));";
  Folders f;
  exec_sql(f.user(), std::string("PRAGMA page_size=4096;") + kWordTable +
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                         std::to_string(kWords) + ") INSERT INTO user_word SELECT 'ci' || i, '词' || i, 100000, i FROM n;");
  const fs::path copy = f.dir.path() / "copy.db";
  const double copy_started = process_cpu_ms();
  exec_sql(copy, std::string("PRAGMA journal_mode=WAL;") + kWordTable + "ATTACH '" + f.user().string() +
                     "' AS sound; INSERT INTO user_word SELECT * FROM sound.user_word;");
  const double copy_ms = process_cpu_ms() - copy_started;

  std::string bytes = file_bytes(f.user());
  std::mt19937 random(11);
  for (const size_t page : {bytes.size() / kPage / 3, bytes.size() / kPage * 2 / 3})
    for (size_t i = 0; i < kPage; ++i) bytes[page * kPage + i] = static_cast<char>(random());
  write_text(f.user(), bytes);
  const double cpu_before = process_cpu_ms();
  const std::string log = f.load_and_free(std::chrono::seconds(120));
  const double cpu_ms = process_cpu_ms() - cpu_before;
  EXPECT_NE(log.find("user db damaged, set aside as"), std::string::npos) << log;
  const std::vector<std::string> words = query_column(f.user(), "SELECT count(*) FROM user_word");
  ASSERT_EQ(words.size(), 1u);
  EXPECT_GE(std::stoi(words[0]), kWords * 9 / 10) << log;
  // About 4 times the copy's work here; over 30 times when each row was a
  // transaction of its own.
  EXPECT_LT(cpu_ms, 10 * copy_ms + 100) << "copying the rows once took " << copy_ms << " ms\n" << log;
}

// The settings a read of such a file runs under, its bounds of work and of
// time and its limit on a value's length, hold while the reads last and are
// put back afterwards.
TEST(FilesOthersMade, ReadsOfAFileOthersMadeStopAtTheirBoundAndTrustNoSchema) {
  auto c = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
  ASSERT_TRUE(c.ok());
  auto setting = [&](int option) {
    int on = -1;
    sqlite3_db_config(c->raw(), option, -1, &on);
    return on;
  };
  constexpr const char* kEndless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT max(i) FROM n";
  constexpr const char* kLongValue = "SELECT length(printf('%.*c', 2000000, 'x'))";
  {
    const UntrustedReads reads(c.value(), 1'000'000, std::chrono::minutes(1));
    EXPECT_EQ(setting(SQLITE_DBCONFIG_TRUSTED_SCHEMA), 0);
    EXPECT_EQ(setting(SQLITE_DBCONFIG_DEFENSIVE), 1);
    EXPECT_FALSE(c->exec(kLongValue).ok());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(c->exec(kEndless).ok());
    EXPECT_TRUE(reads.stopped());
    EXPECT_FALSE(reads.out_of_time());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
  {
    const UntrustedReads reads(c.value(), UINT64_MAX / 2, std::chrono::milliseconds(200));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(c->exec(kEndless).ok());
    EXPECT_TRUE(reads.out_of_time());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
  EXPECT_TRUE(c->exec(kLongValue).ok());
  EXPECT_EQ(setting(SQLITE_DBCONFIG_TRUSTED_SCHEMA), 1);
  EXPECT_EQ(setting(SQLITE_DBCONFIG_DEFENSIVE), 0);
  EXPECT_TRUE(c->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000) "
                      "SELECT max(i) FROM n")
                  .ok());
}
