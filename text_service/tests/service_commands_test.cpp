// The service program's registration-side commands behind their seams: the
// registry in memory, COM, the TSF profile interfaces and elevation scripted.
// Every line and exit code is checked as the console shows it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <map>
#include <set>

#include "main/elevation.h"
#include "main/method_switch.h"
#include "main/profile_commands.h"
#include "main/registration_commands.h"
#include "main/status_report.h"
#include "memory_registry.h"

namespace tarnel {
namespace {

using testing::MemoryRegistry;
using testing::StoredValue;
using Hive = MemoryRegistry::Hive;
using Lines = std::vector<std::string>;
using namespace std::literals;

// The class id in its braced text form, as the registry paths and JSON documents carry it.
const std::string kClsid(kClsidText);
// The class's in-process server key, written here under the machine hive to drive the
// register-status checks.
const std::string kInproc = "SOFTWARE\\Classes\\CLSID\\" + kClsid + "\\InprocServer32";

// Collects what a command writes, stream by stream.
struct Console {
  Lines out, err;
  // Returns two callbacks that append to out and err. They capture this, so the Console must
  // outlive every use of the sink.
  ConsoleOut sink() {
    return {[this](const std::string& l) { out.push_back(l); }, [this](const std::string& l) { err.push_back(l); }};
  }
};

// ---- input-method switch ---------------------------------------------------

TEST(MethodSwitch, OperandsAreLowerCasedWithTheFullMappingAndNotTrimmed) {
  struct Case {
    std::string operand;
    std::optional<InputMethod> method;
    std::string error;
  };
  // Aliases are accepted after full Unicode lower-casing. An operand is never trimmed, and a
  // refusal quotes the lowered text.
  const std::vector<Case> cases = {
      {"PINYIN", InputMethod::Pinyin, ""},
      {"Py", InputMethod::Pinyin, ""},
      {"拼音", InputMethod::Pinyin, ""},
      {"WB", InputMethod::Wubi, ""},
      {"五笔", InputMethod::Wubi, ""},
      {"wUbI", InputMethod::Wubi, ""},
      {"Pin-Yin", std::nullopt, "unknown method: pin-yin"},
      {" py", std::nullopt, "unknown method:  py"},
      {"py ", std::nullopt, "unknown method: py "},
      {"WUBİ", std::nullopt, "unknown method: wubi\xCC\x87"},  // İ lowers to i and a combining dot
      {"ΟΔΟΣ", std::nullopt, "unknown method: \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // word-final sigma
      {"", std::nullopt, "unknown method: "},
  };
  // A good operand must parse to its method; a bad one must give exactly the expected error text.
  for (const Case& c : cases) {
    const Result<InputMethod> r = parse_method_arg(c.operand);
    if (c.method) {
      ASSERT_TRUE(r.ok()) << c.operand;
      EXPECT_EQ(r.value(), *c.method) << c.operand;
    } else {
      EXPECT_EQ(r.error(), c.error) << c.operand;
    }
  }
}

// The active method is process-wide state, so the cases run in order: the refused operand is
// checked against the Wubi set by the first call.
TEST(MethodSwitch, CommandSetsTheFlagAndPrintsTheTriggerKey) {
  Console wubi;
  // Only the first operand counts; "ignored" makes no difference.
  EXPECT_EQ(run_method({"wb", "ignored"}, wubi.sink()), 0);
  EXPECT_EQ(active_method(), InputMethod::Wubi);
  EXPECT_EQ(wubi.out, (Lines{"[method] active: wubi", "[method] trigger: Right Shift (0xA1)",
                             "[method] 下次启动回归默认(拼音)。进程内立即生效。"}));
  EXPECT_TRUE(wubi.err.empty());

  Console bad;
  // A refused operand exits 1 with three stderr lines: the error, the usage, and the accepted
  // aliases.
  EXPECT_EQ(run_method({"Pin-Yin"}, bad.sink()), 1);
  EXPECT_EQ(active_method(), InputMethod::Wubi) << "a refused operand leaves the flag";
  EXPECT_EQ(bad.err, (Lines{"[method] FAIL: unknown method: pin-yin", "[method] 用法: --method <pinyin|wubi>",
                            "[method] 接受别名: 拼音/py / 五笔/wb (大小写不敏感)"}));

  Console none;
  // No operand exits 1 with a single line.
  EXPECT_EQ(run_method({}, none.sink()), 1);
  EXPECT_EQ(none.err, Lines{"[method] 缺少参数: --method <pinyin|wubi>"});

  Console pinyin;
  EXPECT_EQ(run_method({"PINYIN"}, pinyin.sink()), 0);
  EXPECT_EQ(active_method(), InputMethod::Pinyin);
  // Pinyin switches on Right Ctrl (0xA3), while Wubi switches on Right Shift (0xA1).
  EXPECT_EQ(pinyin.out[1], "[method] trigger: Right Ctrl (0xA3)");
}

// ---- --status ----------------------------------------------------------------

TEST(Status, DocumentKeysInOrderAndExitCodeByKeysPresent) {
  // Keys come out in alphabetical order with two-space indentation. The probe's fields are tip
  // present, class key absent.
  EXPECT_EQ(status_json({kClsid, true, false}, InputMethod::Wubi, 42),
            "{\n"
            "  \"active_method\": \"wubi\",\n"
            "  \"clsid\": \"{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}\",\n"
            "  \"clsid_key_exists\": false,\n"
            "  \"pid\": 42,\n"
            "  \"tip_key_exists\": true,\n"
            "  \"version\": \"0.7.0\"\n"
            "}");

  struct Case {
    bool tip, clsid;
    int code;
  };
  // Exit 0 with both keys, 2 with one, 3 with neither. The document is still printed, as one
  // stdout line, in every case.
  for (const Case& c : {Case{true, true, 0}, Case{true, false, 2}, Case{false, true, 2}, Case{false, false, 3}}) {
    MemoryRegistry reg;
    // The TIP key is made present by giving it a Description value; the class key by a default
    // value.
    if (c.tip) reg.put_string(Hive::Console, tip_key_path(), "Description", "x");
    if (c.clsid) reg.put_string(Hive::Console, clsid_key_path(), "", "x");
    Console console;
    EXPECT_EQ(print_status(reg, InputMethod::Pinyin, 7, console.sink()), c.code);
    ASSERT_EQ(console.out.size(), 1u);
    EXPECT_NE(console.out[0].find("\"active_method\": \"pinyin\""), std::string::npos);
    EXPECT_TRUE(console.err.empty());
  }

  // A user hive that cannot be opened, error 5, gives exit 12 and a single stderr line.
  MemoryRegistry locked;
  locked.user_hive_error = 5;
  Console failed;
  EXPECT_EQ(print_status(locked, InputMethod::Pinyin, 7, failed.sink()), 12);
  EXPECT_EQ(failed.err, Lines{"[status] FAIL: RegOpenCurrentUser(KEY_READ) 失败: WIN32_ERROR(5)"});
  EXPECT_TRUE(failed.out.empty());
}

// Another program's class under the class id makes the keys look registered
// (or half so) while this text service cannot be: --status says whose it is
// with an exit code of its own, whatever keys exist; this program's own
// library, from any folder, is no other program's.
TEST(Status, AClassRegisteredToAnotherLibraryHasItsOwnExitCodeAndText) {
  // The sixth argument to print_status below: the library counted as this program's own.
  const std::string own = R"(C:\Program Files\TarnelIME	arnel_ime_tsf.dll)";
  const std::string other = R"(C:\Other\other_tip.dll)";
  const std::string inproc = clsid_key_path() + "\\InprocServer32";
  struct Case {
    const char* what;
    std::optional<std::string> user_class, machine_class;
    bool tip;
    int code;
    std::string named;  // the keys and libraries named, empty for none
  };
  // A foreign class in either hive gives kStatusClassOfAnotherDll, whatever the TIP key. Both
  // hives are named HKCU first, joined by "; ". A library of this program's name in another
  // folder, in different case, is not foreign.
  const std::vector<Case> cases = {
      {"per user, without a TIP key", other, std::nullopt, false, kStatusClassOfAnotherDll,
       "HKCU\\" + inproc + " names " + other},
      {"per user, with a TIP key", other, std::nullopt, true, kStatusClassOfAnotherDll,
       "HKCU\\" + inproc + " names " + other},
      {"machine-wide only", std::nullopt, other, false, kStatusClassOfAnotherDll,
       "HKLM\\" + inproc + " names " + other},
      {"both", other, other, true, kStatusClassOfAnotherDll,
       "HKCU\\" + inproc + " names " + other + "; HKLM\\" + inproc + " names " + other},
      {"this program's, from another folder", R"(D:\old\TARNEL_IME_TSF.DLL)", own, true, 0, ""},
      {"this program's, TIP key missing", own, own, false, 2, ""},
  };
  for (const Case& c : cases) {
    MemoryRegistry reg;
    if (c.user_class) reg.put_string(Hive::Console, inproc, "", *c.user_class);
    if (c.machine_class) reg.put_string(Hive::Machine, inproc, "", *c.machine_class);
    if (c.tip) reg.put_string(Hive::Console, tip_key_path(), "Description", "x");
    Console console;
    // The {} leaves out the dictionary path; own is the library taken as this program's.
    EXPECT_EQ(print_status(reg, InputMethod::Pinyin, 7, console.sink(), {}, own), c.code) << c.what;
    ASSERT_EQ(console.out.size(), 1u) << c.what;
    // The one stdout line must be valid JSON; nlohmann::json::parse throws otherwise.
    const nlohmann::json doc = nlohmann::json::parse(console.out[0]);
    if (c.named.empty()) {
      EXPECT_FALSE(doc.contains("class_registered_to_another_dll")) << c.what;
      EXPECT_TRUE(console.err.empty()) << c.what;
    } else {
      EXPECT_EQ(doc.value("class_registered_to_another_dll", ""), c.named) << c.what;
      EXPECT_EQ(console.err, Lines{"[status] class registered to another DLL: " + c.named}) << c.what;
    }
  }
}

TEST(Status, AnUnfinishedDictionaryEditIsSaidWhenThisUserCannotRollItBack) {
  // The unfinished-edit text is placed in key order, and its backslashes are escaped in the JSON.
  EXPECT_EQ(status_json({kClsid, true, true}, InputMethod::Pinyin, 1, std::string("C:\\x\\ciku.db-journal: cut off")),
            "{\n"
            "  \"active_method\": \"pinyin\",\n"
            "  \"clsid\": \"{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}\",\n"
            "  \"clsid_key_exists\": true,\n"
            "  \"dictionary_unfinished_edit\": \"C:\\\\x\\\\ciku.db-journal: cut off\",\n"
            "  \"pid\": 1,\n"
            "  \"tip_key_exists\": true,\n"
            "  \"version\": \"0.7.0\"\n"
            "}");

  namespace fs = std::filesystem;
  // Another folder made unique by the steady clock, so parallel or repeated runs do not collide.
  const fs::path dir = fs::temp_directory_path() / ("tarnel_status_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const std::string dict = (dir / "ciku.db").string();
  { std::ofstream(dict, std::ios::binary) << "SQLite format 3"; }
  EXPECT_EQ(unfinished_dictionary_edit(dict), std::nullopt);  // no journal
  { std::ofstream(dict + "-journal", std::ios::binary) << std::string(28, '\0'); }
  EXPECT_EQ(unfinished_dictionary_edit(dict), std::nullopt);  // a journal whose header was zeroed is not played back
  { std::ofstream(dict + "-journal", std::ios::binary) << "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7" << std::string(20, '\0'); }
  // Said whoever may write the file: --status asks after its own rollback,
  // so a journal still there is one that could not be rolled back.
  EXPECT_TRUE(unfinished_dictionary_edit(dict).has_value());
#ifndef _WIN32
  // Root is skipped, since it would write the read-only file anyway and the rollback would
  // succeed.
  if (geteuid() != 0) {
    // Read-only for everyone, so this user can neither roll the journal back nor remove it.
    fs::permissions(dict, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto said = unfinished_dictionary_edit(dict);
    ASSERT_TRUE(said.has_value());
    // The text starts with the journal's path and asks for --status to be run as administrator.
    EXPECT_EQ(said->rfind(dict + "-journal: ", 0), 0u) << *said;
    EXPECT_NE(said->find("--status once as administrator"), std::string::npos) << *said;
    EXPECT_EQ(roll_back_dictionary_edit(dict), std::nullopt);  // nor can it roll it back
  }
#endif
  fs::remove_all(dir);
}

// A copy of a dictionary and its journal taken in the middle of an edit of
// more pages than the cache holds: what an editor killed there leaves behind
// (at dict; the edit itself is made in dir).
bool leave_cut_off_edit(const std::filesystem::path& dir, const std::filesystem::path& dict) {
  namespace fs = std::filesystem;
  // The copies go into a subfolder that may not exist yet.
  fs::create_directories(dict.parent_path());
  const std::string editing = (dir / "editing.db").string();
  sqlite3* editor = nullptr;
  // With && the edit runs only if the open succeeded. cache_size=1 makes SQLite spill changed
  // pages to the file before commit, and 5000 rows are far more pages than that.
  const bool edited =
      sqlite3_open(editing.c_str(), &editor) == SQLITE_OK &&
      sqlite3_exec(editor,
                   "CREATE TABLE phrase (key TEXT, value TEXT, weight INTEGER, jp TEXT);"
                   "INSERT INTO phrase VALUES ('nihao', '你好', 1, 'nh');"
                   "PRAGMA cache_size=1; BEGIN;"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                   "INSERT INTO phrase (key, value, weight) SELECT 'ceshi' || i, '测试', i FROM n;",
                   nullptr, nullptr, nullptr) == SQLITE_OK;
  if (edited) {
    fs::copy_file(editing, dict);
    fs::copy_file(editing + "-journal", dict.string() + "-journal");
  }
  // Undoes the edit on the working copy only. The copies at dict keep the journal. This runs even
  // if the edit failed, and sqlite3_close accepts a null handle.
  sqlite3_exec(editor, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(editor);
  return edited;
}

#ifndef _WIN32
// The dictionary may be written by everybody, but its folder only by root:
// another user cannot remove the journal, so cannot roll the edit back, and
// --status says so as the engines do; root then rolls it back.
TEST(Status, AnEditThatCannotBeRolledBackBecauseOfItsFolderIsSaid) {
  // Only root can set up a folder another user cannot write, and then drop to that user.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder that another user cannot write";
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tarnel_stuck_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  const fs::path dict = dir / "installed" / "ciku.db";
  ASSERT_TRUE(leave_cut_off_edit(dir, dict));
  // The dictionary and its journal are opened to writes by every user, while dir keeps write
  // access for its owner alone.
  const fs::perms all_rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  fs::permissions(dict, all_rw);
  fs::permissions(dict.string() + "-journal", all_rw);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);

  MemoryRegistry reg;
  // A child process drops to user and group 65534 while the parent stays root, so both sides of
  // the rollback run in one test.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // nobody: may write the file, not its folder.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    Console c;
    print_status(reg, InputMethod::Pinyin, 1, c.sink(), dict.string());
    const bool said = c.out.size() == 1 && c.out[0].find("\"dictionary_unfinished_edit\": \"" + dict.string() +
                                                            "-journal: ") != std::string::npos;
    // _exit leaves without running the test framework's exit handlers in the child. 0 means
    // exactly one stdout line naming the journal and nothing on stderr.
    _exit(said && c.err.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
  // The journal is still there, which shows the unprivileged run could not roll it back.
  EXPECT_TRUE(fs::exists(dict.string() + "-journal"));

  Console admin;
  // As root the same command rolls the edit back, says so on stderr and leaves the key out of the
  // document.
  print_status(reg, InputMethod::Pinyin, 1, admin.sink(), dict.string());
  EXPECT_EQ(admin.err, Lines{"[status] rolled back the cut-off edit of the dictionary: " + dict.string()});
  EXPECT_EQ(admin.out.at(0).find("dictionary_unfinished_edit"), std::string::npos) << admin.out.at(0);
  fs::remove_all(dir);
}
#endif

// Rolling back returns the dictionary path, leaves no journal beside it, and restores the content
// from before the edit.
TEST(Status, AUserWhoMayWriteTheDictionaryRollsACutOffEditBackAndLeavesNothingBeside) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tarnel_rollback_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  const fs::path dict = dir / "installed" / "ciku.db";
  ASSERT_TRUE(leave_cut_off_edit(dir, dict));

  // The returned path is the dictionary whose edit was rolled back.
  EXPECT_EQ(roll_back_dictionary_edit(dict.string()), dict.string());
  std::vector<std::string> left;
  // Everything left in the dictionary's folder, by file name; only the dictionary itself should
  // remain.
  for (const auto& entry : fs::directory_iterator(dict.parent_path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"ciku.db"});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(dict.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM phrase", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The single row inserted before the transaction; all 5000 from the edit are gone.
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);  // as it was before the edit
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(roll_back_dictionary_edit(dict.string()), std::nullopt);  // nothing left to roll back
  fs::remove_all(dir);
}

// The data folder comes from the TARNEL_IME_DATA variable. Unusable folders, damaged user
// databases and pending recoveries each appear as their own status key.
TEST(Status, AUserDataFolderThatCannotBeUsedIsNamed) {
  EXPECT_NE(status_json({kClsid, true, true}, InputMethod::Pinyin, 1, std::nullopt, std::string("C:\\x: not a folder"))
                .find("  \"user_data_folder_unusable\": \"C:\\\\x: not a folder\",\n"),
            std::string::npos);


  // --status judges the folder the engine would take for the dictionary, by
  // the engine's own rule (the table of unusable folders is in the engine's
  // tests, which hold both sides to it).
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tarnel_status_folder_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  { std::ofstream(dir / "file", std::ios::binary) << "x"; }
  const std::string dict = (dir / "ciku.db").string();
  // Sets the variable, runs status, then clears it, so no later check sees it. On Windows,
  // _putenv_s with an empty value removes the variable. Returns the stdout document, or empty
  // text.
  const auto status_with_data_folder = [&](const fs::path& folder) {
#ifdef _WIN32
    _putenv_s("TARNEL_IME_DATA", folder.string().c_str());
#else
    setenv("TARNEL_IME_DATA", folder.string().c_str(), 1);
#endif
    MemoryRegistry reg;
    Console console;
    print_status(reg, InputMethod::Pinyin, 7, console.sink(), dict);
#ifdef _WIN32
    _putenv_s("TARNEL_IME_DATA", "");
#else
    unsetenv("TARNEL_IME_DATA");
#endif
    return console.out.empty() ? std::string() : console.out[0];
  };
  // An existing folder, and one not yet created, are both usable.
  for (const fs::path& folder : {dir, dir / "not yet"})  // the latter is created when first used
    EXPECT_EQ(status_with_data_folder(folder).find("user_data_folder_unusable"), std::string::npos) << folder;
  // A regular file, or a path under one, is named together with the file that blocks it.
  for (const fs::path& folder : {dir / "file", dir / "file" / "below"}) {
    // With exceptions off, text that is not JSON parses to a discarded value, so contains is false
    // and ASSERT_TRUE reports it instead of throwing.
    const nlohmann::json doc = nlohmann::json::parse(status_with_data_folder(folder), nullptr, false);
    ASSERT_TRUE(doc.contains("user_data_folder_unusable")) << folder;
    EXPECT_EQ(doc["user_data_folder_unusable"], folder.string() + ": not a folder: " + (dir / "file").string());
  }
  // A user database the engine set aside as damaged is named until the user
  // removes it.
  EXPECT_EQ(status_with_data_folder(dir).find("user_db_set_aside"), std::string::npos);
  { std::ofstream(dir / "ciku.user.db.damaged", std::ios::binary) << "x"; }
  const nlohmann::json doc = nlohmann::json::parse(status_with_data_folder(dir), nullptr, false);
  ASSERT_TRUE(doc.contains("user_db_set_aside"));
  EXPECT_NE(doc["user_db_set_aside"].get<std::string>().find((dir / "ciku.user.db.damaged").string()), std::string::npos)
      << doc.dump();
  // A live file not recovered yet, with a note of 1 GiB planted beside it:
  // the reason is told, and no more of the note is read than a note takes
  // (what was left unread shown as "…").
  { std::ofstream(dir / "ciku.user.db", std::ios::binary) << "x"; }
  {
    std::ofstream(dir / "ciku.user.db.recovery-pending", std::ios::binary)
        << "the disk is full (40 KiB free, 312 KiB needed)";
  }
  // Grows the note to 1 << 30 bytes, one GiB. Only a bounded start of it can be read within the
  // limits checked below.
  fs::resize_file(dir / "ciku.user.db.recovery-pending", std::uintmax_t{1} << 30);
  const auto start = std::chrono::steady_clock::now();
  const std::string status = status_with_data_folder(dir);
  const auto took = std::chrono::steady_clock::now() - start;
  // The whole status document stays under 8 KiB, which bounds how much of the note it quotes.
  EXPECT_LT(status.size(), 8192u);
  // A time limit of one second, which would be exceeded if the whole file were read.
  EXPECT_LT(took, std::chrono::seconds(1));
  const nlohmann::json pending = nlohmann::json::parse(status, nullptr, false);
  ASSERT_TRUE(pending.contains("user_db_set_aside")) << status.substr(0, 500);
  // The note's text is quoted and followed by "…" for the part not read.
  EXPECT_NE(pending["user_db_set_aside"].get<std::string>().find(
                (dir / "ciku.user.db").string() + " damaged, its words not recovered yet (the disk is full (40 KiB free, "
                                                  "312 KiB needed)…): it is left as it is, unused, and recovered at a "
                                                  "later load once the disk has room"),
            std::string::npos)
      << status;
  fs::remove_all(dir);
}

// ---- read_reg_string -----------------------------------------------------------

std::vector<std::uint8_t> utf16le(std::u16string_view s) {
  // Each UTF-16 unit is written low byte first, the byte order the registry stores string values
  // in.
  std::vector<std::uint8_t> b;
  for (char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}

// The last UTF-16 unit is dropped whether or not it is a NUL, and whatever the value's type. An
// odd trailing byte goes with it.
TEST(ReadRegString, DropsTheLastUnitWhateverTheType) {
  struct Case {
    const char* what;
    std::optional<StoredValue> stored;
    std::optional<std::string> text;
  };
  // Zero bytes give no text; a lone NUL gives empty text; "abc" without a NUL gives "ab". The
  // bytes a,0,b make one unit plus an odd byte, so both go. DWORD bytes B,0,A,0 read as "B". An
  // unpaired surrogate is replaced and the x after it kept.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, std::nullopt},
      {"zero bytes", StoredValue{reg::kTypeSz, {}}, std::nullopt},
      {"only a NUL", StoredValue{reg::kTypeSz, {0, 0}}, ""},
      {"text and NUL", StoredValue{reg::kTypeSz, utf16le(u"岚舟\0"sv)}, "岚舟"},
      {"text without NUL loses its last unit", StoredValue{reg::kTypeSz, utf16le(u"abc")}, "ab"},
      {"an odd last byte goes with the last unit", StoredValue{reg::kTypeSz, {'a', 0, 'b'}}, ""},
      {"a DWORD is read as text", StoredValue{reg::kTypeDword, {'B', 0, 'A', 0}}, "B"},
      {"unpaired surrogate", StoredValue{reg::kTypeSz, utf16le(u"\xD800x\0"sv)}, "\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) {
    MemoryRegistry reg;
    // A second value keeps the key present in the "absent" case, so only V is missing.
    reg.put_string(Hive::Machine, "K", "other", "");
    if (c.stored) reg.put(Hive::Machine, "K", "V", *c.stored);
    // The key is opened and closed around each read, so no handle stays open.
    const KeyOrError k = reg.open_key(reg.machine_root(), "K", reg::kKeyRead);
    EXPECT_EQ(read_reg_string(reg, k.key, "V"), c.text) << c.what;
    reg.close_key(k.key);
  }
}

// ---- scripted COM ------------------------------------------------------------

struct FakeCom : TsfCom {
  std::uint32_t init_hr = 0;
  std::uint32_t create_hr = 0;  // every creation
  bool create_gives_object = true;
  std::uint32_t inproc_hr = 0;
  std::uint32_t call_hr = 0;  // the profile call of the command
  std::uint32_t enum_hr = 0;
  bool enum_gives_object = true;
  std::uint32_t next_hr = 0;
  std::vector<ProfileRecord> installed;

  Lines calls;
  std::optional<ProfileRegistration> registered;
  int open_objects = 0;

  std::uint32_t initialize() override {
    calls.push_back("init");
    return init_hr;
  }
  void uninitialize() override { calls.push_back("uninit"); }
  std::uint32_t create_inproc(const Guid& clsid) override {
    calls.push_back("create_inproc " + guid_text(clsid));
    return inproc_hr;
  }
  // An object is handed out only when the HRESULT is not a failure and create_gives_object allows
  // it. A success code with no object is also possible.
  std::uint32_t create(const char* what, bool* got) {
    calls.push_back(what);
    *got = !hresult::failed(create_hr) && create_gives_object;
    // The bool adds 1 when an object was handed out.
    open_objects += *got;
    return create_hr;
  }
  std::uint32_t create_profiles(bool* got) override { return create("profiles", got); }
  std::uint32_t create_profile_mgr(bool* got) override { return create("mgr", got); }
  std::uint32_t activate_language_profile(const Guid& c, std::uint16_t lang, const Guid& p) override {
    calls.push_back("ActivateLanguageProfile " + guid_text(c) + " " + std::to_string(lang) + " " + guid_text(p));
    return call_hr;
  }
  std::uint32_t register_profile(const ProfileRegistration& r) override {
    calls.push_back("RegisterProfile");
    registered = r;
    return call_hr;
  }
  std::uint32_t activate_profile(std::uint16_t lang, const Guid& c, const Guid& p) override {
    calls.push_back("ActivateProfile " + std::to_string(lang) + " " + guid_text(c) + " " + guid_text(p));
    return call_hr;
  }
  std::uint32_t enum_profiles(std::uint16_t lang, bool* got) override {
    calls.push_back("EnumProfiles " + std::to_string(lang));
    *got = enum_gives_object;
    // The enumerator is counted independently of enum_hr, so a failing call can still leave an
    // object to release.
    open_objects += *got;
    return enum_hr;
  }
  std::uint32_t next_profiles(std::uint32_t max, std::vector<ProfileRecord>* out) override {
    calls.push_back("Next " + std::to_string(max));
    // Copies at most max records; a request for 16 out of 20 gets the first 16.
    for (std::size_t i = 0; i < installed.size() && i < max; ++i) out->push_back(installed[i]);
    return next_hr;
  }
  void release() override {
    calls.push_back("release");
    // One release clears every open object, so a count of zero afterwards shows release was called
    // after the last creation.
    open_objects = 0;
  }
};

// ---- --register-status ---------------------------------------------------------

TEST(RegisterStatus, VerdictsInTheirOrder) {
  struct Case {
    const char* what;
    bool key;
    std::optional<std::string> default_value;
    std::uint32_t inproc_hr;
    std::string verdict;
  };
  const std::vector<Case> cases = {
      {"no key", false, std::nullopt, 0x80040154, "BROKEN: HKLM CLSID InprocServer32 key missing"},
      {"no default value", true, std::nullopt, 0, "BROKEN: HKLM CLSID InprocServer32 default value unreadable"},
      {"empty default, object created", true, "", 0, "BROKEN: InprocServer32 default value is empty"},
      {"library missing", true, R"(C:\gone\tarnel_ime_tsf.dll)", 0x8007007E,
       "BROKEN: CoCreateInstance(CLSCTX_INPROC_SERVER) hr=0x8007007E"},
      {"created", true, R"(C:\x\tarnel_ime_tsf.dll)", 0, "OK"},
  };
  for (const Case& c : cases) {
    MemoryRegistry reg;
    // The key is made present through a ThreadingModel value, without any default value.
    if (c.key) reg.put_string(Hive::Machine, kInproc, "ThreadingModel", "Apartment");
    if (c.default_value) reg.put_string(Hive::Machine, kInproc, "", *c.default_value);
    FakeCom com;
    com.inproc_hr = c.inproc_hr;
    Console console;
    // The expected library path is passed in and only reported, never compared.
    const int code = run_register_status(reg, com, R"(D:\Apps\TarnelIME\tarnel_ime_tsf.dll)", console.sink());
    EXPECT_EQ(code, c.verdict == "OK" ? 0 : 13) << c.what;
    // Called again directly on the same fakes to read the report's fields.
    const RegisterStatusReport r = register_status(reg, com);
    EXPECT_EQ(r.verdict, c.verdict) << c.what;
    EXPECT_EQ(r.inprocserver32_default, c.default_value) << c.what;
    EXPECT_EQ(r.hklm_key_exists, c.key);
    EXPECT_EQ(r.cocreate_hr, c.inproc_hr);
    ASSERT_EQ(console.out.size(), 1u);
    EXPECT_NE(console.out[0].find("\"verdict\": \"" + c.verdict + "\""), std::string::npos);
    // The library expected is the one beside the program, wherever it is installed.
    EXPECT_NE(console.out[0].find(R"("expected_dll_path": "D:\\Apps\\TarnelIME\\tarnel_ime_tsf.dll")"),
              std::string::npos);
    // Every key the checks opened was closed again.
    EXPECT_EQ(reg.open_handles(), 0u);
  }
}

// The length field counts UTF-8 bytes: "C:\" is 3, each of the two CJK characters is 3, then "\" 1
// and "a.dll" 5, so 3+3+3+1+5 = 15.
TEST(RegisterStatus, DocumentWithNonAsciiPathCountsUtf8Bytes) {
  RegisterStatusReport r;
  r.verdict = "BROKEN: CoCreateInstance(CLSCTX_INPROC_SERVER) hr=0x8007007E";
  r.inprocserver32_default = R"(C:\岚舟\a.dll)";
  r.cocreate_hr = 0x8007007E;
  r.hklm_key_exists = true;
  r.expected_dll_path = R"(C:\Program Files\TarnelIME\tarnel_ime_tsf.dll)";
  EXPECT_EQ(register_status_json(r),
            "{\n"
            "  \"clsid\": \"{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}\",\n"
            "  \"cocreate_inproc_server_hr\": \"0x8007007E\",\n"
            "  \"expected_dll_path\": \"C:\\\\Program Files\\\\TarnelIME\\\\tarnel_ime_tsf.dll\",\n"
            "  \"hklm_inprocserver32_default\": \"C:\\\\岚舟\\\\a.dll\",\n"
            "  \"hklm_inprocserver32_default_len\": 15,\n"
            "  \"hklm_key_exists\": true,\n"
            "  \"hklm_threading_model\": null,\n"
            "  \"verdict\": \"BROKEN: CoCreateInstance(CLSCTX_INPROC_SERVER) hr=0x8007007E\"\n"
            "}");
}

// Whether creation is tried, and whether COM is uninitialised, depends on the result of
// initialisation.
TEST(RegisterStatus, ApartmentHandling) {
  struct Case {
    std::uint32_t init_hr;
    std::uint32_t cocreate_hr;  // reported
    Lines calls;
  };
  const std::string create = "create_inproc A1B2C3D4-E5F6-7890-ABCD-EF1234567890";
  // Creation always fails with 0x80004005 here, so any other cocreate_hr means creation was never
  // reached.
  const std::vector<Case> cases = {
      {0, 0x80004005, {"init", create, "uninit"}},
      {1, 0x80004005, {"init", create, "uninit"}},  // S_FALSE: already initialised here, still balanced
      {0x80010106, 0x80004005, {"init", create}},   // multithreaded apartment: created, not uninitialised
      {0x8007000E, 0x8007000E, {"init"}},           // any other failure is reported as it is
  };
  for (const Case& c : cases) {
    MemoryRegistry reg;
    FakeCom com;
    com.init_hr = c.init_hr;
    com.inproc_hr = 0x80004005;
    EXPECT_EQ(register_status(reg, com).cocreate_hr, c.cocreate_hr) << std::hex << c.init_hr;
    EXPECT_EQ(com.calls, c.calls) << std::hex << c.init_hr;
  }
}

// ---- profile commands ------------------------------------------------------------

const std::string kClsidBare = "A1B2C3D4-E5F6-7890-ABCD-EF1234567890";
const std::string kProfileBare = "7C3A9E21-4B5D-4F8A-9C2E-6D1B8A4F3E05";

// The running program as installed.
const ProgramFiles kInstalledProgram{
    [] { return Result<std::string>::success(R"(C:\Program Files\TarnelIME\tarnel_tsfsvc.exe)"); }, nullptr, nullptr};

// Without an operand, the icon file is the library beside the program.
TEST(ProfileCommands, RegisterProfileTakesTheFirstOperandOrTheLibraryBesideTheProgram) {
  FakeCom com;
  Console console;
  EXPECT_EQ(run_register_profile(com, kInstalledProgram, {}, console.sink()), 0);
  ASSERT_TRUE(com.registered);
  EXPECT_EQ(com.registered->icon_file, u"C:\\Program Files\\TarnelIME\\tarnel_ime_tsf.dll");
  EXPECT_EQ(com.registered->description, u"Tarnel 岚舟拼音");
  // The description is 11 UTF-16 units, 6 + 1 + 4, and the count passed includes one more for the
  // NUL: 12.
  EXPECT_EQ(com.registered->description.size() + 1, 12u) << "the count passed includes the NUL";
  EXPECT_EQ(guid_text(com.registered->clsid), kClsidBare);
  EXPECT_EQ(guid_text(com.registered->profile), kProfileBare);
  // 0x0804 is the language id that the call logs print in decimal as 2052.
  EXPECT_EQ(com.registered->langid, 0x0804);
  // On success the manager is created, used once and released, then COM is uninitialised.
  EXPECT_EQ(com.calls, (Lines{"init", "mgr", "RegisterProfile", "release", "uninit"}));
  EXPECT_EQ(console.out, Lines{"[register-profile] OK (TIPC RegisterProfile 调通)"});

  FakeCom other;
  Console quiet;
  // The first operand is used as the icon file; the second is ignored.
  EXPECT_EQ(run_register_profile(other, kInstalledProgram, {R"(D:\x\tarnel_ime_tsf.dll)", "extra"}, quiet.sink()), 0);
  EXPECT_EQ(other.registered->icon_file, u"D:\\x\\tarnel_ime_tsf.dll");

  FakeCom unknown;
  Console failed;
  const ProgramFiles no_path{[] { return Result<std::string>::failure("GetModuleFileNameW 失败: WIN32_ERROR(122)"); },
                             nullptr, nullptr};
  // If the program's own path is unknown, the command exits 26 before registering anything.
  EXPECT_EQ(run_register_profile(unknown, no_path, {}, failed.sink()), 26);
  EXPECT_FALSE(unknown.registered);
  EXPECT_EQ(failed.err, Lines{"[register-profile] FAIL: GetModuleFileNameW 失败: WIN32_ERROR(122)"});
}

// One command's failure cases: what the fake answers, the line and the code.
struct FailureCase {
  const char* what;
  std::function<void(FakeCom&)> script;
  std::string line;
  Lines calls;
};

// Each case gets a fresh fake and must give the command's exit code, one stderr line, nothing on
// stdout, the exact calls, and no object left open.
void expect_failures(const char* tag, int code, const std::function<int(TsfCom&, Console&)>& run,
                     const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    FakeCom com;
    c.script(com);
    Console console;
    EXPECT_EQ(run(com, console), code) << tag << " " << c.what;
    EXPECT_EQ(console.err, Lines{std::string(tag) + " FAIL: " + c.line}) << c.what;
    EXPECT_TRUE(console.out.empty()) << c.what;
    EXPECT_EQ(com.calls, c.calls) << tag << " " << c.what;
    EXPECT_EQ(com.open_objects, 0) << c.what;
  }
}

// Each command stops at its first failing step. Whatever was created is released, and COM is
// uninitialised unless initialisation failed or gave a multithreaded apartment.
TEST(ProfileCommands, FailuresStopAtTheFirstStepAndReleaseEverything) {
  const auto init_fails = [](FakeCom& f) { f.init_hr = 0x8007000E; };
  const auto create_fails = [](FakeCom& f) { f.create_hr = 0x80040154; };
  // Creation returns success but no object. It is still a failure, and it prints hr=0x00000000.
  const auto create_empty = [](FakeCom& f) { f.create_gives_object = false; };
  const auto call_fails = [](FakeCom& f) { f.call_hr = 0x80004001; };
  const auto mt_apartment = [](FakeCom& f) {
    f.init_hr = 0x80010106;
    f.call_hr = 0x80070057;
  };

  expect_failures("[register-profile]", 26,
                  [](TsfCom& com, Console& c) { return run_register_profile(com, kInstalledProgram, {}, c.sink()); },
                  {{"init", init_fails, "CoInitializeEx 失败: hr=0x8007000E", {"init"}},
                   {"create", create_fails, "CoCreateInstance(ProfileMgr) 失败: hr=0x80040154",
                    {"init", "mgr", "release", "uninit"}},
                   {"no object", create_empty, "CoCreateInstance(ProfileMgr) 失败: hr=0x00000000",
                    {"init", "mgr", "release", "uninit"}},
                   {"call", call_fails, "RegisterProfile hr=0x80004001",
                    {"init", "mgr", "RegisterProfile", "release", "uninit"}}});

  // The call log prints the language id 0x0804 in decimal, 2052.
  const std::string alp = "ActivateLanguageProfile " + kClsidBare + " 2052 " + kProfileBare;
  expect_failures("[activate]", 23, [](TsfCom& com, Console& c) { return run_activate(com, c.sink()); },
                  {{"create", create_fails, "CoCreateInstance 失败: hr=0x80040154",
                    {"init", "profiles", "release", "uninit"}},
                   {"call in a multithreaded apartment", mt_apartment, "ActivateLanguageProfile hr=0x80070057",
                    {"init", "profiles", alp, "release"}}});

  const std::string ap = "ActivateProfile 2052 " + kClsidBare + " " + kProfileBare;
  expect_failures("[activate-mgr]", 24, [](TsfCom& com, Console& c) { return run_activate_mgr(com, c.sink()); },
                  {{"call", call_fails, "ActivateProfile hr=0x80004001", {"init", "mgr", ap, "release", "uninit"}},
                   {"init", init_fails, "CoInitializeEx 失败: hr=0x8007000E", {"init"}}});

  expect_failures("[enum-profiles]", 25, [](TsfCom& com, Console& c) { return run_enum_profiles(com, c.sink()); },
                  {{"enum", [](FakeCom& f) { f.enum_hr = 0x80004005; }, "EnumProfiles hr=0x80004005",
                    {"init", "mgr", "EnumProfiles 2052", "release", "uninit"}},
                   {"no enumerator", [](FakeCom& f) { f.enum_gives_object = false; }, "EnumProfiles hr=0x00000000",
                    {"init", "mgr", "EnumProfiles 2052", "release", "uninit"}},
                   {"next", [](FakeCom& f) { f.next_hr = 0x8000FFFF; }, "Next hr=0x8000FFFF",
                    {"init", "mgr", "EnumProfiles 2052", "Next 16", "release", "uninit"}}});
}

TEST(ProfileCommands, ActivationsSucceed) {
  FakeCom com;
  Console console;
  EXPECT_EQ(run_activate(com, console.sink()), 0);
  EXPECT_EQ(run_activate_mgr(com, console.sink()), 0);
  EXPECT_EQ(console.out, (Lines{"[activate] OK (TIPC ActivateLanguageProfile 调通)",
                                "[activate-mgr] OK (TIPC ActivateProfile 调通)"}));
}

// In a profile line, the language is four upper-case hex digits and the flags are lower-case hex
// with no padding. GUIDs appear upper-case without braces.
TEST(ProfileCommands, EnumerationListsAtMostSixteenRecords) {
  ProfileRecord r;
  r.profile_type = 1;
  r.langid = 0x0804;
  r.clsid = parse_guid(kClsidText).value();
  r.profile = parse_guid(kProfileText).value();
  r.catid = parse_guid("{34745c63-b2f0-4784-8b67-5e12c8701a31}").value();
  r.flags = 0x2A;
  EXPECT_EQ(profile_line(3, r), "  [3] type=1 lang=0x0804 clsid=" + kClsidBare + " profile=" + kProfileBare +
                                    " catid=34745C63-B2F0-4784-8B67-5E12C8701A31 flags=0x2a");
  r.langid = 0x409;
  r.flags = 0;
  // 0x409 is padded to four digits.
  EXPECT_NE(profile_line(0, r).find(" lang=0x0409 "), std::string::npos);
  // A zero flags value prints as 0x0, which is exactly the last 10 characters.
  EXPECT_EQ(profile_line(0, r).substr(profile_line(0, r).size() - 10), " flags=0x0");

  FakeCom com;
  // 20 records are installed, but only one Next call for 16 is made, so one header and 16 lines
  // make 17.
  com.installed.assign(20, r);
  Console console;
  EXPECT_EQ(run_enum_profiles(com, console.sink()), 0);
  ASSERT_EQ(console.out.size(), 17u);
  EXPECT_EQ(console.out[0], "[enum-profiles] fetched=16");
  EXPECT_EQ(console.out[16].rfind("  [15] type=1 ", 0), 0u);

  FakeCom empty;
  Console none;
  EXPECT_EQ(run_enum_profiles(empty, none.sink()), 0);
  // No records: only the header, with a count of 0, and exit 0.
  EXPECT_EQ(none.out, Lines{"[enum-profiles] fetched=0"});
}

// ---- registration commands -----------------------------------------------------

struct FakeElevation : Elevation {
  bool elevated = false;
  Launch launched;
  std::optional<std::uint32_t> child_exit = 0;
  Lines calls;
  bool is_elevated() override { return elevated; }
  Launch launch(const std::string& path, const std::string& params) override {
    calls.push_back("launch " + path + " " + params);
    return launched;
  }
  std::optional<std::uint32_t> wait_launched(std::uint32_t timeout_ms) override {
    calls.push_back("wait " + std::to_string(timeout_ms));
    return child_exit;
  }
};

// reg and console are declared before host, so both exist by the time the initialiser list binds
// host to them.
class RegistrationCommands : public ::testing::Test {
 protected:
  RegistrationCommands()
      : host{reg, [](const Guid&, const Guid&, const std::string&) { return Status::success(); },
             [this](const std::string& l) { console.err.push_back(l); }} {}

  ProgramFiles files() {
    return {[this] {
              return program ? Result<std::string>::success(*program)
                             : Result<std::string>::failure("GetModuleFileNameW 失败: WIN32_ERROR(122)");
            },
            [](const std::string& p) {
              if (p.empty()) return Result<std::string>::failure("GetFullPathNameW() 失败: WIN32_ERROR(123)");
              const bool absolute = p.size() > 1 && p[1] == ':';
              return Result<std::string>::success(absolute ? p : R"(C:\cwd\)" + p);
            },
            [this](const std::string& p) { return existing.count(p) > 0; }};
  }
  // The default value of the per-user InprocServer32 key, i.e. the library registered there, or
  // nullopt.
  std::optional<std::string> registered_path() {
    return reg.string_at(Hive::Console, clsid_key_path() + "\\InprocServer32", "");
  }

  MemoryRegistry reg;
  Console console;
  RegistrationHost host;
  std::optional<std::string> program = R"(C:\p\tarnel_tsfsvc.exe)";
  // The library beside the default program, and the relative operand my.dll as the full-path slot
  // resolves it.
  std::set<std::string> existing = {R"(C:\p\tarnel_ime_tsf.dll)", R"(C:\cwd\my.dll)"};
  FakeElevation elevation;
};

// A relative operand is resolved to an absolute path and checked for existence before anything is
// written. Extra operands are ignored.
TEST_F(RegistrationCommands, RegisterWritesTheAbsolutePathOfAnExistingLibrary) {
  EXPECT_EQ(run_register(host, files(), {"my.dll", "ignored"}, console.sink()), 0);
  EXPECT_EQ(registered_path(), R"(C:\cwd\my.dll)");
  EXPECT_EQ(console.out, (Lines{R"([register] dll: C:\cwd\my.dll)",
                                "[register] mode: HKCU + HKLM (per-machine COM/TIP registration)",
                                "[register] OK (32 entries written)", "[register] CLSID: " + kClsid,
                                "[register] NOTE: restart explorer.exe (or sign out) for CTF changes to take effect",
                                "[register] Verify: run `tarnel_tsfsvc --status` or `reg query "
                                "\"HKCU\\SOFTWARE\\Microsoft\\CTF\\TIP\\" + kClsid + "\""}));
}

TEST_F(RegistrationCommands, RegisterWithoutOperandTakesTheLibraryBesideTheProgram) {
  // The program's own name does not matter: the library is found by its fixed name in the
  // program's folder.
  program = R"(C:\p\renamed.exe)";
  EXPECT_EQ(run_register(host, files(), {}, console.sink()), 0);
  EXPECT_EQ(registered_path(), R"(C:\p\tarnel_ime_tsf.dll)");
}

// Every refusal exits 10 and leaves no per-user registration.
TEST_F(RegistrationCommands, RegisterRefusals) {
  struct Case {
    const char* what;
    std::vector<std::string> operands;
    bool program_known;
    std::optional<std::uint32_t> hive_error;
    Lines err;
  };
  const Lines hint = {"[register] Hint: no admin rights; cannot write HKLM. Try:",
                      "[register]   tarnel_tsfsvc --register-elevated  (UAC prompt)",
                      "[register]   or regsvr32 \"C:\\Program Files\\TarnelIME\\tarnel_ime_tsf.dll\""};
  // A registry failure is followed by the elevation hint lines.
  Lines user_failure = {"[register] FAIL: RegOpenCurrentUser(KEY_WRITE) 失败: WIN32_ERROR(5)"};
  user_failure.insert(user_failure.end(), hint.begin(), hint.end());
  const std::vector<Case> cases = {
      {"missing file", {"gone.dll"}, true, std::nullopt, {R"([register] FAIL: 找不到库文件: C:\cwd\gone.dll)"}},
      {"empty path", {""}, true, std::nullopt, {"[register] FAIL: GetFullPathNameW() 失败: WIN32_ERROR(123)"}},
      {"own path unknown", {}, false, std::nullopt, {"[register] FAIL: GetModuleFileNameW 失败: WIN32_ERROR(122)"}},
      {"registration fails", {"my.dll"}, true, 5, user_failure},
  };
  for (const Case& c : cases) {
    // Stdout and stderr are cleared before each case.
    console = {};
    reg.user_hive_error = c.hive_error;
    // Once cleared, the program path stays unknown for the later cases too. The last case passes
    // an operand, and its expected lines report only the registry failure.
    if (!c.program_known) program.reset();
    EXPECT_EQ(run_register(host, files(), c.operands, console.sink()), 10) << c.what;
    EXPECT_EQ(console.err, c.err) << c.what;
    // The hive error is cleared before reading back, so that read is not refused.
    reg.user_hive_error.reset();
    EXPECT_EQ(registered_path(), std::nullopt) << c.what;
  }
}

// An already elevated process registers directly, with no launch and no wait.
TEST_F(RegistrationCommands, ElevatedProcessRegistersTheLibraryBesideItselfWhateverItsName) {
  elevation.elevated = true;
  program = R"(C:\p\renamed.exe)";
  EXPECT_EQ(run_register_elevated(host, files(), elevation, console.sink()), 0);
  EXPECT_TRUE(elevation.calls.empty()) << "nothing is started";
  EXPECT_EQ(registered_path(), R"(C:\p\tarnel_ime_tsf.dll)");
  EXPECT_EQ(console.out, (Lines{"[register-elevated] 已是 admin,直接跑 do_register", "[register-elevated] OK (32 entries)"}));

  Console failed;
  existing.clear();
  // With no library beside the program, it exits 10 and writes nothing.
  EXPECT_EQ(run_register_elevated(host, files(), elevation, failed.sink()), 10);
  EXPECT_EQ(failed.err, Lines{R"([register-elevated] FAIL: 找不到库文件: C:\p\tarnel_ime_tsf.dll)"});
}

// Not elevated: the program launches itself with --register, waits up to 120000 ms, and takes its
// result from the child's exit code.
TEST_F(RegistrationCommands, ElevatedCopyIsWaitedForAndItsExitCodeDecides) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> child_exit;
    int code;
    Lines out, err;
  };
  const std::string launched = R"([elevate] UAC launched, new admin process running C:\p\tarnel_tsfsvc.exe)";
  const std::string uac = "[register-elevated] UAC launched — 等用户在弹框点\"是\"";
  const std::vector<Case> cases = {
      {"child succeeded", 0, 0,
       {uac, "[register-elevated] admin 进程已写完注册表并退出 (退出码 0)。",
        "[register-elevated] 验证: 跑 `tarnel_tsfsvc --register-status`"},
       {launched}},
      {"child failed", 10, 10, {uac}, {launched, "[register-elevated] FAIL: admin 进程的 --register 失败 (退出码 10)"}},
      {"child still running", std::nullopt, 10, {uac},
       {launched, "[register-elevated] FAIL: admin 进程 120s 内未结束,注册结果未知"}},
  };
  for (const Case& c : cases) {
    FakeElevation e;
    e.child_exit = c.child_exit;
    Console out;
    EXPECT_EQ(run_register_elevated(host, files(), e, out.sink()), c.code) << c.what;
    EXPECT_EQ(e.calls, (Lines{R"(launch C:\p\tarnel_tsfsvc.exe --register)", "wait 120000"})) << c.what;
    EXPECT_EQ(out.out, c.out) << c.what;
    EXPECT_EQ(out.err, c.err) << c.what;
  }
  // None of the cases wrote a per-user registration in this process.
  EXPECT_EQ(registered_path(), std::nullopt) << "the parent writes nothing itself";
}

// When the elevated copy is not started, the command exits 5 after one launch attempt and no wait,
// and prints the manual fallback commands.
TEST_F(RegistrationCommands, DeclinedElevationExitsFiveWithTheFallback) {
  using Kind = Elevation::Launch::Kind;
  const std::string declined = "[elevate] 用户可能点 UAC 框的\"否\",或 ShellExecuteExW 本身不可用";
  const std::vector<std::pair<Elevation::Launch, Lines>> cases = {
      {{Kind::Failed, 1223}, {"[elevate] ShellExecuteExW runas 失败: hr=0x800704C7", declined}},
      {{Kind::Failed, 0}, {"[elevate] ShellExecuteExW runas 失败: hr=0x00000000", declined}},
      // The shell reported success but gave no process: nothing was started.
      {{Kind::NoProcess}, {"[elevate] ShellExecuteExW runas 未返回进程句柄: admin 进程未启动"}},
  };
  for (const auto& [launched, first] : cases) {
    FakeElevation e;
    e.launched = launched;
    Console out;
    EXPECT_EQ(run_register_elevated(host, files(), e, out.sink()), 5);
    // Only the launch was logged, with no wait.
    EXPECT_EQ(e.calls.size(), 1u) << "nothing to wait for";
    Lines err = first;
    err.insert(err.end(), {"[elevate] 兜底: 手动 admin PowerShell 跑:",
                           R"([elevate]   Start-Process C:\p\tarnel_tsfsvc.exe -ArgumentList '--register' -Verb RunAs)",
                           "[register-elevated] UAC 失败", "[register-elevated] 兜底: 手动 admin PowerShell:",
                           R"([register-elevated]   Start-Process C:\p\tarnel_tsfsvc.exe -ArgumentList '--register' -Verb RunAs)"});
    EXPECT_EQ(out.err, err);
    EXPECT_TRUE(out.out.empty());
  }

  program.reset();
  Console unknown;
  // With the program's path unknown, there is nothing to launch: exit 10.
  EXPECT_EQ(run_register_elevated(host, files(), elevation, unknown.sink()), 10);
  EXPECT_EQ(unknown.err, Lines{"[register-elevated] FAIL: GetModuleFileNameW 失败: WIN32_ERROR(122)"});
}

// A class under the same id that belongs to another library is never overwritten. Unregistering
// removes only this program's keys.
TEST_F(RegistrationCommands, AnotherProgramsClassIsRefusedAndLeftWithItsOwnExitCode) {
  const std::string inproc = clsid_key_path() + "\\InprocServer32";
  const std::string other = R"(C:\Other\other_tip.dll)";
  // The machine-wide class now names another library.
  reg.put_string(Hive::Machine, inproc, "", other);
  EXPECT_EQ(run_register(host, files(), {}, console.sink()), 10);
  EXPECT_EQ(console.err, (Lines{"[register] FAIL: class registered to another DLL, nothing written: HKLM\\" + inproc +
                                    " names " + other,
                                "[register] Hint: another program is registered under CLSID " + kClsid +
                                    "; Tarnel was not registered and that program's keys were left as they were."}));
  EXPECT_FALSE(registered_path());

  // This program registered per user before the other one took the machine-wide class.
  reg.put_string(Hive::Console, inproc, "", R"(C:\p\tarnel_ime_tsf.dll)");
  Console un;
  // The own keys go, the foreign key stays, and the exit code is kUnregisterLeftForeignKeys, not
  // 0.
  EXPECT_EQ(run_unregister(host, files(), un.sink()), kUnregisterLeftForeignKeys);
  EXPECT_EQ(un.out, (Lines{"[unregister] removing HKCU CTF TIP + COM CLSID keys for CLSID=" + kClsid,
                           "[unregister] DONE: this installation's keys removed; 1 key(s) of another DLL left in place "
                           "(the \"[unregister] left\" lines)"}));
  EXPECT_FALSE(registered_path());
  // The machine-wide value still names the other library.
  EXPECT_EQ(reg.string_at(Hive::Machine, inproc, ""), other);
}

// Before registration the language-profile key is missing, so enable fails with 21 and disable
// with 22.
TEST_F(RegistrationCommands, EnableDisableAndUnregister) {
  Console before;
  EXPECT_EQ(run_set_enabled(reg, true, before.sink()), 21);
  EXPECT_EQ(before.err[0].rfind("[enable] FAIL: RegOpenKeyExW(", 0), 0u);
  EXPECT_EQ(run_set_enabled(reg, false, before.sink()), 22);
  EXPECT_EQ(before.err[1].rfind("[disable] FAIL: RegOpenKeyExW(", 0), 0u);

  // Registration creates the key that enable and disable then write.
  ASSERT_EQ(run_register(host, files(), {}, console.sink()), 0);
  Console after;
  EXPECT_EQ(run_set_enabled(reg, true, after.sink()), 0);
  EXPECT_EQ(run_set_enabled(reg, false, after.sink()), 0);
  // The last write, from disable, left Enable at 0.
  EXPECT_EQ(reg.dword_at(Hive::Console, language_profile_key_path(), "Enable"), 0u);
  EXPECT_EQ(run_unregister(host, files(), after.sink()), 0);
  EXPECT_EQ(after.out, (Lines{"[enable] OK (Enable=1)", "[disable] OK (Enable=0)",
                              "[unregister] removing HKCU CTF TIP + COM CLSID keys for CLSID=" + kClsid,
                              "[unregister] OK"}));

  // With the user hive refused, unregister exits 11.
  reg.user_hive_error = 5;
  Console failed;
  EXPECT_EQ(run_unregister(host, files(), failed.sink()), 11);
  EXPECT_EQ(failed.err.back(), "[unregister] FAIL: RegOpenCurrentUser(KEY_WRITE) 失败: WIN32_ERROR(5)");
}

}  // namespace
}  // namespace tarnel
