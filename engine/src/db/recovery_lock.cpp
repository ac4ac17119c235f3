#include "db/recovery_lock.h"

#include <thread>

#include "base/own_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarnel {

namespace fs = std::filesystem;

namespace {

// The count of replacements lies past the locked byte: on Windows a locked
// range cannot be read by other handles, nor written under a shared lock.
constexpr uint64_t kGenerationAt = 8;

// How often a held lock is looked at again while waiting.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// Tries `attempt` until it succeeds or `wait` has passed.
template <class Attempt>
bool poll_until_taken(std::chrono::milliseconds wait, Attempt attempt) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (attempt()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Little-endian, the same on every machine that shares the folder.
uint64_t decode_generation(const unsigned char (&bytes)[8]) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void encode_generation(uint64_t value, unsigned char (&bytes)[8]) {
  for (unsigned char& b : bytes) {
    b = static_cast<unsigned char>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace

fs::path recovery_lock_file(const fs::path& user_db) {
  fs::path lock = user_db;
  lock += ".recovery-lock";
  return lock;
}

#ifdef _WIN32

RecoveryLockFile::RecoveryLockFile(const fs::path& user_db) {
  const fs::path file = recovery_lock_file(user_db);
  // Made for this user alone first; then opened as a handle that is checked.
  if (!OwnFile::open(file, OwnFile::Mode::CreatePrivate).ok()) return;
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  if (!refusal_of_open_file(h).empty()) {
    CloseHandle(h);
    return;
  }
  handle_ = h;
}

RecoveryLockFile::~RecoveryLockFile() {
  // Closing the handle lets go of its lock.
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool RecoveryLockFile::is_open() const { return handle_ != nullptr; }

bool RecoveryLockFile::lock(Kind kind, std::chrono::milliseconds wait) {
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == Kind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return handle_ && poll_until_taken(wait, [&] {
           OVERLAPPED at{};
           return LockFileEx(static_cast<HANDLE>(handle_), flags, 0, 1, 0, &at) != 0;
         });
}

void RecoveryLockFile::unlock() {
  OVERLAPPED at{};
  if (handle_) (void)UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
}

uint64_t RecoveryLockFile::generation() const {
  unsigned char bytes[8] = {};
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kGenerationAt);
  DWORD read = 0;
  if (!handle_ || !ReadFile(static_cast<HANDLE>(handle_), bytes, sizeof bytes, &read, &at) || read != sizeof bytes)
    return 0;
  return decode_generation(bytes);
}

bool RecoveryLockFile::advance_generation() {
  unsigned char bytes[8];
  encode_generation(generation() + 1, bytes);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kGenerationAt);
  DWORD written = 0;
  return handle_ && WriteFile(static_cast<HANDLE>(handle_), bytes, sizeof bytes, &written, &at) &&
         written == sizeof bytes;
}

#else

RecoveryLockFile::RecoveryLockFile(const fs::path& user_db) {
  const int fd = ::open(recovery_lock_file(user_db).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (!refusal_of_open_file(fd).empty()) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

RecoveryLockFile::~RecoveryLockFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RecoveryLockFile::is_open() const { return fd_ >= 0; }

bool RecoveryLockFile::lock(Kind kind, std::chrono::milliseconds wait) {
  // flock, not fcntl: its lock belongs to this descriptor, so threads of one
  // process exclude each other too, and SQLite's own fcntl locks on other
  // files are left alone.
  const int op = (kind == Kind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  return fd_ >= 0 && poll_until_taken(wait, [&] { return ::flock(fd_, op) == 0; });
}

void RecoveryLockFile::unlock() {
  if (fd_ >= 0) (void)::flock(fd_, LOCK_UN);
}

uint64_t RecoveryLockFile::generation() const {
  unsigned char bytes[8] = {};
  if (fd_ < 0 || ::pread(fd_, bytes, sizeof bytes, kGenerationAt) != static_cast<ssize_t>(sizeof bytes)) return 0;
  return decode_generation(bytes);
}

bool RecoveryLockFile::advance_generation() {
  unsigned char bytes[8];
  encode_generation(generation() + 1, bytes);
  return fd_ >= 0 && ::pwrite(fd_, bytes, sizeof bytes, kGenerationAt) == static_cast<ssize_t>(sizeof bytes);
}

#endif

RecoveryLock::RecoveryLock(const fs::path& user_db, Kind kind, std::chrono::milliseconds wait) {
  own_.emplace(user_db);
  if (own_->is_open()) file_ = &*own_;
  take(kind, wait);
}

RecoveryLock::RecoveryLock(RecoveryLockFile& file, Kind kind, std::chrono::milliseconds wait) {
  if (file.is_open()) file_ = &file;
  take(kind, wait);
}

void RecoveryLock::take(Kind kind, std::chrono::milliseconds wait) {
  if (!file_) return;
  state_ = file_->lock(kind, wait) ? State::Taken : State::Busy;
  if (state_ == State::Busy) file_ = nullptr;
}

uint64_t RecoveryLock::generation() const { return file_ ? file_->generation() : 0; }

bool RecoveryLock::advance_generation() { return file_ && file_->advance_generation(); }

void RecoveryLock::release() {
  if (file_) file_->unlock();
  file_ = nullptr;
  own_.reset();
}

RecoveryLock::~RecoveryLock() { release(); }

}  // namespace tarnel
