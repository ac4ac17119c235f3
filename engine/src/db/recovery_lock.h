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
#include <optional>

namespace tarnel {

// The lock file of the user database, opened (made for this user alone when
// missing) and checked once: a connection keeps one to lock at each write
// without opening and checking it again.
class RecoveryLockFile {
 public:
  enum class Kind { Shared, Exclusive };

  explicit RecoveryLockFile(const std::filesystem::path& user_db);
  ~RecoveryLockFile();
  RecoveryLockFile(const RecoveryLockFile&) = delete;
  RecoveryLockFile& operator=(const RecoveryLockFile&) = delete;

  // False when it cannot be made or is refused (a folder this user may not
  // write, a link in its place).
  bool is_open() const;
  // Takes the lock, waiting at most `wait`; false when another held it all
  // that time.
  bool lock(Kind kind, std::chrono::milliseconds wait);
  void unlock();
  // How many times the file was replaced by a recovery (0 for a lock file
  // that never counted one). Read while the lock is held.
  uint64_t generation() const;
  // Counts one more replacement, under the exclusive lock. False when it
  // could not be written.
  bool advance_generation();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

class RecoveryLock {
 public:
  using Kind = RecoveryLockFile::Kind;
  // Busy: another program held it for the whole wait; NoFile: the lock file
  // cannot be made or is refused (a folder this user may not write).
  enum class State { Taken, Busy, NoFile };

  // Waits at most `wait` for the lock of the user database at `user_db`.
  RecoveryLock(const std::filesystem::path& user_db, Kind kind, std::chrono::milliseconds wait);
  // The same on a lock file kept open, which must outlive this.
  RecoveryLock(RecoveryLockFile& file, Kind kind, std::chrono::milliseconds wait);
  ~RecoveryLock();
  RecoveryLock(const RecoveryLock&) = delete;
  RecoveryLock& operator=(const RecoveryLock&) = delete;

  State state() const { return state_; }
  // See RecoveryLockFile; 0 unless Taken.
  uint64_t generation() const;
  // Counts one more replacement, under the exclusive lock, before the damaged
  // file is set aside: a program that opened it before reopens at its next
  // write.
  bool advance_generation();
  // Lets go before the object ends.
  void release();

 private:
  void take(Kind kind, std::chrono::milliseconds wait);

  std::optional<RecoveryLockFile> own_;
  RecoveryLockFile* file_ = nullptr;
  State state_ = State::NoFile;
};

// The lock file of the user database at `user_db`.
std::filesystem::path recovery_lock_file(const std::filesystem::path& user_db);

}  // namespace tarnel
