// The user database's write-ahead log: learning commits on a key, so a commit
// must be one write without a wait for the disk, and the log must stay small.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "db/connection.h"

namespace tarnel {

// SQLite's header marks a database in write-ahead-log mode with the format
// versions 2 in bytes 18 and 19 (1 for a rollback journal).
inline constexpr size_t kWriteVersionByte = 18, kReadVersionByte = 19;

bool header_says_write_ahead_log(std::string_view bytes);
// The header of the file at the path says so.
bool in_write_ahead_log_mode(const std::filesystem::path& file);

// Puts the connection's database in write-ahead-log mode with
// synchronous=NORMAL, where it can be.
void use_write_ahead_log(Connection& user);

// Keeps the log small: a checkpoint after the commits that made it long, and a
// size it is cut back to. The settings belong to the connection, so every
// engine sets them.
void bound_write_ahead_log(Connection& user);

// Moves the whole log into the main file and cuts it to nothing, waiting only
// briefly for readers of other engines (their own close does the same).
void move_log_into_file(Connection& user);

}  // namespace tarnel
