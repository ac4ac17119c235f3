#include "db/user_db_follow.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>

#include "base/platform.h"
#include "db/opened_generation.h"
#include "db/user_db_files.h"
#include "db/user_schema.h"
#include "db/write_ahead_log.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

// Closing waits this long for a recovery under way, as a checkpoint at close
// waits for readers.
constexpr int kCloseLockWaitMs = 200;

// Closes without a checkpoint: neither the log is written into the file nor
// removed by its name.
void let_go(std::optional<Connection>& user) {
  (void)sqlite3_db_config(user->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  user.reset();
}

bool writable(const Connection& user) { return sqlite3_db_readonly(user.raw(), "main") == 0; }

}  // namespace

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
