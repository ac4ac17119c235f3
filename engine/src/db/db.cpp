#include "db/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/own_file.h"
#include "base/platform.h"
#include "db/data_folder.h"
#include "db/user_words.h"
#include "syllable/syllable.h"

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
constexpr const char* kMetaTableSql = "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);";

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

// SQLite's header marks a database in write-ahead-log mode with the format
// versions 2 in bytes 18 and 19.
constexpr size_t kWriteVersionByte = 18, kReadVersionByte = 19;

bool header_says_write_ahead_log(std::string_view bytes) {
  return bytes.size() > kReadVersionByte && bytes[kWriteVersionByte] == 2 && bytes[kReadVersionByte] == 2;
}

bool in_write_ahead_log_mode(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string header(kReadVersionByte + 1, '\0');
  return in.read(header.data(), static_cast<std::streamsize>(header.size())) && header_says_write_ahead_log(header);
}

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

// Older versions stored keys as typed, with lue and nue where the lookups
// now spell lve and nve (zhanlue): such rows were never offered nor
// removable. They are spelled as the lookups spell them, once per database;
// the meta row of this name records that it was done.
constexpr const char* kRespelledRecord = "keys spelled as the lookups spell them (lve, nve)";
constexpr const char* kUSpelledKeys = "key GLOB '*[ln]ue*'";

bool recorded(Connection& c, const char* record) {
  Statement st = c.prepare_once("SELECT 1 FROM meta WHERE key = ?1");
  return st && st.bind(1, record).step();
}

bool record(Connection& c, const char* record) {
  Statement st = c.prepare_once("INSERT OR REPLACE INTO meta (key, value) VALUES (?1, datetime('now'))");
  return st && st.bind(1, record).run();
}

// Runs `change` in one transaction that also records it; nothing is kept
// (and it runs again next time) when any part fails.
template <class Change>
void change_once(Connection& c, const char* name, Change change) {
  if (recorded(c, name) || !c.exec("BEGIN IMMEDIATE;").ok()) return;
  if (change() && record(c, name) && c.exec("COMMIT;").ok()) return;
  (void)c.exec("ROLLBACK;");
}

// Rows of a table whose key the lookups spell otherwise: (rowid, new key).
std::vector<std::pair<int64_t, std::string>> respelled_keys(Connection& c, const char* table) {
  std::vector<std::pair<int64_t, std::string>> out;
  Statement st = c.prepare_once(std::string("SELECT rowid, key FROM ") + table + " WHERE " + kUSpelledKeys);
  while (st && st.step()) {
    if (!st.is_utf8_text(1)) continue;
    std::string spelled = spelled_as_table(st.text_view(1));
    if (spelled != st.text_view(1)) out.emplace_back(st.int64(0), std::move(spelled));
  }
  return out;
}

// A learned word under the old spelling joins the row of the new one when
// there is one, keeping the later of the two recency numbers.
bool respell_user_word_keys(Connection& user) {
  for (const auto& [rowid, key] : respelled_keys(user, "user_word")) {
    Statement move = user.prepare_once(
        "INSERT INTO user_word (key, value, weight, seq) SELECT ?1, value, weight, seq FROM user_word WHERE rowid = ?2 "
        "ON CONFLICT(key, value) DO UPDATE SET seq = max(seq, excluded.seq)");
    Statement drop = user.prepare_once("DELETE FROM user_word WHERE rowid = ?1");
    if (!move || !move.bind(1, key).bind(2, rowid).run() || !drop || !drop.bind(1, rowid).run()) return false;
  }
  return true;
}

// The dictionary allows several rows of one key and word: each is respelled.
bool respell_phrase_keys(Connection& dict) {
  for (const auto& [rowid, key] : respelled_keys(dict, "phrase")) {
    Statement st = dict.prepare_once("UPDATE phrase SET key = ?1 WHERE rowid = ?2");
    if (!st || !st.bind(1, key).bind(2, rowid).run()) return false;
  }
  return true;
}

// Creates the dictionary's list tables when the file can be written, and
// respells keys its edits stored under an older spelling.
void ensure_dictionary_list_tables(const std::string& dict_path) {
  auto rw = Connection::open(dict_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kBusyMs);
  if (!rw.ok()) return;
  rw->set_busy_timeout(kListTableBusyMs);
  (void)rw->exec(kListTablesSql);
  if (sqlite3_db_readonly(rw->raw(), "main") != 0 || !rw->exec(kMetaTableSql).ok()) return;
  std::lock_guard lock(dict_write_lock());
  change_once(rw.value(), kRespelledRecord, [&] { return respell_phrase_keys(rw.value()); });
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

// The files SQLite keeps beside a database.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// The user database and the files beside it must be this user's own regular
// files, each with one link: another user's file, or a link in its place,
// would let that user read what is learned, or stop it. A missing database
// is created for this user alone. On Windows SQLite would give a log or
// shared-memory file it creates the folder's inherited rights, so those are
// made private here first (and kept: see keep_companion_files).
Status check_user_db_files(const fs::path& path) {
  auto main = OwnFile::open(path, OwnFile::Mode::CreatePrivate);
  if (!main.ok()) return Status::failure(path_to_utf8(path) + ": " + main.error());
  for (const char* suffix : kCompanionSuffixes) {
    fs::path companion = path;
    companion += suffix;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(companion, ec))) {
#ifdef _WIN32
      if (std::string_view(suffix) != "-journal") (void)OwnFile::open(companion, OwnFile::Mode::CreatePrivate);
#endif
      continue;
    }
    auto file = OwnFile::open(companion, OwnFile::Mode::Check);
    // Another engine closing the database removes its log between the look
    // and the open: a file that is gone is absent, not refused.
    if (!file.ok() && fs::exists(fs::symlink_status(companion, ec)))
      return Status::failure(path_to_utf8(companion) + ": " + file.error());
  }
  return Status::success();
}

// Keeps the private log and shared-memory files when the last connection
// closes, so SQLite never makes them anew with the folder's rights.
void keep_companion_files([[maybe_unused]] Connection& user) {
#ifdef _WIN32
  int keep = 1;
  (void)sqlite3_file_control(user.raw(), "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
#endif
}

// first_try: a failure that is tried again is logged only the first time.
UserDbOpen open_user_db(const fs::path& path, int busy_ms, bool first_try, std::optional<Connection>& out) {
  const std::string shown = path_to_utf8(path);
  if (Status own = check_user_db_files(path); !own.ok()) {
    log_line("[tarnel_ime] user db not used, learned words are not stored: " + own.error());
    return UserDbOpen::Unusable;
  }
  // SQLite too refuses a link in the database's place.
  auto conn = Connection::open(file_uri(path),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                                   SQLITE_OPEN_NOFOLLOW,
                               busy_ms);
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
    keep_companion_files(conn.value());
    use_write_ahead_log(conn.value());
    bound_write_ahead_log(conn.value());
    if (!conn->exec(kUserSchemaSql).ok()) return failed_busy(conn.value()) ? UserDbOpen::Busy : UserDbOpen::Unusable;
  }
  out = std::move(conn.value());
  return UserDbOpen::Opened;
}

// Each table of an older user database: the columns it must have, and those
// the current schema gives a default when an older version did not write them
// (user_word had no seq).
struct MergeCopy {
  const char* table;
  std::vector<const char*> required;
  std::vector<const char*> defaulted;
};

const MergeCopy kMergeCopies[] = {
    {"user_word", {"key", "value"}, {"weight", "seq"}},
    {"word_blacklist", {"value"}, {"reason"}},
    {"word_whitelist", {"value"}, {"reason"}},
};

// Leaves write-ahead-log mode on the older file, which SQLite does only when
// no other connection has the file open, moving the whole log into the main
// file as it does. Only then may the file be given another name: an engine
// still using it would otherwise go on writing where nobody looks any more.
// Nothing is read from this connection: the words come from one checked
// handle (read_older_file).
bool make_idle_older_file_whole(const fs::path& old_path) {
  if (!OwnFile::open(old_path, OwnFile::Mode::Check).ok()) return false;
  auto older = Connection::open(file_uri(old_path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW,
                                kMergeBusyMs);
  if (!older.ok() || sqlite3_db_readonly(older->raw(), "main") != 0) return false;
  Statement mode = older->prepare_once("PRAGMA journal_mode=DELETE");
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

// The meta row that records that this older file was merged.
std::string merge_record_key(const fs::path& old_path) {
  std::error_code ec;
  const fs::path abs = fs::absolute(old_path, ec);
  return "merged user db: " + path_to_utf8((ec ? old_path : abs).lexically_normal());
}

// A 32-bit big-endian number of a log's header.
uint32_t big_endian_at(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// SQLite's running checksum of a write-ahead log, over 8-byte steps; the
// log's magic number says in which byte order its words are read.
void add_log_checksum(std::string_view bytes, bool big_endian, uint32_t& s0, uint32_t& s1) {
  auto word = [&](size_t at) {
    if (big_endian) return big_endian_at(bytes, at);
    uint32_t v = 0;
    for (size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    s0 += word(at) + s1;
    s1 += word(at + 4) + s0;
  }
}

// Writes the committed transactions of a write-ahead log into the database
// file's bytes, as a checkpoint would: frames are taken in order while their
// salts and running checksum hold, and the pages of each commit are kept.
void apply_write_ahead_log(std::string& db, std::string_view log) {
  constexpr size_t kHeader = 32, kFrameHeader = 24;
  if (log.size() < kHeader) return;
  const uint32_t magic = big_endian_at(log, 0);
  if ((magic & ~1u) != 0x377f0682u) return;
  const bool big_endian = (magic & 1u) != 0;
  const size_t page_size = big_endian_at(log, 8);
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return;
  uint32_t s0 = 0, s1 = 0;
  add_log_checksum(log.substr(0, 24), big_endian, s0, s1);
  if (s0 != big_endian_at(log, 24) || s1 != big_endian_at(log, 28)) return;
  std::string pages = db;  // the database with the frames applied so far
  for (size_t at = kHeader; at + kFrameHeader + page_size <= log.size(); at += kFrameHeader + page_size) {
    const std::string_view frame = log.substr(at, kFrameHeader + page_size);
    if (frame.substr(8, 8) != log.substr(16, 8)) break;  // salts of an earlier log
    add_log_checksum(frame.substr(0, 8), big_endian, s0, s1);
    add_log_checksum(frame.substr(kFrameHeader), big_endian, s0, s1);
    if (s0 != big_endian_at(frame, 16) || s1 != big_endian_at(frame, 20)) break;
    const size_t page = big_endian_at(frame, 0);
    if (page == 0) break;
    if (pages.size() < page * page_size) pages.resize(page * page_size, '\0');
    pages.replace((page - 1) * page_size, page_size, frame.substr(kFrameHeader));
    if (const size_t commit_pages = big_endian_at(frame, 4); commit_pages != 0) {
      pages.resize(commit_pages * page_size, '\0');
      db = pages;
    }
  }
}

// The older file's content, read through the one handle that was checked to
// be this user's own regular file, with what its write-ahead log (read the
// same way) holds: a link or a file swapped in at either name after the
// check is never read.
Result<std::string> read_older_file(const fs::path& old_path) {
  auto file = OwnFile::open(old_path, OwnFile::Mode::Read);
  if (!file.ok()) return Result<std::string>::failure(file.error());
  auto bytes = file->read_all();
  // A database whose first writes are all still in its log is empty itself.
  if (!bytes.ok() || !(bytes->empty() || header_says_write_ahead_log(bytes.value()))) return bytes;
  fs::path log_path = old_path;
  log_path += "-wal";
  std::error_code ec;
  if (fs::exists(fs::symlink_status(log_path, ec))) {
    auto log = OwnFile::open(log_path, OwnFile::Mode::Read);
    auto log_bytes = log.ok() ? log->read_all() : Result<std::string>::failure(log.error());
    if (!log_bytes.ok()) return Result<std::string>::failure(path_to_utf8(log_path) + ": " + log_bytes.error());
    apply_write_ahead_log(bytes.value(), log_bytes.value());
  }
  // The bytes are the whole database now: read them as one without a log.
  if (header_says_write_ahead_log(bytes.value())) bytes.value()[kWriteVersionByte] = bytes.value()[kReadVersionByte] = 1;
  return bytes;
}

// The database `bytes` as the schema "old" of the connection: a copy in
// memory, never written (it is writable only because the transaction that
// copies from it begins as a write on every attached database).
Status attach_older_copy(Connection& user_db, const std::string& bytes) {
  if (Status attached = user_db.exec("ATTACH DATABASE ':memory:' AS old;"); !attached.ok()) return attached;
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size() + 1));
  if (!copy) return Status::failure("out of memory");
  std::copy(bytes.begin(), bytes.end(), copy);
  const auto size = static_cast<sqlite3_int64>(bytes.size());
  if (sqlite3_deserialize(user_db.raw(), "old", copy, size, size,
                          SQLITE_DESERIALIZE_FREEONCLOSE) != SQLITE_OK) {
    Status failed = Status::failure(user_db.last_error());
    (void)user_db.exec("DETACH DATABASE old;");
    return failed;
  }
  return Status::success();
}

// The columns of the copy that the older table has; empty when it lacks one
// that is required (or the table itself).
std::string columns_to_copy(Connection& user_db, const MergeCopy& copy) {
  std::vector<std::string> present;
  Statement st = user_db.prepare_once(std::string("PRAGMA old.table_info(") + copy.table + ")");
  while (st && st.step()) present.push_back(st.text(1));
  auto has = [&](const char* column) { return std::find(present.begin(), present.end(), column) != present.end(); };
  std::string columns;
  for (const char* column : copy.required) {
    if (!has(column)) return {};
    columns += (columns.empty() ? "" : ",") + std::string(column);
  }
  for (const char* column : copy.defaulted)
    if (has(column)) columns += "," + std::string(column);
  return columns;
}

// Copies the three tables in one transaction that also records the merge.
// The user's words must be copied for anything to be kept: a merge recorded
// without them would never be tried again.
Status copy_older_rows(Connection& user_db, const std::string& bytes, const std::string& record_key) {
  if (Status attached = attach_older_copy(user_db, bytes); !attached.ok()) return attached;
  Status copied = user_db.exec("BEGIN IMMEDIATE;");
  for (const MergeCopy& copy : kMergeCopies) {
    if (!copied.ok()) break;
    const std::string columns = columns_to_copy(user_db, copy);
    if (columns.empty()) {
      // A list table that an older version did not have leaves nothing to copy.
      if (std::string_view(copy.table) == "user_word") copied = Status::failure("it has no user_word table with key and value");
      continue;
    }
    const std::string sql = std::string("INSERT OR IGNORE INTO main.") + copy.table + " (" + columns + ") SELECT " +
                            columns + " FROM old." + copy.table;
    copied = user_db.exec(sql.c_str());
  }
  if (copied.ok()) {
    Statement mark = user_db.prepare_once("INSERT OR REPLACE INTO main.meta (key, value) VALUES (?1, datetime('now'))");
    if (!mark || !mark.bind(1, record_key).run()) copied = Status::failure(user_db.last_error());
  }
  if (copied.ok()) copied = user_db.exec("COMMIT;");
  if (!copied.ok()) (void)user_db.exec("ROLLBACK;");
  (void)user_db.exec("DETACH DATABASE old;");
  return copied;
}

// Copies the rows of an older user database into the current one, once: rows
// already present win, and the merge is recorded in meta, so a word the user
// removes later never comes back. Only a file of this user's own is merged,
// read through the handle that was checked: a file beside a shared
// dictionary may hold another user's words, or be swapped for a link to
// them. The older file then gets the extension "migrated", unless another
// engine still uses it (it then stays where it is). A merge that fails is
// said and tried again at the next load.
void merge_old_user_db(Connection& user_db, const fs::path& old_path, const fs::path& user_path) {
  std::error_code ec;
  if (same_path(old_path, user_path) || !fs::exists(fs::symlink_status(old_path, ec))) return;
  const std::string old_text = path_to_utf8(old_path);
  const std::string record_key = merge_record_key(old_path);
  if (recorded(user_db, record_key.c_str())) return;
  const bool idle = make_idle_older_file_whole(old_path);
  auto bytes = read_older_file(old_path);
  if (!bytes.ok()) {
    if (bytes.error() == kOwnedByAnotherUser)
      log_line("[tarnel_ime] older user db belongs to another user, not merged: " + old_text);
    else
      log_line("[tarnel_ime] older user db not merged: " + old_text + " (" + bytes.error() + ")");
    return;
  }
  if (Status copied = copy_older_rows(user_db, bytes.value(), record_key); !copied.ok()) {
    log_line("[tarnel_ime] older user db not merged, tried again at the next load: " + old_text + " (" +
             copied.error() + ")");
    return;
  }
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
  change_once(*db.user_db, kRespelledRecord, [&] { return respell_user_word_keys(*db.user_db); });
  log_line("[tarnel_ime] user db: " + path_to_utf8(paths.user));
  merge_old_user_db(*user_db_for(db, wait), paths.older, paths.user);
  (void)store_held_words(db, wait);
}

}  // namespace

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
    log_line(std::string("[tarnel_ime] no user data folder (") + kNoDataFolderReason + "), learned words are not stored");
    return Result<Db>::success(std::move(db));
  }
  if (auto problem = data_folder_problem(folder)) {
    log_line("[tarnel_ime] user data folder cannot be used, learned words are not stored: " + path_to_utf8(folder) +
             " (" + *problem + ")");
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

  attach_user_db(db, UserDbPaths{user_path, dictionary_folder(dict_fs) / path_from_utf8(file_name)}, kLoadBusyMs,
                 Wait::Full);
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
