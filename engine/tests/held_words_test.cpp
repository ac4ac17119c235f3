// Another program holding the user database locked while the user types (the
// sqlite3 shell or a database browser while editing, a backup tool): no key
// waits for it, and no word the user chose, added or removed is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#ifndef _WIN32
#include <time.h>
#endif

#include "child_process.h"
#include "db/held_words.h"
#include "engine_fixture.h"

using namespace tarnel::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLockSeconds = 7;
// A key may take this long at most, the user database's wait included; one
// that stores a part of the held words (and may then move the write-ahead log
// into the file, with a sync to the disk) this long: far below the seconds
// that storing 10,000 held words at once takes, with room for a sync on a
// busy disk. (AddressSanitizer makes SQLite's work several times slower.)
constexpr double kKeyBudgetMs = 50;
#ifdef __SANITIZE_ADDRESS__
constexpr double kStoringKeyBudgetMs = 1000;
#else
constexpr double kStoringKeyBudgetMs = 500;
#endif

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool lists(const std::string& candidates, const std::string& word) {
  const auto words = string_fields(candidates, "word");
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool offers(TarnelEngine* h, const char* letters, const std::string& word) {
  return lists(take(tarnel_ime_query(h, letters)), word);
}

std::string bulk_key(int i) { return "piliang" + std::to_string(i); }
std::string bulk_word(int i) { return "批量" + std::to_string(i); }

// An engine on the fixture dictionary, and how long its slowest key took.
struct Typist {
  TarnelEngine* h;
  double slowest_ms = 0;
  void learn(const std::string& key, const std::string& word) {
    const auto start = Clock::now();
    tarnel_ime_learn(h, key.c_str(), word.c_str());
    slowest_ms = std::max(slowest_ms, ms_since(start));
  }
  std::string query(const char* letters) {
    const auto start = Clock::now();
    std::string out = take(tarnel_ime_query(h, letters));
    slowest_ms = std::max(slowest_ms, ms_since(start));
    return out;
  }
};

// One lock of kLockSeconds, shared by every case: typing, removing, adding
// from the word manager, an engine freed meanwhile and the bound of held words.
// A lock that keeps readers out can only be taken while no engine has the
// file open (each holds a read lock on a file in write-ahead-log mode): the
// engines are then loaded during it.
void type_through_a_lock(const char* against, bool lock_before_load) {
  TempDir dir;
  ScopedEnv data("TARNEL_IME_DATA", dir.str("userdata").c_str());
  write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
  const fs::path user_db = dir.path() / "userdata" / "ciku.user.db";
  const fs::path ready = dir.path() / "lock_state";

  testing::internal::CaptureStderr();
  TarnelEngine* before = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
  ASSERT_NE(before, nullptr);
  tarnel_ime_learn(before, "baoliu", "保留词");
  tarnel_ime_learn(before, "jiuci", "旧词");
  ASSERT_EQ(tarnel_ime_add_blacklist(before, "黑词", "blocked"), 1);
  tarnel_ime_free(before);

  std::optional<ChildProcess> holder;
  auto lock = [&] {
    holder.emplace("engine_db_writer", std::vector<std::string>{"hold", user_db.string(), against,
                                                                std::to_string(kLockSeconds), ready.string()});
    return holder->started() && wait_for_line(ready, "locked", std::chrono::seconds(30));
  };
  if (lock_before_load) {
    ASSERT_TRUE(lock()) << "the lock was never taken";
  }
  const auto loading = Clock::now();
  Typist typing{tarnel_ime_load(dir.str("ciku.db").c_str(), 0)};
  TarnelEngine* freed = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
  TarnelEngine* freed_early = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
  Typist bulk{tarnel_ime_load(dir.str("ciku.db").c_str(), 0)};
  TarnelEngine* blocking = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
  ASSERT_TRUE(typing.h && freed && freed_early && bulk.h && blocking);
  // Each waits a quarter of a second at most for a lock that keeps readers out.
  EXPECT_LT(ms_since(loading), 2000.0) << "five loads";
  if (!lock_before_load) {
    ASSERT_TRUE(lock()) << "the lock was never taken";
  }
  const auto locked_at = Clock::now();
  // A block from the word manager is not held: after a key's wait it is
  // refused, and says why.
  int block_result = 0;
  std::thread block([&] { block_result = tarnel_ime_add_blacklist(blocking, "屏蔽词", "blocked"); });

  // Keys: learning and the queries that follow.
  typing.learn("xinci", "新词");
  EXPECT_TRUE(lists(typing.query("xinci"), "新词"));
  // A block applies to held words too (where the lists can be read: an
  // engine loaded while readers are kept out knows none of them).
  typing.learn("heici", "黑词");
  if (!lock_before_load) {
    EXPECT_FALSE(lists(typing.query("heici"), "黑词"));
  }
  typing.learn("shanchu", "删词");
  EXPECT_TRUE(lists(typing.query("shanchu"), "删词"));
  tarnel_ime_learn(freed, "shifang", "释放词");
  tarnel_ime_learn(freed_early, "diushi", "丢失词");

  // The word manager: a removal applies to held and stored words alike; an
  // added word is said to be held, not stored, and so is the removal of a row
  // that may be stored (one that cannot be read, while readers are kept out).
  EXPECT_EQ(tarnel_ime_user_remove(typing.h, "shanchu", "删词"), lock_before_load ? 2 : 1);
  EXPECT_FALSE(offers(typing.h, "shanchu", "删词"));
  tarnel_ime_user_remove(typing.h, "jiuci", "旧词");
  EXPECT_FALSE(offers(typing.h, "jiuci", "旧词"));
  EXPECT_EQ(tarnel_ime_user_add(typing.h, "tianjia", "添词"), 2);
  const std::string listed = take(tarnel_ime_user_list(typing.h));
  for (const char* word : {"新词", "添词"}) EXPECT_NE(listed.find(word), std::string::npos) << word << " " << listed;
  for (const char* word : {"删词", "旧词"}) EXPECT_EQ(listed.find(word), std::string::npos) << word << " " << listed;

  // An engine freed while the lock lasts, which ends within the wait of the
  // free: its held word is stored. One freed too early for that waits its 5
  // seconds and says how many words it could not store.
  std::thread free_later([&] {
    std::this_thread::sleep_until(locked_at + std::chrono::seconds(3));
    tarnel_ime_free(freed);
  });
  std::thread free_early([&] { tarnel_ime_free(freed_early); });

  // The bound: 10,000 words are held, the next is refused, and one already
  // held is still taken.
  for (int i = 0; i < 10000; ++i) bulk.learn(bulk_key(i), bulk_word(i));
  EXPECT_EQ(tarnel_ime_user_add(bulk.h, bulk_key(10000).c_str(), bulk_word(10000).c_str()), TARNEL_IME_USER_DB_BUSY);
  EXPECT_EQ(tarnel_ime_user_add(bulk.h, bulk_key(9999).c_str(), bulk_word(9999).c_str()), 2);
  EXPECT_TRUE(offers(bulk.h, bulk_key(42).c_str(), bulk_word(42)));

  block.join();
  EXPECT_EQ(block_result, TARNEL_IME_USER_DB_BUSY);
  EXPECT_LT(ms_since(locked_at), kLockSeconds * 1000.0) << "the cases outlasted the lock";
  EXPECT_LT(typing.slowest_ms, kKeyBudgetMs);
  EXPECT_LT(bulk.slowest_ms, kKeyBudgetMs);
  testing::Test::RecordProperty(std::string("slowest_key_ms_") + against,
                                std::to_string(std::max(typing.slowest_ms, bulk.slowest_ms)));

  ASSERT_TRUE(wait_for_line(ready, "released", std::chrono::seconds(30)));
  free_later.join();
  free_early.join();
  // The held words reach the file at the next keys, a bounded part on each.
  const std::string bulk_count = std::to_string(10000);
  typing.slowest_ms = bulk.slowest_ms = 0;
  for (int i = 0; i < 250; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    typing.query("xinci");
    bulk.query("nihao");
    if (query_column(user_db, "SELECT count(*) FROM user_word WHERE key LIKE 'piliang%'") ==
            std::vector<std::string>{bulk_count} &&
        query_column(user_db, "SELECT count(*) FROM user_word WHERE value = '新词'") == std::vector<std::string>{"1"})
      break;
  }
  const double storing_ms = std::max(typing.slowest_ms, bulk.slowest_ms);
  testing::Test::RecordProperty(std::string("slowest_key_storing_held_words_ms_") + against,
                                std::to_string(storing_ms));
  EXPECT_LT(storing_ms, kStoringKeyBudgetMs);
  tarnel_ime_free(typing.h);
  tarnel_ime_free(bulk.h);
  tarnel_ime_free(blocking);
  const std::string log = testing::internal::GetCapturedStderr();

  // Each engine's words in the order they were learned; the freed engine's
  // and the typing engine's race for the file when the lock ends.
  std::vector<std::string> stored = query_column(user_db, "SELECT value FROM user_word WHERE key NOT LIKE 'piliang%' ORDER BY seq");
  EXPECT_EQ(std::count(stored.begin(), stored.end(), "释放词"), 1) << log;
  std::erase(stored, "释放词");
  EXPECT_EQ(stored, (std::vector<std::string>{"保留词", "新词", "黑词", "添词"})) << log;
  EXPECT_EQ(query_column(user_db, "SELECT count(*) FROM user_word WHERE key LIKE 'piliang%'"),
            std::vector<std::string>{bulk_count});
  EXPECT_EQ(query_column(user_db, "SELECT count(*) FROM user_word WHERE value = '" + bulk_word(10000) + "'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(query_column(user_db, "SELECT value FROM word_blacklist"), std::vector<std::string>{"黑词"});
  // Once per engine and episode, never per key.
  EXPECT_EQ(count_of(log, "user db busy (another program holds it locked), the user's words are held"), 4u) << log;
  EXPECT_EQ(count_of(log, "user db still busy when the engine was freed, 1 held words not stored: "), 1u) << log;
  EXPECT_EQ(count_of(log, "user db free again, "), 3u) << log;
  EXPECT_EQ(count_of(log, "further words are refused"), 1u) << log;
  EXPECT_NE(log.find("user db free again, 10000 held words stored: "), std::string::npos) << log;
}

}  // namespace

// The worker stores the steps it took while keys go on: a pair learned again
// meanwhile stays held, to be stored as the newer; a pair removed meanwhile
// keeps its removal.
// A held learning removed while the worker stores it may reach the file
// anyway: its row is removed after it.
TEST(HeldWords, ALearningRemovedWhileItIsStoredHasItsRowRemovedAfter) {
  tarnel::HeldWords held;
  held.learn("a", "甲");
  const std::vector<tarnel::HeldWord> steps = held.first_steps(SIZE_MAX);
  EXPECT_TRUE(held.remove("a", "甲", false));
  held.stored(steps);
  ASSERT_NE(held.find("a", "甲"), nullptr);
  EXPECT_TRUE(held.find("a", "甲")->remove_stored);
  EXPECT_TRUE(held.learned_for_key("a").empty());
  const std::vector<tarnel::HeldWord> next = held.first_steps(SIZE_MAX);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_TRUE(next[0].remove && next[0].word == "甲");
  held.stored(next);
  EXPECT_TRUE(held.empty());
}

TEST(HeldWords, StepsStoredWhileKeysGoOnKeepWhatTheKeysDidMeanwhile) {
  tarnel::HeldWords held;
  held.learn("a", "甲");
  held.learn("b", "乙");
  const std::vector<tarnel::HeldWord> steps = held.first_steps(SIZE_MAX);
  held.learn("a", "甲");
  held.remove("b", "乙", true);
  held.stored(steps);
  ASSERT_NE(held.find("a", "甲"), nullptr);
  EXPECT_TRUE(held.find("a", "甲")->learned);
  ASSERT_NE(held.find("b", "乙"), nullptr);
  EXPECT_TRUE(held.find("b", "乙")->remove_stored);
  const std::vector<tarnel::HeldWord> next = held.first_steps(SIZE_MAX);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_TRUE(next[0].remove && next[0].word == "乙");
  EXPECT_TRUE(!next[1].remove && next[1].word == "甲");
  held.stored(next);
  EXPECT_TRUE(held.empty());
}

TEST(HeldWords, ALockOnWritersNeitherHoldsUpAKeyNorLosesAWord) { type_through_a_lock("writers", false); }

TEST(HeldWords, ALockOnReadersTooNeitherHoldsUpAKeyNorLosesAWord) { type_through_a_lock("everyone", true); }

namespace {

// A dictionary folder with its user database made, the data folder in it.
struct LockedStore {
  TempDir dir;
  ScopedEnv data{"TARNEL_IME_DATA", dir.str("userdata").c_str()};
  fs::path user_db = dir.path() / "userdata" / "ciku.user.db";
  fs::path lock_state = dir.path() / "lock_state";
  std::optional<ChildProcess> holder;

  LockedStore() {
    write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
    testing::internal::CaptureStderr();
    tarnel_ime_free(tarnel_ime_load(dict().c_str(), 0));
    testing::internal::GetCapturedStderr();
  }
  std::string dict() const { return dir.str("ciku.db"); }
  // Another program takes the write lock for `seconds`.
  bool lock_writers(int seconds) {
    holder.emplace("engine_db_writer", std::vector<std::string>{"hold", user_db.string(), "writers",
                                                                std::to_string(seconds), lock_state.string()});
    return holder->started() && wait_for_line(lock_state, "locked", std::chrono::seconds(30));
  }
  std::string count_of_words(const std::string& key_prefix) {
    return query_column(user_db, "SELECT count(*) FROM user_word WHERE key LIKE '" + key_prefix + "%'").at(0);
  }
  // Waits until the file holds `count` words under the prefix.
  bool holds(const std::string& key_prefix, int count, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (count_of_words(key_prefix) != std::to_string(count)) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
};

}  // namespace

// An application learns a word and adds one from the word manager during a
// lock, and ends without freeing its engine: 3 seconds after the lock; at
// once, asking the engine to store what it holds as the text service does as
// it deactivates; or at once with no call at all, where the library's exit
// handler stores them (a Windows DLL has none outside the loader lock). Both
// words are in the file.
TEST(HeldWords, WordsHeldDuringALockReachTheFileBeforeAnExitWithoutAFree) {
  struct Exit {
    const char* seconds_after_lock;
    bool leave;
  };
  std::vector<Exit> exits = {{"3", false}, {"0", true}};
#ifndef _WIN32
  exits.push_back({"0", false});
#endif
  for (const Exit& exit : exits) {
    SCOPED_TRACE(std::string(exit.seconds_after_lock) + " s after the lock" + (exit.leave ? ", leaving" : ""));
    LockedStore s;
    ASSERT_TRUE(s.lock_writers(3)) << "the lock was never taken";
    const fs::path progress = s.dir.path() / "progress";
    std::vector<std::string> args = {"learn-exit", s.dict(), s.lock_state.string(), exit.seconds_after_lock,
                                     progress.string()};
    if (exit.leave) args.push_back("leave");
    ChildProcess application("engine_db_writer", args);
    ASSERT_TRUE(wait_for_line(progress, "learned", std::chrono::seconds(30)));
    ASSERT_FALSE(wait_for_line(s.lock_state, "released", std::chrono::seconds(0))) << "learned only after the lock";
    EXPECT_EQ(application.wait_for_exit(), 0);
    EXPECT_TRUE(wait_for_line(progress, "exiting", std::chrono::seconds(0)));
    EXPECT_EQ(query_column(s.user_db, "SELECT value FROM user_word ORDER BY seq"),
              (std::vector<std::string>{"退出词", "暂存词"}));
  }
}

// The word manager's engine beside the typing engine in one process: what the
// second one learned during a lock is stored once the lock ends while only the
// first one is called.
TEST(HeldWords, AnEngineThatIsNeverCalledAgainStoresItsHeldWords) {
  LockedStore s;
  testing::internal::CaptureStderr();
  TarnelEngine* typing = tarnel_ime_load(s.dict().c_str(), 0);
  TarnelEngine* second = tarnel_ime_load(s.dict().c_str(), 0);
  ASSERT_TRUE(typing && second);
  ASSERT_TRUE(s.lock_writers(2)) << "the lock was never taken";
  for (int i = 0; i < 30; ++i) tarnel_ime_learn(second, bulk_key(i).c_str(), bulk_word(i).c_str());
  EXPECT_TRUE(offers(second, bulk_key(29).c_str(), bulk_word(29)));
  EXPECT_EQ(s.count_of_words("piliang"), "0");
  ASSERT_TRUE(wait_for_line(s.lock_state, "released", std::chrono::seconds(30)));
  for (int i = 0; i < 50; ++i) offers(typing, "nihao", "你好");
  EXPECT_TRUE(s.holds("piliang", 30, std::chrono::seconds(3)));
  tarnel_ime_free(typing);
  tarnel_ime_free(second);
  testing::internal::GetCapturedStderr();
}

#ifndef _WIN32
namespace {

// CPU time of the calling thread: on a loaded machine the wall clock of a call
// is mostly the scheduler's doing.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Write calls the calling thread has made: a learning call that writes to the
// disk makes some, whatever the timing.
long thread_write_calls() {
  std::ifstream io("/proc/thread-self/io");
  for (std::string name; io >> name;) {
    long value = 0;
    io >> value;
    if (name == "syscw:") return value;
  }
  return -1;
}

// The bounds of a learning call, and of the first one after a reader let the
// log grow (AddressSanitizer makes every call several times slower; the write
// calls tell a key that writes whatever the timing).
#ifdef __SANITIZE_ADDRESS__
constexpr double kLearnBudgetMs = 40, kFirstAfterReaderBudgetMs = 80;
#else
constexpr double kLearnBudgetMs = 10, kFirstAfterReaderBudgetMs = 20;
#endif

// The slowest of `count` learning calls in thread CPU time, and how many write
// calls they made together.
struct Learning {
  double slowest_ms = 0;
  long writes = 0;
};

// Each word is stored before the next is learned, one commit per word as
// keys a person types make them.
Learning learn_words(TarnelEngine* h, int first, int count) {
  Learning out;
  tarnel::Db& db = reinterpret_cast<tarnel::Engine*>(h)->db;
  for (int i = first; i < first + count; ++i) {
    const std::string key = bulk_key(i), word = bulk_word(i);
    const long writes_before = thread_write_calls();
    const double start = thread_cpu_ms();
    tarnel_ime_learn(h, key.c_str(), word.c_str());
    out.slowest_ms = std::max(out.slowest_ms, thread_cpu_ms() - start);
    out.writes += thread_write_calls() - writes_before;
    EXPECT_TRUE(tarnel::wait_for_held_words(db, std::chrono::seconds(10)));
  }
  return out;
}

}  // namespace

// Learning hands the word on: over 5,000 learns no call writes or takes more
// than 10 ms, and the first one after another program held a read open for
// 5,000 learns (the log grew meanwhile) takes under 20 ms; the log is cut
// back once the reader lets go, with no further call.
TEST(HeldWords, NoLearningCallWaitsOnTheDisk) {
  LockedStore s;
  testing::internal::CaptureStderr();
  TarnelEngine* h = tarnel_ime_load(s.dict().c_str(), 0);
  ASSERT_NE(h, nullptr);
  ASSERT_GE(thread_write_calls(), 0) << "no /proc/thread-self/io";

  const Learning plain = learn_words(h, 0, 5000);
  EXPECT_LT(plain.slowest_ms, kLearnBudgetMs);
  EXPECT_EQ(plain.writes, 0);
  EXPECT_TRUE(offers(h, bulk_key(4999).c_str(), bulk_word(4999)));
  ASSERT_TRUE(s.holds("piliang", 5000, std::chrono::seconds(30)));

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(s.user_db.string().c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM user_word;", nullptr, nullptr, nullptr), SQLITE_OK);
  const Learning read_held = learn_words(h, 5000, 5000);
  EXPECT_LT(read_held.slowest_ms, kLearnBudgetMs);
  EXPECT_EQ(read_held.writes, 0);
  ASSERT_TRUE(s.holds("piliang", 10000, std::chrono::seconds(30)));
  const fs::path wal = s.user_db.string() + "-wal";
  const auto grown = fs::file_size(wal);
  ASSERT_GT(grown, 4u << 20) << "the reader let the log grow";
  sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(reader);

  const Learning first_after = learn_words(h, 10000, 1);
  EXPECT_LT(first_after.slowest_ms, kFirstAfterReaderBudgetMs);
  EXPECT_EQ(first_after.writes, 0);
  // Bounded as each commit keeps it: 1,024 pages.
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (fs::file_size(wal) > 4u << 20 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LE(fs::file_size(wal), 4u << 20) << "grown to " << grown;
  testing::Test::RecordProperty("log_grown_by_the_reader_bytes", std::to_string(grown));
  tarnel_ime_free(h);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.count_of_words("piliang"), "10001");
}
#endif
