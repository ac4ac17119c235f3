/*
 * Builds and drives the fixtures behind the engine tests: small SQLite dictionaries made from
 * FixtureDict rows, SQL run or read on those files, per-test temporary folders, environment
 * variables set for a scope, and bounded polling. write_fixture_dict creates every table and
 * index, then inserts all four row lists inside one transaction. Phrase and pinyin rows also get a
 * jp column of syllable initials taken from their key. Each SQL helper opens its own connection
 * and closes it before returning, so no handle outlives a call.
 */
#include "test_support.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "syllable/syllable.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace tarnel::test {

double process_cpu_ms() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  // Ticks are 100 ns, so 1e4 make a millisecond: 5,000,000 kernel plus 20,000,000 user ticks give
  // 2500 ms.
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e4;  // 100 ns ticks
#else
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // 2 s and 500,000,000 ns give 2000 + 500 = 2500 ms.
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // The clock count alone could repeat within one tick, so the process-wide atomic counter keeps
  // two folders made at once apart.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = fs::temp_directory_path() /
          ("tarnel_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor; a folder
  // left behind is ignored.
  fs::remove_all(path_, ec);
}

std::string TempDir::str(const std::string& name) const {
  const fs::path p = name.empty() ? path_ : path_ / name;
  // u8string yields UTF-8 bytes on every platform rather than the native narrow encoding.
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

namespace {

sqlite3* open_rw(const fs::path& file) {
  sqlite3* db = nullptr;
  const std::u8string u = file.u8string();
  if (sqlite3_open(reinterpret_cast<const char*>(u.c_str()), &db) != SQLITE_OK)
    throw std::runtime_error("cannot open " + std::string(u.begin(), u.end()));
  return db;
}

// A break in a row's key (ti'an for 提案) tells the split of its reading; the
// key is stored without it.
std::string initials_of(const std::string& key) {
  // Built once, on the first call. The key ti'an gives runs ti and an, so jp is "ta";
  // segment_lenient drops letters matching no syllable, so nihaoq gives "nh".
  static const SyllableTable table = build_syllable_table();
  std::string jp;
  for (const LetterRun& run : runs_between_breaks(key))
    for (const auto& s : segment_lenient(table, run.text)) jp += s.front();
  return jp;
}

void insert_rows(sqlite3* db, const char* sql, const std::vector<Row>& rows, bool with_jp) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  // Rows go in as given, so a duplicate row, such as 我 twice under 94, stays as two rows.
  for (const Row& r : rows) {
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the strings from
    // without_breaks and initials_of die at the end of each statement.
    sqlite3_bind_text(st, 1, without_breaks(r.key).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, r.value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, r.weight);
    if (with_jp) sqlite3_bind_text(st, 4, initials_of(r.key).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    // Reset lets one prepared statement serve every row; each column is bound again for the next
    // one.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

}  // namespace

void write_fixture_dict(const fs::path& file, const FixtureDict& dict) {
  sqlite3* db = open_rw(file);
  // Every table is created even when its row list is empty, so a query against it finds no rows
  // instead of a missing table.
  sqlite3_exec(db,
               "CREATE TABLE phrase (key TEXT, value TEXT, weight INTEGER, jp TEXT);"
               "CREATE TABLE pinyin (key TEXT, value TEXT, weight INTEGER, jp TEXT);"
               "CREATE TABLE t9 (t9 TEXT, value TEXT, weight INTEGER);"
               "CREATE TABLE wubi86 (key TEXT, value TEXT, weight INTEGER);"
               "CREATE INDEX phrase_key ON phrase(key);"
               "CREATE INDEX phrase_jp ON phrase(jp);"
               "CREATE INDEX pinyin_key ON pinyin(key);",
               nullptr, nullptr, nullptr);
  // All four inserts commit together rather than one commit per row.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  insert_rows(db, "INSERT INTO phrase (key, value, weight, jp) VALUES (?1, ?2, ?3, ?4)", dict.phrase, true);
  insert_rows(db, "INSERT INTO pinyin (key, value, weight, jp) VALUES (?1, ?2, ?3, ?4)", dict.pinyin, true);
  insert_rows(db, "INSERT INTO t9 (t9, value, weight) VALUES (?1, ?2, ?3)", dict.t9, false);
  insert_rows(db, "INSERT INTO wubi86 (key, value, weight) VALUES (?1, ?2, ?3)", dict.wubi, false);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void exec_sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = open_rw(file);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied before sqlite3_free, and the throw comes only after the connection is
  // closed.
  std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("sql failed: " + message);
}

std::vector<std::string> query_column(const fs::path& file, const std::string& sql) {
  sqlite3* db = open_rw(file);
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> out;
  // A statement that fails to prepare gives an empty list, the same as a query with no rows; a
  // NULL column value becomes an empty string.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // An unset variable leaves old_ empty, so the destructor unsets it again rather than setting it
  // to an empty string.
  if (const char* old = std::getenv(name)) old_ = old;
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

ScopedEnv::~ScopedEnv() {
#ifdef _WIN32
  _putenv_s(name_.c_str(), old_ ? old_->c_str() : "");
#else
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
#endif
}

std::string real_ciku_path() {
  const char* dir = std::getenv("TARNEL_TEST_DATA");
  if (!dir) return {};
  std::string base = dir;
#ifdef _WIN32
  if (base.starts_with("/")) base = "Z:" + base;  // a Linux path seen from Wine
#endif
  // TARNEL_TEST_DATA=/build gives /build/ciku.db; on Windows it gives Z:/build/ciku.db.
  return base + "/ciku.db";
}

bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // holds is checked before the deadline, so a condition already true succeeds even with a zero
    // limit, and one that turns true during the last 20 ms sleep still counts.
    if (holds()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool wait_for_line(const fs::path& file, const std::string& wanted, std::chrono::seconds limit) {
  return eventually(
      [&] {
        // The whole file is reopened and reread on each poll, so lines appended meanwhile are
        // seen. A missing file just gives no lines, and a line ending in a carriage return never
        // equals `wanted`.
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);)
          if (line == wanted) return true;
        return false;
      },
      limit);
}

void write_text(const fs::path& file, const std::string& content) {
  // Binary mode writes the bytes unchanged, with no newline translation on Windows.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tarnel::test
