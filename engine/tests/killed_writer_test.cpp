// Writers killed in the middle of a commit (SIGKILL; TerminateProcess on
// Windows): an engine that stays loaded keeps answering from the last committed
// dictionary, and no user word whose write was acknowledged is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <sqlite3.h>

#include "child_process.h"
#include "engine_fixture.h"

using namespace tarnel::test;

namespace {

constexpr const char* kWriter = "engine_db_writer";

std::vector<std::string> progress_lines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Waits until the writer has finished a write of its own, so that the kill
// lands while it is writing, not while it is still starting.
bool wait_for_progress(const std::string& file, size_t past, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (progress_lines(file).size() <= past) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Starts a writer, lets it run for a random moment after its first write and
// kills it.
void run_and_kill(const char* mode, const std::string& dict, const std::string& progress, std::mt19937& random) {
  const size_t before = progress_lines(progress).size();
  ChildProcess writer(kWriter, {mode, dict, progress});
  ASSERT_TRUE(writer.started());
  ASSERT_TRUE(wait_for_progress(progress, before, std::chrono::seconds(60))) << "the writer wrote nothing";
  std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
  writer.kill();
}

std::string first_word(const std::string& candidates) {
  const auto words = string_fields(candidates, "word");
  return words.empty() ? "" : words.front();
}

// A rollback journal beside the file that SQLite would play back: present,
// not empty, its header not zeroed.
bool hot_journal_left(const std::string& db_path) {
  std::ifstream in(std::filesystem::u8path(db_path + "-journal"), std::ios::binary);
  char header[8] = {};
  return in.read(header, sizeof header) && std::string_view(header, sizeof header) != std::string_view("\0\0\0\0\0\0\0\0", 8);
}

// A setting of the engine's own connection to its user database.
std::string user_db_pragma(TarnelEngine* h, const char* pragma) {
  sqlite3* db = reinterpret_cast<tarnel::Engine*>(h)->db.user_db->raw();
  sqlite3_stmt* st = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(db, (std::string("PRAGMA ") + pragma).c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return value;
}

FixtureDict nihao_dict() { return {{{"nihao", "你好", 1000}}, {{"ni", "你", 500}, {"hao", "好", 400}}, {}, {}}; }

}  // namespace

TEST(KilledWriters, LoadedEngineAnswersAfterEveryKilledDictionaryEdit) {
  FixtureEngine e(nihao_dict());
  ASSERT_NE(e.h, nullptr);
  const std::string progress = e.dir.str("progress");
  std::mt19937 random(23);
  constexpr int kKills = 30;
  int silent = 0;
  int journals = 0;
  // A loaded machine can make a run of kills miss every edit: more are made
  // until one lands inside an edit.
  int kills = 0;
  for (int i = 0; i < kKills || (journals == 0 && i < 3 * kKills); ++i, ++kills) {
    run_and_kill("edit", e.dict_path(), progress, random);
    if (HasFatalFailure()) return;
    journals += hot_journal_left(e.dict_path());
    // Asked before any other engine opens the dictionary again; the candidate
    // query and the sentence decoder take turns at reading first.
    const bool answered = i % 2 == 0 ? first_word(take(tarnel_ime_query(e.h, "nihao"))) == "你好"
                                     : take(tarnel_ime_smart_sentence(e.h, "nihao")) == "你好";
    silent += !answered;
  }
  EXPECT_EQ(silent, 0) << "the loaded engine answered nothing after " << silent << " of " << kills << " kills";
  // Else the kills never landed inside an edit and nothing was shown.
  EXPECT_GT(journals, 0) << "no kill left an unfinished edit";
}

TEST(KilledWriters, NoAcknowledgedUserWordIsLost) {
  FixtureEngine e(nihao_dict());
  ASSERT_NE(e.h, nullptr);
  // What makes every acknowledged word survive a kill without a wait for the
  // disk on each: the write-ahead log, committed with synchronous=NORMAL (1).
  EXPECT_EQ(user_db_pragma(e.h, "journal_mode"), "wal");
  EXPECT_EQ(user_db_pragma(e.h, "synchronous"), "1");
  const std::string progress = e.dir.str("progress");
  std::mt19937 random(29);
  for (int i = 0; i < 10; ++i) {
    run_and_kill("learn", e.dict_path(), progress, random);
    if (HasFatalFailure()) return;
  }
  const auto listed = nlohmann::json::parse(take(tarnel_ime_user_list(e.h)), nullptr, false);
  std::set<std::string> stored;
  for (const auto& w : listed) stored.insert(w.value("key", "") + "\t" + w.value("value", ""));
  const auto acknowledged = progress_lines(progress);
  ASSERT_FALSE(acknowledged.empty());
  int lost = 0;
  for (const std::string& line : acknowledged) lost += stored.count(line) == 0;
  EXPECT_EQ(lost, 0) << lost << " of " << acknowledged.size() << " acknowledged words are missing";
}

#ifndef _WIN32
TEST(KilledWriters, AnUnfinishedEditThisUserCannotRollBackIsReportedOncePerEngine) {
  if (ran_as_ordinary_user()) return;
  TempDir dir;
  ScopedEnv data("TARNEL_IME_DATA", dir.str("userdata").c_str());
  // A copy of a dictionary and its journal taken in the middle of an edit is
  // what an editor killed there leaves behind.
  const std::filesystem::path editing = dir.path() / "editing.db";
  write_fixture_dict(editing, nihao_dict());
  sqlite3* editor = nullptr;
  ASSERT_EQ(sqlite3_open(editing.string().c_str(), &editor), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(editor, "PRAGMA cache_size=1; BEGIN; UPDATE phrase SET weight = weight + 1;"
                                 // more pages than the cache holds, so SQLite writes into the file itself
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                                 "INSERT INTO phrase (key, value, weight) SELECT 'ceshi' || i, '测试', i FROM n;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  const std::filesystem::path folder = dir.path() / "installed";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(editing, folder / "ciku.db");
  std::filesystem::copy_file(editing.string() + "-journal", folder / "ciku.db-journal");
  sqlite3_exec(editor, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(editor);
  namespace fs = std::filesystem;
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const char* name : {"ciku.db", "ciku.db-journal"}) fs::permissions(folder / name, read_only);
  fs::permissions(folder, read_only | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  ASSERT_TRUE(hot_journal_left((folder / "ciku.db").string()));

  const std::string dict = (folder / "ciku.db").string();
  for (int engine = 0; engine < 2; ++engine) {
    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(dict.c_str(), 0);
    for (int i = 0; i < 3; ++i) (void)take(tarnel_ime_query(h, "nihao"));
    tarnel_ime_free(h);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(h, nullptr);
    const std::string line = "[tarnel_ime] unfinished edit of the database, which this user may not write";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    EXPECT_NE(log.find(dict, at), std::string::npos) << log;
  }
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
}
#endif
