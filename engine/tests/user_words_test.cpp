// Learning and the user-word operations, with and without a user database.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

#include "db/user_words.h"
#include "db/word_lists.h"
#include "engine/operations.h"
#include "tarnel_ime.h"
#include "engine_fixture.h"

using namespace tarnel;
using namespace tarnel::test;

namespace {

using Fixture = OpenedEngine;

// Learns as a key does, then waits for the engine's worker to store the word:
// the cases read the stored recency numbers.
void learn_stored(Fixture& f, std::string_view key, std::string_view word) {
  // learn_word does not report whether the word was stored, so a wait that runs out fails the case
  // here rather than at a later row comparison.
  learn_word(f.e().db, key, word);
  EXPECT_TRUE(wait_for_held_words(f.e().db, std::chrono::seconds(10)));
}

// Flattens each word so a whole list compares in one EXPECT_EQ; for example key nihao, value 你好,
// weight 100000 and seq 1 become "nihao/你好/100000/1".
std::vector<std::string> rows(const std::vector<UserWord>& list) {
  std::vector<std::string> out;
  for (const auto& w : list)
    out.push_back(w.key + "/" + w.value + "/" + std::to_string(w.weight) + "/" + std::to_string(w.seq));
  return out;
}

}  // namespace

TEST(UserWords, LearningInsertsOnceAndMovesTheWordToTheNewestSeq) {
  Fixture f;
  learn_stored(f, "nihao", "你好");
  learn_stored(f, "zhongguo", "中国");
  // Each learn takes the next seq across all keys: nihao gets 1 and zhongguo gets 2, and a new
  // word gets weight 100000.
  EXPECT_EQ(rows(list_user_words(f.e().db)), (std::vector<std::string>{"nihao/你好/100000/1", "zhongguo/中国/100000/2"}));
  // Learning nihao again moves its existing row to seq 3 instead of adding a row, so the list
  // keeps two rows, now with zhongguo first.
  learn_stored(f, "nihao", "你好");
  EXPECT_EQ(rows(list_user_words(f.e().db)), (std::vector<std::string>{"zhongguo/中国/100000/2", "nihao/你好/100000/3"}));
  // Empty key or word: nothing is written.
  learn_stored(f, "", "空");
  learn_stored(f, "kong", "");
  // The count stays at 2 even though learn_stored waited after each call, so neither learn with an
  // empty side was stored.
  EXPECT_EQ(list_user_words(f.e().db).size(), 2u);
}

TEST(UserWords, ALearnedWordKeepsAWeightItAlreadyHad) {
  Fixture f;
  // The inserted row has weight 7 and seq 4; learning it again keeps weight 7 and sets seq to 5,
  // one past the highest stored.
  exec_sql(f.user_db(), "INSERT INTO user_word VALUES ('nihao', '你好', 7, 4)");
  learn_stored(f, "nihao", "你好");
  EXPECT_EQ(rows(list_user_words(f.e().db)), std::vector<std::string>{"nihao/你好/7/5"});
}

TEST(UserWords, WordsOfAKeyComeMostRecentlyLearnedFirst) {
  Fixture f;
  learn_stored(f, "shi", "是");
  learn_stored(f, "shi", "事");
  learn_stored(f, "nihao", "你好");
  auto words = [&] {
    std::vector<std::string> out;
    for (const auto& w : user_words_for_key(f.e().db, "shi")) out.push_back(w.word + std::to_string(w.seq));
    return out;
  };
  // 是 got seq 1 and 事 got seq 2, so the newest comes first; nihao then took seq 3.
  EXPECT_EQ(words(), (std::vector<std::string>{"事2", "是1"}));
  // Choosing the first one again keeps it first instead of swapping the two.
  learn_stored(f, "shi", "事");
  // 事 is already first, and learning it again gives it seq 4, so the order stays the same.
  EXPECT_EQ(words(), (std::vector<std::string>{"事4", "是1"}));
}

TEST(UserWords, RowsThatAreNotUtf8TextAreSkipped) {
  Fixture f;
  learn_stored(f, "nihao", "你好");
  // The three rows are a value that is not valid UTF-8, a key that is not, and a value stored as a
  // blob; listing and the per-key lookup both skip all three.
  exec_sql(f.user_db(),
           "INSERT INTO user_word VALUES ('nihao', CAST(X'FFFE' AS TEXT), 100000, 7);"
           "INSERT INTO user_word VALUES (CAST(X'C0' AS TEXT), '坏', 100000, 8);"
           "INSERT INTO user_word VALUES ('nihao', X'E4BDA0', 100000, 9);");  // a blob
  EXPECT_EQ(rows(list_user_words(f.e().db)), std::vector<std::string>{"nihao/你好/100000/1"});
  ASSERT_EQ(user_words_for_key(f.e().db, "nihao").size(), 1u);
  EXPECT_EQ(user_words_for_key(f.e().db, "nihao")[0].word, "你好");
}

TEST(UserWords, AddRemoveAndClear) {
  Fixture f;
  EXPECT_TRUE(add_user_word(f.e().db, "nihao", "你好").ok());
  // Unlike learning, adding takes an empty key and word, and the row gets the next seq, 2.
  EXPECT_TRUE(add_user_word(f.e().db, "", "").ok());  // stored as given
  EXPECT_EQ(rows(list_user_words(f.e().db)), (std::vector<std::string>{"nihao/你好/100000/1", "//100000/2"}));

  auto removed = remove_user_word(f.e().db, "nihao", "你好");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value(), 1);
  // Removing a word that is already gone succeeds with a count of 0, not an error.
  removed = remove_user_word(f.e().db, "nihao", "你好");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value(), 0);

  EXPECT_TRUE(clear_user_words(f.e().db).ok());
  EXPECT_TRUE(list_user_words(f.e().db).empty());
}

TEST(UserWords, WithoutAUserDatabaseWritesReportFailure) {
  Fixture f;
  // With no user database, add and clear fail with kNoUserDbMessage, remove succeeds with 0, and
  // reads come back empty.
  f.e().db.user_db.reset();
  learn_word(f.e().db, "nihao", "你好");
  const auto added = add_user_word(f.e().db, "nihao", "你好");
  EXPECT_FALSE(added.ok());
  EXPECT_EQ(added.error(), kNoUserDbMessage);
  const Status cleared = clear_user_words(f.e().db);
  EXPECT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error(), kNoUserDbMessage);
  auto removed = remove_user_word(f.e().db, "nihao", "你好");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value(), 0);
  EXPECT_TRUE(list_user_words(f.e().db).empty());
  EXPECT_TRUE(user_words_for_key(f.e().db, "nihao").empty());
}

TEST(UserWords, CInterfaceReportsWritesAndListsAsJson) {
  TempDir dir;
  write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
  write_text(dir.path() / "not_a_folder", "x");
  // Sets TARNEL_IME_DATA only for this load and swallows the engine's log.
  auto load = [&](const char* data_dir) {
    ScopedEnv data{"TARNEL_IME_DATA", data_dir};
    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
    testing::internal::GetCapturedStderr();
    return h;
  };
  // Copies the JSON before handing the buffer back to tarnel_ime_free_string.
  auto list = [](TarnelEngine* h) {
    char* json = tarnel_ime_user_list(h);
    std::string out = json;
    tarnel_ime_free_string(json);
    return out;
  };

  TarnelEngine* h = load(dir.str().c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(tarnel_ime_user_add(h, "nihao", "你好"), 1);
  // A learn with an empty word stores nothing, so the list below still holds one row.
  tarnel_ime_learn(h, "nihao", "");
  EXPECT_EQ(list(h), R"([{"key":"nihao","seq":1,"value":"你好","weight":100000}])");
  EXPECT_EQ(tarnel_ime_user_remove(h, "nihao", "你好"), 1);
  EXPECT_EQ(tarnel_ime_user_remove(h, "nihao", "你好"), 0);
  // A key typed with lue is kept as queries read it, and removed so too.
  tarnel_ime_learn(h, "zhanlue", "战略");
  // The table is empty again, so this row's seq starts at 1, and the key is kept in the zhanlve
  // spelling.
  EXPECT_EQ(list(h), R"([{"key":"zhanlve","seq":1,"value":"战略","weight":100000}])");
  char* offered = tarnel_ime_query(h, "zhanlue");
  EXPECT_EQ(std::string(offered), R"([{"weight":100000,"word":"战略"}])");
  tarnel_ime_free_string(offered);
  EXPECT_EQ(tarnel_ime_user_remove(h, "zhanlue", "战略"), 1);
  EXPECT_EQ(tarnel_ime_user_clear(h), 1);
  tarnel_ime_free(h);

  // The user database cannot be made under a file: nothing can be stored, and
  // the writes say so.
  h = load(dir.str("not_a_folder").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(tarnel_ime_user_add(h, "nihao", "你好"), 0);
  EXPECT_EQ(tarnel_ime_user_clear(h), 0);
  EXPECT_EQ(tarnel_ime_user_remove(h, "nihao", "你好"), 0);
  // With no database the list is still a valid empty JSON array.
  EXPECT_EQ(list(h), "[]");
  tarnel_ime_free(h);
}

// Four engines share one data folder and learn at the same time from their own threads; two stores
// that picked the same seq would show as fewer distinct seqs than rows.
TEST(UserWords, EnginesLearningAtTheSameTimeNeverShareASeq) {
  TempDir dir;
  write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
  ScopedEnv data{"TARNEL_IME_DATA", dir.str("userdata").c_str()};
  constexpr int kEngines = 4;
  constexpr int kWords = 150;
  testing::internal::CaptureStderr();
  std::vector<TarnelEngine*> engines;
  for (int i = 0; i < kEngines; ++i) engines.push_back(tarnel_ime_load(dir.str("ciku.db").c_str(), 0));
  std::vector<std::thread> learners;
  for (int i = 0; i < kEngines; ++i)
    learners.emplace_back([&, i] {
      for (int n = 0; n < kWords; ++n) {
        const std::string key = "ceshi" + std::to_string(i) + "x" + std::to_string(n);
        // Each thread learns 150 keys of its own, so the rows should never merge: 4 times 150
        // gives 600 rows.
        tarnel_ime_learn(engines[static_cast<size_t>(i)], key.c_str(), "测试");
      }
    });
  for (auto& t : learners) t.join();
  for (TarnelEngine* h : engines) tarnel_ime_free(h);
  testing::internal::GetCapturedStderr();
  // Both counts go into one string, so the expected result is "600 600".
  EXPECT_EQ(query_column(dir.path() / "userdata" / "ciku.user.db", "SELECT count(*) || ' ' || count(DISTINCT seq) FROM user_word"),
            std::vector<std::string>{std::to_string(kEngines * kWords) + " " + std::to_string(kEngines * kWords)});
}
