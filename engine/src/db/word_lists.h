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
#include "db/user_db_edit.h"

namespace tarnel {

using WordSet = std::unordered_set<std::string>;

const char* list_table_name(WordList list);

// Every value of the list in both databases; unreadable tables add nothing.
WordSet load_list_set(Db& db, WordList list);

// Whether the word is black-listed in the user database or, failing that, in
// the dictionary.
bool is_blacklisted(Db& db, std::string_view value);

// Adds to the user database's table (the count of rows added); removes from
// both tables (the count removed from the user database); lists both tables.
// Edits of the word manager: refused with kUserDbLockedMessage, after a
// key's wait, while another program holds the user database.
Result<int64_t> add_list_entry(Db& db, WordList list, std::string_view value, std::string_view reason);
Result<int64_t> remove_list_entry(Db& db, WordList list, std::string_view value);
std::vector<ListEntry> list_entries(Db& db, WordList list);
// The addition and the removal alone, on a user database inside an edit (the
// count of rows changed).
Result<int64_t> add_to_list(Connection& user, WordList list, std::string_view value, std::string_view reason);
Result<int64_t> remove_from_list(Connection& user, WordList list, std::string_view value);

}  // namespace tarnel
