#include "db/db.h"

#include <sqlite3.h>

#include <fstream>
#include <system_error>

#include "base/platform.h"
#include "base/text.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyMs = 5000;
constexpr int kListTableBusyMs = 2000;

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

bool folder_is_writable(const fs::path& folder) {
  const fs::path probe = folder / ".tarnel_write_probe";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
  }
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

bool is_blank(const std::optional<std::string>& v) { return !v || trim_unicode(*v).empty(); }

// Creates the dictionary's list tables when the file can be written.
void ensure_dictionary_list_tables(const std::string& dict_path) {
  auto rw = Connection::open(dict_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kBusyMs);
  if (!rw.ok()) return;
  rw->set_busy_timeout(kListTableBusyMs);
  (void)rw->exec(kListTablesSql);
}

enum class UserDbOpen { Opened, Busy, Unusable };

// The last failure on the connection was another connection's lock.
bool failed_busy(const Connection& c) {
  const int code = sqlite3_errcode(c.raw()) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Whether SQLite's quick structural check passes. A file that fails it (or is
// not a database at all) must not be written into: new rows would land beside
// damaged pages and reads could lose the old ones.
UserDbOpen check_user_db(Connection& c) {
  Statement st = c.prepare_once("PRAGMA quick_check(1)");
  if (!st || !st.step()) return failed_busy(c) ? UserDbOpen::Busy : UserDbOpen::Unusable;
  return st.is_utf8_text(0) && st.text_view(0) == "ok" ? UserDbOpen::Opened : UserDbOpen::Unusable;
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

UserDbOpen open_user_db(const fs::path& path, std::optional<Connection>& out) {
  auto conn = Connection::open(path_to_utf8(path),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, kBusyMs);
  if (!conn.ok()) return UserDbOpen::Unusable;
  switch (check_user_db(conn.value())) {
    case UserDbOpen::Opened:
      break;
    case UserDbOpen::Busy:
      return UserDbOpen::Busy;
    case UserDbOpen::Unusable:
      log_line("[tarnel_ime] user db damaged, left untouched and not used: " + path_to_utf8(path));
      return UserDbOpen::Unusable;
  }
  use_write_ahead_log(conn.value());
  if (!conn->exec(kUserSchemaSql).ok()) return failed_busy(conn.value()) ? UserDbOpen::Busy : UserDbOpen::Unusable;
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

// Copies the rows of an older user database into the current one; rows already
// present win. The older file then gets the extension "migrated" so the merge
// happens once.
void merge_old_user_db(Connection& user_db, const fs::path& old_path, const fs::path& user_path) {
  std::error_code ec;
  if (same_path(old_path, user_path) || !fs::exists(old_path, ec)) return;
  const std::string old_text = path_to_utf8(old_path);
  auto old_conn = Connection::open(old_text, SQLITE_OPEN_READONLY, kBusyMs);
  if (!old_conn.ok()) return;

  int copied = 0;
  for (const MergeCopy& copy : kMergeCopies) {
    // The path is bound, never pasted into the SQL text.
    if (Statement attach = user_db.prepare_once("ATTACH DATABASE ?1 AS old;")) attach.bind(1, old_text).run();
    const std::string sql = std::string("INSERT OR IGNORE INTO main.") + copy.table + " (" + copy.columns +
                            ") SELECT " + copy.columns + " FROM old." + copy.table;
    if (user_db.exec(sql.c_str()).ok()) ++copied;
    (void)user_db.exec("DETACH DATABASE old;");
  }
  // Windows refuses to rename a file SQLite still holds open.
  old_conn->close();
  if (copied == 0) return;

  fs::path migrated = old_path;
  migrated.replace_extension("migrated");
  fs::rename(old_path, migrated, ec);
  log_line("[tarnel_ime] 已把老 user.db 并入用户数据目录: " + old_text);
}

// Opens the user database, brings its schema up to date and merges an older
// one; remembers the paths for another try when the file was locked.
void attach_user_db(Db& db, const UserDbPaths& paths) {
  db.user_db_retry.reset();
  switch (open_user_db(paths.user, db.user_db)) {
    case UserDbOpen::Opened:
      break;
    case UserDbOpen::Busy:
      db.user_db_retry = paths;
      return;
    case UserDbOpen::Unusable:
      return;
  }
  (void)db.user_db->exec("ALTER TABLE user_word ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;");
  // Learning asks for the highest seq on every word: without an index that
  // reads the whole table. Made here, after the upgrade, because an older
  // database gains its seq column only just above.
  (void)db.user_db->exec("CREATE INDEX IF NOT EXISTS user_word_seq ON user_word(seq);");
  log_line("[tarnel_ime] user db: " + path_to_utf8(paths.user));
  merge_old_user_db(*db.user_db, paths.older, paths.user);
}

}  // namespace

fs::path choose_data_folder(const fs::path& dict_path) {
  if (auto data = get_env_utf8("TARNEL_IME_DATA"); !is_blank(data)) return path_from_utf8(*data);
  const fs::path folder = dict_folder(dict_path);
  if (folder_is_writable(folder)) return folder;
  if (auto local = get_env_utf8("LOCALAPPDATA"); !is_blank(local)) return path_from_utf8(*local) / "TarnelIME";
  if (auto profile = get_env_utf8("USERPROFILE")) return path_from_utf8(*profile) / "AppData" / "Local" / "TarnelIME";
  return folder;
}

Result<Db> db_open(const std::string& dict_path) {
  // SQLite takes the empty name for a private temporary database: an engine on
  // it would have no dictionary and put its user database in the current folder.
  if (dict_path.empty()) return Result<Db>::failure("unable to open database file");
  auto dict = Connection::open(dict_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kBusyMs);
  if (!dict.ok()) return Result<Db>::failure(dict.error());
  Db db;
  db.dict_db = std::move(dict.value());
  // Reads through a memory map skip a copy per page: the dictionary is read on
  // every keystroke.
  (void)db.dict_db.exec("PRAGMA mmap_size=268435456;");

  ensure_dictionary_list_tables(dict_path);

  const fs::path dict_fs = path_from_utf8(dict_path);
  const fs::path folder = choose_data_folder(dict_fs);
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string file_name = dict_stem(dict_fs) + ".user.db";
  const fs::path user_path = folder / path_from_utf8(file_name);

  attach_user_db(db, UserDbPaths{user_path, dict_folder(dict_fs) / path_from_utf8(file_name)});
  return Result<Db>::success(std::move(db));
}

void reopen_busy_user_db(Db& db) {
  if (db.user_db || !db.user_db_retry) return;
  const UserDbPaths paths = *db.user_db_retry;  // attach_user_db clears the field
  attach_user_db(db, paths);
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
