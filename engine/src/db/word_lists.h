// Black and white lists: each lives in the user database (where additions go)
// and in the dictionary (from which entries are only removed); a list is the
// union of both tables.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/records.h"
#include "base/result.h"
#include "db/db.h"

namespace tarnel {

// Why a user-database write could not be done.
inline constexpr const char* kNoUserDbMessage = "用户数据目录不可写（user.db 打不开）";
inline constexpr const char* kUserDbLockedMessage = "用户词库正被其他程序占用，请稍后再试";

using WordSet = std::unordered_set<std::string>;

const char* list_table_name(WordList list);

// Every value of the list in both databases; unreadable tables add nothing.
WordSet load_list_set(Db& db, WordList list);

// Whether the word is black-listed in the user database or, failing that, in
// the dictionary.
bool is_blacklisted(Db& db, std::string_view value);

// Adds to the user database's table (the count of rows added); removes from
// both tables (the count removed from the user database); lists both tables.
Result<int64_t> add_list_entry(Db& db, WordList list, std::string_view value, std::string_view reason);
Result<int64_t> remove_list_entry(Db& db, WordList list, std::string_view value);
std::vector<ListEntry> list_entries(Db& db, WordList list);

}  // namespace tarnel
