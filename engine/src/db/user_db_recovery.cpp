// The recovery of a damaged user database, in the order it runs.
#include "db/user_db_recovery.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "base/own_file.h"
#include "base/platform.h"
#include "db/damaged_user_db.h"
#include "db/data_folder.h"
#include "db/older_user_db.h"
#include "db/recovery_lock.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

// The first try of a session waits this long for a recovery another program
// has under way.
constexpr auto kRecoveryWait = std::chrono::seconds(20);
// The fresh copy and its rewrite take about twice the damaged file's size,
// and this much more is kept free.
constexpr uintmax_t kRecoverySpareBytes = 64 * 1024;

fs::path with_suffix(const fs::path& path, const char* suffix) {
  fs::path file = path;
  file += suffix;
  return file;
}

// The whole fresh copy, synced, under the name it keeps until it takes the
// damaged file's place; it is built under the name of a part, so a copy cut
// short never bears the name of a whole one.
fs::path recovering_file(const fs::path& path) { return with_suffix(path, ".recovering"); }
fs::path recovering_part_file(const fs::path& path) { return with_suffix(path, ".recovering.part"); }

void remove_database_file(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  fs::remove(with_suffix(file, "-journal"), ec);
}

bool is_present(const fs::path& file) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(file, ec));
}

// Whether the file at `path` still fails the check: another program may have
// recovered it meanwhile.
UserDbCheck check_again(const fs::path& path, int busy_ms) {
  if (!is_present(path)) return UserDbCheck::Sound;
  auto conn = Connection::open(file_uri(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, busy_ms);
  return conn.ok() ? check_user_db(conn.value()) : UserDbCheck::Unreadable;
}

uint32_t big_endian_32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A file at the name that is no database yet, or shorter than its header
// says: made by a program that did not know a copy was waiting, or an
// overwrite cut short.
bool cut_short(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return false;
  constexpr size_t kHeader = 100;
  if (size < kHeader) return true;
  unsigned char header[kHeader] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header), kHeader)) return false;
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return false;
  const uint32_t page = header[16] == 0 && header[17] == 1 ? 65536u : (uint32_t{header[16]} << 8) | header[17];
  // The page count in the header counts only while the change counter it
  // was written with is the file's.
  const uint32_t pages = big_endian_32(header + 28);
  const bool counted = pages != 0 && big_endian_32(header + 24) == big_endian_32(header + 92);
  return counted && size < uintmax_t{page} * pages;
}

// A recovery cut short left its whole copy and no usable file at the name.
bool stranded_copy(const fs::path& path) {
  return is_present(recovering_file(path)) && (!is_present(path) || cut_short(path));
}

struct Recovered {
  fs::path file;  // the fresh copy, beside the damaged one
  int64_t words = 0;
};

// The readable rows of the damaged database at `path` (its `bytes`) copied
// into a fresh file beside it, on the disk and whole before it bears the
// name of the copy. Refused, with nothing left behind, when the disk has no
// room for it or a write fails: both may pass.
Result<Recovered> recover_into_fresh_file(const fs::path& path, std::string bytes, int busy_ms) {
  std::error_code ec;
  const fs::space_info space = fs::space(path.parent_path(), ec);
  if (!ec && space.available < 2 * bytes.size() + kRecoverySpareBytes)
    return Result<Recovered>::failure("the disk is full (" + std::to_string(space.available / 1024) + " KiB free, " +
                                      std::to_string((2 * bytes.size() + kRecoverySpareBytes) / 1024) +
                                      " KiB needed)");
  // Kept where the header names it: a copy written into a file in
  // write-ahead-log mode through SQLite must have its page size.
  const uint32_t page_size = page_size_in(bytes);
  const fs::path part = recovering_part_file(path);
  remove_database_file(part);  // what an interrupted try left
  remove_database_file(recovering_file(path));
  if (!OwnFile::open(part, OwnFile::Mode::CreatePrivate).ok())
    return Result<Recovered>::failure("a fresh file cannot be made beside it");
  const auto open_file = [&] {
    return Connection::open(file_uri(part), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, busy_ms);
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
      const Result<int64_t> copied = copy_readable_rows(conn.value(), std::move(bytes));
      if (!copied.ok()) return Result<Recovered>::failure(copied.error());
      words = copied.value();
    }
    // A rewrite in full-sync mode puts every page on the disk, and fails
    // where there is no room for it.
    auto conn = open_file();
    if (!conn.ok()) return Result<Recovered>::failure("the fresh file cannot be opened again (" + conn.error() + ")");
    const std::string page = page_size ? "PRAGMA page_size=" + std::to_string(page_size) + ";" : "";
    if (!conn->exec((page + "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE; VACUUM;").c_str()).ok() ||
        check_user_db(conn.value()) != UserDbCheck::Sound) {
      const bool full = (sqlite3_errcode(conn->raw()) & 0xff) == SQLITE_FULL;
      return Result<Recovered>::failure(full ? "the disk is full"
                                             : "the fresh file cannot be written (" + conn->last_error() + ")");
    }
    conn->close();
    if (!rename_no_replace(part, recovering_file(path)))
      return Result<Recovered>::failure("the fresh file cannot be named " + path_to_utf8(recovering_file(path)));
    sync_folder(path.parent_path());
    return Result<Recovered>::success({recovering_file(path), words});
  }();
  if (!made.ok()) remove_database_file(part);
  return made;
}

// Puts the whole copy at the name, once the damaged file and its log are set
// aside, and the names on the disk.
Result<fs::path> put_copy_in_place(const fs::path& path, const fs::path& kept) {
  std::error_code ec;
  fs::remove(with_suffix(path, "-shm"), ec);
  if (!rename_no_replace(recovering_file(path), path))
    return Result<fs::path>::failure("the fresh file " + path_to_utf8(recovering_file(path)) + " cannot take its place");
  sync_folder(path.parent_path());
  return Result<fs::path>::success(kept);
}

// Where another program holds the damaged file open (Windows refuses to
// rename it), the copy goes in through SQLite on a connection to that file,
// as one transaction under SQLite's own lock and log: the holders' view of
// it stays whole and their checkpoints write what it wrote, and a write cut
// short leaves the damaged file as it was, to be recovered again.
Result<fs::path> write_copy_through_sqlite(const fs::path& path, const fs::path& recovered, int busy_ms) {
  constexpr int kFlags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  auto source = Connection::open(file_uri(recovered), SQLITE_OPEN_READONLY | kFlags, busy_ms);
  if (!source.ok()) return Result<fs::path>::failure("the fresh file cannot be read (" + source.error() + ")");
  auto live = Connection::open(file_uri(path), SQLITE_OPEN_READWRITE | kFlags, busy_ms);
  if (!live.ok()) return Result<fs::path>::failure("it cannot be opened to be written (" + live.error() + ")");
  sqlite3_backup* backup = sqlite3_backup_init(live->raw(), "main", source->raw(), "main");
  if (!backup) return Result<fs::path>::failure("it cannot be written through SQLite (" + live->last_error() + ")");
  const int stepped = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE || finished != SQLITE_OK)
    return Result<fs::path>::failure(std::string("it cannot be written through SQLite (") +
                                     sqlite3_errstr(stepped != SQLITE_DONE ? stepped : finished) + ")");
  return Result<fs::path>::success(path);
}

// Puts the recovered copy in the place of the damaged file, which is set
// aside (kept) with its log; where another program holds it open, it is
// copied aside and the copy written into it through SQLite. A copy that
// could not take the place of a file set aside stays for the next load.
Result<fs::path> replace_damaged(const fs::path& path, const fs::path& recovered, int busy_ms) {
  auto aside = set_damaged_file_aside(path);
  if (!aside.ok()) {
    // Kept while nothing is at the name: the next load puts it there.
    if (is_present(path)) remove_database_file(recovered);
    return Result<fs::path>::failure(aside.error());
  }
  if (aside->copied) {
    auto written = write_copy_through_sqlite(path, recovered, busy_ms);
    remove_database_file(recovered);
    if (!written.ok()) return written;
    return Result<fs::path>::success(aside->kept);
  }
  return put_copy_in_place(path, aside->kept);
}

// Finishes, under the exclusive lock, a recovery cut short after its copy
// was whole: what is at the name (a file cut short, a log the damaged file
// left) is set aside, and the copy takes its place.
RecoveryEnd finish_stranded_copy(const fs::path& path, int busy_ms, RecoveryLock& lock) {
  const std::string shown = path_to_utf8(path);
  if (check_again(recovering_file(path), busy_ms) != UserDbCheck::Sound) {
    log_line("[tarnel_ime] user db: the copy an interrupted recovery left fails its check, left as it is and not "
             "used: " + path_to_utf8(recovering_file(path)));
    return RecoveryEnd::Unusable;
  }
  // A program holding what is at the name follows at its next write.
  (void)lock.advance_generation();
  // A file at the name goes aside with its log; with none there, the log is
  // the one the damaged file left.
  Result<fs::path> kept = Result<fs::path>::failure("");
  if (is_present(path)) {
    auto aside = set_damaged_file_aside(path);
    kept = aside.ok() ? Result<fs::path>::success(aside->kept) : Result<fs::path>::failure(aside.error());
  } else {
    kept = set_log_aside(path);
  }
  if (kept.ok()) kept = put_copy_in_place(path, kept.value());
  if (!kept.ok()) {
    log_line("[tarnel_ime] user db: an interrupted recovery cannot be finished, its copy kept as " +
             path_to_utf8(recovering_file(path)) + " and not used: " + shown + " (" + kept.error() + ")");
    return RecoveryEnd::Unusable;
  }
  log_line("[tarnel_ime] user db: an interrupted recovery finished: " + shown);
  return RecoveryEnd::Open;
}

}  // namespace

UserDbCheck check_user_db(Connection& c) {
  Statement st = c.prepare_once("PRAGMA quick_check(1)");
  if (!st || !st.step()) {
    const int code = sqlite3_errcode(c.raw()) & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return UserDbCheck::Damaged;
    return failed_busy(c) ? UserDbCheck::Busy : UserDbCheck::Unreadable;
  }
  return st.is_utf8_text(0) && st.text_view(0) == "ok" ? UserDbCheck::Sound : UserDbCheck::Damaged;
}

std::chrono::milliseconds recovery_wait(int busy_ms, bool first_try) {
  return first_try ? std::chrono::milliseconds(kRecoveryWait) : std::chrono::milliseconds(busy_ms);
}

// A damaged database is recovered by one program, under the exclusive
// recovery lock: its readable rows go into a fresh file, which then takes its
// place while the damaged one is set aside (kept) with its log. Until the
// fresh file is whole (the disk may be full) the damaged one stays where it
// is and is recovered at a later load, so no readable word is left only in a
// set-aside file. Each step leaves the files so that a crash after it loses
// nothing: the next load finishes what was cut short. A program that finds
// another recovering the file waits and opens what it made.
RecoveryEnd recover_damaged_user_db(const fs::path& path, int busy_ms, bool first_try) {
  const std::string shown = path_to_utf8(path);
  RecoveryLock lock(path, RecoveryLock::Kind::Exclusive, recovery_wait(busy_ms, first_try));
  if (lock.state() == RecoveryLock::State::Busy) return RecoveryEnd::Busy;
  if (lock.state() == RecoveryLock::State::NoFile) {
    log_line("[tarnel_ime] user db damaged, left untouched and not used: " + shown + " (no lock file beside it)");
    return RecoveryEnd::Unusable;
  }
  // The program that held the lock before may have been cut short.
  if (stranded_copy(path)) return finish_stranded_copy(path, busy_ms, lock);
  std::error_code ec;
  const UserDbCheck again = check_again(path, busy_ms);
  if (again == UserDbCheck::Busy) return RecoveryEnd::Busy;
  if (again == UserDbCheck::Damaged) {
    // Counted first: a program holding the file follows at its next write,
    // however far this recovery gets.
    (void)lock.advance_generation();
    // For --status and the word manager, as long as it is so.
    const auto note_pending = [&](const std::string& why) { (void)write_recovery_pending(path, why); };
    auto bytes = read_whole_database(path);
    if (!bytes.ok()) {
      note_pending(bytes.error());
      log_line("[tarnel_ime] user db damaged and cannot be recovered: " + bytes.error() +
               "; left untouched and not used: " + shown);
      return RecoveryEnd::Unusable;
    }
    auto recovered = recover_into_fresh_file(path, std::move(bytes.value()), busy_ms);
    if (!recovered.ok()) {
      note_pending(recovered.error());
      log_line("[tarnel_ime] user db damaged, its words not recovered yet: " + recovered.error() +
               "; left in place, not used, and recovered at a later load: " + shown);
      return RecoveryEnd::Unusable;
    }
    auto kept = replace_damaged(path, recovered->file, busy_ms);
    if (!kept.ok() && is_present(recovered->file)) {
      log_line("[tarnel_ime] user db damaged, its recovery cut short: " + kept.error() + "; the " +
               std::to_string(recovered->words) + " words that could be read are kept in " +
               path_to_utf8(recovered->file) + " and put in place at a later load: " + shown);
      return RecoveryEnd::Unusable;
    }
    if (!kept.ok()) {
      log_line("[tarnel_ime] user db damaged, not recovered: " + kept.error() + "; left in place and not used: " +
               shown);
      return RecoveryEnd::Unusable;
    }
    fs::remove(recovery_pending_file(path), ec);
    log_line("[tarnel_ime] user db damaged, set aside as " + path_to_utf8(kept.value()) + "; the " +
             std::to_string(recovered->words) + " words that could be read are kept in " + shown);
  } else if (again == UserDbCheck::Sound) {
    forget_pending_recovery(path);  // recovered by another program meanwhile
  }
  return RecoveryEnd::Open;
}

void forget_pending_recovery(const fs::path& path) {
  std::error_code ec;
  fs::remove(recovery_pending_file(path), ec);
}

bool has_interrupted_recovery(const fs::path& path) { return stranded_copy(path); }

RecoveryEnd finish_interrupted_recovery(const fs::path& path, int busy_ms, bool first_try) {
  RecoveryLock lock(path, RecoveryLock::Kind::Exclusive, recovery_wait(busy_ms, first_try));
  if (lock.state() == RecoveryLock::State::Busy) return RecoveryEnd::Busy;
  if (lock.state() == RecoveryLock::State::NoFile) {
    // Without the lock another program may be putting it in place: the copy
    // stays where it is, and nothing is made at the name.
    log_line("[tarnel_ime] user db: an interrupted recovery left its copy at " +
             path_to_utf8(recovering_file(path)) + ", not put in place without a lock file beside it; not used: " +
             path_to_utf8(path));
    return RecoveryEnd::Unusable;
  }
  return stranded_copy(path) ? finish_stranded_copy(path, busy_ms, lock) : RecoveryEnd::Open;
}

}  // namespace tarnel
