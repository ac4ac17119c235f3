// Another program holding the user database locked while the user types (the
// sqlite3 shell or a database browser while editing, a backup tool): no key
// waits for it, and no word the user chose, added or removed is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
  // added word is said to be held, not stored.
  EXPECT_EQ(tarnel_ime_user_remove(typing.h, "shanchu", "删词"), 1);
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

  std::vector<std::string> stored = query_column(user_db, "SELECT value FROM user_word WHERE key NOT LIKE 'piliang%' ORDER BY seq");
  EXPECT_EQ(stored, (std::vector<std::string>{"保留词", "释放词", "新词", "黑词", "添词"})) << log;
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

TEST(HeldWords, ALockOnWritersNeitherHoldsUpAKeyNorLosesAWord) { type_through_a_lock("writers", false); }

TEST(HeldWords, ALockOnReadersTooNeitherHoldsUpAKeyNorLosesAWord) { type_through_a_lock("everyone", true); }
