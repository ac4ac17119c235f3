// The user database's write-ahead log: learning commits on a key, so a commit
// must be one write without a wait for the disk, and the log must stay small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "db/connection.h"

namespace tarnel {

// SQLite's header marks a database in write-ahead-log mode with the format
// versions 2 in bytes 18 and 19 (1 for a rollback journal).
inline constexpr size_t kWriteVersionByte = 18, kReadVersionByte = 19;

bool header_says_write_ahead_log(std::string_view bytes);

// A 32-bit big-endian number of a log's header or a frame's.
uint32_t big_endian_at(std::string_view bytes, size_t at);

// SQLite's running checksum of a write-ahead log, over the 8-byte steps of
// `bytes`; the log's magic number says in which byte order its words are read.
void add_log_checksum(std::string_view bytes, bool big_endian, uint32_t& s0, uint32_t& s1);
// The header of the file at the path says so.
bool in_write_ahead_log_mode(const std::filesystem::path& file);

// Puts the connection's database in write-ahead-log mode with
// synchronous=NORMAL, where it can be.
void use_write_ahead_log(Connection& user);

// Keeps the log small: a checkpoint after the commits that made it long, and a
// size it is cut back to. The settings belong to the connection, so every
// engine sets them.
void bound_write_ahead_log(Connection& user);

// Cuts a log that outgrew its bound because a reader kept it from starting
// over (the commits' own tries wait for readers only briefly), waiting as
// briefly for readers, then sets the busy wait busy_ms_after; true when the
// log is within its bound.
bool cut_long_log(Connection& user, int busy_ms_after);

// Moves the whole log into the main file and cuts it to nothing, waiting only
// briefly for readers of other engines (their own close does the same).
void move_log_into_file(Connection& user);

}  // namespace tarnel
