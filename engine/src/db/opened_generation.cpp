#include "db/opened_generation.h"

#include <sqlite3.h>

#include <optional>

namespace tarnel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGenerationKey = "tarnel opened generation";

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

}  // namespace

void note_opened_generation(Connection& user, uint64_t generation) {
  (void)sqlite3_set_clientdata(user.raw(), kGenerationKey, new Opened{generation, nullptr},
                               [](void* noted) { delete static_cast<Opened*>(noted); });
}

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

}  // namespace tarnel
