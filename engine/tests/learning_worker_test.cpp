// The learning worker through refusals that pass, and a host that unloads the
// library, ends or forks while a worker lives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

// Another program holding the user database against writers for a while.
struct HeldByAnother {
  std::optional<ChildProcess> holder;
  HeldByAnother(const DataFolder& f, int seconds) {
    const fs::path ready = f.dir.path() / "lock.ready";
    holder.emplace("engine_db_writer", std::vector<std::string>{"hold", f.user_db().string(), "writers",
                                                                std::to_string(seconds), ready.string()});
    EXPECT_TRUE(holder->started() && wait_for_line(ready, "locked", std::chrono::seconds(30)));
  }
};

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
#endif
