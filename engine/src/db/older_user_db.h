// Words an older version kept beside the dictionary: copied once into the user
// database in the user data folder.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "db/connection.h"

namespace tarnel {

// Copies the rows of the older user database at old_path into user_db, once,
// unless it is the user database itself.
// A user database's content as one file with what its write-ahead log holds
// applied, read through the one handle that was checked to be this user's
// own regular file (the log read the same way): a link or a file swapped in
// at either name after the check is never read.
Result<std::string> read_whole_database(const std::filesystem::path& path);

void merge_old_user_db(Connection& user_db, const std::filesystem::path& old_path,
                       const std::filesystem::path& user_path);

}  // namespace tarnel
