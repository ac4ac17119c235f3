// The learning worker through refusals that pass, and a host that unloads the
// library, ends or forks while a worker lives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "tarnel_ime.h"
#include "test_support.h"

// Natively only: on Windows another program's rename of an open file is
// refused, and the host cases below are about dlclose and fork.
#ifndef _WIN32
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

// A dictionary and its user data folder in TARNEL_IME_DATA, the user
// database made by a first load.
struct DataFolder {
  TempDir dir;
  ScopedEnv data{"TARNEL_IME_DATA", dir.str("userdata").c_str()};
  DataFolder() {
    write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
    testing::internal::CaptureStderr();
    tarnel_ime_free(load());
    testing::internal::GetCapturedStderr();
  }
  fs::path user_db() const { return dir.path() / "userdata" / "ciku.user.db"; }
  std::string dict() const { return dir.str("ciku.db"); }
  TarnelEngine* load() const { return tarnel_ime_load(dict().c_str(), 0); }
  size_t words() const {
    const auto n = query_column(user_db(), "SELECT count(*) FROM user_word");
    return n.empty() ? 0 : std::stoul(n.front());
  }
};

}  // namespace

// Another program setting the file aside gives it a second name for a moment:
// the worker's first open is refused, and the words learned meanwhile reach the file once
// the moment passes. The log names the cause, not a lock.
TEST(LearningWorker, ASecondNameForAMomentAtTheFirstOpenPassesAndTheWordsAreStored) {
  DataFolder f;
  TarnelEngine* h = f.load();
  ASSERT_NE(h, nullptr);
  const fs::path second = f.user_db().string() + ".aside";
  fs::create_hard_link(f.user_db(), second);
  testing::internal::CaptureStderr();
  const std::vector<std::string> words{"一", "二", "三", "四", "五", "六"};
  for (size_t i = 0; i < words.size(); ++i) tarnel_ime_learn(h, ("ci" + std::to_string(i)).c_str(), words[i].c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the moment the second name lasts
  fs::remove(second);
  EXPECT_TRUE(eventually([&] { return f.words() == words.size(); }, std::chrono::seconds(15)));
  tarnel_ime_free(h);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.words(), words.size());
  EXPECT_NE(log.find("user db refused the held words"), std::string::npos) << log;
  EXPECT_NE(log.find("2 links"), std::string::npos) << log;
  EXPECT_EQ(log.find("busy"), std::string::npos) << log;
}

namespace {

int run_host(const std::vector<std::string>& args) {
  ChildProcess host("engine_library_host", args);
  return host.started() ? host.wait_for_exit() : -1;
}

// Another program holding the user database against writers (or everyone)
// for a while.
struct HeldByAnother {
  std::optional<ChildProcess> holder;
  fs::path ready;
  HeldByAnother(const DataFolder& f, int seconds, const char* against = "writers", bool garble = false)
      : ready(f.dir.path() / "lock.ready") {
    std::vector<std::string> args{"hold", f.user_db().string(), against, std::to_string(seconds), ready.string()};
    if (garble) args.emplace_back("garble");
    holder.emplace("engine_db_writer", args);
    EXPECT_TRUE(holder->started() && wait_for_line(ready, "locked", std::chrono::seconds(30)));
  }
  bool released() const { return wait_for_line(ready, "released", std::chrono::seconds(60)); }
};

size_t lines_in(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// Learned words enough that recovering the file takes a while.
void fill_user_db(const fs::path& user_db, int words) {
  exec_sql(user_db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(words) + ") INSERT INTO user_word SELECT 'ci' || i, '词' || i, 100000, i FROM n;"
                        "PRAGMA wal_checkpoint(TRUNCATE);");
}



}  // namespace

// The library stays mapped while its worker lives: no order of free, unload
// and exit crashes the host. Unloaded while another program holds the file,
// the worker goes on trying after the unload (and the end of the process).
TEST(LearningWorker, AHostUnloadingTheLibraryInAnyOrderEndsCleanly) {
  const std::string library = test_program("libtarnel_ime.so");
  struct Case {
    const char* what;
    int locked_seconds;  // how long another program holds the file, from before the load
  };
  for (const Case c : {Case{"unload", 6}, Case{"free-unload", 0}, Case{"unload-exit", 0}}) {
    DataFolder f;
    std::optional<HeldByAnother> lock;
    if (c.locked_seconds > 0) lock.emplace(f, c.locked_seconds);
    EXPECT_EQ(run_host({c.what, library, f.dict()}), 0) << c.what;
    if (c.locked_seconds == 0) {
      EXPECT_EQ(query_column(f.user_db(), "SELECT value FROM user_word"), std::vector<std::string>{"你好"}) << c.what;
    }
  }
}

// A host that ends while another of its threads frees an engine: the end
// waits for that free's store of the held words, made once another
// program's lock ends.
TEST(LearningWorker, TheEndOfTheProcessWaitsForAnEngineBeingFreedOnAnotherThread) {
  DataFolder f;
  constexpr int kWords = 200;
  HeldByAnother lock(f, 2);
  EXPECT_EQ(run_host({"exit-while-freeing", test_program("libtarnel_ime.so"), f.dict(), std::to_string(kWords)}), 0);
  EXPECT_EQ(f.words(), static_cast<size_t>(kWords));
}

// A child forked after a worker started (and waits for words) frees its copy
// of the engine without waiting for a worker it has not got.
TEST(LearningWorker, AChildForkedAfterTheWorkerStartedFreesTheEngine) {
  DataFolder f;
  EXPECT_EQ(run_host({"fork-free", test_program("libtarnel_ime.so"), f.dict()}), 0);
}

// The file was locked at the load and is found damaged once free (the holder
// leaves a page of noise): the worker recovers it. A fork meanwhile does not wait for that recovery, and the
// children, which learn and free their copies of the engine, write nothing
// into the user database: they copied the parent's connections, not theirs to use.
TEST(LearningWorker, AForkDuringTheWorkersRecoveryIsPromptAndTheChildrenWriteNothing) {
  DataFolder f;
  fill_user_db(f.user_db(), 100000);
  const fs::path loaded = f.dir.path() / "loaded";
  const fs::path damaged = f.user_db().string() + ".damaged";
  HeldByAnother lock(f, 2, "everyone", true);
  ChildProcess host("engine_library_host", {"fork-during-recovery", test_program("libtarnel_ime.so"), f.dict(),
                                            loaded.string(), damaged.string()});
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(wait_for_line(loaded, "loaded", std::chrono::seconds(30)));
  EXPECT_TRUE(lock.released());
  EXPECT_EQ(host.wait_for_exit(), 0);
  EXPECT_TRUE(fs::exists(damaged));
  const auto words = query_column(f.user_db(), "SELECT value FROM user_word WHERE key IN ('fuqin', 'haizi', 'nihao')");
  EXPECT_EQ(std::set<std::string>(words.begin(), words.end()), (std::set<std::string>{"父进程词", "你好"}));
}

// Many engines in one process near its limit of open files: at the end each
// one's words are stored (a worker that stored lets go of its files for the
// others), and an engine that got no user database at all says so at its load.
TEST(LearningWorker, AtTheEndOfAProcessWithManyEnginesEveryEnginesWordsAreStored) {
  DataFolder f;
  constexpr int kEngines = 300, kWords = 20;
  const fs::path log_file = f.dir.path() / "many.log";
  ChildProcess many("engine_db_writer", {"many", f.dict(), std::to_string(kEngines), std::to_string(kWords), "1024",
                                         log_file.string()});
  ASSERT_TRUE(many.started());
  EXPECT_EQ(many.wait_for_exit(), 0);
  std::ifstream in(log_file, std::ios::binary);
  int loaded = 0, without_user_db = 0;
  int left_lines = 0;
  std::string first_left;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("loaded ")) loaded = std::stoi(line.substr(7));
    if (line.starts_with("[tarnel_ime] user db not used")) ++without_user_db;
    if (line.find("held words not stored") != std::string::npos && left_lines++ == 0) first_left = line;
  }
  EXPECT_GT(loaded, kEngines / 2);
  EXPECT_EQ(f.words(), static_cast<size_t>((loaded - without_user_db) * kWords)) << loaded << " loaded";
  EXPECT_EQ(left_lines, 0) << first_left;
}

// Keys every 0.1 s never pause as long as the worker waits for: the words
// still reach the file within about a second, and a program killed while the
// keys go on keeps them.
TEST(LearningWorker, SteadyTypingReachesTheFileAndAKillKeepsTheWords) {
  DataFolder f;
  const fs::path typed = f.dir.path() / "typed";
  ChildProcess typist("engine_db_writer", {"type", f.dict(), typed.string(), "100"});
  ASSERT_TRUE(typist.started());
  // Before the 64 held words that make the worker store at once.
  size_t typed_by_then = 0;
  EXPECT_TRUE(eventually(
      [&] {
        typed_by_then = lines_in(typed);
        return f.words() >= 10 || typed_by_then >= 60;
      },
      std::chrono::seconds(30)));
  EXPECT_LT(typed_by_then, 60u);
  typist.kill();
  const size_t learned = lines_in(typed), stored = f.words();
  EXPECT_GE(stored, 10u);
  // What was held at the kill: the last second or so of keys.
  EXPECT_GE(stored + 30, learned) << stored << " of " << learned;
}
#endif
