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

#include <sqlite3.h>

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
// fresh copy took its place: the next load puts the copy there, also over a
// file at the name that is empty or cut short (made by a program that did not
// wait, an overwrite cut short), which is set aside. Without a lock file the
// copy stays where it is, and no empty database is made in its place.
TEST(DamagedUserDb, ARecoveryCutShortIsFinishedByTheNextLoad) {
  struct Case {
    const char* name;
    void (*at_the_name)(const fs::path& user, const std::string& copy);
    bool lock_file_a_link;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&, const std::string&) {}, false},
      {"an empty file", [](const fs::path& user, const std::string&) { write_bytes(user, ""); }, false},
      {"a copy cut short",
       [](const fs::path& user, const std::string& copy) { write_bytes(user, copy.substr(0, copy.size() / 2)); }, false},
      {"nothing, the lock file a link", [](const fs::path&, const std::string&) {}, true},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.lock_file_a_link) continue;  // links are shown natively
#endif
    DamagedSetup s(kWords, garble_middle_page);
    fs::rename(s.user, s.data / "ciku.user.db.damaged");
    const fs::path copy = s.data / "ciku.user.db.recovering";
    write_user_db(copy);
    c.at_the_name(s.user, bytes_of(copy));
    if (c.lock_file_a_link) fs::create_symlink(s.dir.path() / "elsewhere", s.data / "ciku.user.db.recovery-lock");
    testing::internal::CaptureStderr();
    TarnelEngine* h = tarnel_ime_load(s.dict().c_str(), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.lock_file_a_link) {
      EXPECT_EQ(tarnel_ime_user_add(h, "xinci", "新词"), 0) << c.name;
      tarnel_ime_free(h);
      EXPECT_EQ(query_column(copy, "SELECT count(*) FROM user_word"), std::vector<std::string>{std::to_string(kWords)});
      EXPECT_FALSE(fs::exists(s.user)) << c.name;
      EXPECT_NE(log.find("interrupted recovery left its copy at " + copy.string()), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(words_listed(h), kWords) << c.name << "\n" << log;
    tarnel_ime_free(h);
    EXPECT_FALSE(fs::exists(copy)) << c.name;
    EXPECT_EQ(query_column(s.user, "PRAGMA quick_check"), std::vector<std::string>{"ok"}) << c.name;
  }
}

namespace {

// Garbles a leaf page of the words' table in the middle of the file: the
// rows on it are gone, the rows before and after it read.
void garble_a_leaf_of_words(std::string& b) {
  constexpr char kTableLeaf = 0x0d;
  size_t page = b.size() / kPage / 2;
  while (b[page * kPage] != kTableLeaf) ++page;
  std::mt19937 random(11);
  for (size_t i = 0; i < kPage; ++i) b[page * kPage + i] = static_cast<char>(random());
}

// The words of a damaged file whose rows read on their own, each looked up
// by its rowid.
std::vector<std::string> words_readable_on_their_own(const fs::path& file, int most_rowid) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM user_word WHERE rowid = ?1", -1, &st, nullptr);
    for (int rowid = 1; st && rowid <= most_rowid; ++rowid) {
      sqlite3_reset(st);
      sqlite3_bind_int(st, 1, rowid);
      if (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace

// Every row that reads on its own is copied, the one just before the
// damaged page too (a scan of a range steps past it onto the damage).
TEST(DamagedUserDb, EveryRowThatReadsOnItsOwnIsKept) {
  constexpr int kWordsInFile = 20000;
  DamagedSetup s(kWordsInFile, garble_a_leaf_of_words);
  write_bytes(s.dir.path() / "probe.db", s.bytes);
  const std::vector<std::string> readable = words_readable_on_their_own(s.dir.path() / "probe.db", kWordsInFile);
  ASSERT_GT(readable.size(), static_cast<size_t>(kWordsInFile * 9 / 10));
  ASSERT_LT(readable.size(), static_cast<size_t>(kWordsInFile));
  testing::internal::CaptureStderr();
  tarnel_ime_free(tarnel_ime_load(s.dict().c_str(), 0));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing_from(s.live_words(), readable), 0u) << "of " << readable.size() << "\n" << log;
}

// A small damaged file whose words' table computes long strings from a few
// stored bytes (a generated column): its rows are not read, the rest of the
// file is, and the load writes about what it read, at once.
TEST(DamagedUserDb, ACraftedFileCostsNoMoreThanWhatItHolds) {
  DamagedSetup s(kWords, +[](std::string&) {});
  fs::remove(s.user);
  exec_sql(s.user,
           "PRAGMA page_size=4096;"
           "CREATE TABLE user_word (key TEXT NOT NULL, seed TEXT, value TEXT GENERATED ALWAYS AS "
           "(printf('%.*c', 3000000, seed)) VIRTUAL, weight INTEGER NOT NULL DEFAULT 0, seq INTEGER NOT NULL DEFAULT 0);"
           "CREATE TABLE word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT);"
           "INSERT INTO word_blacklist (value) VALUES ('屏蔽词');"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
           "INSERT INTO user_word (key, seed) SELECT 'ci' || i, 'x' FROM n;");
  std::string bytes = bytes_of(s.user);
  ASSERT_LT(bytes.size(), size_t{40} << 10);
  std::fill(bytes.begin(), bytes.begin() + 100, '\0');
  write_bytes(s.user, bytes);
  const auto started = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  tarnel_ime_free(tarnel_ime_load(s.dict().c_str(), 0));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << log;
  EXPECT_LT(fs::file_size(s.user), size_t{1} << 20) << log;
  EXPECT_EQ(query_column(s.user, "SELECT value FROM word_blacklist"), std::vector<std::string>{"屏蔽词"}) << log;
  EXPECT_NE(log.find("user_word has columns it does not store"), std::string::npos) << log;
}

// A damaged file over the size a user database may have is never recovered:
// the log says so and that it is left untouched, not that a later load will.
TEST(DamagedUserDb, AFileTooLargeToRecoverIsSaidToBeLeftUntouched) {
  DamagedSetup s(kWords, [](std::string& b) { std::fill(b.begin(), b.begin() + 100, '\0'); });
  fs::resize_file(s.user, (size_t{256} << 20) + kPage);  // sparse
  testing::internal::CaptureStderr();
  tarnel_ime_free(tarnel_ime_load(s.dict().c_str(), 0));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("user db damaged and cannot be recovered"), std::string::npos) << log;
  EXPECT_NE(log.find("left untouched and not used"), std::string::npos) << log;
  EXPECT_EQ(log.find("recovered at a later load"), std::string::npos) << log;
  EXPECT_EQ(fs::file_size(s.user), (size_t{256} << 20) + kPage);
}

// The note that a damaged file waits to be recovered goes once no damaged
// file is left at the name (recovered by another program, or removed).
TEST(DamagedUserDb, ThePendingNoteGoesWithTheDamagedFile) {
  DamagedSetup s(kWords, +[](std::string&) {});
  const fs::path note = s.data / "ciku.user.db.recovery-pending";
  write_text(note, "the disk is full");
  ASSERT_TRUE(damaged_user_db_note(s.dir.path() / "ciku.db").has_value());
  testing::internal::CaptureStderr();
  tarnel_ime_free(tarnel_ime_load(s.dict().c_str(), 0));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(note));
  EXPECT_FALSE(damaged_user_db_note(s.dir.path() / "ciku.db").has_value());
}

#ifndef _WIN32
namespace {

constexpr int kWordsInLog = 200;

// The pages a write-ahead log holds newer copies of.
std::set<size_t> pages_in_log(const std::string& log) {
  std::set<size_t> pages;
  constexpr size_t kLogHeader = 32, kFrameHeader = 24;
  for (size_t at = kLogHeader; at + kFrameHeader + kPage <= log.size(); at += kFrameHeader + kPage) {
    const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(log[at + i])); };
    pages.insert((byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)) - 1);
  }
  return pages;
}

// A user database of `words` words whose log holds kWordsInLog more, written
// and not yet copied into the file, with a page of the file that the log does
// not hold garbled: the words of the log were acknowledged before the damage.
void write_damaged_user_db_with_log(const fs::path& user, int words) {
  fs::remove(user);
  write_user_db(user, words);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(user.c_str(), &db), SQLITE_OK);
  const std::string sql =
      "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kWordsInLog) + ") "
      "INSERT INTO user_word SELECT 'rizhi' || i, '日志' || i, 100000, 0 FROM n;";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  std::string file = bytes_of(user);
  const std::string log = bytes_of(fs::path(user.string() + "-wal"));
  sqlite3_close(db);
  const std::set<size_t> logged = pages_in_log(log);
  ASSERT_FALSE(logged.empty());
  size_t page = file.size() / kPage / 2;
  while (logged.contains(page)) ++page;
  std::mt19937 random(7);
  for (size_t i = 0; i < kPage; ++i) file[page * kPage + i] = static_cast<char>(random());
  write_bytes(user, file);
  write_bytes(fs::path(user.string() + "-wal"), log);
}

// The files a recovery may leave beside the user database that are not a
// set-aside damaged file with its log.
std::vector<std::string> stray_files(const fs::path& data) {
  std::vector<std::string> stray;
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".recovering") != std::string::npos) stray.push_back(name);
    const size_t log = name.rfind("-wal");
    if (name.find(".damaged") != std::string::npos && log != std::string::npos && log + 4 == name.size() &&
        !fs::exists(data / name.substr(0, log)))
      stray.push_back(name + " (a log without its file)");
  }
  return stray;
}

}  // namespace

// A program recovering a damaged file is killed before one step, then the
// next, and so on (every rename, every sync of the copy or the folder), while
// other programs load the same file and wait for it: the programs after it
// finish the recovery. No word the file or its log held, and no word any
// program was told was stored, is missing from the live file or left only in
// a file set aside.
TEST(DamagedUserDb, ARecoveryKilledAtAnyStepLosesNoWordWhileOthersWaitOnIt) {
  constexpr int kWordsInFile = 20000, kPrograms = 4;
  std::vector<std::string> readable;
  {
    DamagedSetup alone(kWordsInFile, +[](std::string&) {});
    write_damaged_user_db_with_log(alone.user, kWordsInFile);
    testing::internal::CaptureStderr();
    tarnel_ime_free(tarnel_ime_load(alone.dict().c_str(), 0));
    const std::string log = testing::internal::GetCapturedStderr();
    readable = alone.live_words();
    ASSERT_GT(readable.size(), static_cast<size_t>(kWordsInFile * 9 / 10)) << log;
    ASSERT_EQ(std::count_if(readable.begin(), readable.end(), [](const std::string& w) { return w.starts_with("日志"); }),
              kWordsInLog);
  }
  int step = 1;
  for (; step < 80; ++step) {
    DamagedSetup s(kWordsInFile, +[](std::string&) {});
    write_damaged_user_db_with_log(s.user, kWordsInFile);
    const fs::path start = s.dir.path() / "start", killed = s.dir.path() / "killed";
    write_text(start, "go");
    std::vector<std::unique_ptr<ChildProcess>> programs;
    {
      ScopedEnv preload("LD_PRELOAD", test_program("engine_step_killer.so").c_str());
      ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
      ScopedEnv at("TARNEL_TEST_KILL_AT_STEP", std::to_string(step).c_str());
      ScopedEnv token("TARNEL_TEST_KILL_TOKEN", killed.c_str());
      for (int i = 0; i < kPrograms; ++i)
        programs.push_back(std::make_unique<ChildProcess>(
            "engine_db_writer", std::vector<std::string>{"add", s.dict(), start.string(), std::to_string(i), "20",
                                                         s.dir.str("acknowledged" + std::to_string(i))}));
    }
    std::vector<std::string> acknowledged;
    for (int i = 0; i < kPrograms; ++i) {
      (void)programs[static_cast<size_t>(i)]->wait_for_exit();
      for (const std::string& w : lines_of(s.dir.path() / ("acknowledged" + std::to_string(i))))
        acknowledged.push_back(w);
    }
    if (!fs::exists(killed)) break;  // past the last step
    // The next program to load.
    testing::internal::CaptureStderr();
    tarnel_ime_free(tarnel_ime_load(s.dict().c_str(), 0));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(query_column(s.user, "PRAGMA quick_check"), std::vector<std::string>{"ok"}) << "step " << step;
    const std::vector<std::string> live = s.live_words();
    EXPECT_EQ(missing_from(live, readable), 0u) << "killed at step " << step << ": readable words lost\n" << log;
    EXPECT_EQ(missing_from(live, acknowledged), 0u)
        << "killed at step " << step << ": of " << acknowledged.size() << " words acknowledged\n" << log;
    EXPECT_EQ(stray_files(s.data), std::vector<std::string>{}) << "killed at step " << step;
  }
  // The copy's syncs, the renames and the folder's syncs.
  EXPECT_GE(step, 6);
}
#endif

#ifndef _WIN32
// A write into the fresh copy that fails for a moment (the disk full
// meanwhile) ends the recovery as a full disk does: the damaged file stays,
// the note says why, and no row is given up as unreadable for it; the next
// load recovers every row that reads.
TEST(DamagedUserDb, AWriteThatFailsDuringTheCopyLeavesTheFileToBeRecoveredWhole) {
  constexpr int kWordsInFile = 60000;
  DamagedSetup s(kWordsInFile, garble_a_leaf_of_words);
  write_bytes(s.dir.path() / "probe.db", s.bytes);
  const std::vector<std::string> readable = words_readable_on_their_own(s.dir.path() / "probe.db", kWordsInFile);
  const fs::path start = s.dir.path() / "start";
  write_text(start, "go");
  {
    ScopedEnv preload("LD_PRELOAD", test_program("engine_step_killer.so").c_str());
    ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
    ScopedEnv fail("TARNEL_TEST_FAIL_WRITES", ".recovering.part:300:3");
    ChildProcess program("engine_db_writer", {"add", s.dict(), start.string(), "0", "0", s.dir.str("acknowledged")});
    EXPECT_EQ(program.wait_for_exit(), 0);
  }
  EXPECT_TRUE(bytes_of(s.user) == s.bytes) << "the damaged file is kept where it is";
  EXPECT_FALSE(fs::exists(s.data / "ciku.user.db.damaged"));
  const std::optional<std::string> note = damaged_user_db_note(s.dir.path() / "ciku.db");
  ASSERT_TRUE(note.has_value());
  EXPECT_NE(note->find("the disk is full"), std::string::npos) << *note;

  testing::internal::CaptureStderr();
  tarnel_ime_free(tarnel_ime_load(s.dict().c_str(), 0));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing_from(s.live_words(), readable), 0u) << "of " << readable.size() << "\n" << log;
  EXPECT_FALSE(damaged_user_db_note(s.dir.path() / "ciku.db")->find("not recovered yet") != std::string::npos);
}
#endif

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
