// Checks the user database's files before SQLite opens them, and SQLite's own
// handles as it opens them (guarded_folder).
#include "db/user_db_files.h"

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "base/own_file.h"
#include "base/platform.h"
#include "db/damaged_user_db.h"
#include "db/data_folder.h"
#include "db/guarded_folder.h"
#include "db/older_user_db.h"
#include "db/recovery_lock.h"
#include "db/user_db_follow.h"
#include "db/write_ahead_log.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUserSchemaSql =
    "CREATE TABLE IF NOT EXISTS user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 0, "
    "seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));"
    "CREATE TABLE IF NOT EXISTS word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS word_whitelist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);";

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
// files, each with one link. A missing database is created for this user
// alone. On Windows SQLite would give a log or shared-memory file it creates
// the folder's inherited rights, so those are made private here first (and
// kept: see keep_companion_files).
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

// A database this load made and then refused leaves no empty file behind.
void remove_if_made_empty(const fs::path& path) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(path, ec)) && fs::file_size(path, ec) == 0 && !ec) fs::remove(path, ec);
}

UserDbOpen open_checked(const fs::path& path, int busy_ms, bool first_try, std::optional<Connection>& out,
                        bool fresh);

// The first try of a session waits this long for a recovery another program
// has under way (recovering tens of thousands of words takes seconds); later
// tries wait only their busy wait and are tried again.
constexpr auto kRecoveryWait = std::chrono::seconds(20);
// The fresh copy and its rewrite take about twice the damaged file's size,
// and this much more is kept free.
constexpr uintmax_t kRecoverySpareBytes = 64 * 1024;

std::chrono::milliseconds recovery_wait(int busy_ms, bool first_try) {
  return first_try ? std::chrono::milliseconds(kRecoveryWait) : std::chrono::milliseconds(busy_ms);
}

fs::path recovering_file(const fs::path& path) {
  fs::path file = path;
  file += ".recovering";
  return file;
}

void remove_recovering_file(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  fs::path journal = file;
  journal += "-journal";
  fs::remove(journal, ec);
}

// Whether the file at `path` still fails the check: another program may have
// recovered it meanwhile.
UserDbCheck check_again(const fs::path& path, int busy_ms) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return UserDbCheck::Sound;
  auto conn = Connection::open(file_uri(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, busy_ms);
  return conn.ok() ? check_user_db(conn.value()) : UserDbCheck::Unreadable;
}

struct Recovered {
  fs::path file;  // the fresh copy, beside the damaged one
  int64_t words = 0;
};

// The readable rows of the damaged database at `path` copied into a fresh
// file beside it, written to the disk before it takes the damaged one's
// place. Refused, with nothing left behind, when the disk has no room for it.
Result<Recovered> recover_into_fresh_file(const fs::path& path, int busy_ms) {
  auto bytes = read_whole_database(path);
  if (!bytes.ok()) return Result<Recovered>::failure(bytes.error());
  std::error_code ec;
  const fs::space_info space = fs::space(path.parent_path(), ec);
  if (!ec && space.available < 2 * bytes->size() + kRecoverySpareBytes)
    return Result<Recovered>::failure("the disk is full (" + std::to_string(space.available / 1024) + " KiB free, " +
                                      std::to_string((2 * bytes->size() + kRecoverySpareBytes) / 1024) +
                                      " KiB needed)");
  const fs::path file = recovering_file(path);
  remove_recovering_file(file);  // what an interrupted try left
  if (!OwnFile::open(file, OwnFile::Mode::CreatePrivate).ok())
    return Result<Recovered>::failure("a fresh file cannot be made beside it");
  const auto open_file = [&] {
    return Connection::open(file_uri(file), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, busy_ms);
  };
  Result<Recovered> made = [&] {
    int64_t words = 0;
    {
      // Built in memory-journal mode, unsynced (each row is copied in a
      // transaction of its own), on a connection of its own: the damaged
      // schema it attached may leave it unable to read any other.
      auto conn = open_file();
      if (!conn.ok() || !conn->exec("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;").ok() ||
          !conn->exec(kUserSchemaSql).ok())
        return Result<Recovered>::failure("a fresh file cannot be made beside it");
      words = copy_readable_rows(conn.value(), std::move(bytes.value()));
    }
    // A rewrite in full-sync mode puts every page on the disk, and fails
    // where there is no room for it.
    auto conn = open_file();
    if (!conn.ok()) return Result<Recovered>::failure("the fresh file cannot be opened again (" + conn.error() + ")");
    if (!conn->exec("PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE; VACUUM;").ok() ||
        check_user_db(conn.value()) != UserDbCheck::Sound) {
      const bool full = (sqlite3_errcode(conn->raw()) & 0xff) == SQLITE_FULL;
      return Result<Recovered>::failure(full ? "the disk is full"
                                             : "the fresh file cannot be written (" + conn->last_error() + ")");
    }
    return Result<Recovered>::success({file, words});
  }();
  if (!made.ok()) remove_recovering_file(file);
  return made;
}

// Puts the recovered copy in the place of the damaged file, which is set
// aside (kept) with its log; where another program holds it open and it
// cannot be renamed, it is copied aside and overwritten in place. A copy
// that could not take the place of a file set aside stays for the next load.
Result<fs::path> replace_damaged(const fs::path& path, const fs::path& recovered) {
  auto aside = set_damaged_file_aside(path);
  if (!aside.ok()) {
    remove_recovering_file(recovered);
    return Result<fs::path>::failure(aside.error());
  }
  std::error_code ec;
  if (aside->copied) {
    const std::optional<std::string> bytes = read_file(recovered);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (bytes) out << *bytes;
    out.close();
    if (!bytes || out.fail()) return Result<fs::path>::failure("it cannot be overwritten in place");
    remove_recovering_file(recovered);
    return Result<fs::path>::success(aside->kept);
  }
  fs::rename(recovered, path, ec);
  if (ec) return Result<fs::path>::failure("the fresh file " + path_to_utf8(recovered) + " cannot take its place");
  return Result<fs::path>::success(aside->kept);
}

// A damaged database is recovered by one program, under the exclusive
// recovery lock: its readable rows go into a fresh file, which then takes its
// place while the damaged one is set aside (kept) with its log. Until the
// fresh file is whole (the disk may be full) the damaged one stays where it
// is and is recovered at a later load, so no readable word is left only in a
// set-aside file. A program that finds another recovering the file waits and
// opens what it made.
UserDbOpen recover_damaged(const fs::path& path, int busy_ms, bool first_try, std::optional<Connection>& out) {
  const std::string shown = path_to_utf8(path);
  RecoveryLock lock(path, RecoveryLock::Kind::Exclusive, recovery_wait(busy_ms, first_try));
  if (lock.state() == RecoveryLock::State::Busy) return UserDbOpen::Busy;
  if (lock.state() == RecoveryLock::State::NoFile) {
    log_line("[tarnel_ime] user db damaged, left untouched and not used: " + shown + " (no lock file beside it)");
    return UserDbOpen::Unusable;
  }
  std::error_code ec;
  const UserDbCheck again = check_again(path, busy_ms);
  if (again == UserDbCheck::Busy) return UserDbOpen::Busy;
  if (again == UserDbCheck::Damaged) {
    // Counted first: a program holding the file follows at its next write,
    // however far this recovery gets.
    (void)lock.advance_generation();
    auto recovered = recover_into_fresh_file(path, busy_ms);
    if (!recovered.ok()) {
      // For --status and the word manager, as long as it is so.
      (void)write_private_file(recovery_pending_file(path), recovered.error());
      log_line("[tarnel_ime] user db damaged, its words not recovered yet: " + recovered.error() +
               "; left in place, not used, and recovered at a later load: " + shown);
      return UserDbOpen::Unusable;
    }
    auto kept = replace_damaged(path, recovered->file);
    if (!kept.ok()) {
      log_line("[tarnel_ime] user db damaged, left untouched and not used: " + shown + " (" + kept.error() + ")");
      return UserDbOpen::Unusable;
    }
    fs::remove(recovery_pending_file(path), ec);
    log_line("[tarnel_ime] user db damaged, set aside as " + path_to_utf8(kept.value()) + "; the " +
             std::to_string(recovered->words) + " words that could be read are kept in " + shown);
  }
  // Opened as any program opens it, once no longer held exclusively.
  lock.release();
  return open_checked(path, busy_ms, first_try, out, true);
}

// A recovery cut short between setting the damaged file aside and putting
// its whole fresh copy in its place: the copy is put there now.
UserDbOpen finish_recovery(const fs::path& path, int busy_ms, bool first_try, std::optional<Connection>& out) {
  RecoveryLock lock(path, RecoveryLock::Kind::Exclusive, recovery_wait(busy_ms, first_try));
  if (lock.state() == RecoveryLock::State::Busy) return UserDbOpen::Busy;
  std::error_code ec;
  const fs::path recovered = recovering_file(path);
  if (lock.state() == RecoveryLock::State::Taken && !fs::exists(fs::symlink_status(path, ec)) &&
      check_again(recovered, busy_ms) == UserDbCheck::Sound) {
    (void)lock.advance_generation();
    fs::rename(recovered, path, ec);
    if (!ec) log_line("[tarnel_ime] user db: an interrupted recovery finished: " + path_to_utf8(path));
  }
  lock.release();
  return open_checked(path, busy_ms, first_try, out, true);
}

// fresh: the database was just set aside as damaged, so this one is new.
UserDbOpen open_checked(const fs::path& path, int busy_ms, bool first_try, std::optional<Connection>& out,
                        bool fresh) {
  const std::string shown = path_to_utf8(path);
  guard_sqlite_opens_of(path);
  // Never while another program recovers the file. Without a lock file (a
  // folder this user may not write) the file cannot be recovered either.
  RecoveryLock opening(path, RecoveryLock::Kind::Shared, recovery_wait(busy_ms, first_try));
  if (opening.state() == RecoveryLock::State::Busy) {
    if (first_try) log_line("[tarnel_ime] user db being recovered by another program, opened once it is done: " + shown);
    return UserDbOpen::Busy;
  }
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(path, ec));
  if (!existed && !fresh && fs::exists(fs::symlink_status(recovering_file(path), ec))) {
    opening.release();
    return finish_recovery(path, busy_ms, first_try, out);
  }
  if (Status own = check_user_db_files(path); !own.ok()) {
    if (!existed) remove_if_made_empty(path);
    log_line("[tarnel_ime] user db not used, learned words are not stored: " + own.error());
    return UserDbOpen::Unusable;
  }
  // Folders on the way may be links; the files themselves are opened without
  // following one (the guard).
  auto conn = Connection::open(file_uri(path),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                               busy_ms);
  if (!conn.ok()) {
    log_line("[tarnel_ime] user db cannot be opened, learned words are not stored: " + shown + " (" + conn.error() +
             ")");
    return UserDbOpen::Unusable;
  }
  // SQLite resolves a link at the name before it opens: a link slipped in
  // after the check leads outside the guarded folder.
  if (const char* opened = sqlite3_db_filename(conn->raw(), "main"); !opened || !is_guarded_file(opened)) {
    log_line("[tarnel_ime] user db not used, learned words are not stored: " + shown + ": a link");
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
      if ((out = open_read_only_user_db(path))) {
        note_opened_generation(*out, opening.generation());
        return UserDbOpen::Opened;
      }
      log_line("[tarnel_ime] user db in a folder this user may not write cannot be read, not used: " + shown);
      return UserDbOpen::Unusable;
    }
    case UserDbCheck::Damaged:
      if (read_only || fresh) {
        log_line("[tarnel_ime] user db damaged, left untouched and not used: " + shown);
        return UserDbOpen::Unusable;
      }
      conn->close();
      opening.release();
      return recover_damaged(path, busy_ms, first_try, out);
  }
  if (!read_only) {
    keep_companion_files(conn.value());
    use_write_ahead_log(conn.value());
    bound_write_ahead_log(conn.value());
    if (!conn->exec(kUserSchemaSql).ok()) return failed_busy(conn.value()) ? UserDbOpen::Busy : UserDbOpen::Unusable;
  }
  note_opened_generation(conn.value(), opening.generation());
  out = std::move(conn.value());
  return UserDbOpen::Opened;
}

}  // namespace

UserDbOpen open_user_db(const fs::path& path, int busy_ms, bool first_try, std::optional<Connection>& out) {
  return open_checked(path, busy_ms, first_try, out, false);
}

}  // namespace tarnel
