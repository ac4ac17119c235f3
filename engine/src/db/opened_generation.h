// What a connection to the user database keeps of its open: the count of
// replacements (recoveries) the lock file held then, read under the recovery
// lock its open held, and the lock file its writes take, opened once. Its
// open notes it; every write and the close compare it with the count now.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "db/connection.h"
#include "db/recovery_lock.h"

namespace tarnel {

// Notes the count of replacements `user` was opened at, read under the
// recovery lock its open held.
void note_opened_generation(Connection& user, uint64_t generation);

// The lock file the connection keeps, opened at its first write; nullptr
// when it cannot be opened (each write then tries by name).
std::shared_ptr<RecoveryLockFile> kept_lock_file(const Connection& user, const std::filesystem::path& path);

// The file `user` has open was replaced since it was opened: `lock` (taken)
// holds another count. A connection that was never noted is taken as current.
bool replaced_since_opened(const Connection& user, const RecoveryLock& lock);

}  // namespace tarnel
