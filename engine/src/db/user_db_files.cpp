// Checks the user database's files before SQLite opens them, and SQLite's own
// handles as it opens them (guarded_folder).
#include "db/user_db_files.h"

#include <sqlite3.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/own_file.h"
#include "base/platform.h"
#include "db/data_folder.h"
#include "db/guarded_folder.h"
#include "db/opened_generation.h"
#include "db/recovery_lock.h"
#include "db/user_db_recovery.h"
#include "db/write_ahead_log.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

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

// The open failed because the process has no file handle left (many engines
// in one process): it passes, and says nothing about the folder's rights.
bool failed_for_lack_of_handles(const Connection& c) {
  const int error = sqlite3_system_errno(c.raw());
#ifdef _WIN32
  return error == ERROR_TOO_MANY_OPEN_FILES;
#else
  return error == EMFILE || error == ENFILE;
#endif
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

// After a recovery the file at the name is opened as any program opens it,
// once no longer held exclusively.
UserDbOpen reopen_after(RecoveryEnd end, const fs::path& path, int busy_ms, bool first_try,
                        std::optional<Connection>& out) {
  switch (end) {
    case RecoveryEnd::Open:
      return open_checked(path, busy_ms, first_try, out, true);
    case RecoveryEnd::Busy:
      return UserDbOpen::Busy;
    case RecoveryEnd::Unusable:
      break;
  }
  return UserDbOpen::Unusable;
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
  // A whole copy a recovery left is never answered with an empty database.
  if (has_interrupted_recovery(path)) {
    if (fresh) {
      log_line("[tarnel_ime] user db: the copy of an interrupted recovery is still not in place, not used: " + shown);
      return UserDbOpen::Unusable;
    }
    opening.release();
    return reopen_after(finish_interrupted_recovery(path, busy_ms, first_try), path, busy_ms, first_try, out);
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
      if (!read_only_folder || !failed_for_lack_of_write_access(conn.value()) || failed_for_lack_of_handles(conn.value())) {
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
      return reopen_after(recover_damaged_user_db(path, busy_ms, first_try), path, busy_ms, first_try, out);
  }
  if (!read_only) {
    forget_pending_recovery(path);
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
