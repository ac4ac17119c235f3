// Editing the main dictionary: deleting a word and adding one or changing its
// weight (see dict_edit.cpp for the stand-ins used when the dictionary cannot
// be written).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "db/db.h"

namespace tarnel {

// Edits of the word manager (see user_db_edit.h for the waits): each is made
// whole or refused, kUserDbLockedMessage telling that another program holds
// the file.
// 1 when the row was added or changed, or, when the dictionary cannot be
// written, the word learned as a user word and taken off the black list.
Result<int> main_upsert(Db& db, std::string_view key, std::string_view value, int64_t weight);
// The count of rows deleted (with their learned copies); when the dictionary
// cannot be written, 1 for the word black-listed and its learned copy gone.
Result<int64_t> main_delete(Db& db, std::string_view key, std::string_view value);

}  // namespace tarnel
