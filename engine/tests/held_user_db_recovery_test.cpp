// Programs that hold the user database while another recovers it follow the
// recovery: what they add afterwards goes into the file now at the name, not
// into the damaged one set aside, and nothing they do damages the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine_fixture.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

constexpr int kWordsInFile = 3000;
constexpr size_t kPage = 4096;
constexpr int kAdded = 10;

// A dictionary and a user database of kWordsInFile words in its data folder
// (TARNEL_IME_DATA while it lives).
struct HeldSetup {
  explicit HeldSetup(int words = kWordsInFile);
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path user = data / "ciku.user.db";
  ScopedEnv env{"TARNEL_IME_DATA", data.string().c_str()};

  std::string dict() const { return dir.str("ciku.db"); }
  void damage() const;
  void recover_in_another_engine() const;
  std::vector<std::string> live_words() const { return query_column(user, "SELECT value FROM user_word"); }
};

HeldSetup::HeldSetup(int words) {
  write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
  fs::create_directories(data);
  exec_sql(user,
           "PRAGMA page_size=4096;"
           "CREATE TABLE user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 0, "
           "seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(words) + ") INSERT INTO user_word SELECT 'ci' || i, '词' || i, 100000, i FROM n;");
}

// A page in the middle of the file garbled where it lies, as a bad sector
// would, while programs hold it open.
void HeldSetup::damage() const {
  const size_t pages = fs::file_size(user) / kPage;
  std::fstream file(user, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(pages / 2 * kPage));
  std::mt19937 random(7);
  for (size_t i = 0; i < kPage; ++i) file.put(static_cast<char>(random()));
}

// Another program loads the damaged file, recovers it and lets go.
void HeldSetup::recover_in_another_engine() const {
  testing::internal::CaptureStderr();
  tarnel_ime_free(tarnel_ime_load(dict().c_str(), 0));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("user db damaged, set aside"), std::string::npos) << log;
}

size_t missing_from(const std::vector<std::string>& have, const std::vector<std::string>& wanted) {
  const std::set<std::string> set(have.begin(), have.end());
  size_t missing = 0;
  for (const std::string& w : wanted) missing += set.contains(w) ? 0 : 1;
  return missing;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

// A program that held the file before another recovered it adds afterwards:
// every word it was told was stored is in the live file, which stays sound.
TEST(HeldUserDbRecovery, AProgramHoldingTheFileAddsIntoTheOneThatReplacedIt) {
  HeldSetup s;
  const fs::path ready = s.dir.path() / "ready", go = s.dir.path() / "go", progress = s.dir.path() / "acknowledged";
  ChildProcess holder("engine_db_writer", {"hold-add", s.dict(), ready.string(), go.string(), "holder",
                                           std::to_string(kAdded), progress.string()});
  ASSERT_TRUE(wait_for_line(ready, "loaded", std::chrono::seconds(60)));
  s.damage();
  s.recover_in_another_engine();
  write_text(go, "go");
  ASSERT_EQ(holder.wait_for_exit(), 0);
  const std::vector<std::string> acknowledged = lines_of(progress);
  EXPECT_EQ(acknowledged.size(), static_cast<size_t>(kAdded));
  EXPECT_EQ(query_column(s.user, "PRAGMA quick_check"), std::vector<std::string>{"ok"});
  const std::vector<std::string> live = s.live_words();
  EXPECT_EQ(missing_from(live, acknowledged), 0u) << "of " << acknowledged.size() << " words acknowledged";
  EXPECT_GT(live.size(), static_cast<size_t>(kWordsInFile * 9 / 10));
  // Loaded again, the live file is not recovered a second time.
  testing::internal::CaptureStderr();
  tarnel_ime_free(tarnel_ime_load(s.dict().c_str(), 0));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
}

// Inside one engine both connections follow: the engine's own (the word
// manager's adds) and its worker's (learned words).
TEST(HeldUserDbRecovery, BothConnectionsOfAnEngineFollow) {
  HeldSetup s;
  TarnelEngine* h = tarnel_ime_load(s.dict().c_str(), 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(tarnel_ime_user_add(h, "xianci", "先词"), 1);
  tarnel_ime_learn(h, "xuexi", "学习词");
  ASSERT_EQ(tarnel_ime_store_held(h, 5000), 0);
  s.damage();
  s.recover_in_another_engine();
  std::vector<std::string> added, learned;
  testing::internal::CaptureStderr();
  for (int i = 0; i < kAdded; ++i) {
    const std::string n = std::to_string(i);
    tarnel_ime_learn(h, ("xuexi" + n).c_str(), ("学习" + n).c_str());
    learned.push_back("学习" + n);
  }
  EXPECT_EQ(tarnel_ime_store_held(h, 5000), 0);
  // The engine's reads follow the worker's: what it stored is listed (the
  // first call after lets go of the file set aside, and the worker opens the
  // new one for the engine).
  size_t unlisted = learned.size();
  (void)eventually(
      [&] {
        unlisted = missing_from(string_fields(take(tarnel_ime_user_list(h)), "value"), learned);
        return unlisted == 0;
      },
      std::chrono::seconds(10));
  EXPECT_EQ(unlisted, 0u) << "of the words learned, listed";
  for (int i = 0; i < kAdded; ++i) {
    const std::string n = std::to_string(i);
    if (tarnel_ime_user_add(h, ("jiaru" + n).c_str(), ("加入" + n).c_str()) == 1) added.push_back("加入" + n);
  }
  tarnel_ime_free(h);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(added.size(), static_cast<size_t>(kAdded)) << log;
  EXPECT_EQ(query_column(s.user, "PRAGMA quick_check"), std::vector<std::string>{"ok"});
  const std::vector<std::string> live = s.live_words();
  EXPECT_EQ(missing_from(live, added), 0u) << "of the words added\n" << log;
  EXPECT_EQ(missing_from(live, learned), 0u) << "of the words learned\n" << log;
}

// A recovery killed while the recovered content is being written, as another
// program holds the file (under Windows the content then goes into the held
// file itself): no word is lost, neither those the file had nor those the
// holder adds afterwards.
TEST(HeldUserDbRecovery, ARecoveryKilledWhileWritingItsContentLosesNoWord) {
  constexpr int kBigFile = 20000;
  for (int round = 0; round < 3; ++round) {
    HeldSetup s(kBigFile);
    const fs::path ready = s.dir.path() / "ready", go = s.dir.path() / "go", progress = s.dir.path() / "acknowledged";
    ChildProcess holder("engine_db_writer", {"hold-add", s.dict(), ready.string(), go.string(), "holder",
                                             std::to_string(kAdded), progress.string()});
    ASSERT_TRUE(wait_for_line(ready, "loaded", std::chrono::seconds(60)));
    s.damage();
    const uintmax_t damaged_size = fs::file_size(s.user);
    {
      ChildProcess recovering("engine_db_writer", {"words", s.dict(), "ci"});
      // Killed once the damaged file is copied aside whole: what comes next
      // is the writing of the recovered content.
      const fs::path kept = s.data / "ciku.user.db.damaged";
      std::error_code ec;
      ASSERT_TRUE(eventually([&] { return fs::file_size(kept, ec) == damaged_size && !ec; },
                             std::chrono::seconds(60)))
          << "round " << round;
      recovering.kill();
    }
    write_text(go, "go");
    ASSERT_EQ(holder.wait_for_exit(), 0) << "round " << round;
    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(s.dict().c_str(), 0);
    tarnel_ime_free(h);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(query_column(s.user, "PRAGMA quick_check"), std::vector<std::string>{"ok"}) << "round " << round;
    const std::vector<std::string> live = s.live_words();
    EXPECT_GT(live.size(), static_cast<size_t>(kBigFile * 9 / 10)) << "round " << round << "\n" << log;
    EXPECT_EQ(missing_from(live, lines_of(progress)), 0u) << "round " << round << "\n" << log;
  }
}
