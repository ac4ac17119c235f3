// The recovery of a damaged user database, from the first lock to the file in
// place: one program recovers, under the exclusive recovery lock; it checks
// the file again, copies what can be read into a fresh file beside it, sets
// the damaged one aside (kept) and puts the copy in its place. A recovery cut
// short is finished by the next load. Opening the result is the caller's.
#pragma once

#include <chrono>
#include <filesystem>

#include "db/connection.h"

namespace tarnel {

inline constexpr const char* kUserSchemaSql =
    "CREATE TABLE IF NOT EXISTS user_word (key TEXT NOT NULL, value TEXT NOT NULL, weight INTEGER NOT NULL DEFAULT 0, "
    "seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, value));"
    "CREATE TABLE IF NOT EXISTS word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS word_whitelist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);";

enum class UserDbCheck { Sound, Busy, Damaged, Unreadable };

// Whether SQLite's quick structural check passes. A file that fails it (or is
// not a database at all) must not be written into: new rows would land beside
// damaged pages and reads could lose the old ones. A file that merely cannot
// be read here (no right to create what SQLite needs beside it) is not damaged.
UserDbCheck check_user_db(Connection& c);

// How long a lock of the recovery is waited for: the first try of a session
// waits for a recovery another program has under way (recovering tens of
// thousands of words takes seconds); later tries wait only their busy wait and
// are tried again.
std::chrono::milliseconds recovery_wait(int busy_ms, bool first_try);

// Open: the file at the name is to be opened now (recovered, recovered by
// another program meanwhile, or there was nothing to finish); Busy: tried
// again later; Unusable: not used, the reason logged.
enum class RecoveryEnd { Open, Busy, Unusable };

// Recovers the damaged user database at `path`.
RecoveryEnd recover_damaged_user_db(const std::filesystem::path& path, int busy_ms, bool first_try);

// The note that a damaged file at `path` waits to be recovered goes once the
// file there is sound (recovered, or replaced by the user).
void forget_pending_recovery(const std::filesystem::path& path);

// Whether a fresh copy a recovery cut short left beside a missing `path` is
// there to be put in its place.
bool has_interrupted_recovery(const std::filesystem::path& path);

// Finishes a recovery cut short between setting the damaged file aside and
// putting its whole fresh copy in its place.
RecoveryEnd finish_interrupted_recovery(const std::filesystem::path& path, int busy_ms, bool first_try);

}  // namespace tarnel
