/*
 * Wraps SQLite connections and statements in move-only owners, and makes reads recover from a hot
 * journal left by a killed writer. Connection keeps prepared statements in a map keyed by their
 * SQL and lends them out as Statement objects, which reset and unbind themselves when they die;
 * prepare_once hands out statements that the Statement finalises itself. After a failure,
 * preparing and stepping both call roll_back_hot_journal and try once more when it succeeds. A
 * process-wide set makes the stuck-journal message appear once per connection. UntrustedReads
 * tightens a connection's settings and bounds its work through a progress handler, restoring
 * everything when destroyed.
 */
#include "db/connection.h"

#include <sqlite3.h>

#include <mutex>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "base/platform.h"
#include "base/text.h"

namespace tarnel {

namespace {

constexpr int kRecoveryBusyMs = 5000;

// Connections that have already reported a hot journal they cannot roll back.
struct StuckJournalReports {
  std::mutex lock;
  std::unordered_set<sqlite3*> reported;
};

// Never destroyed: a worker may still use a connection while the process ends.
StuckJournalReports& stuck_journal_reports() {
  // Allocated and never freed, so no static destructor runs while another thread might still lock
  // it.
  static StuckJournalReports* reports = new StuckJournalReports;
  return *reports;
}

// Said once per connection (the dictionary connection lives as long as its
// engine): every read fails until somebody who may write the file opens it.
void report_stuck_journal(sqlite3* reader, const char* file) {
  StuckJournalReports& reports = stuck_journal_reports();
  {
    std::lock_guard<std::mutex> guard(reports.lock);
    // insert returns false for a connection already in the set, so the message is logged only the
    // first time; the log line is written after the lock is released.
    if (!reports.reported.insert(reader).second) return;
  }
  log_line(std::string("[tarnel_ime] unfinished edit of the database, which this user may not write and so cannot "
                       "roll back; it answers nothing until a user who may write it opens it (see README, "
                       "Troubleshooting): ") +
           file);
}

void forget_stuck_journal_report(sqlite3* db) {
  StuckJournalReports& reports = stuck_journal_reports();
  std::lock_guard<std::mutex> guard(reports.lock);
  // Done on close, so a later connection that gets the same address is not taken as already
  // reported.
  reports.reported.erase(db);
}

// A writer killed inside a commit leaves a hot journal behind, which only a
// connection that may write can roll back: a read-only connection meets it as
// SQLITE_READONLY_ROLLBACK on every read until then. A short-lived writable
// connection to the same file takes the lock that rolls it back, so the reader
// goes on with the last committed state. False when the file cannot be
// written here either (the reader's error stands).
bool roll_back_hot_journal(sqlite3* reader) {
  // The extended code is needed: the primary code SQLITE_READONLY alone also covers other
  // read-only failures.
  if (sqlite3_extended_errcode(reader) != SQLITE_READONLY_ROLLBACK) return false;
  const char* file = sqlite3_db_filename(reader, "main");
  // An in-memory or temporary database has no file name, so another connection cannot open it to
  // roll back.
  if (!file || !*file) return false;
  sqlite3* writer = nullptr;
  bool rolled_back = false;
  if (sqlite3_open_v2(file, &writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
      sqlite3_db_readonly(writer, "main") == 0) {
    sqlite3_busy_timeout(writer, kRecoveryBusyMs);
    // Any read makes the writer take a shared lock, find the hot journal and roll it back; the
    // busy timeout lets it wait out other locks.
    rolled_back = sqlite3_exec(writer, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // This also frees the handle a failed open may still return; closing a null handle does nothing.
  sqlite3_close(writer);
  if (!rolled_back) report_stuck_journal(reader, file);
  return rolled_back;
}

// Preparing reads the schema when the connection has not read it yet, and so
// can meet a hot journal too.
sqlite3_stmt* prepare(sqlite3* db, std::string_view sql, unsigned flags) {
  // At most two tries, and the second only after a rollback succeeded.
  for (int attempt = 0; attempt < 2; ++attempt) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr) == SQLITE_OK && stmt)
      return stmt;
    sqlite3_finalize(stmt);
    if (!roll_back_hot_journal(db)) break;
  }
  return nullptr;
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), owned_(other.owned_), ok_(other.ok_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    owned_ = other.owned_;
    ok_ = other.ok_;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  if (owned_) {
    // An owned statement is finalised. A borrowed one stays in the cache, reset and with its
    // bindings cleared, ready for its next user.
    sqlite3_finalize(stmt_);
  } else {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  stmt_ = nullptr;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end right after bind. A failed
  // bind marks the statement failed, and step then runs nothing.
  if (stmt_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    ok_ = false;
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) ok_ = false;
  return *this;
}

bool Statement::step() {
  if (!stmt_ || !ok_) return false;
  int rc = sqlite3_step(stmt_);
  // On an error, retries once after a hot journal was rolled back. Other failures, such as a
  // constraint, are not retried, because the rollback check rejects their code.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE && roll_back_hot_journal(sqlite3_db_handle(stmt_))) {
    sqlite3_reset(stmt_);  // keeps the bindings
    rc = sqlite3_step(stmt_);
  }
  if (rc == SQLITE_ROW) return true;
  // ok_ stays false from here on, so later steps return false at once.
  if (rc != SQLITE_DONE) ok_ = false;
  return false;
}

bool Statement::run() {
  // Rows are stepped through and discarded.
  while (step()) {
  }
  return ok_ && stmt_ != nullptr;
}

std::string Statement::text(int column) const { return std::string(text_view(column)); }

std::string_view Statement::text_view(int column) const {
  // column_text is called before column_bytes so the byte count is that of the text form. The view
  // lasts only until the next step, reset or finalise.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!p) return {};
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }
bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }
bool Statement::is_utf8_text(int column) const {
  // The storage class is checked first, because text_view would turn a number into text.
  return column_type(column) == SQLITE_TEXT && is_valid_utf8(text_view(column));
}

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {
  // A moved-from map is left valid but unspecified. Clearing it ensures the other object's close
  // finalises nothing this one now owns.
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
  }
  return *this;
}

Result<Connection> Connection::open(const std::string& path, int flags, int busy_ms) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still give a handle holding the message, and that handle is then closed.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return Result<Connection>::failure(std::move(message));
  }
  Connection c;
  c.db_ = db;
  c.set_busy_timeout(busy_ms);
  return Result<Connection>::success(std::move(c));
}

Statement Connection::cached(std::string_view sql) {
  if (!db_) return {};
  auto it = cache_.find(std::string(sql));
  if (it == cache_.end()) {
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
    sqlite3_stmt* stmt = prepare(db_, sql, SQLITE_PREPARE_PERSISTENT);
    if (!stmt) return {};
    it = cache_.emplace(std::string(sql), stmt).first;
  }
  // Borrowed: the Statement resets this on release instead of finalising it.
  return Statement(it->second, false);
}

Statement Connection::prepare_once(std::string_view sql) {
  if (!db_) return {};
  sqlite3_stmt* stmt = prepare(db_, sql, 0);
  return stmt ? Statement(stmt, true) : Statement();
}

Status Connection::exec(const char* sql) {
  if (!db_) return Status::failure("no connection");
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The message from sqlite3_exec, or else the connection's, is copied before sqlite3_free
    // releases it.
    std::string message = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    return Status::failure(std::move(message));
  }
  return Status::success();
}

void Connection::set_busy_timeout(int ms) {
  if (db_) sqlite3_busy_timeout(db_, ms);
}

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

int64_t Connection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

void Connection::close() {
  // Every cached statement is finalised first, because sqlite3_close returns SQLITE_BUSY and
  // leaves the connection open while unfinalised statements remain.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  if (db_) {
    forget_stuck_journal_report(db_);
    sqlite3_close(db_);
  }
  db_ = nullptr;
}

void Connection::abandon() {
  // The statements and the handle are dropped without being finalised or closed.
  cache_.clear();
  db_ = nullptr;
}

namespace {
// SQLite's machine calls the progress handler every this many steps.
constexpr int kStepsPerCall = 1000;
}  // namespace

UntrustedReads::UntrustedReads(Connection& c, uint64_t most_steps, std::chrono::milliseconds most_time)
    : db_(c.raw()), most_calls_(most_steps / kStepsPerCall + 1), until_(std::chrono::steady_clock::now() + most_time) {
  if (!db_) return;
  (void)sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted_schema_);
  (void)sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive_);
  (void)sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  (void)sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // sqlite3_limit returns the old limit, which is kept for the destructor; the -1 calls above read
  // the current settings for the same purpose.
  length_limit_ = sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMostUntrustedValueBytes);
  // The handler receives this object, so the object must outlive every statement run while the
  // handler is installed.
  sqlite3_progress_handler(db_, kStepsPerCall, &UntrustedReads::count_steps, this);
}

UntrustedReads::~UntrustedReads() {
  if (!db_) return;
  // The handler is removed first, before the settings it guarded are put back.
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  (void)sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, length_limit_);
  (void)sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, trusted_schema_, nullptr);
  (void)sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, defensive_, nullptr);
}

int UntrustedReads::count_steps(void* self) {
  auto* reads = static_cast<UntrustedReads*>(self);
  // A nonzero return from a progress handler interrupts the statement. stopped_ never resets, so
  // any later statement stops on its first call.
  if (++reads->calls_ > reads->most_calls_) reads->stopped_ = true;
  // The clock is read only while the step bound still holds, and out_of_time_ records that time
  // ended the reads.
  if (!reads->stopped_ && std::chrono::steady_clock::now() >= reads->until_) reads->stopped_ = reads->out_of_time_ = true;
  return reads->stopped_ ? 1 : 0;
}

bool failed_busy(const Connection& c) {
  // Masking with 0xff keeps the primary part of an extended code, so SQLITE_BUSY_SNAPSHOT also
  // counts as busy.
  const int code = sqlite3_errcode(c.raw()) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

std::string file_uri(const std::filesystem::path& path, std::string_view options) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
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
      // Every other byte becomes %XX of its value, so a space is %20, '?' is %3F and '%' is %25;
      // each byte of a UTF-8 character is encoded on its own.
      uri += '%';
      uri += kHex[b >> 4];
      uri += kHex[b & 15];
    }
  }
  if (!options.empty()) uri += "?" + std::string(options);
  return uri;
}

}  // namespace tarnel
