// Keeps the user database's log short and its commits free of disk waits.
#include "db/write_ahead_log.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "base/platform.h"

namespace tarnel {

namespace {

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

}  // namespace

uint32_t big_endian_at(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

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

bool header_says_write_ahead_log(std::string_view bytes) {
  return bytes.size() > kReadVersionByte && bytes[kWriteVersionByte] == 2 && bytes[kReadVersionByte] == 2;
}

bool in_write_ahead_log_mode(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string header(kReadVersionByte + 1, '\0');
  return in.read(header.data(), static_cast<std::streamsize>(header.size())) && header_says_write_ahead_log(header);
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

void bound_write_ahead_log(Connection& user) {
  const std::string sql = "PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimitBytes) + ";";
  (void)user.exec(sql.c_str());
  sqlite3_wal_hook(user.raw(), checkpoint_after_commit, nullptr);
}

bool cut_long_log(Connection& user, int busy_ms_after) {
  const char* file = sqlite3_db_filename(user.raw(), "main");
  if (!file || !*file) return true;
  // Off the keys the log is kept to the size it starts over at.
  const auto bound = static_cast<uintmax_t>(kWalSizeLimitBytes);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path_from_utf8(std::string(file) + "-wal"), ec);
  if (ec || size <= bound) return true;
  // Readers of older states are waited for as briefly as by a commit's try.
  user.set_busy_timeout(kWalTruncateBusyMs);
  const int rc = sqlite3_wal_checkpoint_v2(user.raw(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  user.set_busy_timeout(busy_ms_after);
  return rc == SQLITE_OK;
}

void move_log_into_file(Connection& user) {
  user.set_busy_timeout(kCloseCheckpointBusyMs);
  (void)user.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

}  // namespace tarnel
