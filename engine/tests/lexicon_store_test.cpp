// The user database: where it lives, its schema, the merge of an older one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <future>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <sqlite3.h>

#include "base/elevation.h"
#include "base/platform.h"
#include "db/data_folder.h"
#include "db/db.h"
#include "db/user_words.h"
#include "child_process.h"
#include "engine_fixture.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

// A dictionary folder; TARNEL_IME_DATA cleared unless a test sets it.
struct Store {
  TempDir dir;
  ScopedEnv no_data{"TARNEL_IME_DATA", nullptr};
  explicit Store(const std::string& name = "ciku.db") {
    write_fixture_dict(dir.path() / name, {{{"nihao", "你好", 10}}, {}, {}, {}});
  }
  Result<Db> open(const std::string& name = "ciku.db") { return db_open(dir.str(name)); }
};

void write_old_user_db(const fs::path& file, bool with_seq) {
  exec_sql(file, std::string("CREATE TABLE user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 0") +
                     (with_seq ? ", seq INTEGER NOT NULL DEFAULT 0" : "") +
                     ", PRIMARY KEY(key, value));"
                     "CREATE TABLE word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT);"
                     "CREATE TABLE word_whitelist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT);"
                     "INSERT INTO word_blacklist (value, reason) VALUES ('坏词', 'old');");
  exec_sql(file, with_seq ? "INSERT INTO user_word VALUES ('nihao', '你好', 5, 3)"
                          : "INSERT INTO user_word VALUES ('nihao', '你好', 5)");
}

}  // namespace

TEST(LexiconStore, UserDatabaseBesideAWritableDictionary) {
  Store s;
  testing::internal::CaptureStderr();
  auto db = s.open();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->user_db.has_value());
  EXPECT_TRUE(fs::exists(s.dir.path() / "ciku.user.db"));
  EXPECT_FALSE(fs::exists(s.dir.path() / ".tarnel_write_probe"));
  EXPECT_NE(log.find("[tarnel_ime] user db: "), std::string::npos);
  EXPECT_EQ(log.find("并入"), std::string::npos);  // the same file is never merged into itself
  // The writable dictionary gained its list tables.
  EXPECT_EQ(query_column(s.dir.path() / "ciku.db",
                         "SELECT count(*) FROM sqlite_master WHERE name IN ('word_blacklist','word_whitelist')"),
            std::vector<std::string>{"2"});
}

TEST(LexiconStore, AFileLeftUnderTheOldProbeNameDoesNotMakeTheFolderReadOnly) {
  // Loads that probe the folder at the same moment, or a probe file another
  // program keeps, must not send the user's words elsewhere.
  Store s;
  TempDir local;
  ScopedEnv env("LOCALAPPDATA", local.str().c_str());
  fs::create_directory(s.dir.path() / ".tarnel_write_probe");  // that name cannot be created as a file
  auto db = s.open();
  ASSERT_TRUE(db.ok() && db->user_db);
  EXPECT_TRUE(fs::exists(s.dir.path() / "ciku.user.db"));
  EXPECT_TRUE(fs::is_empty(local.path()));
  for (const auto& entry : fs::directory_iterator(s.dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tarnel_write_probe.")) << entry.path();
}

TEST(LexiconStore, UserDatabaseIsNamedAfterTheDictionaryStem) {
  Store s("my.lexicon.db");
  ASSERT_TRUE(s.open("my.lexicon.db").ok());
  EXPECT_TRUE(fs::exists(s.dir.path() / "my.lexicon.user.db"));
}

TEST(LexiconStore, DataFolderRules) {
  Store s;
  TempDir data;
  const fs::path dict = s.dir.path() / "ciku.db";
  {
    ScopedEnv env("TARNEL_IME_DATA", data.str("nested/folder").c_str());
    EXPECT_EQ(choose_data_folder(dict), data.path() / "nested/folder");
    ASSERT_TRUE(s.open().ok());
    EXPECT_TRUE(fs::exists(data.path() / "nested/folder/ciku.user.db"));  // created with its parents
  }
  {
    ScopedEnv env("TARNEL_IME_DATA", "   ");
    EXPECT_EQ(choose_data_folder(dict), s.dir.path());  // blank is ignored: the writable dictionary folder
  }
}

#ifndef _WIN32
// A program started set-user-ID or set-group-ID has rights that the user who
// chose its environment lacks: its engine keeps no words where that user's
// TARNEL_IME_DATA points, and says so.
TEST(LexiconStore, ASetGroupIdProgramTakesNoDataFolderFromTheVariable) {
  if (!process_is_elevated()) {
    if (!ran_set_group_id()) GTEST_SKIP() << "needs root to start a program set-group-ID";
    return;
  }
  Store s;
  TempDir data;
  ScopedEnv env("TARNEL_IME_DATA", data.str("words").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(choose_data_folder(s.dir.path() / "ciku.db"), s.dir.path());
  ASSERT_TRUE(s.open().ok());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[tarnel_ime] TARNEL_IME_DATA ignored: the process runs elevated\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(data.path() / "words"));
  EXPECT_TRUE(fs::exists(s.dir.path() / "ciku.user.db"));
}
#endif

TEST(LexiconStore, TheDataFolderIsTakenOnlyAsAnAbsolutePathAndNeverAsAUri) {
  Store s;
  TempDir data;
  for (const std::string& value : {std::string("relative/folder"), "file:" + data.str("uri")}) {
    ScopedEnv env("TARNEL_IME_DATA", value.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_data_folder(s.dir.path() / "ciku.db"), s.dir.path()) << value;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("TARNEL_IME_DATA is not an absolute path, ignored: " + value), std::string::npos) << log;
  }
#ifndef _WIN32
  // A relative dictionary folder whose name reads like a URI (Windows allows
  // no ':' in a name).
  struct InFolder {
    fs::path was = fs::current_path();
    explicit InFolder(const fs::path& p) { fs::current_path(p); }
    ~InFolder() { fs::current_path(was); }
  } in_data(data.path());
  fs::create_directories("file:words");
  write_fixture_dict("file:words/ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
  ScopedEnv no_data("TARNEL_IME_DATA", nullptr);
  testing::internal::CaptureStderr();
  auto db = db_open("file:words/ciku.db");
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(db.ok() && db->user_db);
  ASSERT_TRUE(learn_user_word(db.value(), "women", "我们", Wait::Full).ok());
  EXPECT_EQ(query_column(data.path() / "file:words" / "ciku.user.db", "SELECT value FROM user_word"),
            std::vector<std::string>{"我们"});
#endif
}

TEST(LexiconStore, DataFoldersAbsoluteByTheRulesOfTheSystem) {
  struct Case {
    const char* text;
    bool absolute;
  };
#ifdef _WIN32
  const Case cases[] = {{"C:\\Users\\u\\words", true}, {"c:/words", true}, {"\\\\?\\C:\\words", true},
                        {"\\\\server\\share\\words", true}, {"//server/share", true}, {"C:words", false},
                        {"\\words", false}, {"words", false}, {"", false}};
#else
  const Case cases[] = {{"/home/u/words", true}, {"words", false}, {"./words", false}, {"", false}};
#endif
  for (const Case& c : cases) EXPECT_EQ(is_absolute_path_text(c.text), c.absolute) << c.text;
}

TEST(LexiconStore, AddsSeqToAnOlderUserDatabase) {
  Store s;
  write_old_user_db(s.dir.path() / "ciku.user.db", false);
  auto db = s.open();
  ASSERT_TRUE(db.ok() && db->user_db);
  EXPECT_EQ(query_column(s.dir.path() / "ciku.user.db", "SELECT seq FROM user_word"), std::vector<std::string>{"0"});
}

TEST(LexiconStore, LearningFindsTheHighestSeqThroughAnIndex) {
  // A new user database and older ones with and without seq all gain the
  // index at open, so learning never reads the whole table.
  for (const char* old : {"none", "with seq", "without seq"}) {
    Store s;
    const fs::path user = s.dir.path() / "ciku.user.db";
    if (std::string(old) != "none") write_old_user_db(user, std::string(old) == "with seq");
    auto db = s.open();
    ASSERT_TRUE(db.ok() && db->user_db) << old;
    std::string rows = "BEGIN;";
    for (int i = 0; i < 300; ++i)
      rows += "INSERT INTO user_word (key, value, seq) VALUES ('k" + std::to_string(i) + "', 'w', " + std::to_string(i) + ");";
    exec_sql(user, rows + "COMMIT;");
    ASSERT_TRUE(learn_user_word(db.value(), "zhongguo", "中国", Wait::Full).ok()) << old;
    // Every statement learning ran on the connection, and the rows each stepped
    // through in a full scan of a table.
    int64_t scanned = 0;
    for (sqlite3_stmt* st = sqlite3_next_stmt(db->user_db->raw(), nullptr); st; st = sqlite3_next_stmt(db->user_db->raw(), st))
      scanned += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    EXPECT_EQ(scanned, 0) << old;
  }
}

TEST(LexiconStore, MergesAnOlderUserDatabaseOnce) {
  Store s;
  TempDir data;
  ScopedEnv env("TARNEL_IME_DATA", data.str().c_str());
  const fs::path old_file = s.dir.path() / "ciku.user.db";
  write_old_user_db(old_file, true);

  testing::internal::CaptureStderr();
  { ASSERT_TRUE(s.open().ok()); }
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[tarnel_ime] 已把老 user.db 并入用户数据目录: "), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(old_file));  // renamed, so a deleted word never comes back
  EXPECT_TRUE(fs::exists(s.dir.path() / "ciku.user.migrated"));
  const fs::path user = data.path() / "ciku.user.db";
  EXPECT_EQ(query_column(user, "SELECT value || ':' || weight || ':' || seq FROM user_word"),
            std::vector<std::string>{"你好:5:3"});
  EXPECT_EQ(query_column(user, "SELECT value FROM word_blacklist"), std::vector<std::string>{"坏词"});

  // The user deletes the word; opening again must not bring it back.
  exec_sql(user, "DELETE FROM user_word");
  testing::internal::CaptureStderr();
  { ASSERT_TRUE(s.open().ok()); }
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("并入"), std::string::npos);
  EXPECT_TRUE(query_column(user, "SELECT value FROM user_word").empty());
}

#ifndef _WIN32
TEST(LexiconStore, AWordRemovedAfterAMergeFromAReadOnlyFolderStaysRemoved) {
  if (ran_as_ordinary_user()) return;
  Store s;
  TempDir data;
  ScopedEnv env("TARNEL_IME_DATA", data.str().c_str());
  write_old_user_db(s.dir.path() / "ciku.user.db", true);
  fs::permissions(s.dir.path(), fs::perms::owner_write, fs::perm_options::remove);  // the older file cannot be renamed
  testing::internal::CaptureStderr();
  TarnelEngine* h = tarnel_ime_load(s.dir.str("ciku.db").c_str(), 0);
  EXPECT_EQ(tarnel_ime_user_remove(h, "nihao", "你好"), 1);
  EXPECT_EQ(tarnel_ime_remove_blacklist(h, "坏词"), 1);
  tarnel_ime_free(h);
  for (int load = 0; load < 2; ++load) {
    h = tarnel_ime_load(s.dir.str("ciku.db").c_str(), 0);
    EXPECT_EQ(take(tarnel_ime_user_list(h)), "[]") << load;
    EXPECT_EQ(take(tarnel_ime_get_blacklist(h)), "[]") << load;
    tarnel_ime_free(h);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  fs::permissions(s.dir.path(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(fs::exists(s.dir.path() / "ciku.user.db"));
  const size_t merged = log.find("并入");
  ASSERT_NE(merged, std::string::npos) << log;
  EXPECT_EQ(log.find("并入", merged + 1), std::string::npos) << log;
}
#endif

#ifndef _WIN32
TEST(LexiconStore, AnOlderUserDatabaseInWriteAheadLogModeInAReadOnlyFolderIsMergedWithItsLog) {
  if (ran_as_ordinary_user()) return;
  for (const bool unsaved_log : {false, true}) {
    Store s;
    TempDir data, writer;
    ScopedEnv env("TARNEL_IME_DATA", data.str().c_str());
    // The older file as another engine left it in that mode: closed (the log
    // moved into the file), or copied with a log that still holds a word.
    const fs::path source = writer.path() / "ciku.user.db";
    write_old_user_db(source, true);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(source.string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    if (unsaved_log) {
      ASSERT_EQ(sqlite3_exec(other, "INSERT INTO user_word VALUES ('women', '我们', 100000, 4);", nullptr, nullptr, nullptr),
                SQLITE_OK);
      fs::copy_file(source.string() + "-wal", s.dir.path() / "ciku.user.db-wal");
      fs::copy_file(source, s.dir.path() / "ciku.user.db");
    }
    sqlite3_close(other);
    if (!unsaved_log) fs::copy_file(source, s.dir.path() / "ciku.user.db");
    fs::permissions(s.dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    testing::internal::CaptureStderr();
    const bool opened = s.open().ok();
    const std::string log = testing::internal::GetCapturedStderr();
    fs::permissions(s.dir.path(), fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(opened);
    const auto words = query_column(data.path() / "ciku.user.db", "SELECT value FROM user_word");
    // The log is read as the file is, through a checked handle.
    EXPECT_NE(log.find("并入"), std::string::npos) << log;
    EXPECT_EQ(words, (unsaved_log ? std::vector<std::string>{"你好", "我们"} : std::vector<std::string>{"你好"}));
  }
}
#endif

TEST(LexiconStore, AMergeNeverReplacesAnEarlierMergedFile) {
  Store s;
  TempDir data;
  ScopedEnv env("TARNEL_IME_DATA", data.str().c_str());
  const fs::path earlier = s.dir.path() / "ciku.user.migrated";
  write_old_user_db(earlier, true);
  exec_sql(earlier, "UPDATE user_word SET value = '拟好'");
  write_old_user_db(s.dir.path() / "ciku.user.db", true);
  ASSERT_TRUE(s.open().ok());
  EXPECT_EQ(query_column(earlier, "SELECT value FROM user_word"), std::vector<std::string>{"拟好"});
  EXPECT_EQ(query_column(s.dir.path() / "ciku.user.2.migrated", "SELECT value FROM user_word"),
            std::vector<std::string>{"你好"});
  EXPECT_FALSE(fs::exists(s.dir.path() / "ciku.user.db"));
}

TEST(LexiconStore, AnOlderUserDatabaseInUseIsCopiedButStaysWhereItIs) {
  // Another engine (with another data folder) has the older file open and
  // learned a word that is still only in its write-ahead log.
  Store s;
  const fs::path old_file = s.dir.path() / "ciku.user.db";
  write_old_user_db(old_file, true);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(old_file.string().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "INSERT INTO user_word VALUES ('women', '我们', 100000, 4);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  TempDir data;
  {
    ScopedEnv env("TARNEL_IME_DATA", data.str().c_str());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s.open().ok());
    testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(query_column(data.path() / "ciku.user.db", "SELECT value FROM user_word ORDER BY seq"),
            (std::vector<std::string>{"你好", "我们"}));
  EXPECT_TRUE(fs::exists(old_file));
  EXPECT_FALSE(fs::exists(s.dir.path() / "ciku.user.migrated"));
  // The other engine goes on with its file, and so does the next one that opens it.
  EXPECT_EQ(sqlite3_exec(other, "INSERT INTO user_word VALUES ('haode', '好的', 100000, 5);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(query_column(old_file, "SELECT count(*) FROM user_word"), std::vector<std::string>{"3"});
}

// The respelling of the user database is recorded before the merge: the
// merged rows are respelled as they are copied, so a word an older version
// kept under zhanlue is offered for either spelling and removable, and one
// the user database already has under zhanlve stays one row.
TEST(LexiconStore, WordsMergedUnderAnOlderSpellingAreOfferedAndRemovable) {
  Store s;
  TempDir data;
  ScopedEnv env("TARNEL_IME_DATA", data.str().c_str());
  const fs::path user = data.path() / "ciku.user.db";
  { ASSERT_TRUE(s.open().ok()); }  // the user database exists, its respelling recorded
  exec_sql(user, "INSERT INTO user_word VALUES ('zhanlve', '战略', 100000, 1)");
  write_old_user_db(s.dir.path() / "ciku.user.db", true);
  exec_sql(s.dir.path() / "ciku.user.db",
           "INSERT INTO user_word VALUES ('zhanlue', '战略甲', 100000, 4), ('zhanlue', '战略', 100000, 5)");

  testing::internal::CaptureStderr();
  TarnelEngine* h = tarnel_ime_load(s.dir.str("ciku.db").c_str(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(h, nullptr) << log;
  ASSERT_NE(log.find("并入"), std::string::npos) << log;
  for (const char* letters : {"zhanlue", "zhanlve"})
    EXPECT_NE(take(tarnel_ime_query(h, letters)).find("战略甲"), std::string::npos) << letters;
  EXPECT_EQ(tarnel_ime_user_remove(h, "zhanlue", "战略甲"), 1);
  EXPECT_EQ(take(tarnel_ime_query(h, "zhanlve")).find("战略甲"), std::string::npos);
  tarnel_ime_free(h);
  EXPECT_EQ(query_column(user, "SELECT key || ':' || value || ':' || seq FROM user_word ORDER BY seq"),
            (std::vector<std::string>{"nihao:你好:3", "zhanlve:战略:5"}));
}

TEST(LexiconStore, AnOlderFileWithoutSeqHasAllItsWordsAfterOneLoadAndExistingRowsWin) {
  Store s;
  TempDir data;
  ScopedEnv env("TARNEL_IME_DATA", data.str().c_str());
  // The shape older versions wrote: user_word without seq.
  write_old_user_db(s.dir.path() / "ciku.user.db", false);
  exec_sql(s.dir.path() / "ciku.user.db", "INSERT INTO user_word VALUES ('women', '我们', 7)");
  const fs::path user = data.path() / "ciku.user.db";
  exec_sql(user, "CREATE TABLE word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT);"
                 "INSERT INTO word_blacklist (value, reason) VALUES ('坏词', 'mine');");
  ASSERT_TRUE(s.open().ok());
  EXPECT_TRUE(fs::exists(s.dir.path() / "ciku.user.migrated"));
  EXPECT_EQ(query_column(user, "SELECT value || ':' || weight || ':' || seq FROM user_word ORDER BY value"),
            (std::vector<std::string>{"你好:5:0", "我们:7:0"}));
  EXPECT_EQ(query_column(user, "SELECT reason FROM word_blacklist"), std::vector<std::string>{"mine"});
}

TEST(LexiconStore, AnOlderFileWhoseWordsCannotBeCopiedIsSaidKeptAndMergedLater) {
  Store s;
  TempDir data;
  ScopedEnv env("TARNEL_IME_DATA", data.str().c_str());
  const fs::path old_file = s.dir.path() / "ciku.user.db";
  // Its word table lacks a column every row needs; its lists are fine.
  exec_sql(old_file, "CREATE TABLE user_word (k TEXT, value TEXT);"
                     "CREATE TABLE word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT);"
                     "INSERT INTO word_blacklist (value, reason) VALUES ('坏词', 'old');");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(s.open().ok());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[tarnel_ime] older user db not merged, tried again at the next load: " + old_file.string()),
            std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(old_file));
  EXPECT_FALSE(fs::exists(s.dir.path() / "ciku.user.migrated"));
  const fs::path user = data.path() / "ciku.user.db";
  EXPECT_TRUE(query_column(user, "SELECT value FROM word_blacklist").empty());  // nothing half merged
  EXPECT_TRUE(query_column(user, "SELECT key FROM meta WHERE key LIKE 'merged%'").empty());

  // Mended, it is merged at the next load.
  exec_sql(old_file, "DROP TABLE user_word; CREATE TABLE user_word (key TEXT, value TEXT);"
                     "INSERT INTO user_word VALUES ('nihao', '你好');");
  ASSERT_TRUE(s.open().ok());
  EXPECT_EQ(query_column(user, "SELECT value FROM user_word"), std::vector<std::string>{"你好"});
  EXPECT_EQ(query_column(user, "SELECT value FROM word_blacklist"), std::vector<std::string>{"坏词"});
  EXPECT_TRUE(fs::exists(s.dir.path() / "ciku.user.migrated"));
}

TEST(LexiconStore, PathWithQuoteIsMergedSafely) {
  // The older path is bound as a parameter, so a quote in a folder name is harmless.
  TempDir root;
  const fs::path folder = root.path() / "it's";
  fs::create_directories(folder);
  write_fixture_dict(folder / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
  write_old_user_db(folder / "ciku.user.db", true);
  TempDir data;
  ScopedEnv env("TARNEL_IME_DATA", data.str().c_str());
  const std::u8string u = (folder / "ciku.db").u8string();
  ASSERT_TRUE(db_open(std::string(u.begin(), u.end())).ok());
  EXPECT_EQ(query_column(data.path() / "ciku.user.db", "SELECT value FROM user_word"), std::vector<std::string>{"你好"});
}

TEST(LexiconStore, MissingDictionaryFails) {
  Store s;
  EXPECT_FALSE(db_open(s.dir.str("absent.db")).ok());
  EXPECT_FALSE(db_open("").ok());  // names no file, though SQLite would open a temporary database
}

TEST(LexiconStore, AFileThatIsNotADictionaryIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* name;
    std::string content;  // empty: a file of 0 bytes
    const char* reason;
  };
  const Case cases[] = {
      {"text file", "this is not a database at all, just text.\n", "not an SQLite database"},
      {"empty file", "", "no phrase table"},
      {"database without phrase", "", "no phrase table"},
      {"phrase of two columns", "", "the phrase table has no column weight"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScopedEnv no_data("TARNEL_IME_DATA", nullptr);
    const fs::path file = dir.path() / "words.db";
    write_text(file, c.content);
    if (std::string(c.name) == "database without phrase") exec_sql(file, "CREATE TABLE other (x TEXT);");
    if (std::string(c.name) == "phrase of two columns") exec_sql(file, "CREATE TABLE phrase (key TEXT, value TEXT);");
    const std::string before = file_bytes(file);
    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(dir.str("words.db").c_str(), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr) << c.name;
    tarnel_ime_free(h);
    EXPECT_NE(log.find("not a dictionary, refused: " + dir.str("words.db")), std::string::npos) << c.name << ": " << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(file_bytes(file), before) << c.name;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"words.db"}) << c.name;  // nothing beside it
  }
}

// Only a regular file is opened: a FIFO would hold the load until something
// wrote to it, and a folder or a device is never a dictionary. Each is refused
// at once, named in the log, and nothing is made beside it.
TEST(LexiconStore, ADictionaryPathThatIsNotARegularFileIsRefusedAtOnce) {
  TempDir dir;
  ScopedEnv no_data("TARNEL_IME_DATA", nullptr);
  struct Case {
    std::string path;
    const char* what;
  };
  fs::create_directories(dir.path() / "folder.db");
  std::vector<Case> cases = {{dir.str("folder.db"), "a folder"}};
#ifndef _WIN32
  ASSERT_EQ(mkfifo(dir.str("fifo.db").c_str(), 0600), 0);
  cases.push_back({dir.str("fifo.db"), "a FIFO"});
  cases.push_back({"/dev/null", "a device"});
#else
  for (const char* device : {"NUL", "CON", "COM1"}) cases.push_back({device, "a device"});
#endif
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    auto loading = std::async(std::launch::async, [&] { return tarnel_ime_load(c.path.c_str(), 0); });
    const bool done = loading.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
#ifndef _WIN32
    // A load stuck on the FIFO is let go, so the test ends.
    if (!done) std::ofstream(c.path) << "x";
#endif
    TarnelEngine* h = loading.get();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done) << c.what << ": the load waited";
    EXPECT_EQ(h, nullptr) << c.what;
    tarnel_ime_free(h);
    EXPECT_NE(log.find("[tarnel_ime] dictionary is not a regular file, refused: " + c.path + " (" + c.what + ")"),
              std::string::npos)
        << c.what << ": " << log;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
#ifndef _WIN32
  EXPECT_EQ(names, (std::vector<std::string>{"fifo.db", "folder.db"}));
#else
  EXPECT_EQ(names, std::vector<std::string>{"folder.db"});
#endif
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder.db"));
}

#ifndef _WIN32
// A dictionary left in WAL mode is read through its -shm file: a user who may
// not create files in its folder cannot read it, and the log says that, not
// that it is no dictionary.
TEST(LexiconStore, AWalModeDictionaryInAFolderThisUserCannotWriteGetsItsOwnMessage) {
  if (ran_as_ordinary_user()) return;
  Store s;
  exec_sql(s.dir.path() / "ciku.db", "PRAGMA journal_mode=WAL;");
  fs::permissions(s.dir.path(), fs::perms::owner_write, fs::perm_options::remove);
  testing::internal::CaptureStderr();
  TarnelEngine* h = tarnel_ime_load(s.dir.str("ciku.db").c_str(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  fs::permissions(s.dir.path(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(h, nullptr);
  tarnel_ime_free(h);
  EXPECT_EQ(log.find("not a dictionary"), std::string::npos) << log;
  EXPECT_NE(log.find("[tarnel_ime] dictionary in WAL mode cannot be read here: this user may not create its -shm and "
                     "-wal files in its folder, not loaded: " + s.dir.str("ciku.db")),
            std::string::npos)
      << log;
}
#endif

TEST(LexiconStore, ADictionaryLockedAtLoadIsBusyNotRefused) {
  Store s;
  const fs::path dict = s.dir.path() / "ciku.db";
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(dict.string().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE phrase SET weight = 11;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::seconds(7));
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
  });
  testing::internal::CaptureStderr();
  auto db = s.open();
  const std::string log = testing::internal::GetCapturedStderr();
  release.join();
  EXPECT_EQ(log.find("not a dictionary"), std::string::npos) << log;
  if (!db.ok()) {
    EXPECT_EQ(db.error(), kDictionaryBusyMessage);
    EXPECT_NE(log.find("dictionary busy (another program holds it locked), not loaded: " + dict.string()),
              std::string::npos)
        << log;
  }
  EXPECT_TRUE(s.open().ok());  // and loads once it is free
}

TEST(LexiconStore, AnUnusableDataFolderIsNamedInTheLog) {
  Store s;
  const fs::path file = s.dir.path() / "a file";
  write_text(file, "x");
  for (const fs::path& folder : {file, file / "below"}) {
    ScopedEnv env("TARNEL_IME_DATA", folder.string().c_str());
    testing::internal::CaptureStderr();
    auto db = s.open();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db.ok());
    EXPECT_FALSE(db->user_db.has_value());
    EXPECT_NE(log.find("user data folder cannot be used, learned words are not stored: " + folder.string()),
              std::string::npos)
        << log;
  }
}

TEST(LexiconStore, IndexFilesAreDeletedAndPathIsAbsolute) {
  Store s;
  auto db = s.open();
  ASSERT_TRUE(db.ok());
  auto path = dictionary_file_path(db.value());
  ASSERT_TRUE(path.ok());
  EXPECT_TRUE(fs::path(path.value()).is_absolute());
  write_text(s.dir.path() / "ciku.idx", "x");
  write_text(s.dir.path() / "ciku.midx", "x");
  invalidate_index_files(db.value());
  EXPECT_FALSE(fs::exists(s.dir.path() / "ciku.idx"));
  EXPECT_FALSE(fs::exists(s.dir.path() / "ciku.midx"));
  invalidate_index_files(db.value());  // nothing to delete is fine
  EXPECT_TRUE(open_writable_dictionary(db.value()).ok());
}

TEST(LexiconStore, ADictionaryNamedLikeAnIndexFileIsKept) {
  TempDir dir;
  ScopedEnv no_data("TARNEL_IME_DATA", nullptr);
  for (const char* name : {"words.idx", "words.midx"}) {
    write_fixture_dict(dir.path() / name, {{{"nihao", "你好", 10}}, {}, {}, {}});
    auto db = db_open(dir.str(name));
    ASSERT_TRUE(db.ok());
    invalidate_index_files(db.value());
    EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  }
}

namespace {

// A dictionary, its user data folder in TARNEL_IME_DATA, and a user database
// already holding one word.
struct UserDbFolder {
  TempDir dir;
  ScopedEnv data{"TARNEL_IME_DATA", dir.str("userdata").c_str()};
  UserDbFolder() {
    write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
    tarnel_ime_learn(h, "women", "我们");
    tarnel_ime_free(h);
    testing::internal::GetCapturedStderr();
  }
  fs::path user_db() const { return dir.path() / "userdata" / "ciku.user.db"; }
  TarnelEngine* load() { return tarnel_ime_load(dir.str("ciku.db").c_str(), 0); }
};

}  // namespace

TEST(LexiconStore, AUserDatabaseLockedAtLoadIsOpenedOnceItIsFreeAndKeepsWhatWasLearnedMeanwhile) {
  UserDbFolder f;
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(f.user_db().string().c_str(), &holder), SQLITE_OK);
  // In write-ahead-log mode only a connection in exclusive locking mode keeps
  // other connections from reading. A backup tool holds it for 7 seconds.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::seconds(7));
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
  });
  testing::internal::CaptureStderr();
  TarnelEngine* h = f.load();  // waits a quarter of a second, then goes on without it
  ASSERT_NE(h, nullptr);
  tarnel_ime_learn(h, "nihao", "你好");
  EXPECT_EQ(tarnel_ime_user_add(h, "haode", "好的"), 2);  // held, not stored yet
  release.join();
  std::string offered;
  for (int i = 0; i < 40 && offered.find("我们") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    offered = take(tarnel_ime_query(h, "women"));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(offered.find("我们"), std::string::npos) << offered;  // learned before the lock
  EXPECT_NE(log.find("user db busy (another program holds it locked), opened once it is free: " + f.user_db().string()),
            std::string::npos) << log;
  EXPECT_NE(log.find("user db: " + f.user_db().string()), std::string::npos) << log;
  // What was learned while the file was locked is stored, by the worker:
  // waited for, not read on a guess.
  const std::vector<std::string> all{"我们", "你好", "好的"};
  const auto stored = [&] { return query_column(f.user_db(), "SELECT value FROM user_word ORDER BY seq"); };
  EXPECT_TRUE(eventually([&] { return stored() == all; }, std::chrono::seconds(10)));
  EXPECT_EQ(stored(), all);
  EXPECT_EQ(tarnel_ime_add_blacklist(h, "坏词", "x"), 1);
  tarnel_ime_free(h);
}

// Its bytes are never written: the file is kept as it was under another name,
// and learning goes on in a fresh one.
TEST(LexiconStore, ADamagedUserDatabaseIsKeptAsItWas) {
  UserDbFolder f;
  {
    // Enough rows for many pages, then one page in the middle overwritten.
    std::string sql = "BEGIN;";
    for (int i = 0; i < 2000; ++i)
      sql += "INSERT INTO user_word VALUES ('key" + std::to_string(i) + "', '词" + std::to_string(i) + "', 1, " +
             std::to_string(i + 10) + ");";
    exec_sql(f.user_db(), sql + "COMMIT;");
    std::fstream file(f.user_db(), std::ios::binary | std::ios::in | std::ios::out);
    const auto size = static_cast<std::streamoff>(fs::file_size(f.user_db()));
    file.seekp((size / 4096 / 2) * 4096);
    const std::string garbage(4096, '\xff');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const std::string before = file_bytes(f.user_db());

  testing::internal::CaptureStderr();
  TarnelEngine* h = f.load();
  ASSERT_NE(h, nullptr);
  tarnel_ime_learn(h, "nihao", "你好");
  EXPECT_EQ(tarnel_ime_user_add(h, "haode", "好的"), 1);
  EXPECT_EQ(tarnel_ime_add_whitelist(h, "好的", "x"), 1);
  const std::string words = take(tarnel_ime_user_list(h));
  tarnel_ime_free(h);
  const std::string log = testing::internal::GetCapturedStderr();

  fs::path kept = f.user_db();
  kept += ".damaged";
  EXPECT_EQ(file_bytes(kept), before);
  for (const char* word : {"你好", "好的", "词0", "词1999"}) EXPECT_NE(words.find(word), std::string::npos) << word;
  EXPECT_NE(log.find("user db damaged, set aside as " + kept.string()), std::string::npos) << log;
}

TEST(LexiconStore, TheWriteAheadLogStaysSmallAndAClosedEngineLeavesEveryWordInTheMainFile) {
  UserDbFolder f;
  testing::internal::CaptureStderr();
  TarnelEngine* reader = f.load();
  TarnelEngine* learner = f.load();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reader && learner);
  const fs::path wal = f.user_db().string() + "-wal";
  constexpr int kWords = 2000;
  uintmax_t largest = 0;
  for (int i = 0; i < kWords; ++i) {
    tarnel_ime_learn(learner, ("ceshi" + std::to_string(i)).c_str(), ("测试" + std::to_string(i)).c_str());
    if (i % 10 == 0) {
      EXPECT_NE(take(tarnel_ime_query(reader, "women")).find("我们"), std::string::npos);
    }
    std::error_code ec;
    const uintmax_t size = fs::file_size(wal, ec);
    if (!ec) largest = std::max(largest, size);
  }
  RecordProperty("largest_wal_bytes", std::to_string(largest));
  EXPECT_LT(largest, uintmax_t{2} << 20) << "largest write-ahead log: " << largest << " bytes";

  tarnel_ime_free(learner);
  // The other engine still has the file open; a copy of the main file alone
  // (what a backup of it takes) holds every word.
  const fs::path copy = f.dir.path() / "copy.db";
  fs::copy_file(f.user_db(), copy);
  EXPECT_EQ(query_column(copy, "SELECT count(*) FROM user_word"), std::vector<std::string>{std::to_string(kWords + 1)});
  tarnel_ime_free(reader);
}

// Two engines that learn at once (two applications; here another process)
// keep each other's checkpoints from reaching the end of the log, which then
// never starts over by itself: it grew past 500 MiB so.
TEST(LexiconStore, TheWriteAheadLogIsCutBackWhileAnotherProgramLearnsToo) {
  UserDbFolder f;
  testing::internal::CaptureStderr();
  TarnelEngine* h = f.load();
  ASSERT_NE(h, nullptr);
  ChildProcess other("engine_db_writer", {"learn", f.dir.str("ciku.db"), f.dir.str("progress")});
  ASSERT_TRUE(other.started());
  const fs::path wal = f.user_db().string() + "-wal";
  constexpr int kWords = 30000;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  uintmax_t largest = 0;
  int learned = 0;
  for (; learned < kWords && std::chrono::steady_clock::now() < end; ++learned) {
    tarnel_ime_learn(h, ("ceshi" + std::to_string(learned)).c_str(), ("测试" + std::to_string(learned)).c_str());
    take(tarnel_ime_query(h, "women"));
    std::error_code ec;
    const uintmax_t size = fs::file_size(wal, ec);
    if (!ec) largest = std::max(largest, size);
  }
  other.kill();
  tarnel_ime_free(h);
  testing::internal::GetCapturedStderr();
  RecordProperty("largest_wal_bytes", std::to_string(largest));
  EXPECT_GT(learned, 1000);
  // Cut past 4 MiB as soon as no read of an older state is under way, which on
  // a loaded machine may take a while (up to 27 MiB seen; without the cut,
  // 50-190 MiB after 20,000 words).
  EXPECT_LT(largest, uintmax_t{48} << 20) << "largest write-ahead log: " << largest << " bytes, " << learned
                                          << " words learned here";
}

#ifndef _WIN32
TEST(LexiconStore, WordsAreOfferedFromAReadOnlyDataFolder) {
  if (ran_as_ordinary_user()) return;
  for (const bool file_read_only : {true, false}) {
    UserDbFolder f;  // one word learned, the engine closed again: no "-shm" is left
    const fs::path folder = f.user_db().parent_path();
    ASSERT_FALSE(fs::exists(f.user_db().string() + "-shm"));
    struct ReadOnly {
      fs::path folder, file;
      ReadOnly(fs::path d, fs::path f, bool file_too) : folder(std::move(d)), file(std::move(f)) {
        if (file_too) fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
      }
      ~ReadOnly() {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
      }
    } read_only(folder, f.user_db(), file_read_only);

    testing::internal::CaptureStderr();
    TarnelEngine* h = f.load();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
    EXPECT_NE(take(tarnel_ime_query(h, "women")).find("我们"), std::string::npos) << file_read_only << log;
    EXPECT_NE(take(tarnel_ime_user_list(h)).find("我们"), std::string::npos) << file_read_only;
    tarnel_ime_free(h);
  }
}
#endif

#ifndef _WIN32
TEST(LexiconStore, AnAdministratorsWordsNeverReachAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand in for an administrator beside an ordinary user";
  // The administrator's engine loads a dictionary in a folder it may write,
  // learns a word and stays open, its user database readable by anybody (as
  // an older version left it).
  TempDir dir;
  ScopedEnv no_data("TARNEL_IME_DATA", nullptr);
  fs::permissions(dir.path(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec, fs::perm_options::add);
  write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
  testing::internal::CaptureStderr();
  TarnelEngine* admin = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(admin, nullptr);
  tarnel_ime_learn(admin, "guanliyuan", "管理员私词");
  const fs::path admin_db = dir.path() / "ciku.user.db";
  ASSERT_TRUE(fs::exists(admin_db));
  // Made for the administrator alone.
  EXPECT_EQ(fs::status(admin_db).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::permissions(admin_db.string() + suffix, fs::perms::group_read | fs::perms::others_read | fs::perms::others_write,
                    fs::perm_options::add);

  // The user's engines, while the administrator's is open: with a data
  // folder of the user's own, and with none but the dictionary's folder.
  const fs::path user_folder = dir.path() / "user";
  fs::create_directory(user_folder);
  ASSERT_EQ(::chown(user_folder.c_str(), kNobody, kNobody), 0);
  for (const bool own_folder : {true, false}) {
    ScopedEnv local("LOCALAPPDATA", own_folder ? user_folder.c_str() : nullptr);
    for (int load = 0; load < 2; ++load) {
      const ChildRun run = run_as_nobody(test_program("engine_db_writer"), {"words", dir.str("ciku.db"), "guanliyuan"});
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_EQ(run.output.find("管理员私词"), std::string::npos) << own_folder << ": " << run.output;
    }
  }
  tarnel_ime_free(admin);
  EXPECT_FALSE(fs::exists(dir.path() / "ciku.user.migrated"));
  EXPECT_EQ(query_column(admin_db, "SELECT value FROM user_word"), std::vector<std::string>{"管理员私词"});
}
#endif
