// Black and white lists: each lives in the user database (where additions go)
// and in the dictionary (from which entries are only removed); a list is the
// union of both tables.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "db/db.h"
#include "engine/records.h"

namespace tarnel {

// Why a user-database write could not be done.
inline constexpr const char* kNoUserDbMessage = "用户数据目录不可写（user.db 打不开）";

using WordSet = std::unordered_set<std::string>;

const char* list_table_name(WordList list);

// Every value of the list in both databases; unreadable tables add nothing.
WordSet load_list_set(Db& db, WordList list);

// Whether the word is black-listed in the user database or, failing that, in
// the dictionary.
bool is_blacklisted(Db& db, std::string_view value);

}  // namespace tarnel
