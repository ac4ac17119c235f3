// The note a recovery leaves beside a damaged user database it could not
// recover yet: why, and whether a later load will. --status and the word
// manager read it, each in its own words, and read no more of it than a note
// takes, whatever was planted at its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnel {

// The file that says why a damaged user database is not recovered yet:
// "<name>.recovery-pending" beside it. While it is there the damaged file is
// left in place, unused.
std::filesystem::path recovery_pending_file(const std::filesystem::path& user_db);

// The most of the file that is read.
inline constexpr size_t kMostPendingNoteBytes = 4096;

enum class PendingCause {
  DiskFull,     // no room on the disk for the fresh copy
  TooLarge,     // the file, or what its log makes of it, is over the size a user database is read at
  OutOfMemory,  // not enough memory to read it
  FreshFile,    // the fresh copy could not be made or written beside it
  Other,        // another reason, given in the recovery's own words
};

struct PendingRecovery {
  PendingCause cause = PendingCause::Other;
  std::optional<uint64_t> free_kib, needed_kib;  // of a full disk, when told
  std::optional<uint64_t> most_mib;              // of a file too large, when told
  bool recovered_later = true;                   // a later load recovers it (never one too large)
  std::string reason;                            // the recovery's own words (English); empty when unknown
};

// What the recovery's reason says, as one record.
PendingRecovery pending_recovery_for(std::string_view reason);

// A user database found damaged: the files it was set aside as (kept for the
// user to check and delete; what could be read of them is in the live file),
// and the live file itself while it is damaged and its words are not
// recovered yet.
struct DamagedUserDb {
  std::filesystem::path user_db;  // the live file
  std::vector<std::filesystem::path> set_aside;
  std::optional<PendingRecovery> pending;
};

// Writes the note for the damaged user database at `user_db`, through the one
// handle that was opened without following a link at its name and checked to
// be this user's own regular file (made private when missing).
Status write_recovery_pending(const std::filesystem::path& user_db, std::string_view reason);

// The note beside the user database, read through a checked handle, at most
// kMostPendingNoteBytes of it; a note that older versions wrote as the plain
// reason reads too (cut, with "…", where it is longer). None when there is no
// note, or what is at its name is not this user's own regular file.
std::optional<PendingRecovery> read_recovery_pending(const std::filesystem::path& user_db);

}  // namespace tarnel
