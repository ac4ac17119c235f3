// A program holding the user database follows another program's recovery of
// it: the file its connection has open may have been set aside and another
// put at the name. Every write transaction begins under the shared recovery
// lock, once the count of replacements kept in the lock file matched the one
// its connection was opened at; a connection to a replaced file is let go
// without a checkpoint and opened again at the name, and the write goes there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "db/connection.h"
#include "db/recovery_lock.h"

namespace tarnel {

// Ready: `user` may be written. Busy: another program recovers the file, or
// the new one cannot be opened yet; tried again later. Unusable: the new one
// cannot be used.
enum class WriteStart { Ready, Busy, Unusable };

// A write on the user database at `path` that goes into the file now at the
// name: `user` is opened again there when its file was replaced, and emptied
// when it cannot be written now. The recovery lock is held while this lives,
// so the write (a transaction, or one statement) is made and ended within.
class UserDbWrite {
 public:
  // Waits busy_ms for the recovery lock, and as long for the open again.
  UserDbWrite(std::optional<Connection>& user, const std::filesystem::path& path, int busy_ms);
  UserDbWrite(const UserDbWrite&) = delete;
  UserDbWrite& operator=(const UserDbWrite&) = delete;

  WriteStart start() const { return start_; }
  // `user` was opened again at the name.
  bool reopened() const { return reopened_; }

 private:
  bool reopened_ = false;
  std::shared_ptr<RecoveryLockFile> lock_file_;  // kept by the connection; outlives lock_ here
  std::optional<RecoveryLock> lock_;
  WriteStart start_ = WriteStart::Unusable;
};

// Closes `user`, the connection to the user database at `path`. Its log is
// moved into the file (move_log) only while the file is still the one at the
// name: a replaced file's connection lets go without touching any, since the
// last connection to close would otherwise write its log into the file set
// aside and remove the live file's log by name.
void close_user_db(std::optional<Connection>& user, const std::filesystem::path& path, bool move_log);

}  // namespace tarnel
