// The merge of an older user database found beside the dictionary, read from
// its own checked handle and replaying its write-ahead log itself, so that
// nothing another user swaps in at its name is ever read.
#include "db/older_user_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/own_file.h"
#include "base/platform.h"
#include "db/guarded_folder.h"
#include "db/respelling.h"
#include "db/write_ahead_log.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

// How long the merge waits to find an older user database unused.
constexpr int kMergeBusyMs = 100;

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
// handle (read_whole_database).
bool make_idle_older_file_whole(const fs::path& old_path) {
  if (!OwnFile::open(old_path, OwnFile::Mode::Check).ok()) return false;
  // What SQLite opens at its names must be the file just checked.
  guard_sqlite_opens_of(old_path);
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

// Writes the committed transactions of a write-ahead log into the database
// file's bytes, as a checkpoint would: frames are taken in order while their
// salts and running checksum hold, up to the last commit among them. The file
// and its log hold at most the file's pages and one page a frame: a frame
// naming a page or a database size beyond that refuses the file, before
// anything is allocated for it.
Status apply_write_ahead_log(std::string& db, std::string_view log) {
  constexpr size_t kHeader = 32, kFrameHeader = 24;
  if (log.size() < kHeader) return Status::success();
  const uint32_t magic = big_endian_at(log, 0);
  if ((magic & ~1u) != 0x377f0682u) return Status::success();
  const bool big_endian = (magic & 1u) != 0;
  const size_t page_size = big_endian_at(log, 8);
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return Status::success();
  uint32_t s0 = 0, s1 = 0;
  add_log_checksum(log.substr(0, 24), big_endian, s0, s1);
  if (s0 != big_endian_at(log, 24) || s1 != big_endian_at(log, 28)) return Status::success();
  const size_t frame_size = kFrameHeader + page_size;
  const size_t frames = (log.size() - kHeader) / frame_size;
  const size_t most_pages = (db.size() + page_size - 1) / page_size + frames;
  auto frame_at = [&](size_t i) { return log.substr(kHeader + i * frame_size, frame_size); };
  // The frames that hold, up to the last commit among them.
  size_t committed = 0;
  for (size_t i = 0; i < frames; ++i) {
    const std::string_view frame = frame_at(i);
    if (frame.substr(8, 8) != log.substr(16, 8)) break;  // salts of an earlier log
    add_log_checksum(frame.substr(0, 8), big_endian, s0, s1);
    add_log_checksum(frame.substr(kFrameHeader), big_endian, s0, s1);
    if (s0 != big_endian_at(frame, 16) || s1 != big_endian_at(frame, 20)) break;
    const size_t page = big_endian_at(frame, 0), commit_pages = big_endian_at(frame, 4);
    if (page == 0) break;
    if (page > most_pages || commit_pages > most_pages)
      return Status::failure("its log names page " + std::to_string(std::max(page, commit_pages)) + " of a file of " +
                             std::to_string(most_pages) + " pages");
    if (commit_pages != 0) committed = i + 1;
  }
  for (size_t i = 0; i < committed; ++i) {
    const std::string_view frame = frame_at(i);
    const size_t page = big_endian_at(frame, 0), commit_pages = big_endian_at(frame, 4);
    if (db.size() < page * page_size) db.resize(page * page_size, '\0');
    db.replace((page - 1) * page_size, page_size, frame.substr(kFrameHeader));
    if (commit_pages != 0) db.resize(commit_pages * page_size, '\0');
  }
  return Status::success();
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
  const UntrustedReads bounds(user_db, most_steps_to_read(bytes.size()), kMostTimeToRead);
  if (Status attached = attach_older_copy(user_db, bytes); !attached.ok()) return attached;
  Status copied = user_db.exec("BEGIN IMMEDIATE;");
  for (const MergeCopy& copy : kMergeCopies) {
    if (!copied.ok()) break;
    const std::string columns = is_stored_table(user_db, "old", copy.table) ? columns_to_copy(user_db, copy) : "";
    if (columns.empty()) {
      // A list table that an older version did not have leaves nothing to copy.
      if (std::string_view(copy.table) == "user_word") copied = Status::failure("it has no user_word table with key and value");
      continue;
    }
    const std::string sql = std::string("INSERT OR IGNORE INTO main.") + copy.table + " (" + columns + ") SELECT " +
                            columns + " FROM old." + copy.table;
    copied = user_db.exec(sql.c_str());
  }
  // An older version stored keys as typed (zhanlue): spelled here as the
  // lookups spell them, since the one-time respelling of this file is done.
  if (copied.ok() && !respell_user_word_keys(user_db)) copied = Status::failure(user_db.last_error());
  if (copied.ok()) {
    Statement mark = user_db.prepare_once("INSERT OR REPLACE INTO main.meta (key, value) VALUES (?1, datetime('now'))");
    if (!mark || !mark.bind(1, record_key).run()) copied = Status::failure(user_db.last_error());
  }
  if (copied.ok()) copied = user_db.exec("COMMIT;");
  if (!copied.ok()) (void)user_db.exec("ROLLBACK;");
  (void)user_db.exec("DETACH DATABASE old;");
  if (bounds.stopped())
    return Status::failure(bounds.out_of_time() ? "reading it took longer than allowed"
                                                : "reading it took more work than its size allows");
  return copied;
}

Result<std::string> read_database_and_log(const fs::path& old_path) {
  auto file = OwnFile::open(old_path, OwnFile::Mode::Read);
  if (!file.ok()) return Result<std::string>::failure(file.error());
  auto bytes = file->read_all(kMostDatabaseBytes);
  // A database whose first writes are all still in its log is empty itself.
  if (!bytes.ok() || !(bytes->empty() || header_says_write_ahead_log(bytes.value()))) return bytes;
  fs::path log_path = old_path;
  log_path += "-wal";
  std::error_code ec;
  if (fs::exists(fs::symlink_status(log_path, ec))) {
    auto log = OwnFile::open(log_path, OwnFile::Mode::Read);
    auto log_bytes = log.ok() ? log->read_all(kMostDatabaseBytes) : Result<std::string>::failure(log.error());
    Status applied = log_bytes.ok() ? apply_write_ahead_log(bytes.value(), log_bytes.value())
                                    : Status::failure(log_bytes.error());
    if (!applied.ok()) return Result<std::string>::failure(path_to_utf8(log_path) + ": " + applied.error());
    if (bytes->size() > kMostDatabaseBytes)
      return Result<std::string>::failure(path_to_utf8(log_path) + ": its log makes it hold more than " +
                                          std::to_string(kMostDatabaseBytes >> 20) + " MiB");
  }
  // The bytes are the whole database now: read them as one without a log.
  if (header_says_write_ahead_log(bytes.value())) bytes.value()[kWriteVersionByte] = bytes.value()[kReadVersionByte] = 1;
  return bytes;
}

}  // namespace

Result<std::string> read_whole_database(const fs::path& path) {
  try {
    return read_database_and_log(path);
  } catch (const std::bad_alloc&) {
    return Result<std::string>::failure("out of memory to read it");
  }
}

uint64_t most_steps_to_read(size_t bytes) {
  // Copying every row of a sound file takes under one step a byte (some 20
  // steps a word); a damaged one is read over again around its damage.
  constexpr uint64_t kStepsPerByte = 4, kStepsForAnyFile = 10'000'000;
  return kStepsForAnyFile + kStepsPerByte * bytes;
}

bool is_stored_table(Connection& c, const std::string& schema, const std::string& table) {
  Statement st = c.prepare_once("SELECT type = 'table' AND rootpage > 0 FROM " + schema +
                                ".sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view')");
  return st && st.bind(1, table).step() && st.int64(0) == 1 && !st.step();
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
  auto bytes = read_whole_database(old_path);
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

}  // namespace tarnel
