// The word manager's edits while another program holds the user database
// locked: each answers within a key's wait, busy, with nothing of it applied,
// since the word manager runs on the application's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "engine_fixture.h"

using namespace tarnel::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLockSeconds = 5;
// Each edit is tried three times. None may wait out the lock (a frozen
// window is a wait of seconds, and one edit that waited would leave the later
// ones nothing to meet), and the fastest answers within the budget: the
// slower tries are a busy machine's scheduling and disk, not a wait.
constexpr double kAnswerBudgetMs = 50;
constexpr double kNoWaitMs = 1000;
constexpr int kTries = 3;

// The answer of an edit and the fastest and slowest of its tries, in milliseconds.
struct Timed {
  int answer = 0;
  double fastest_ms = 1e9;
  double slowest_ms = 0;
};

Timed timed(const std::function<int()>& edit) {
  Timed t;
  for (int i = 0; i < kTries; ++i) {
    const auto start = Clock::now();
    t.answer = edit();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    t.fastest_ms = std::min(t.fastest_ms, ms);
    t.slowest_ms = std::max(t.slowest_ms, ms);
  }
  return t;
}

// Two engines on one user database (named after the dictionary's file): one
// whose dictionary can be written, one whose dictionary cannot (it was moved
// away under it), where the user database stands in for every edit.
struct Engines {
  TempDir dir;
  ScopedEnv data{"TARNEL_IME_DATA", dir.str("userdata").c_str()};
  TarnelEngine* editing = nullptr;
  TarnelEngine* standing_in = nullptr;
  bool moved = false;

  Engines() {
    write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}, {"beida", "北大", 5}}, {}, {}, {}});
    fs::create_directory(dir.path() / "other");
    fs::copy_file(dir.path() / "ciku.db", dir.path() / "other" / "ciku.db");
    // What each edit would change: a learned copy, a block to lift, a pin.
    TarnelEngine* setup = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
    tarnel_ime_learn(setup, "nihao", "你好");
    tarnel_ime_add_blacklist(setup, "北大", "r");
    tarnel_ime_add_blacklist(setup, "屏蔽词", "r");
    tarnel_ime_add_whitelist(setup, "置顶词", "r");
    tarnel_ime_free(setup);
  }
  void load() {
    editing = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
    standing_in = tarnel_ime_load(dir.str("other/ciku.db").c_str(), 0);
    std::error_code ec;
    fs::rename(dir.path() / "other" / "ciku.db", dir.path() / "other" / "moved.db", ec);
    moved = !ec;
  }
  ~Engines() {
    tarnel_ime_free(editing);
    tarnel_ime_free(standing_in);
  }
  fs::path user_db() const { return dir.path() / "userdata" / "ciku.user.db"; }
};

struct Edit {
  const char* what;
  bool standing_in;  // on the engine whose dictionary cannot be written
  std::function<int(TarnelEngine*)> run;
};

const Edit kEdits[] = {
    {"save", true, [](TarnelEngine* h) { return tarnel_ime_main_upsert(h, "beida", "北大", 7); }},
    {"delete", false, [](TarnelEngine* h) { return tarnel_ime_main_delete(h, "nihao", "你好"); }},
    {"delete", true, [](TarnelEngine* h) { return tarnel_ime_main_delete(h, "nihao", "你好"); }},
    {"block", false, [](TarnelEngine* h) { return tarnel_ime_add_blacklist(h, "新屏蔽", "用户手动屏蔽"); }},
    {"pin", false, [](TarnelEngine* h) { return tarnel_ime_add_whitelist(h, "新置顶", "用户置顶"); }},
    {"unblock", false, [](TarnelEngine* h) { return tarnel_ime_remove_blacklist(h, "屏蔽词"); }},
    {"unpin", false, [](TarnelEngine* h) { return tarnel_ime_remove_whitelist(h, "置顶词"); }},
};

// The user database and the dictionary as the edits left them.
std::vector<std::string> stored_state(const Engines& e) {
  std::vector<std::string> out;
  for (const char* sql : {"SELECT 'word ' || value FROM user_word ORDER BY value",
                          "SELECT 'black ' || value FROM word_blacklist ORDER BY value",
                          "SELECT 'white ' || value FROM word_whitelist ORDER BY value"})
    for (std::string& row : query_column(e.user_db(), sql)) out.push_back(std::move(row));
  for (std::string& row : query_column(e.dir.path() / "ciku.db", "SELECT 'phrase ' || value FROM phrase ORDER BY value"))
    out.push_back(std::move(row));
  return out;
}

// Runs every edit while `against` is kept out of the user database, then once
// more after the lock.
void edit_through_a_lock(const char* against, bool lock_before_load) {
  Engines e;
  const std::vector<std::string> before = stored_state(e);
  const fs::path ready = e.dir.path() / "lock_state";
  std::optional<ChildProcess> holder;
  auto lock = [&] {
    holder.emplace("engine_db_writer", std::vector<std::string>{"hold", e.user_db().string(), against,
                                                                std::to_string(kLockSeconds), ready.string()});
    return holder->started() && wait_for_line(ready, "locked", std::chrono::seconds(30));
  };
  testing::internal::CaptureStderr();
  if (lock_before_load) {
    ASSERT_TRUE(lock()) << "the lock was never taken";
  }
  e.load();
  ASSERT_TRUE(e.editing && e.standing_in);
  if (!lock_before_load) {
    ASSERT_TRUE(lock()) << "the lock was never taken";
  }
  const auto locked_at = Clock::now();
  double slowest_ms = 0;
  for (const Edit& edit : kEdits) {
    if (edit.standing_in && !e.moved) continue;  // an open file cannot be renamed here
    TarnelEngine* h = edit.standing_in ? e.standing_in : e.editing;
    const Timed t = timed([&] { return edit.run(h); });
    EXPECT_EQ(t.answer, TARNEL_IME_USER_DB_BUSY) << edit.what << (edit.standing_in ? " standing in" : "");
    EXPECT_LT(t.fastest_ms, kAnswerBudgetMs) << edit.what << (edit.standing_in ? " standing in" : "");
    EXPECT_LT(t.slowest_ms, kNoWaitMs) << edit.what << (edit.standing_in ? " standing in" : "");
    slowest_ms = std::max(slowest_ms, t.slowest_ms);
  }
  // The lists the window loads come back within the wait too.
  const Timed listing = timed([&] {
    for (auto list : {tarnel_ime_get_blacklist, tarnel_ime_get_whitelist, tarnel_ime_user_list}) take(list(e.editing));
    return 0;
  });
  EXPECT_LT(listing.fastest_ms, kAnswerBudgetMs);
  EXPECT_LT(listing.slowest_ms, kNoWaitMs);
  testing::Test::RecordProperty(std::string("slowest_edit_ms_") + against, std::to_string(slowest_ms));
  testing::Test::RecordProperty(std::string("slowest_listing_ms_") + against, std::to_string(listing.slowest_ms));
  ASSERT_LT(std::chrono::duration<double>(Clock::now() - locked_at).count(), kLockSeconds) << "the edits outlasted the lock";
  ASSERT_TRUE(wait_for_line(ready, "released", std::chrono::seconds(30)));
  holder.reset();
  testing::internal::GetCapturedStderr();

  // Nothing of a refused edit was applied, not a part of one.
  EXPECT_EQ(stored_state(e), before);
  // Once the file is free, each is made whole (an engine that found it
  // locked when it loaded opens it again within a second).
  for (const Edit& edit : kEdits) {
    if (edit.standing_in && !e.moved) continue;
    int answer = TARNEL_IME_USER_DB_BUSY;
    for (const auto end = Clock::now() + std::chrono::seconds(5);
         answer == TARNEL_IME_USER_DB_BUSY && Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      answer = edit.run(edit.standing_in ? e.standing_in : e.editing);
    EXPECT_EQ(answer, 1) << edit.what;
  }
  const std::vector<std::string> after = stored_state(e);
  for (const char* gone : {"black 屏蔽词", "white 置顶词", "phrase 你好", "word 你好"})
    EXPECT_EQ(std::count(after.begin(), after.end(), gone), 0) << gone;
  for (const char* made : {"black 新屏蔽", "white 新置顶"})
    EXPECT_EQ(std::count(after.begin(), after.end(), made), 1) << made;
  if (e.moved) {
    // The saved word is learned and no longer blocked; the deleted one blocked.
    EXPECT_EQ(std::count(after.begin(), after.end(), "word 北大"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "black 北大"), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), "black 你好"), 1);
  }
}

}  // namespace

TEST(WordManagerLock, ALockOnWritersGetsABusyAnswerAtOnceAndNoPartOfAnEdit) { edit_through_a_lock("writers", false); }

TEST(WordManagerLock, ALockOnReadersTooGetsABusyAnswerAtOnceAndNoPartOfAnEdit) { edit_through_a_lock("everyone", true); }
