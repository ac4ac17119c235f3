// RAII SQLite connection with a cache of prepared statements.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnel {

// A statement borrowed from a connection's cache (or owned, when made with
// Connection::prepare_once); reset and unbound when it goes out of scope, so the
// next user finds it clean.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* stmt, bool owned) : stmt_(stmt), owned_(owned) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  explicit operator bool() const { return stmt_ != nullptr; }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t value);
  // Next row: true while a row is there; false at the end or on an error (see ok()).
  bool step();
  // Runs to completion; false on an error.
  bool run();
  bool ok() const { return ok_; }

  std::string text(int column) const;
  std::string_view text_view(int column) const;
  int64_t int64(int column) const;
  double real(int column) const;
  bool is_null(int column) const;
  // SQLite's fundamental type of the column (SQLITE_INTEGER, SQLITE_TEXT, ...).
  int column_type(int column) const;
  // A text column holding valid UTF-8: anything else cannot reach a caller
  // that writes JSON.
  bool is_utf8_text(int column) const;

 private:
  void release();
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = false;
  bool ok_ = true;
};

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens path with the given SQLite flags; the message is the library's text.
  static Result<Connection> open(const std::string& path, int flags, int busy_ms);

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }

  // A statement from the cache, prepared on first use; an empty Statement when
  // the SQL cannot be prepared (last_error() tells why).
  Statement cached(std::string_view sql);
  // A statement used once and finalised afterwards.
  Statement prepare_once(std::string_view sql);
  // Runs a batch of statements directly.
  Status exec(const char* sql);
  void set_busy_timeout(int ms);
  std::string last_error() const;
  int64_t changes() const;
  void close();
  // Forgets the connection without closing it: a forked child's copy of its
  // parent's, whose close could checkpoint or remove the parent's log.
  void abandon();

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// While it lives, the connection reads a database attached from a file others
// made (an older or a damaged user database) as input that may be hostile: its
// schema may call no function with side effects (trusted schema off), SQLite's
// own structures cannot be written through it (defensive), no value longer
// than kMostUntrustedValueBytes is read or made (a word is a few bytes), and
// the statements run meanwhile stop together after about most_steps steps of
// SQLite's machine or once most_time has passed, so a read that never ends, or
// makes much of little, fails instead. The settings are put back as they were
// afterwards.
inline constexpr int kMostUntrustedValueBytes = 1 << 20;

class UntrustedReads {
 public:
  UntrustedReads(Connection& c, uint64_t most_steps, std::chrono::milliseconds most_time);
  ~UntrustedReads();
  UntrustedReads(const UntrustedReads&) = delete;
  UntrustedReads& operator=(const UntrustedReads&) = delete;

  // The bound stopped a statement (every later one stops at once).
  bool stopped() const { return stopped_; }
  // It was the time bound.
  bool out_of_time() const { return out_of_time_; }

 private:
  static int count_steps(void* self);
  sqlite3* db_;
  int trusted_schema_ = 1;
  int defensive_ = 0;
  int length_limit_ = 0;
  uint64_t calls_ = 0;
  uint64_t most_calls_;
  std::chrono::steady_clock::time_point until_;
  bool stopped_ = false;
  bool out_of_time_ = false;
};

// How long an operation that no key waits for (loading, the word manager, the
// API) waits for another program's lock.
inline constexpr int kBusyMs = 5000;

// The last failure on the connection was another connection's lock.
bool failed_busy(const Connection& c);

// An SQLite URI naming exactly this file, made absolute: a name that begins
// with "file:" or holds '?', '#' or '%' is never read as a URI or its options.
std::string file_uri(const std::filesystem::path& path, std::string_view options = {});

}  // namespace tarnel
