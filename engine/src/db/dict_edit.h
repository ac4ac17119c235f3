// Editing the main dictionary: deleting a word and adding one or changing its
// weight (see dict_edit.cpp for the stand-ins used when the dictionary cannot
// be written).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "db/db.h"

namespace tarnel {

// 1 when the row was added or changed; 2 when the dictionary cannot be written
// and the word is held as a user word until the user database is free.
Result<int> main_upsert(Db& db, std::string_view key, std::string_view value, int64_t weight);
// The count of rows deleted.
Result<int64_t> main_delete(Db& db, std::string_view key, std::string_view value);

}  // namespace tarnel
