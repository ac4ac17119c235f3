#include "db/db.h"

#include <sqlite3.h>

#include <system_error>

#include "base/platform.h"
#include "base/text.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyMs = 5000;
constexpr int kListTableBusyMs = 2000;
// The write-ahead log of the user database is checkpointed once it holds this
// many pages, and cut back to this size after each reset, so it stays near one
// mebibyte however much is learned.
constexpr int kWalCheckpointPages = 256;
constexpr int64_t kWalSizeLimitBytes = 1 << 20;
// How long closing waits for readers of other engines before it gives up
// moving the log into the main file (their own close or checkpoint does it).
constexpr int kCloseCheckpointBusyMs = 200;
// How long the merge waits to find an older user database unused.
constexpr int kMergeBusyMs = 100;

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

// A dictionary is an SQLite database with the phrase table. One whose
// unfinished edit this user cannot roll back is taken as it is (the reads
// report it and answer once somebody rolls it back).
Status check_dictionary(Connection& dict) {
  Statement st = dict.prepare_once("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='phrase'");
  if (st && st.step()) {
    if (st.int64(0) > 0) return Status::success();
    return Status::failure("no phrase table");
  }
  if (sqlite3_extended_errcode(dict.raw()) == SQLITE_READONLY_ROLLBACK) return Status::success();
  return Status::failure("not an SQLite database: " + dict.last_error());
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

// Keeps the log small (see kWalSizeLimitBytes); the settings belong to this
// connection, so every engine sets them.
void bound_write_ahead_log(Connection& user) {
  const std::string sql = "PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimitBytes) +
                          "; PRAGMA wal_autocheckpoint=" + std::to_string(kWalCheckpointPages) + ";";
  (void)user.exec(sql.c_str());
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

UserDbOpen open_user_db(const fs::path& path, std::optional<Connection>& out) {
  auto conn = Connection::open(file_uri(path),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, kBusyMs);
  if (!conn.ok()) return UserDbOpen::Unusable;
  // SQLite opens a file it may not write read-only.
  const bool read_only = sqlite3_db_readonly(conn->raw(), "main") == 1;
  switch (check_user_db(conn.value())) {
    case UserDbCheck::Sound:
      break;
    case UserDbCheck::Busy:
      return UserDbOpen::Busy;
    case UserDbCheck::Unreadable:
      // Usually a folder this user may not write, whether or not the file is.
      conn->close();
      if ((out = open_read_only_user_db(path))) return UserDbOpen::Opened;
      return UserDbOpen::Unusable;
    case UserDbCheck::Damaged:
      log_line("[tarnel_ime] user db damaged, left untouched and not used: " + path_to_utf8(path));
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

// Copies the rows of an older user database into the current one; rows already
// present win. The older file then gets the extension "migrated" so the merge
// happens once, unless another engine still uses it: it then stays, and the
// merge runs again at a later load (copying nothing twice).
void merge_old_user_db(Connection& user_db, const fs::path& old_path, const fs::path& user_path) {
  std::error_code ec;
  if (same_path(old_path, user_path) || !fs::exists(old_path, ec)) return;
  const std::string old_text = path_to_utf8(old_path);
  auto old_conn = Connection::open(file_uri(old_path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, kMergeBusyMs);
  if (!old_conn.ok()) return;
  const bool idle = make_idle_older_file_whole(old_conn.value());

  int copied = 0;
  for (const MergeCopy& copy : kMergeCopies) {
    // The path is bound, never pasted into the SQL text, and read only.
    if (Statement attach = user_db.prepare_once("ATTACH DATABASE ?1 AS old;"))
      attach.bind(1, file_uri(old_path, "mode=ro")).run();
    const std::string sql = std::string("INSERT OR IGNORE INTO main.") + copy.table + " (" + copy.columns +
                            ") SELECT " + copy.columns + " FROM old." + copy.table;
    if (user_db.exec(sql.c_str()).ok()) ++copied;
    (void)user_db.exec("DETACH DATABASE old;");
  }
  // Windows refuses to rename a file SQLite still holds open.
  old_conn->close();
  if (copied == 0) return;

  if (idle) (void)rename_merged_file(old_path);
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
  merge_old_user_db(*db.user_db, paths.older, paths.user);
}

}  // namespace

fs::path choose_data_folder(const fs::path& dict_path) {
  if (auto data = get_env_utf8("TARNEL_IME_DATA"); !is_blank(data)) {
    // A relative folder would depend on the current folder of whichever
    // program loads the engine.
    const fs::path folder = path_from_utf8(*data);
    if (folder.is_absolute()) return folder;
    log_line("[tarnel_ime] TARNEL_IME_DATA is not an absolute path, ignored: " + *data);
  }
  const fs::path folder = dict_folder(dict_path);
  if (can_create_files_in(folder)) return folder;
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
  // Checked before anything is written: a file that is not a dictionary gets
  // no list tables (an empty file would become a database) and no user
  // database beside it.
  if (auto refused = check_dictionary(dict.value()); !refused.ok()) {
    log_line("[tarnel_ime] not a dictionary, refused: " + dict_path + " (" + refused.error() + ")");
    return Result<Db>::failure(refused.error());
  }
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

Db::~Db() {
  // Everything learned goes into the main file before the engine lets go, so
  // that a copy of that file alone holds every word. Readers of other engines
  // are not waited for long: their own close does the same.
  if (!user_db || !*user_db || sqlite3_db_readonly(user_db->raw(), "main") != 0) return;
  user_db->set_busy_timeout(kCloseCheckpointBusyMs);
  (void)user_db->exec("PRAGMA wal_checkpoint(TRUNCATE);");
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
