#include "db/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/elevation.h"
#include "base/platform.h"
#include "base/text.h"
#include "db/user_words.h"

#ifdef _WIN32
#include <windows.h>

#include <cwctype>
#endif

namespace tarnel {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyMs = 5000;
constexpr int kListTableBusyMs = 2000;
// The write-ahead log of the user database is copied into the file once it
// holds this many pages, and cut back to this size whenever it starts over.
// It starts over only when no engine is reading an older state of the file,
// which engines that learn and read at once can keep from happening for ever
// (it grew past 500 MiB so): past kWalTruncatePages (4 MiB) each commit also
// copies all of it and cuts it to nothing, once the readers of older states,
// whose reads are short, have finished: it waits kWalTruncateBusyMs for them.
constexpr int kWalCheckpointPages = 256;
constexpr int64_t kWalSizeLimitBytes = 1 << 20;
constexpr int kWalTruncatePages = 1024;
constexpr int kWalTruncateBusyMs = 2;
// How long closing waits for readers of other engines before it gives up
// moving the log into the main file (their own close or checkpoint does it).
constexpr int kCloseCheckpointBusyMs = 200;
// How long the merge waits to find an older user database unused.
constexpr int kMergeBusyMs = 100;
// A user database that was locked is tried again at most this often, and
// waited for briefly each time: the try runs on a keystroke.
constexpr auto kUserDbRetryInterval = std::chrono::seconds(1);
constexpr int kBriefBusyMs = 10;
// Loading waits this long for a user database another program holds locked:
// the text service drops letters until its engine is loaded. One still locked
// is opened later, and what is learned meanwhile is held.
constexpr int kLoadBusyMs = 250;

constexpr const char* kUserSchemaSql =
    "CREATE TABLE IF NOT EXISTS user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 0, "
    "seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));"
    "CREATE TABLE IF NOT EXISTS word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS word_whitelist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);";

fs::path dict_folder(const fs::path& dict_path) {
  fs::path parent = dict_path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::string dict_stem(const fs::path& dict_path) {
  if (!dict_path.has_filename()) return "ciku";
  return path_to_utf8(dict_path.stem());
}

// An SQLite URI naming exactly this file, made absolute: a name that begins
// with "file:" or holds '?', '#' or '%' is never read as a URI or its options.
std::string file_uri(const fs::path& path, std::string_view options = {}) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  const std::string text = path_to_utf8(abs.generic_u8string());
  std::string uri = text.starts_with('/') ? "file://" : "file:///";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
        std::string_view("/-._~:").find(c) != std::string_view::npos) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[b >> 4];
      uri += kHex[b & 15];
    }
  }
  if (!options.empty()) uri += "?" + std::string(options);
  return uri;
}

// The columns of phrase that every lookup and edit names.
constexpr const char* kPhraseColumns[] = {"key", "value", "weight", "jp"};

enum class DictCheck { Usable, Busy, Refused, WalUnreadable };

// What is at the dictionary path when it is there but not a regular file (a
// link to one counts as one): none for a regular file or nothing at all, whose
// opening SQLite reports itself. A FIFO would hold the open until a writer came.
std::optional<std::string> not_a_regular_file(const std::string& dict_path) {
#ifdef _WIN32
  // Device names (NUL, CON, COM1) are no files to the file system's queries:
  // the kind of what opens there tells. Opened for no access, so nothing is
  // read or locked. The console opens only for reading or writing: its names
  // are known.
  const fs::path path = path_from_utf8(dict_path);
  std::wstring name = path.filename().wstring();
  name = name.substr(0, name.find(L'.'));
  std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return c < 128 ? towupper(c) : c; });
  if (name == L"CON" || name == L"CONIN$" || name == L"CONOUT$") return "a device";
  const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const DWORD type = GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  if (folder) return "a folder";
  if (type == FILE_TYPE_CHAR) return "a device";
  if (type == FILE_TYPE_PIPE) return "a pipe";
  if (type != FILE_TYPE_DISK) return "not a regular file";
  return std::nullopt;
#else
  std::error_code ec;
  const fs::file_status st = fs::status(path_from_utf8(dict_path), ec);
  if (ec || !fs::exists(st) || fs::is_regular_file(st)) return std::nullopt;
  switch (st.type()) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::socket: return "a socket";
    default: return "not a regular file";
  }
#endif
}

// Whether the database header says write-ahead-log mode (defined below).
bool in_write_ahead_log_mode(const fs::path& file);

// A dictionary is an SQLite database whose phrase table has the columns the
// lookups read. One whose unfinished edit this user cannot roll back is taken
// as it is (the reads report it and answer once somebody rolls it back). A
// file another program holds locked is busy, not refused: it may well be a
// dictionary.
DictCheck check_dictionary(Connection& dict, const std::string& dict_path, std::string& reason) {
  Statement st = dict.prepare_once("SELECT name FROM pragma_table_info('phrase')");
  std::vector<std::string> columns;
  while (st && st.step()) columns.push_back(st.text(0));
  if (st && st.ok()) {
    if (columns.empty()) {
      reason = "no phrase table";
      return DictCheck::Refused;
    }
    for (const char* wanted : kPhraseColumns) {
      if (std::find(columns.begin(), columns.end(), wanted) != columns.end()) continue;
      reason = std::string("the phrase table has no column ") + wanted;
      return DictCheck::Refused;
    }
    return DictCheck::Usable;
  }
  if (sqlite3_extended_errcode(dict.raw()) == SQLITE_READONLY_ROLLBACK) return DictCheck::Usable;
  if (failed_busy(dict)) return DictCheck::Busy;
  // A dictionary in WAL mode is read through its -shm file, which a reader
  // that may not create files in the folder cannot make.
  const int code = sqlite3_errcode(dict.raw()) & 0xff;
  if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT && in_write_ahead_log_mode(path_from_utf8(dict_path))) {
    reason = dict.last_error();
    return DictCheck::WalUnreadable;
  }
  reason = "not an SQLite database: " + dict.last_error();
  return DictCheck::Refused;
}

bool is_blank(const std::optional<std::string>& v) { return !v || trim_unicode(*v).empty(); }

// Creates the dictionary's list tables when the file can be written.
void ensure_dictionary_list_tables(const std::string& dict_path) {
  auto rw = Connection::open(dict_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kBusyMs);
  if (!rw.ok()) return;
  rw->set_busy_timeout(kListTableBusyMs);
  (void)rw->exec(kListTablesSql);
}

// Busy: another program holds the file locked; Retry: it failed for another
// passing reason; both are tried again later.
enum class UserDbOpen { Opened, Busy, Retry, Unusable };

enum class UserDbCheck { Sound, Busy, Damaged, Unreadable };

// Whether SQLite's quick structural check passes. A file that fails it (or is
// not a database at all) must not be written into: new rows would land beside
// damaged pages and reads could lose the old ones. A file that merely cannot
// be read here (no right to create what SQLite needs beside it) is not damaged.
UserDbCheck check_user_db(Connection& c) {
  Statement st = c.prepare_once("PRAGMA quick_check(1)");
  if (!st || !st.step()) {
    const int code = sqlite3_errcode(c.raw()) & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return UserDbCheck::Damaged;
    return failed_busy(c) ? UserDbCheck::Busy : UserDbCheck::Unreadable;
  }
  return st.is_utf8_text(0) && st.text_view(0) == "ok" ? UserDbCheck::Sound : UserDbCheck::Damaged;
}

// Learning runs on the key that commits: in write-ahead-log mode with
// synchronous=NORMAL a commit is one write to the log and no wait for the disk.
// A process killed at any point loses nothing that was committed (the log is in
// the file system already); a power cut may lose the last moments of learning,
// never the database. Where the log cannot be used (the file cannot be written,
// another process holds it locked), the database keeps its journal and its
// full syncs.
void use_write_ahead_log(Connection& user) {
  Statement mode = user.prepare_once("PRAGMA journal_mode=WAL");
  if (mode.step() && mode.is_utf8_text(0) && mode.text_view(0) == "wal") (void)user.exec("PRAGMA synchronous=NORMAL;");
}

// After each commit to the user database: the automatic checkpoint, and past
// kWalTruncatePages a truncating one that waits only briefly (the commit may be
// on a key); when it cannot finish (a program holds a read open), the next
// commit tries again.
int checkpoint_after_commit(void*, sqlite3* db, const char* name, int pages) {
  if (pages < kWalCheckpointPages) return SQLITE_OK;
  if (pages < kWalTruncatePages) {
    (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  int busy_ms = 0;
  (void)sqlite3_exec(
      db, "PRAGMA busy_timeout",
      [](void* out, int, char** values, char**) {
        *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : 0;
        return 0;
      },
      &busy_ms, nullptr);
  sqlite3_busy_timeout(db, kWalTruncateBusyMs);
  (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db, busy_ms);
  return SQLITE_OK;
}

// Keeps the log small (see kWalSizeLimitBytes); the settings belong to this
// connection, so every engine sets them.
void bound_write_ahead_log(Connection& user) {
  const std::string sql = "PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimitBytes) + ";";
  (void)user.exec(sql.c_str());
  sqlite3_wal_hook(user.raw(), checkpoint_after_commit, nullptr);
}

// A user database in a folder this user may not write: in write-ahead-log mode
// SQLite cannot read it once no "-shm" file is left (it may not create one),
// so it is opened as a file nobody changes. Nothing can be written there
// anyway (a write needs a journal or a log beside the file).
std::optional<Connection> open_read_only_user_db(const fs::path& path) {
  auto conn = Connection::open(file_uri(path, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                               kBusyMs);
  if (!conn.ok() || check_user_db(conn.value()) != UserDbCheck::Sound) return std::nullopt;
  return std::move(conn.value());
}

// The open failed because SQLite could not create or write what it needs
// beside the file.
bool failed_for_lack_of_write_access(const Connection& c) {
  const int code = sqlite3_errcode(c.raw()) & 0xff;
  return code == SQLITE_CANTOPEN || code == SQLITE_READONLY || code == SQLITE_PERM;
}

// first_try: a failure that is tried again is logged only the first time.
UserDbOpen open_user_db(const fs::path& path, int busy_ms, bool first_try, std::optional<Connection>& out) {
  const std::string shown = path_to_utf8(path);
  create_private_file(path);
  auto conn = Connection::open(file_uri(path),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, busy_ms);
  if (!conn.ok()) {
    log_line("[tarnel_ime] user db cannot be opened, learned words are not stored: " + shown + " (" + conn.error() +
             ")");
    return UserDbOpen::Unusable;
  }
  // SQLite opens a file it may not write read-only.
  const bool read_only = sqlite3_db_readonly(conn->raw(), "main") == 1;
  switch (check_user_db(conn.value())) {
    case UserDbCheck::Sound:
      break;
    case UserDbCheck::Busy:
      return UserDbOpen::Busy;
    case UserDbCheck::Unreadable: {
      // Read as a file nobody changes only where this user may not write the
      // folder and that is why the open failed; anything else may pass.
      const bool read_only_folder = !can_create_files_in(path.parent_path());
      if (!read_only_folder || !failed_for_lack_of_write_access(conn.value())) {
        if (first_try)
          log_line("[tarnel_ime] user db cannot be opened, tried again later: " + shown + " (" + conn->last_error() + ")");
        return UserDbOpen::Retry;
      }
      conn->close();
      if ((out = open_read_only_user_db(path))) return UserDbOpen::Opened;
      log_line("[tarnel_ime] user db in a folder this user may not write cannot be read, not used: " + shown);
      return UserDbOpen::Unusable;
    }
    case UserDbCheck::Damaged:
      log_line("[tarnel_ime] user db damaged, left untouched and not used: " + shown);
      return UserDbOpen::Unusable;
  }
  if (!read_only) {
    use_write_ahead_log(conn.value());
    bound_write_ahead_log(conn.value());
    if (!conn->exec(kUserSchemaSql).ok()) return failed_busy(conn.value()) ? UserDbOpen::Busy : UserDbOpen::Unusable;
  }
  out = std::move(conn.value());
  return UserDbOpen::Opened;
}

struct MergeCopy {
  const char* table;
  const char* columns;
};

constexpr MergeCopy kMergeCopies[] = {
    {"user_word", "key,value,weight,seq"},
    {"word_blacklist", "value,reason"},
    {"word_whitelist", "value,reason"},
};

// Leaves write-ahead-log mode on the older file, which SQLite does only when
// no other connection has the file open, moving the whole log into the main
// file as it does. Only then may the file be given another name: an engine
// still using it would otherwise go on writing where nobody looks any more.
bool make_idle_older_file_whole(Connection& older) {
  if (sqlite3_db_readonly(older.raw(), "main") != 0) return false;
  Statement mode = older.prepare_once("PRAGMA journal_mode=DELETE");
  return mode.step() && mode.is_utf8_text(0) && mode.text_view(0) == "delete";
}

// The name the older file gets once merged: "migrated" as its extension, and
// a number before it when an earlier merge already left a file of that name
// (which may hold the only copy of other words).
std::optional<fs::path> rename_merged_file(const fs::path& old_path) {
  const fs::path folder = old_path.parent_path();
  const std::string stem = path_to_utf8(old_path.stem());
  for (int n = 1; n < 100; ++n) {
    const std::string name = stem + (n == 1 ? "" : "." + std::to_string(n)) + ".migrated";
    const fs::path target = folder / path_from_utf8(name);
    if (rename_no_replace(old_path, target)) return target;
    std::error_code ec;
    if (!fs::exists(target, ec)) return std::nullopt;  // failed for another reason
  }
  return std::nullopt;
}

// SQLite's header marks a database in write-ahead-log mode with the format
// version 2 in bytes 18 and 19.
bool in_write_ahead_log_mode(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char header[20] = {};
  return in.read(header, sizeof header) && header[18] == 2 && header[19] == 2;
}

bool holds_unsaved_log(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(fs::path(file) += "-wal", ec);
  return !ec && size > 0;
}

// The meta row that records that this older file was merged.
std::string merge_record_key(const fs::path& old_path) {
  std::error_code ec;
  const fs::path abs = fs::absolute(old_path, ec);
  return "merged user db: " + path_to_utf8((ec ? old_path : abs).lexically_normal());
}

bool merged_before(Connection& user_db, const std::string& record) {
  Statement st = user_db.prepare_once("SELECT 1 FROM meta WHERE key = ?1");
  return st && st.bind(1, record).step();
}

// Copies the three tables in one transaction that also records the merge;
// the number of tables copied (none: nothing is recorded).
int copy_older_rows(Connection& user_db, const std::string& old_uri, const std::string& record) {
  // The path is bound, never pasted into the SQL text.
  if (Statement attach = user_db.prepare_once("ATTACH DATABASE ?1 AS old;"); !attach || !attach.bind(1, old_uri).run())
    return 0;
  int copied = 0;
  if (user_db.exec("BEGIN IMMEDIATE;").ok()) {
    for (const MergeCopy& copy : kMergeCopies) {
      const std::string sql = std::string("INSERT OR IGNORE INTO main.") + copy.table + " (" + copy.columns +
                              ") SELECT " + copy.columns + " FROM old." + copy.table;
      if (user_db.exec(sql.c_str()).ok()) ++copied;
    }
    Statement mark = user_db.prepare_once("INSERT OR REPLACE INTO main.meta (key, value) VALUES (?1, datetime('now'))");
    if (copied == 0 || !mark || !mark.bind(1, record).run() || !user_db.exec("COMMIT;").ok()) {
      (void)user_db.exec("ROLLBACK;");
      copied = 0;
    }
  }
  (void)user_db.exec("DETACH DATABASE old;");
  return copied;
}

// Copies the rows of an older user database into the current one, once: rows
// already present win, and the merge is recorded in meta, so a word the user
// removes later never comes back. Only a file of this user's own is merged:
// a file beside a shared dictionary may hold another user's words. The older
// file then gets the extension "migrated", unless another engine still uses
// it (it then stays where it is).
void merge_old_user_db(Connection& user_db, const fs::path& old_path, const fs::path& user_path) {
  std::error_code ec;
  if (same_path(old_path, user_path) || !fs::exists(old_path, ec)) return;
  const std::string old_text = path_to_utf8(old_path);
  const std::string record = merge_record_key(old_path);
  if (merged_before(user_db, record)) return;
  if (!owned_by_this_user(old_path)) {
    log_line("[tarnel_ime] older user db belongs to another user, not merged: " + old_text);
    return;
  }
  auto old_conn = Connection::open(file_uri(old_path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, kMergeBusyMs);
  if (!old_conn.ok()) return;
  const bool idle = make_idle_older_file_whole(old_conn.value());
  // Windows refuses to rename a file SQLite still holds open.
  old_conn->close();

  int copied = copy_older_rows(user_db, file_uri(old_path, "mode=ro"), record);
  if (copied == 0 && in_write_ahead_log_mode(old_path)) {
    // In a folder this user may not write, SQLite cannot set up the shared
    // memory a file in that mode is read through; without a log holding
    // words of its own, the file alone is the whole database.
    if (holds_unsaved_log(old_path)) {
      log_line("[tarnel_ime] older user db has words in its write-ahead log that cannot be read here, not merged: " +
               old_text);
      return;
    }
    copied = copy_older_rows(user_db, file_uri(old_path, "immutable=1"), record);
  }
  if (copied == 0) return;

  if (idle) (void)rename_merged_file(old_path);
  log_line("[tarnel_ime] 已把老 user.db 并入用户数据目录: " + old_text);
}

// Opens the user database (waiting busy_ms for a lock), brings its schema up
// to date, merges an older one and stores the held words (waiting as `wait`
// says); remembers the paths for another try when the file was locked.
void attach_user_db(Db& db, const UserDbPaths& paths, int busy_ms, Wait wait) {
  std::optional<PendingUserDb> pending = std::move(db.user_db_retry);
  db.user_db_retry.reset();
  const UserDbOpen opened = open_user_db(paths.user, busy_ms, !pending, db.user_db);
  if (opened == UserDbOpen::Busy || opened == UserDbOpen::Retry) {
    if (!pending) {
      if (opened == UserDbOpen::Busy)
        log_line("[tarnel_ime] user db busy (another program holds it locked), opened once it is free: " +
                 path_to_utf8(paths.user));
      pending = PendingUserDb{paths, {}};
    }
    pending->next_try = std::chrono::steady_clock::now() + kUserDbRetryInterval;
    db.user_db_retry = std::move(pending);
    return;
  }
  if (opened == UserDbOpen::Unusable) return;
  db.user_busy_ms = busy_ms;  // as opened
  if (sqlite3_db_readonly(db.user_db->raw(), "main") != 0) {
    log_line("[tarnel_ime] user db: " + path_to_utf8(paths.user) + " (read only)");
    return;
  }
  (void)db.user_db->exec("ALTER TABLE user_word ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;");
  // Learning asks for the highest seq on every word: without an index that
  // reads the whole table. Made here, after the upgrade, because an older
  // database gains its seq column only just above.
  (void)db.user_db->exec("CREATE INDEX IF NOT EXISTS user_word_seq ON user_word(seq);");
  log_line("[tarnel_ime] user db: " + path_to_utf8(paths.user));
  merge_old_user_db(*user_db_for(db, wait), paths.older, paths.user);
  (void)store_held_words(db, wait);
}

}  // namespace

fs::path choose_data_folder(const fs::path& dict_path) {
  if (auto data = get_env_utf8("TARNEL_IME_DATA"); !is_blank(data)) {
    // A relative folder would depend on the current folder of whichever
    // program loads the engine. An elevated program would store its user's
    // words wherever another user's variable points.
    if (process_is_elevated()) log_line("[tarnel_ime] TARNEL_IME_DATA ignored: the process runs elevated");
    else if (is_absolute_path_text(*data)) return path_from_utf8(*data);
    else log_line("[tarnel_ime] TARNEL_IME_DATA is not an absolute path, ignored: " + *data);
  }
  // Beside the dictionary only in a folder of this user's own: a user
  // database in a shared folder would be readable by, and merged into the
  // database of, every other user of the dictionary.
  const fs::path folder = dict_folder(dict_path);
  const bool own = owned_by_this_user(folder);
  if (own && can_create_files_in(folder)) return folder;
  if (auto local = get_env_utf8("LOCALAPPDATA"); !is_blank(local)) return path_from_utf8(*local) / "TarnelIME";
  if (auto profile = get_env_utf8("USERPROFILE")) return path_from_utf8(*profile) / "AppData" / "Local" / "TarnelIME";
  return own ? folder : fs::path();
}

Result<Db> db_open(const std::string& dict_path) {
  // SQLite takes the empty name for a private temporary database: an engine on
  // it would have no dictionary and put its user database in the current folder.
  if (dict_path.empty()) return Result<Db>::failure("unable to open database file");
  if (auto what = not_a_regular_file(dict_path)) {
    log_line("[tarnel_ime] dictionary is not a regular file, refused: " + dict_path + " (" + *what + ")");
    return Result<Db>::failure("not a regular file (" + *what + ")");
  }
  auto dict = Connection::open(dict_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kBusyMs);
  if (!dict.ok()) return Result<Db>::failure(dict.error());
  // Checked before anything is written: a file that is not a dictionary gets
  // no list tables (an empty file would become a database) and no user
  // database beside it.
  std::string reason;
  switch (check_dictionary(dict.value(), dict_path, reason)) {
    case DictCheck::Usable:
      break;
    case DictCheck::Busy:
      log_line("[tarnel_ime] dictionary busy (another program holds it locked), not loaded: " + dict_path);
      return Result<Db>::failure(kDictionaryBusyMessage);
    case DictCheck::Refused:
      log_line("[tarnel_ime] not a dictionary, refused: " + dict_path + " (" + reason + ")");
      return Result<Db>::failure(reason);
    case DictCheck::WalUnreadable:
      log_line("[tarnel_ime] dictionary in WAL mode cannot be read here: this user may not create its -shm and -wal "
               "files in its folder, not loaded: " + dict_path + " (" + reason + ")");
      return Result<Db>::failure("WAL-mode dictionary unreadable from its folder: " + reason);
  }
  Db db;
  db.dict_db = std::move(dict.value());
  // Reads through a memory map skip a copy per page: the dictionary is read on
  // every keystroke.
  (void)db.dict_db.exec("PRAGMA mmap_size=268435456;");

  ensure_dictionary_list_tables(dict_path);

  const fs::path dict_fs = path_from_utf8(dict_path);
  const fs::path folder = choose_data_folder(dict_fs);
  if (folder.empty()) {
    log_line("[tarnel_ime] no user data folder (LOCALAPPDATA and USERPROFILE are not set and the dictionary's folder "
             "belongs to another user), learned words are not stored");
    return Result<Db>::success(std::move(db));
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    log_line("[tarnel_ime] user data folder cannot be used, learned words are not stored: " + path_to_utf8(folder) +
             (ec ? " (" + ec.message() + ")" : std::string(" (not a folder)")));
    return Result<Db>::success(std::move(db));
  }
  const std::string file_name = dict_stem(dict_fs) + ".user.db";
  const fs::path user_path = folder / path_from_utf8(file_name);

  attach_user_db(db, UserDbPaths{user_path, dict_folder(dict_fs) / path_from_utf8(file_name)}, kLoadBusyMs, Wait::Full);
  return Result<Db>::success(std::move(db));
}

Db::~Db() {
  // Held words get one more try, with the full busy wait: nobody types into
  // an engine that is being freed.
  if (!held.empty()) {
    held.next_try = {};
    if (!user_db && user_db_retry) {
      const UserDbPaths paths = user_db_retry->paths;  // attaching consumes the retry
      attach_user_db(*this, paths, kBusyMs, Wait::Full);
    } else {
      (void)store_held_words(*this, Wait::Full);
    }
    if (!held.empty())
      log_line("[tarnel_ime] user db still busy when the engine was freed, " + std::to_string(held.size()) +
               " held words not stored: " + user_db_file(*this));
  }
  // Everything learned goes into the main file before the engine lets go, so
  // that a copy of that file alone holds every word. Readers of other engines
  // are not waited for long: their own close does the same.
  if (!user_db || !*user_db || sqlite3_db_readonly(user_db->raw(), "main") != 0) return;
  user_db->set_busy_timeout(kCloseCheckpointBusyMs);
  (void)user_db->exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

void retry_busy_user_db(Db& db) {
  const auto now = std::chrono::steady_clock::now();
  if (!db.user_db && db.user_db_retry && now >= db.user_db_retry->next_try) {
    const UserDbPaths paths = db.user_db_retry->paths;
    attach_user_db(db, paths, kBriefBusyMs, Wait::Brief);  // stores the held words too
  } else if (db.user_db && !db.held.empty() && now >= db.held.next_try) {
    (void)store_held_words(db, Wait::Brief);
  }
}

Connection* user_db_for(Db& db, Wait wait) {
  if (!db.user_db) return nullptr;
  const int busy_ms = wait == Wait::Brief ? kBriefBusyMs : kBusyMs;
  if (db.user_busy_ms != busy_ms) {
    db.user_db->set_busy_timeout(busy_ms);
    db.user_busy_ms = busy_ms;
  }
  return &*db.user_db;
}

Connection* user_db_to_read(Db& db, Wait wait) {
  if (std::chrono::steady_clock::now() < db.user_reads_paused_until) return nullptr;
  return user_db_for(db, wait);
}

void note_user_read_failed(Db& db) {
  if (db.user_db && failed_busy(*db.user_db))
    db.user_reads_paused_until = std::chrono::steady_clock::now() + kUserDbRetryInterval;
}

bool failed_busy(const Connection& c) {
  const int code = sqlite3_errcode(c.raw()) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

std::string user_db_file(Db& db) {
  if (db.user_db_retry) return path_to_utf8(db.user_db_retry->paths.user);
  const char* file = db.user_db ? sqlite3_db_filename(db.user_db->raw(), "main") : nullptr;
  return file ? file : "";
}

Result<std::string> dictionary_file_path(Db& db) {
  Statement st = db.dict_db.cached("PRAGMA database_list");
  if (!st) return Result<std::string>::failure(db.dict_db.last_error());
  if (!st.step()) return Result<std::string>::failure(st.ok() ? "no main database" : db.dict_db.last_error());
  return Result<std::string>::success(st.text(2));
}

Result<Connection> open_writable_dictionary(Db& db) {
  auto path = dictionary_file_path(db);
  if (!path.ok()) return Result<Connection>::failure(path.error());
  return Connection::open(path.value(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kBusyMs);
}

void invalidate_index_files(Db& db) {
  auto path = dictionary_file_path(db);
  if (!path.ok()) return;
  const fs::path dict = path_from_utf8(path.value());
  for (const char* ext : {"idx", "midx"}) {
    fs::path stale = dict;
    stale.replace_extension(ext);
    // A dictionary that itself ends in .idx or .midx is never a stale index.
    if (same_path(stale, dict)) continue;
    std::error_code ec;
    fs::remove(stale, ec);
  }
}

std::mutex& dict_write_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace tarnel
