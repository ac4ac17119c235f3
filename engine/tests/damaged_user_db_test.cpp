// A damaged user database is set aside, not lost with everything learned
// after it: the file is kept under another name, the words that can still be
// read go into a fresh one, learning goes on, and the log and --status say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "child_process.h"
#include "db/data_folder.h"
#include "engine_fixture.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

constexpr int kWords = 3000;
constexpr size_t kPage = 4096;

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A user database of `words` learned words, a blocked word and the record of
// an older file merged, as this version writes it, with no log beside it.
void write_user_db(const fs::path& file, int words = kWords) {
  std::string sql =
      "PRAGMA page_size=4096;"
      "CREATE TABLE user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 0, "
      "seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));"
      "CREATE TABLE word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
      "CREATE TABLE word_whitelist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
      "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
      "INSERT INTO word_blacklist (value) VALUES ('屏蔽词');"
      "INSERT INTO meta VALUES ('merged user db: older', '1');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(words) + ") "
      "INSERT INTO user_word SELECT 'ci' || i, '词' || i, 100000, i FROM n;";
  exec_sql(file, sql);
}

struct Damage {
  const char* name;
  void (*apply)(std::string& bytes);
  int at_least;  // words that must come back
};

void garble_middle_page(std::string& b) {
  std::mt19937 random(7);
  const size_t page = b.size() / kPage / 2;
  for (size_t i = 0; i < kPage; ++i) b[page * kPage + i] = static_cast<char>(random());
}

const Damage kDamages[] = {
    {"truncated", [](std::string& b) { b.resize(b.size() / 2 + 123); }, kWords / 3},
    {"a garbage page", garble_middle_page, kWords * 9 / 10},
    {"a zeroed header", [](std::string& b) { std::fill(b.begin(), b.begin() + 100, '\0'); }, kWords},
};

int words_listed(TarnelEngine* h) {
  return static_cast<int>(string_fields(take(tarnel_ime_user_list(h)), "value").size());
}

}  // namespace

TEST(DamagedUserDb, IsSetAsideWithItsReadableWordsKeptAndLearningGoesOn) {
  for (const Damage& d : kDamages) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    ScopedEnv env("TARNEL_IME_DATA", data.string().c_str());
    write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
    fs::create_directories(data);
    const fs::path user = data / "ciku.user.db";
    write_user_db(user);
    std::string bytes = bytes_of(user);
    d.apply(bytes);
    write_bytes(user, bytes);

    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(h, nullptr) << d.name;
    EXPECT_EQ(tarnel_ime_user_add(h, "xinci", "新词"), 1) << d.name << "\n" << log;
    EXPECT_GE(words_listed(h), d.at_least + 1) << d.name << "\n" << log;
    EXPECT_NE(take(tarnel_ime_query(h, "xinci")).find("新词"), std::string::npos) << d.name;
    tarnel_ime_free(h);

    // The damaged file is kept as it was; the log and --status name it.
    const fs::path kept = data / "ciku.user.db.damaged";
    EXPECT_TRUE(bytes_of(kept) == bytes) << d.name;
    EXPECT_NE(log.find("[tarnel_ime] user db damaged, set aside as " + kept.string()), std::string::npos)
        << d.name << "\n" << log;
    const std::optional<std::string> note = damaged_user_db_note(dir.path() / "ciku.db");
    ASSERT_TRUE(note.has_value()) << d.name;
    EXPECT_NE(note->find(kept.string()), std::string::npos) << *note;
    EXPECT_EQ(query_column(user, "PRAGMA quick_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(query_column(user, "SELECT value FROM user_word WHERE key = 'xinci'"), std::vector<std::string>{"新词"});
    // What was done once stays done: the older file is not merged again.
    EXPECT_EQ(query_column(user, "SELECT value FROM meta WHERE key = 'merged user db: older'"),
              std::vector<std::string>{"1"})
        << d.name;

    // Loaded again: nothing more is set aside.
    TarnelEngine* again = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
    EXPECT_GE(words_listed(again), d.at_least + 1) << d.name;
    tarnel_ime_free(again);
    EXPECT_FALSE(fs::exists(data / "ciku.user.db.damaged.2")) << d.name;
  }
}

namespace {

// A dictionary and a damaged user database of `words` words in its data
// folder (TARNEL_IME_DATA, set while it lives: `data_folder`, else one of its
// own); the bytes of the damaged file.
struct DamagedSetup {
  TempDir dir;
  fs::path data;
  fs::path user = data / "ciku.user.db";
  ScopedEnv env{"TARNEL_IME_DATA", data.string().c_str()};
  std::string bytes;

  DamagedSetup(int words, void (*damage)(std::string&), const fs::path& data_folder = {})
      : data(data_folder.empty() ? dir.path() / "data" : data_folder) {
    write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
    fs::create_directories(data);
    write_user_db(user, words);
    bytes = bytes_of(user);
    damage(bytes);
    write_bytes(user, bytes);
  }
  std::string dict() const { return dir.str("ciku.db"); }
  std::vector<std::string> live_words() const { return query_column(user, "SELECT value FROM user_word"); }
};

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The words of `wanted` missing from `have`.
size_t missing_from(const std::vector<std::string>& have, const std::vector<std::string>& wanted) {
  const std::set<std::string> set(have.begin(), have.end());
  return static_cast<size_t>(std::count_if(wanted.begin(), wanted.end(), [&](const std::string& w) { return !set.contains(w); }));
}

}  // namespace

// Programs loading one damaged file together (a typing engine and the word
// manager's, several applications after a restart): one recovers it, the
// others wait and open what it made; every readable word and every word any
// of them was told was stored ends in the live file.
TEST(DamagedUserDb, ProgramsLoadingItAtOnceKeepEveryReadableAndEveryStoredWord) {
  constexpr int kWordsInFile = 20000;
#ifdef _WIN32
  // Under Wine a program starts slowly and copies rows slowly: the race
  // itself is shown natively.
  constexpr int kPrograms = 3;
  constexpr int kRounds = 1;
#else
  constexpr int kPrograms = 6;
  constexpr int kRounds = 4;
#endif
  // What one program alone recovers.
  std::vector<std::string> readable;
  {
    DamagedSetup alone(kWordsInFile, garble_middle_page);
    testing::internal::CaptureStderr();
    tarnel_ime_free(tarnel_ime_load(alone.dict().c_str(), 0));
    testing::internal::GetCapturedStderr();
    readable = alone.live_words();
    ASSERT_GT(readable.size(), static_cast<size_t>(kWordsInFile * 9 / 10));
  }
  for (int round = 0; round < kRounds; ++round) {
    DamagedSetup s(kWordsInFile, garble_middle_page);
    const fs::path start = s.dir.path() / "start";
    std::vector<std::unique_ptr<ChildProcess>> programs;
    for (int i = 0; i < kPrograms; ++i)
      programs.push_back(std::make_unique<ChildProcess>(
          "engine_db_writer", std::vector<std::string>{"add", s.dict(), start.string(), std::to_string(i), "20",
                                                       s.dir.str("acknowledged" + std::to_string(i))}));
    write_text(start, "go");
    std::vector<std::string> acknowledged;
    for (int i = 0; i < kPrograms; ++i) {
      EXPECT_EQ(programs[static_cast<size_t>(i)]->wait_for_exit(), 0) << "round " << round << ", program " << i;
      for (const std::string& w : lines_of(s.dir.path() / ("acknowledged" + std::to_string(i))))
        acknowledged.push_back(w);
    }
    EXPECT_EQ(query_column(s.user, "PRAGMA quick_check"), std::vector<std::string>{"ok"}) << "round " << round;
    const std::vector<std::string> live = s.live_words();
    EXPECT_EQ(missing_from(live, readable), 0u) << "round " << round << ": readable words lost";
    EXPECT_EQ(missing_from(live, acknowledged), 0u)
        << "round " << round << ": of " << acknowledged.size() << " words acknowledged";
    // Set aside once, by one of them.
    EXPECT_TRUE(bytes_of(s.data / "ciku.user.db.damaged") == s.bytes) << "round " << round;
    EXPECT_FALSE(fs::exists(s.data / "ciku.user.db.damaged.2")) << "round " << round;
  }
}

// The session that recovers a file cut to one to three pages works at once,
// as a healthy one: adds, lists, blocks and offers a learned word.
TEST(DamagedUserDb, TheSessionThatRecoversAFileCutToAFewPagesWorksAtOnce) {
  for (size_t pages = 1; pages <= 3; ++pages) {
    DamagedSetup s(kWords, +[](std::string&) {});
    write_bytes(s.user, s.bytes.substr(0, pages * kPage));
    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(s.dict().c_str(), 0);
    ASSERT_NE(h, nullptr) << pages;
    EXPECT_EQ(tarnel_ime_user_add(h, "xinci", "新词"), 1) << pages << " page(s)";
    EXPECT_GE(words_listed(h), 1) << pages << " page(s)";
    EXPECT_EQ(tarnel_ime_add_blacklist(h, "你好", "test"), 1) << pages << " page(s)";
    EXPECT_NE(take(tarnel_ime_get_blacklist(h)).find("你好"), std::string::npos) << pages << " page(s)";
    tarnel_ime_learn(h, "xuexi", "学习词");
    EXPECT_NE(take(tarnel_ime_query(h, "xuexi")).find("学习词"), std::string::npos) << pages << " page(s)";
    tarnel_ime_free(h);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(query_column(s.user, "SELECT value FROM user_word WHERE key IN ('xinci', 'xuexi') ORDER BY key"),
              (std::vector<std::string>{"新词", "学习词"}))
        << pages << " page(s)\n"
        << log;
  }
}

#ifndef _WIN32
namespace {

// A disk of `bytes` of its own (tmpfs) at `folder`, mounted as root.
class SmallDisk {
 public:
  SmallDisk(const fs::path& folder, size_t bytes) : folder_(folder) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

}  // namespace
#endif

// With a nearly full disk the damaged file is not given up for an empty one:
// it stays to be recovered, the log says the disk is full, and once there is
// room again the next load recovers its words.
TEST(DamagedUserDb, ANearlyFullDiskLeavesItsWordsToBeRecoveredOnceThereIsRoom) {
#ifdef _WIN32
  GTEST_SKIP() << "a small disk is mounted natively only";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
  TempDir disk_dir;
  SmallDisk disk(disk_dir.path(), 4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk can be mounted here";
  const DamagedSetup s(kWords, garble_middle_page, disk_dir.path() / "data");
  const fs::path& data = s.data;
  const TempDir& dir = s.dir;
  for (const uintmax_t free_bytes : {uintmax_t{40} << 10, uintmax_t{200} << 10}) {
    const fs::path filler = disk_dir.path() / "filler";
    write_bytes(filler, std::string(fs::space(data).available - free_bytes, 'x'));
    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
    tarnel_ime_free(h);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("disk is full"), std::string::npos) << free_bytes << "\n" << log;
    EXPECT_EQ(log.find("could be read"), std::string::npos) << free_bytes << "\n" << log;
    const std::optional<std::string> note = damaged_user_db_note(dir.path() / "ciku.db");
    ASSERT_TRUE(note.has_value());
    EXPECT_NE(note->find("not recovered yet (the disk is full"), std::string::npos) << *note;
    EXPECT_EQ(note->find("could be read"), std::string::npos) << *note;
    fs::remove(filler);
  }

  testing::internal::CaptureStderr();
  TarnelEngine* h = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_GE(words_listed(h), kWords * 9 / 10) << log;
  tarnel_ime_free(h);
  EXPECT_TRUE(bytes_of(data / "ciku.user.db.damaged") == s.bytes);
  EXPECT_EQ(query_column(s.user, "PRAGMA quick_check"), std::vector<std::string>{"ok"});
  const std::optional<std::string> note = damaged_user_db_note(dir.path() / "ciku.db");
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->find("not recovered yet"), std::string::npos) << *note;
#endif
}

namespace {

// Another program holding the file open as SQLite does: reading and writing
// shared, its deletion (and so a rename) not.
class HeldOpen {
 public:
  explicit HeldOpen(const fs::path& file) {
#ifdef _WIN32
    handle_ = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
#endif
  }
  ~HeldOpen() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
#ifdef _WIN32
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
#endif
};

}  // namespace

// A damaged file another program holds open (Windows refuses to rename it)
// is still recovered: kept aside as it was, its words in the live file.
TEST(DamagedUserDb, IsRecoveredWhileAnotherProgramHoldsItOpen) {
  DamagedSetup s(kWords, garble_middle_page);
  {
    HeldOpen other(s.user);
    ASSERT_TRUE(other.held());
    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(s.dict().c_str(), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(tarnel_ime_user_add(h, "xinci", "新词"), 1) << log;
    EXPECT_GE(words_listed(h), kWords * 9 / 10 + 1) << log;
    tarnel_ime_free(h);
  }
  EXPECT_TRUE(bytes_of(s.data / "ciku.user.db.damaged") == s.bytes);
  EXPECT_EQ(query_column(s.user, "PRAGMA quick_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(query_column(s.user, "SELECT value FROM user_word WHERE key = 'xinci'"), std::vector<std::string>{"新词"});
}

// A recovery cut short after the damaged file was set aside, before its whole
// fresh copy took its place: the next load puts the copy there.
TEST(DamagedUserDb, ARecoveryCutShortIsFinishedByTheNextLoad) {
  DamagedSetup s(kWords, garble_middle_page);
  fs::rename(s.user, s.data / "ciku.user.db.damaged");
  write_user_db(s.data / "ciku.user.db.recovering");
  testing::internal::CaptureStderr();
  TarnelEngine* h = tarnel_ime_load(s.dict().c_str(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(words_listed(h), kWords) << log;
  tarnel_ime_free(h);
  EXPECT_FALSE(fs::exists(s.data / "ciku.user.db.recovering"));
}

#ifndef _WIN32
// A file another program held against readers at the load and found damaged
// once free is recovered by the worker, not inside a key: no query waits for
// the recovery (of 100,000 words), the words come back, and the recovery is
// logged as one made at a load.
TEST(DamagedUserDb, ARecoveryDueAtTheRetryIsTheWorkersAndNoKeyWaitsForIt) {
  DamagedSetup s(100000, +[](std::string&) {});
  exec_sql(s.user, "INSERT INTO user_word VALUES ('nihao', '你号', 100000, 0)");
  const fs::path ready = s.dir.path() / "lock.ready";
  // It leaves a page of noise behind as it lets go.
  ChildProcess holder("engine_db_writer", {"hold", s.user.string(), "everyone", "2", ready.string(), "garble"});
  ASSERT_TRUE(holder.started() && wait_for_line(ready, "locked", std::chrono::seconds(30)));
  testing::internal::CaptureStderr();
  TarnelEngine* h = tarnel_ime_load(s.dict().c_str(), 0);
  ASSERT_NE(h, nullptr);
  (void)take(tarnel_ime_query(h, "nihao"));  // the first query's own costs, before the clock
  const bool released = wait_for_line(ready, "released", std::chrono::seconds(60));
  std::chrono::steady_clock::duration slowest{};
  const bool back = eventually(
      [&] {
        const auto before = std::chrono::steady_clock::now();
        const std::string candidates = take(tarnel_ime_query(h, "nihao"));
        slowest = std::max(slowest, std::chrono::steady_clock::now() - before);
        return candidates.find("你号") != std::string::npos;
      },
      std::chrono::seconds(60));
  tarnel_ime_free(h);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(released);
  EXPECT_TRUE(back) << log;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 100) << log;
  EXPECT_TRUE(fs::exists(s.data / "ciku.user.db.damaged"));
  EXPECT_NE(log.find("[tarnel_ime] user db damaged, set aside as"), std::string::npos) << log;
}
#endif
