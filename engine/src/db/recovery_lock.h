// Recovering a damaged user database is done by one program at a time, and
// no program opens the file while it is being recovered: SQLite's own locks
// cover connections, not the renames that set a file aside. Every engine
// takes a lock on a file of its own beside the database shared while it
// opens and checks the database, and exclusively while it sets it aside and
// puts the recovered copy in its place. The lock file also counts the
// recoveries made, so that a program holding the database learns that the
// file it has open is no longer the one at the name.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace tarnel {

class RecoveryLock {
 public:
  enum class Kind { Shared, Exclusive };
  // Busy: another program held it for the whole wait; NoFile: the lock file
  // cannot be made or is refused (a folder this user may not write).
  enum class State { Taken, Busy, NoFile };

  // Waits at most `wait` for the lock of the user database at `user_db`.
  RecoveryLock(const std::filesystem::path& user_db, Kind kind, std::chrono::milliseconds wait);
  ~RecoveryLock();
  RecoveryLock(const RecoveryLock&) = delete;
  RecoveryLock& operator=(const RecoveryLock&) = delete;

  State state() const { return state_; }
  // How many times the file was replaced by a recovery (0 for a lock file
  // that never counted one). Read while the lock is held.
  uint64_t generation() const;
  // Counts one more replacement, under the exclusive lock, before the damaged
  // file is set aside: a program that opened it before reopens at its next
  // write. False when it could not be written.
  bool advance_generation();
  // Lets go before the object ends (the handle is closed).
  void release();

 private:
  State state_ = State::NoFile;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The lock file of the user database at `user_db`.
std::filesystem::path recovery_lock_file(const std::filesystem::path& user_db);

}  // namespace tarnel
