#include "db/damaged_user_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "base/own_file.h"
#include "base/platform.h"
#include "db/data_folder.h"
#include "db/older_user_db.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

// What is copied of each table, in the columns this version writes.
struct RowCopy {
  const char* table;
  const char* columns;
};
constexpr RowCopy kRowCopies[] = {
    {"user_word", "key, value, weight, seq"},
    {"word_blacklist", "value, reason, added_at"},
    {"word_whitelist", "value, reason, added_at"},
    // What was done once (an older file merged, keys respelled) stays done.
    {"meta", "key, value"},
};

// After a row that cannot be read, rowids this far on are tried one by one
// for the next one that can (a damaged page hides a few hundred rows; one
// try costs microseconds).
constexpr int64_t kRowidsTriedPastDamage = 20000;

// Rows copied in one statement, when the rows between them can all be read.
constexpr size_t kRowsPerRun = 4096;

constexpr char kMagic[] = "SQLite format 3";  // with its NUL, the first 16 bytes

}  // namespace

uint32_t page_size_in(std::string_view bytes) {
  if (bytes.size() < 18) return 0;
  const uint32_t v = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  if (v == 1) return 65536;
  return v >= 512 && (v & (v - 1)) == 0 ? v : 0;
}

namespace {

// The header as SQLite needs it to read the pages that are left: a zeroed or
// garbled one is written anew with `page_size`, the page count left for the
// file's size to tell (a truncated file is cut to whole pages), no log.
void mend_header(unsigned char* bytes, uint32_t page_size) {
  std::memcpy(bytes, kMagic, sizeof kMagic);
  bytes[16] = static_cast<unsigned char>(page_size == 65536 ? 0 : page_size >> 8);
  bytes[17] = static_cast<unsigned char>(page_size == 65536 ? 1 : page_size & 0xff);
  bytes[18] = bytes[19] = 1;
  bytes[20] = 0;
  bytes[21] = 64, bytes[22] = 32, bytes[23] = 32;
  std::fill(bytes + 28, bytes + 32, 0);
}

// The bytes, in whole pages of `page_size` with the header mended, as the
// schema "damaged" of the connection, read in place and never written: they
// must outlive it (DETACH).
bool attach_damaged(Connection& c, std::string& bytes, uint32_t page_size) {
  if (!c.exec("ATTACH DATABASE ':memory:' AS damaged;").ok()) return false;
  if (bytes.size() < page_size) bytes.resize(page_size, '\0');
  mend_header(reinterpret_cast<unsigned char*>(bytes.data()), page_size);
  const auto size = static_cast<sqlite3_int64>(bytes.size() / page_size * page_size);
  return sqlite3_deserialize(c.raw(), "damaged", reinterpret_cast<unsigned char*>(bytes.data()), size, size,
                             SQLITE_DESERIALIZE_READONLY) == SQLITE_OK;
}

bool schema_readable(Connection& c) {
  Statement st = c.prepare_once("SELECT count(*) FROM damaged.sqlite_master");
  return st && st.step();
}

struct Finalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using RawStatement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Run again and again with new rowids, past errors: SQLite's statements
// themselves, which a reset makes ready again whatever the last step met.
RawStatement prepare(Connection& c, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  (void)sqlite3_prepare_v2(c.raw(), sql.c_str(), -1, &st, nullptr);
  return RawStatement(st);
}

int step_with(sqlite3_stmt* st, int64_t rowid) {
  sqlite3_reset(st);
  sqlite3_bind_int64(st, 1, rowid);
  return sqlite3_step(st);
}

// The rowids of the table's rows that can be read, in order, stepping over
// the damage.
std::vector<int64_t> readable_rowids(Connection& c, const std::string& table) {
  std::vector<int64_t> out;
  const RawStatement scan = prepare(c, "SELECT rowid FROM damaged." + table + " WHERE rowid >= ?1 ORDER BY rowid");
  const RawStatement probe = prepare(c, "SELECT 1 FROM damaged." + table + " WHERE rowid = ?1");
  if (!scan || !probe) return out;
  int64_t next = INT64_MIN;
  for (;;) {
    int rc = step_with(scan.get(), next);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(scan.get())) {
      out.push_back(sqlite3_column_int64(scan.get(), 0));
      if (out.back() == INT64_MAX) return out;
      next = out.back() + 1;
    }
    if (rc == SQLITE_DONE) return out;
    // The rowids past the damage are tried one at a time (from 1 when the
    // damage came first).
    if (next == INT64_MIN) next = 1;
    const int64_t end = next + kRowidsTriedPastDamage;
    while (next < end && step_with(probe.get(), next) != SQLITE_ROW) ++next;
    if (next == end) return out;
  }
}

// The last failure was the fresh file's write (a full disk, an I/O error),
// not a row of the damaged one that cannot be read: the copy stops there.
bool write_failed(Connection& c) {
  switch (sqlite3_errcode(c.raw()) & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
    case SQLITE_NOLFS:
      return true;
    default:
      return false;
  }
}

// Whether every column of the table is one the file stores: a generated
// column computes what the file says as it is read (long strings from a few
// bytes), a hidden one belongs to a virtual table.
bool only_stored_columns(Connection& c, const char* table) {
  Statement st = c.prepare_once("SELECT count(*) FROM pragma_table_xinfo(?1, 'damaged') WHERE hidden <> 0");
  return st && st.bind(1, std::string(table)).step() && st.int64(0) == 0;
}

// The pages the fresh file may take for a damaged file of `bytes`: what is
// copied is what was read, with its index, and the schema.
constexpr int64_t kPagesForSchema = 64;
int64_t most_pages_written(size_t bytes, int64_t page_size) {
  return 3 * static_cast<int64_t>(bytes) / page_size + kPagesForSchema;
}

// Why a write into the fresh file failed.
Result<int64_t> write_failure(Connection& c) {
  const int code = sqlite3_errcode(c.raw()) & 0xff;
  if (code == SQLITE_FULL) {
    Statement pages = c.prepare_once("SELECT (SELECT page_count FROM pragma_page_count) >= "
                                     "(SELECT max_page_count FROM pragma_max_page_count)");
    if (pages && pages.step() && pages.int64(0) == 1)
      return Result<int64_t>::failure("what it holds would make a file larger than what was read");
    return Result<int64_t>::failure("the disk is full");
  }
  return Result<int64_t>::failure("the fresh file cannot be written (" + c.last_error() + ")");
}

// The statements of one table's copy: rows in a range of rowids, and a row of
// one rowid (a range scan steps past its last row, onto the damage that may
// follow it; a lookup of one rowid does not).
struct RowInserts {
  RawStatement range;
  RawStatement one;
};

// Copies the rows whose rowids lie between the first and the last of `run`
// in one statement, which is its own transaction: a read that meets the
// damage rolls back only that. A run that fails is halved, down to single
// rows, which are left out when they cannot be read. The rows copied, or
// none once the bound stopped the work or a write failed (`failed`).
int64_t copy_run(Connection& c, const RowInserts& inserts, std::span<const int64_t> run, bool& failed) {
  sqlite3_stmt* insert = run.size() == 1 ? inserts.one.get() : inserts.range.get();
  sqlite3_reset(insert);
  sqlite3_bind_int64(insert, 1, run.front());
  sqlite3_bind_int64(insert, 2, run.back());  // the range only
  if (sqlite3_step(insert) == SQLITE_DONE) return sqlite3_changes64(c.raw());
  if (write_failed(c)) failed = true;
  if (failed || run.size() == 1 || sqlite3_errcode(c.raw()) == SQLITE_INTERRUPT) return 0;
  const size_t half = run.size() / 2;
  const int64_t first = copy_run(c, inserts, run.first(half), failed);
  return failed ? 0 : first + copy_run(c, inserts, run.subspan(half), failed);
}

// Copies the rows of the table that can be read: in one statement when the
// whole table reads, else in runs of the rowids that can be read. The number
// of rows copied; a write that fails fails the copy.
Result<int64_t> copy_table(Connection& c, const RowCopy& copy) {
  if (!is_stored_table(c, "damaged", copy.table)) return Result<int64_t>::success(0);
  if (!only_stored_columns(c, copy.table)) {
    log_line(std::string("[tarnel_ime] the damaged user db's table ") + copy.table +
             " has columns it does not store (generated or hidden): its rows are not read");
    return Result<int64_t>::success(0);
  }
  const std::string insert_sql = std::string("INSERT OR IGNORE INTO main.") + copy.table + " (" + copy.columns +
                                 ") SELECT " + copy.columns + " FROM damaged." + copy.table;
  if (const RawStatement whole = prepare(c, insert_sql); whole && sqlite3_step(whole.get()) == SQLITE_DONE)
    return Result<int64_t>::success(sqlite3_changes64(c.raw()));
  if (write_failed(c)) return write_failure(c);
  const RowInserts inserts{prepare(c, insert_sql + " WHERE rowid BETWEEN ?1 AND ?2"),
                           prepare(c, insert_sql + " WHERE rowid = ?1")};
  if (!inserts.range || !inserts.one) return Result<int64_t>::success(0);
  const std::vector<int64_t> rowids = readable_rowids(c, copy.table);
  int64_t copied = 0;
  bool failed = false;
  for (size_t at = 0; at < rowids.size() && !failed; at += kRowsPerRun)
    copied += copy_run(c, inserts, std::span(rowids).subspan(at, std::min(kRowsPerRun, rowids.size() - at)), failed);
  if (failed) return write_failure(c);
  return Result<int64_t>::success(copied);
}

// On Windows a file another program holds open (without sharing its
// deletion) cannot be renamed: such a hold is waited out a while.
constexpr auto kRenameWait = std::chrono::seconds(2);
constexpr auto kRenameRetry = std::chrono::milliseconds(50);

bool rename_when_free(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  const auto until = std::chrono::steady_clock::now() + kRenameWait;
  while (!rename_no_replace(from, to)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kRenameRetry);
  }
  return true;
#else
  return rename_no_replace(from, to);
#endif
}

// A copy at `to` (which must not exist) for this user alone, read and
// written through handles that were checked.
bool copy_privately(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return false;
  auto in = OwnFile::open(from, OwnFile::Mode::Read);
  if (!in.ok()) return false;
  const Result<std::string> bytes = in->read_all(kMostDatabaseBytes);
  return bytes.ok() && write_private_file(to, bytes.value());
}

bool empty_file(const fs::path& file) { return write_private_file(file, {}); }

}  // namespace

Result<int64_t> copy_readable_rows(Connection& fresh, std::string bytes) {
  // The page size the header names, else the usual ones, until one reads.
  std::vector<uint32_t> sizes;
  if (const uint32_t named = page_size_in(bytes); named) sizes.push_back(named);
  for (const uint32_t size : {4096u, 1024u, 8192u, 16384u, 32768u, 65536u, 512u, 2048u})
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  const UntrustedReads bounds(fresh, most_steps_to_read(bytes.size()), kMostTimeToRead);
  if (Statement page = fresh.prepare_once("PRAGMA main.page_size"); page && page.step()) {
    const std::string most = "PRAGMA main.max_page_count=" + std::to_string(most_pages_written(bytes.size(), page.int64(0)));
    (void)fresh.exec(most.c_str());
  }
  for (const uint32_t size : sizes) {
    if (!attach_damaged(fresh, bytes, size) || !schema_readable(fresh)) {
      (void)fresh.exec("DETACH DATABASE damaged;");
      continue;
    }
    int64_t words = 0;
    for (const RowCopy& copy : kRowCopies) {
      const Result<int64_t> n = copy_table(fresh, copy);
      if (!n.ok()) {
        (void)fresh.exec("DETACH DATABASE damaged;");
        return n;
      }
      if (std::string_view(copy.table) == "user_word") words = n.value();
    }
    (void)fresh.exec("DETACH DATABASE damaged;");
    if (bounds.stopped())
      log_line(std::string("[tarnel_ime] reading the damaged user db took ") +
               (bounds.out_of_time() ? "longer than allowed" : "more work than its size allows") + "; " +
               std::to_string(words) + " words were read before it stopped");
    return Result<int64_t>::success(words);
  }
  return Result<int64_t>::success(0);
}

bool write_private_file(const fs::path& file, std::string_view bytes) {
  auto out = OwnFile::open(file, OwnFile::Mode::Write);
  return out.ok() && out->write_all(bytes).ok();
}

Result<SetAside> set_damaged_file_aside(const fs::path& path) {
  for (int n = 1; n < kMostDamagedFilesKept; ++n) {
    const fs::path kept = damaged_file_name(path, n);
    std::error_code ec;
    fs::path kept_log = kept;
    kept_log += "-wal";
    if (fs::exists(fs::symlink_status(kept, ec)) || fs::exists(fs::symlink_status(kept_log, ec))) continue;
    fs::path log = path;
    log += "-wal";
    if (!rename_when_free(path, kept)) {
      // Held open by another program: copied with its log, and nothing at the
      // name is touched, since the holders' SQLite reads the log through its
      // shared memory; the fresh content goes in through SQLite.
      if (!copy_privately(path, kept)) return Result<SetAside>::failure("it cannot be renamed or copied");
      if (fs::exists(fs::symlink_status(log, ec)) && !copy_privately(log, kept_log))
        return Result<SetAside>::failure("its log cannot be copied aside");
      return Result<SetAside>::success({kept, true});
    }
    // One log held open is copied and emptied (SQLite plays no empty log).
    if (fs::exists(fs::symlink_status(log, ec)) && !rename_when_free(log, kept_log) &&
        !(copy_privately(log, kept_log) && empty_file(log)))
      return Result<SetAside>::failure("its log cannot be set aside");
    fs::path shm = path;
    shm += "-shm";
    fs::remove(shm, ec);
    return Result<SetAside>::success({kept, false});
  }
  return Result<SetAside>::failure("too many damaged files are set aside beside it already");
}

Result<fs::path> set_log_aside(const fs::path& path) {
  fs::path log = path;
  log += "-wal";
  std::error_code ec;
  const auto present = [&](const fs::path& file) { return fs::exists(fs::symlink_status(file, ec)); };
  // Names are taken in order: the file the log belongs to is the last one
  // without a log before the first free name.
  std::optional<fs::path> owner;
  for (int n = 1; n < kMostDamagedFilesKept; ++n) {
    const fs::path kept = damaged_file_name(path, n);
    fs::path kept_log = kept;
    kept_log += "-wal";
    const bool has_file = present(kept), has_log = present(kept_log);
    if (has_file && !has_log) owner = kept;
    if (has_file || has_log) continue;
    if (!owner) owner = kept;  // a log of its own
    break;
  }
  if (!owner) return Result<fs::path>::failure("too many damaged files are set aside beside it already");
  if (!present(log)) return Result<fs::path>::success(*owner);
  fs::path kept_log = *owner;
  kept_log += "-wal";
  if (!rename_when_free(log, kept_log)) return Result<fs::path>::failure("its log cannot be set aside");
  return Result<fs::path>::success(*owner);
}

}  // namespace tarnel
