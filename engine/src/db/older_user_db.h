// Words an older version kept beside the dictionary: copied once into the user
// database in the user data folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "db/connection.h"

namespace tarnel {

// The most a user database read from a file others made may hold (the words
// of years of typing take a few MiB): a larger file, or a log that would make
// it larger, is refused.
inline constexpr size_t kMostDatabaseBytes = size_t{256} << 20;

// A user database's content as one file with what its write-ahead log holds
// applied, read through the one handle that was checked to be this user's
// own regular file (the log read the same way): a link or a file swapped in
// at either name after the check is never read.
// Refused with a message when the file, its log or what the log makes of it
// would be larger than kMostDatabaseBytes, or the log names a page the two
// files cannot hold.
Result<std::string> read_whole_database(const std::filesystem::path& path);

// The steps of SQLite's machine allowed for reading the rows of a database of
// `bytes` (UntrustedReads): many times what copying every row takes, and no
// more, whatever the file says.
uint64_t most_steps_to_read(size_t bytes);

// The time allowed for the same (reading the largest file allowed takes a few
// seconds on a slow machine).
inline constexpr std::chrono::milliseconds kMostTimeToRead = std::chrono::seconds(20);

// Whether `schema`.`table` is a table whose rows the file holds: a view, or a
// virtual table, runs what the file says when read.
bool is_stored_table(Connection& c, const std::string& schema, const std::string& table);

// Copies the rows of the older user database at old_path into user_db, once,
// unless it is the user database itself.
void merge_old_user_db(Connection& user_db, const std::filesystem::path& old_path,
                       const std::filesystem::path& user_path);

}  // namespace tarnel
