// Words an older version kept beside the dictionary: copied once into the user
// database in the user data folder.
#pragma once

#include <filesystem>

#include "db/connection.h"

namespace tarnel {

// Copies the rows of the older user database at old_path into user_db, once,
// unless it is the user database itself.
void merge_old_user_db(Connection& user_db, const std::filesystem::path& old_path,
                       const std::filesystem::path& user_path);

}  // namespace tarnel
