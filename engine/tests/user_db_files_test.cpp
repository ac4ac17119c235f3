// The user database's files and folder: another user can plant none of them,
// the merge of an older file reads only this user's own file, keys of older
// spellings are read as the lookups spell them, and the engine and the
// service program's --status judge the data folder alike.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/elevation.h"
#include "db/data_folder.h"
#include "db/db.h"
#include "child_process.h"
#include "engine_fixture.h"
#include "test_support.h"

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

const FixtureDict kDict{{{"nihao", "你好", 10}}, {}, {}, {}};

std::string user_words(TarnelEngine* h) { return take(tarnel_ime_user_list(h)); }

// The log of one load through the C interface, and the engine.
struct Loaded {
  TarnelEngine* h = nullptr;
  std::string log;
  explicit Loaded(const fs::path& dict) {
    testing::internal::CaptureStderr();
    h = tarnel_ime_load(dict.string().c_str(), 0);
    log = testing::internal::GetCapturedStderr();
  }
  ~Loaded() { tarnel_ime_free(h); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
};

}  // namespace

// Keys that older versions stored as typed (zhanlue) are found, offered and
// removed under the spelling the lookups use (zhanlve), in the user's words
// and in the dictionary's edited rows alike; lu + er (luer) stays as it is.
TEST(UserDbFiles, WordsStoredUnderAnOlderSpellingAreOfferedAndRemovable) {
#ifndef _WIN32
  if (geteuid() == 0) {
    EXPECT_TRUE(ran_as_ordinary_user());  // and then as root
  }
#endif
  TempDir dir;
  ScopedEnv no_data("TARNEL_IME_DATA", nullptr);
  write_fixture_dict(dir.path() / "ciku.db", {{{"zhanlve", "战略", 10}, {"zhanlue", "斩掠", 50}, {"luer", "鲁尔", 5}}, {}, {}, {}});
  const fs::path user = dir.path() / "ciku.user.db";
  exec_sql(user, "CREATE TABLE user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 0, "
                 "seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));"
                 "INSERT INTO user_word VALUES ('zhanlue', '占掠', 100000, 1), ('nue', '虐', 100000, 2),"
                 "('zhanlve', '战略', 100000, 3), ('zhanlue', '战略', 100000, 4);");
  {
    Loaded load(dir.path() / "ciku.db");
    ASSERT_NE(load.h, nullptr) << load.log;
    const std::string offered = take(tarnel_ime_query(load.h, "zhanlue"));
    for (const char* word : {"占掠", "斩掠", "战略"}) EXPECT_NE(offered.find(word), std::string::npos) << word << offered;
    EXPECT_NE(take(tarnel_ime_query(load.h, "nue")).find("虐"), std::string::npos);
    EXPECT_EQ(tarnel_ime_user_remove(load.h, "zhanlue", "占掠"), 1);
    EXPECT_EQ(user_words(load.h).find("占掠"), std::string::npos);
    EXPECT_EQ(take(tarnel_ime_query(load.h, "zhanlue")).find("占掠"), std::string::npos);
    // The dictionary is read so without being written; an edit, which
    // writes it, respells it first and so finds the row.
    EXPECT_EQ(query_column(dir.path() / "ciku.db", "SELECT key FROM phrase ORDER BY key"),
              (std::vector<std::string>{"luer", "zhanlue", "zhanlve"}));
    EXPECT_EQ(tarnel_ime_main_delete(load.h, "zhanlve", "斩掠"), 1);
    EXPECT_EQ(take(tarnel_ime_query(load.h, "zhanlue")).find("斩掠"), std::string::npos);
    EXPECT_NE(take(tarnel_ime_query(load.h, "zhanlve")).find("战略"), std::string::npos);
  }
  // One row per word, the later recency kept.
  EXPECT_EQ(query_column(user, "SELECT key || ':' || value || ':' || seq FROM user_word ORDER BY seq"),
            (std::vector<std::string>{"nve:虐:2", "zhanlve:战略:4"}));
  EXPECT_EQ(query_column(dir.path() / "ciku.db", "SELECT key FROM phrase ORDER BY key"),
            (std::vector<std::string>{"luer", "zhanlve"}));
  // Done once: a row written under the old spelling afterwards is left alone.
  exec_sql(user, "INSERT INTO user_word VALUES ('lue', '略', 100000, 9)");
  { Loaded again(dir.path() / "ciku.db"); }
  EXPECT_EQ(query_column(user, "SELECT key FROM user_word WHERE value = '略'"), std::vector<std::string>{"lue"});
}

// Every value of the table is a folder the engine logs it cannot use, and
// --status (which calls unusable_data_folder_for) names it; the usable ones
// hold the learned word and neither complains.
TEST(UserDbFiles, StatusAndTheEngineAgreeOnEveryUnusableDataFolder) {
#ifndef _WIN32
  if (geteuid() == 0) {
    EXPECT_TRUE(ran_as_ordinary_user());  // and then as root
  }
#endif
  TempDir dir;
  write_fixture_dict(dir.path() / "ciku.db", kDict);
  write_text(dir.path() / "file", "x");
  struct Case {
    std::string folder;
    bool usable;
  };
  std::vector<Case> cases = {{dir.str("file"), false},
                             {(dir.path() / "file" / "below").string(), false},
                             {dir.str("words"), true},
                             {(dir.path() / "new" / "words").string(), true}};
#ifndef _WIN32
  // Where others may rename or remove this user's files, and where they may
  // only add their own (the words go to a private folder inside).
  for (const auto& [name, extra] : {std::pair{"shared", fs::perms::none}, std::pair{"sticky", fs::perms::sticky_bit}}) {
    fs::create_directory(dir.path() / name);
    fs::permissions(dir.path() / name, fs::perms::all | extra);
    cases.push_back({dir.str(name), extra != fs::perms::none});
  }
#endif
#ifdef _WIN32
  const std::string root = dir.str();
  for (const std::string& bad : {root + "\\con", root + "\\NUL", root + "\\aux.txt\\words", root + "\\COM1",
                                 root + "\\words ", root + "\\words.", std::string("\\\\.\\pipe\\tarnel"),
                                 std::string("\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\words"),
                                 std::string("\\\\tarnel-no-such-server\\share\\words")})
    cases.push_back({bad, false});
  cases.push_back({"\\\\?\\" + root + "\\long", true});
  cases.push_back({"\\\\.\\" + root + "\\device", true});
#else
  ASSERT_EQ(mkfifo(dir.str("fifo").c_str(), 0600), 0);
  for (const std::string& bad : {dir.str("fifo"), (dir.path() / "fifo" / "below").string(), std::string("/dev/null"),
                                 std::string("/dev/null/below")})
    cases.push_back({bad, false});
  if (geteuid() != 0) cases.push_back({"/root/tarnel-words", false});  // a folder this user may not add to
#endif
  for (const Case& c : cases) {
    ScopedEnv data("TARNEL_IME_DATA", c.folder.c_str());
    const std::optional<std::string> status = unusable_data_folder_for(dir.path() / "ciku.db");
    Loaded load(dir.path() / "ciku.db");
    ASSERT_NE(load.h, nullptr) << c.folder;
    const bool engine_refused = load.log.find("user data folder cannot be used") != std::string::npos;
    EXPECT_EQ(engine_refused, !c.usable) << c.folder << "\n" << load.log;
    EXPECT_EQ(status.has_value(), !c.usable) << c.folder << ": " << status.value_or("");
    if (status) {
      EXPECT_NE(load.log.find(status->substr(0, status->find(": "))), std::string::npos) << load.log;
    }
    EXPECT_EQ(tarnel_ime_user_add(load.h, "ceshi", "测试"), c.usable ? 1 : 0) << c.folder << "\n" << load.log;
  }
}

#ifdef _WIN32
// A new user database is its owner's and SYSTEM's alone, whatever the folder
// would give it (no inherited entry is listed).
TEST(UserDbFiles, ANewUserDatabaseIsPrivate) {
  TempDir dir;
  ScopedEnv data("TARNEL_IME_DATA", dir.str("data").c_str());
  write_fixture_dict(dir.path() / "ciku.db", kDict);
  {
    Loaded load(dir.path() / "ciku.db");
    ASSERT_NE(load.h, nullptr);
    ASSERT_EQ(tarnel_ime_user_add(load.h, "ceshi", "测试"), 1);
  }
  for (const char* name : {"ciku.user.db", "ciku.user.db-wal", "ciku.user.db-shm"}) {
    const fs::path file = dir.path() / "data" / name;
    if (!fs::exists(file)) continue;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS))
        << name;
    ASSERT_NE(dacl, nullptr) << name;
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    char buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    const PSID me = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* ace = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
      const PSID sid = &ace->SidStart;
      EXPECT_TRUE(EqualSid(sid, me) || IsWellKnownSid(sid, WinLocalSystemSid)) << name << " entry " << i;
    }
    LocalFree(sd);
  }
}
#else

// The dictionary's folder holds the user database only when nobody else may
// add, remove or rename files in it.
TEST(UserDbFiles, BesideTheDictionaryOnlyInAFolderOfThisUsersAlone) {
  if (geteuid() == 0) {
    EXPECT_TRUE(ran_as_ordinary_user());  // and then as root
  }
  for (const fs::perms extra : {fs::perms::none, fs::perms::group_write, fs::perms::others_write,
                                fs::perms::others_write | fs::perms::sticky_bit}) {
    TempDir dir, local;
    ScopedEnv no_data("TARNEL_IME_DATA", nullptr);
    ScopedEnv env("LOCALAPPDATA", local.str().c_str());
    write_fixture_dict(dir.path() / "ciku.db", kDict);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec | extra);
    const fs::path expected = extra == fs::perms::none ? dir.path() : local.path() / "TarnelIME";
    EXPECT_EQ(choose_data_folder(dir.path() / "ciku.db"), expected) << static_cast<int>(extra);
    Loaded load(dir.path() / "ciku.db");
    ASSERT_EQ(tarnel_ime_user_add(load.h, "ceshi", "测试"), 1);
    EXPECT_TRUE(fs::exists(expected / "ciku.user.db")) << static_cast<int>(extra);
    EXPECT_EQ(fs::status(expected / "ciku.user.db").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
  }
}

namespace {

// The folder of an administrator's dictionary that every user may write (a
// root-owned world-writable folder), the administrator's own data folder,
// and somewhere a planted link may point.
struct SharedFolder {
  TempDir dir, local, elsewhere;
  ScopedEnv no_data{"TARNEL_IME_DATA", nullptr};
  ScopedEnv env{"LOCALAPPDATA", local.str().c_str()};
  SharedFolder() {
    write_fixture_dict(dir.path() / "ciku.db", kDict);
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(elsewhere.path(), fs::perms::all);
  }
  fs::path planted() const { return dir.path() / "ciku.user.db"; }
  fs::path admin_db() const { return local.path() / "TarnelIME" / "ciku.user.db"; }
};

// A user database that another user made, with a word of theirs.
void plant_user_db(const fs::path& file) {
  exec_sql(file, "CREATE TABLE user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 0, "
                 "seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));"
                 "INSERT INTO user_word VALUES ('zhongxia', '种下的词', 1, 1);");
  ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
}

}  // namespace

TEST(UserDbFiles, AUserDatabasePlantedOrLinkedBesideAnAdministratorsDictionaryIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand in for an administrator beside an ordinary user";
  enum class Plant { File, DanglingLink, LinkToAnotherUsersFile };
  for (const Plant plant : {Plant::File, Plant::DanglingLink, Plant::LinkToAnotherUsersFile}) {
    SharedFolder f;
    const fs::path target = f.elsewhere.path() / "theirs.db";
    if (plant == Plant::File) plant_user_db(f.planted());
    if (plant == Plant::LinkToAnotherUsersFile) plant_user_db(target);
    if (plant != Plant::File) fs::create_symlink(target, f.planted());
    {
      Loaded load(f.dir.path() / "ciku.db");
      ASSERT_NE(load.h, nullptr);
      EXPECT_EQ(tarnel_ime_user_add(load.h, "guanliyuan", "管理员私词"), 1);
      EXPECT_EQ(user_words(load.h).find("种下的词"), std::string::npos) << load.log;
      if (plant != Plant::DanglingLink) {
        EXPECT_NE(load.log.find("older user db"), std::string::npos) << load.log;  // and why it is not merged
      }
    }
    EXPECT_EQ(query_column(f.admin_db(), "SELECT value FROM user_word"), std::vector<std::string>{"管理员私词"});
    EXPECT_EQ(fs::status(f.admin_db()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    if (plant == Plant::DanglingLink) {
      EXPECT_FALSE(fs::exists(target));  // nothing made where it points
    } else {
      const fs::path theirs = plant == Plant::File ? f.planted() : target;
      EXPECT_EQ(query_column(theirs, "SELECT value FROM user_word"), std::vector<std::string>{"种下的词"});
    }
  }
}

// A data folder that the user points at and another user may write: what is
// planted there stops the user database, and the log says why.
// A data folder the user points at, with a file of another user's or a link
// in the place of the database or a file beside it (as root, who may put
// them anywhere, stands in for whoever could): the user database is not used,
// the log says why, and no empty database is left behind.
TEST(UserDbFiles, APlantedUserDatabaseOrCompanionFileIsRefusedAndSaid) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand in for an administrator beside an ordinary user";
  struct Case {
    const char* name;
    bool link;  // else a file of another user
    const char* said;
  };
  for (const Case& c : {Case{"ciku.user.db", false, "ciku.user.db: owned by another user"},
                        Case{"ciku.user.db", true, "ciku.user.db: a link"},
                        Case{"ciku.user.db-wal", true, "ciku.user.db-wal: a link"},
                        Case{"ciku.user.db-shm", false, "ciku.user.db-shm: owned by another user"},
                        Case{"ciku.user.db-journal", true, "ciku.user.db-journal: a link"}}) {
    SharedFolder f;
    const TempDir data_dir;
    ScopedEnv data("TARNEL_IME_DATA", data_dir.str().c_str());
    const fs::path planted = data_dir.path() / c.name;
    const fs::path target = f.elsewhere.path() / "target";
    if (c.link) {
      fs::create_symlink(target, planted);
    } else {
      write_text(planted, "");
      ASSERT_EQ(::chown(planted.c_str(), kNobody, kNobody), 0);
    }
    Loaded load(f.dir.path() / "ciku.db");
    ASSERT_NE(load.h, nullptr);
    EXPECT_NE(load.log.find("[tarnel_ime] user db not used, learned words are not stored: " + data_dir.str(c.said)),
              std::string::npos)
        << load.log;
    EXPECT_EQ(tarnel_ime_user_add(load.h, "guanliyuan", "管理员私词"), 0);
    EXPECT_FALSE(fs::exists(target)) << c.name;
    if (std::string_view(c.name) != "ciku.user.db") {
      EXPECT_FALSE(fs::exists(data_dir.path() / "ciku.user.db")) << c.name;
    }
  }
}

// A folder like /tmp (sticky, every user may add files) named as the data
// folder: the words go to a private folder of this user's inside it, and the
// files another user keeps planting there, in the place of the database and
// beside it, never receive a word; nor does a file slipped in beside the
// database inside the private folder (which root alone can do) between the
// engine's look and SQLite's open.
TEST(UserDbFiles, ASharedFolderNeverPassesAWordToAPlantedFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand in for an administrator beside an ordinary user";
  TempDir dict_dir, top;
  const fs::path shared = top.path() / "tmp";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  write_fixture_dict(dict_dir.path() / "ciku.db", kDict);
  ScopedEnv data("TARNEL_IME_DATA", shared.string().c_str());
  const fs::path private_folder = shared / "TarnelIME-0";
  std::vector<fs::path> targets;
  for (const char* name : {"ciku.user.db", "ciku.user.db-wal", "ciku.user.db-shm", "ciku.user.db-journal"})
    targets.push_back(shared / name);
  for (const char* name : {"ciku.user.db-wal", "ciku.user.db-shm"}) targets.push_back(private_folder / name);
  std::vector<int> planted;  // held open to read what reached them
  std::atomic<bool> stop{false};
  std::thread planter([&] {
    for (size_t n = 0; !stop && planted.size() < 400; ++n) {
      const fs::path file = top.path() / ("plant" + std::to_string(n));
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd < 0) break;
      (void)::fchown(fd, kNobody, kNobody);
      planted.push_back(fd);
      const fs::path& target = targets[n % targets.size()];
      if (::rename(file.c_str(), target.c_str()) != 0) ::unlink(file.c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      // In the private folder only for a moment, as a swap between a look and an open.
      if (target.parent_path() == private_folder) ::unlink(target.c_str());
    }
  });
  int stored = 0;
  for (int load = 0; load < 100; ++load) {
    Loaded loaded(dict_dir.path() / "ciku.db");
    ASSERT_NE(loaded.h, nullptr);
    stored += tarnel_ime_user_add(loaded.h, "ceshi", ("测试" + std::to_string(load)).c_str()) == 1;
  }
  stop = true;
  planter.join();
  for (const int fd : planted) {
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 0) << "a planted file received data";
    ::close(fd);
  }
  EXPECT_GT(stored, 0);
  struct stat st {};
  ASSERT_EQ(::lstat(private_folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// A data folder reached through a link (TARNEL_IME_DATA, or a home folder
// behind one) keeps the words; a database that is itself a link is refused,
// what it points at is left as it is, and no empty database is made.
TEST(UserDbFiles, ALinkedFolderStoresWordsAndALinkedDatabaseIsRefused) {
  if (geteuid() == 0) {
    EXPECT_TRUE(ran_as_ordinary_user());  // and then as root
  }
  TempDir dir;
  fs::create_directory(dir.path() / "dict");
  write_fixture_dict(dir.path() / "dict" / "ciku.db", kDict);
  fs::create_directories(dir.path() / "real" / "home");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  for (const fs::path& data : {dir.path() / "link", dir.path() / "link" / "home" / "words"}) {
    ScopedEnv env("TARNEL_IME_DATA", data.string().c_str());
    {
      Loaded load(dir.path() / "dict" / "ciku.db");
      ASSERT_NE(load.h, nullptr);
      EXPECT_EQ(tarnel_ime_user_add(load.h, "ceshi", "测试"), 1) << data << "\n" << load.log;
    }
    EXPECT_EQ(query_column(fs::canonical(data) / "ciku.user.db", "SELECT value FROM user_word"),
              std::vector<std::string>{"测试"})
        << data;
  }
  // The database a link to a file of this user's, and to none.
  const fs::path words = dir.path() / "linked";
  fs::create_directory(words);
  ScopedEnv env("TARNEL_IME_DATA", words.string().c_str());
  const fs::path theirs = dir.path() / "elsewhere.db";
  exec_sql(theirs, "CREATE TABLE t (x);");
  const std::string before = query_column(theirs, "SELECT group_concat(name) FROM sqlite_master").at(0);
  for (const fs::path& target : {theirs, dir.path() / "nothing.db"}) {
    fs::remove(words / "ciku.user.db");
    fs::create_symlink(target, words / "ciku.user.db");
    Loaded load(dir.path() / "dict" / "ciku.db");
    ASSERT_NE(load.h, nullptr);
    EXPECT_EQ(tarnel_ime_user_add(load.h, "ceshi", "测试"), 0) << target;
    EXPECT_NE(load.log.find("ciku.user.db: a link"), std::string::npos) << load.log;
    EXPECT_TRUE(fs::is_symlink(words / "ciku.user.db"));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "nothing.db"));
  EXPECT_EQ(query_column(theirs, "SELECT group_concat(name) FROM sqlite_master").at(0), before);
}

// Another user swaps the older file beside the dictionary for a link to a
// file of theirs, and back, while the administrator's engines merge it: no
// word of theirs ever gets in, and the administrator's own words do.
TEST(UserDbFiles, ALinkSwappedDuringTheMergeMergesNothingForeign) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand in for an administrator beside an ordinary user";
  int merged_own = 0;
  for (int load = 0; load < 40; ++load) {
    SharedFolder f;
    const fs::path theirs = f.elsewhere.path() / "theirs.db";
    plant_user_db(theirs);
    exec_sql(f.planted(), "CREATE TABLE user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL "
                          "DEFAULT 0, seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));"
                          "INSERT INTO user_word VALUES ('ziji', '自己的词', 1, 1);");
    const fs::path link = f.dir.path() / "swap";
    fs::create_symlink(theirs, link);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop) (void)renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, f.planted().c_str(), RENAME_EXCHANGE);
    });
    {
      Loaded loaded(f.dir.path() / "ciku.db");
      stop = true;
      swapper.join();
      ASSERT_NE(loaded.h, nullptr);
      const std::string words = user_words(loaded.h);
      EXPECT_EQ(words.find("种下的词"), std::string::npos) << words << loaded.log;
      if (words.find("自己的词") != std::string::npos) ++merged_own;
    }
  }
  EXPECT_GT(merged_own, 0);
}

// A program started set-group-ID keeps its words in its own account's
// folder, whatever LOCALAPPDATA and USERPROFILE say.
TEST(UserDbFiles, ASetGroupIdProgramTakesItsDataFolderFromItsAccount) {
  if (!process_is_elevated()) {
    if (!ran_set_group_id()) GTEST_SKIP() << "needs root to start a program set-group-ID";
    return;
  }
  TempDir dir, local;
  ScopedEnv no_data("TARNEL_IME_DATA", nullptr);
  ScopedEnv env("LOCALAPPDATA", local.str().c_str());
  ScopedEnv profile("USERPROFILE", local.str().c_str());
  write_fixture_dict(dir.path() / "ciku.db", kDict);
  fs::permissions(dir.path(), fs::perms::all);  // not the account's alone
  const std::optional<fs::path> account = account_local_data_folder();
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->parent_path().parent_path(), fs::path(getpwuid(geteuid())->pw_dir));
  EXPECT_EQ(choose_data_folder(dir.path() / "ciku.db"), *account / "TarnelIME");
}
#endif
