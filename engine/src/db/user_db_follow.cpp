#include "db/user_db_follow.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>

#include "base/platform.h"
#include "db/user_db_files.h"
#include "db/user_schema.h"
#include "db/write_ahead_log.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGenerationKey = "tarnel opened generation";
// Closing waits this long for a recovery under way, as a checkpoint at close
// waits for readers.
constexpr int kCloseLockWaitMs = 200;

// What a connection keeps of its open: the count of replacements it was
// opened at, and from its first write on the lock file, opened and checked
// once (a check of its owner costs more than the write on Windows).
struct Opened {
  uint64_t generation = 0;
  std::shared_ptr<RecoveryLockFile> lock_file;
};

Opened* opened_of(const Connection& user) {
  return static_cast<Opened*>(sqlite3_get_clientdata(user.raw(), kGenerationKey));
}

// A connection that was never noted is taken as current: it is one that
// never writes (a file nobody changes).
std::optional<uint64_t> opened_generation(const Connection& user) {
  const Opened* opened = opened_of(user);
  if (!opened) return std::nullopt;
  return opened->generation;
}

// The lock file the connection keeps, opened at its first write; nullptr
// when it cannot be opened (each write then tries by name).
std::shared_ptr<RecoveryLockFile> kept_lock_file(const Connection& user, const fs::path& path) {
  Opened* opened = opened_of(user);
  if (!opened) return nullptr;
  if (!opened->lock_file || !opened->lock_file->is_open()) opened->lock_file = std::make_shared<RecoveryLockFile>(path);
  return opened->lock_file->is_open() ? opened->lock_file : nullptr;
}

bool replaced_since_opened(const Connection& user, const RecoveryLock& lock) {
  const std::optional<uint64_t> opened = opened_generation(user);
  return opened && lock.state() == RecoveryLock::State::Taken && lock.generation() != *opened;
}

// Closes without a checkpoint: neither the log is written into the file nor
// removed by its name.
void let_go(std::optional<Connection>& user) {
  (void)sqlite3_db_config(user->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  user.reset();
}

bool writable(const Connection& user) { return sqlite3_db_readonly(user.raw(), "main") == 0; }

}  // namespace

void note_opened_generation(Connection& user, uint64_t generation) {
  (void)sqlite3_set_clientdata(user.raw(), kGenerationKey, new Opened{generation, nullptr},
                               [](void* noted) { delete static_cast<Opened*>(noted); });
}

UserDbWrite::UserDbWrite(std::optional<Connection>& user, const fs::path& path, int busy_ms) {
  // Opened again at most once: a second replacement meanwhile is followed at
  // the next try.
  while (user && *user) {
    lock_.reset();
    lock_file_ = kept_lock_file(*user, path);
    if (lock_file_)
      lock_.emplace(*lock_file_, RecoveryLock::Kind::Shared, std::chrono::milliseconds(busy_ms));
    else
      lock_.emplace(path, RecoveryLock::Kind::Shared, std::chrono::milliseconds(busy_ms));
    if (lock_->state() == RecoveryLock::State::Busy) {
      // Being recovered: the file it holds is about to be set aside.
      lock_.reset();
      let_go(user);
      start_ = WriteStart::Busy;
      return;
    }
    if (!replaced_since_opened(*user, *lock_)) {
      start_ = WriteStart::Ready;
      return;
    }
    lock_.reset();
    let_go(user);
    if (reopened_) {
      start_ = WriteStart::Busy;
      return;
    }
    const UserDbOpen opened = open_user_db(path, busy_ms, false, user);
    if (opened != UserDbOpen::Opened || !user) {
      user.reset();
      start_ = opened == UserDbOpen::Unusable ? WriteStart::Unusable : WriteStart::Busy;
      return;
    }
    if (writable(*user)) upgrade_user_schema(*user);
    log_line("[tarnel_ime] user db replaced by another program's recovery, opened again: " + path_to_utf8(path));
    reopened_ = true;
  }
}

void close_user_db(std::optional<Connection>& user, const fs::path& path, bool move_log) {
  if (!user || !*user) return;
  // Not waited for long: the end of an engine has a bound, and a file being
  // recovered is about to be replaced.
  RecoveryLock lock(path, RecoveryLock::Kind::Shared, std::chrono::milliseconds(kCloseLockWaitMs));
  if (lock.state() == RecoveryLock::State::Busy || replaced_since_opened(*user, lock)) return let_go(user);
  if (move_log && writable(*user)) move_log_into_file(*user);
  user.reset();
}

}  // namespace tarnel
