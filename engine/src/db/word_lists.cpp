/*
 * Reads and edits the black and white word lists over two connections. Reads go through
 * for_each_connection, which visits the user database when it can be read and then the dictionary,
 * so each list is the union of both tables. Additions touch only the user database, inside
 * edit_user_db under the dictionary write lock. Removals edit it there and then also try the
 * dictionary's own table. sql_of picks each list's statements, so every operation is written once
 * for both lists.
 */
#include "db/word_lists.h"

#include <mutex>

#include "db/dictionary_file.h"

namespace tarnel {

namespace {

// The statements of one list; the table names are constants, never input.
struct ListSql {
  std::string_view insert;
  std::string_view remove;
  std::string_view entries;
  std::string_view values;
};

constexpr ListSql kBlackSql{
    "INSERT OR IGNORE INTO word_blacklist (value, reason) VALUES (?1, ?2)",
    "DELETE FROM word_blacklist WHERE value=?1",
    "SELECT value, reason FROM word_blacklist",
    "SELECT value FROM word_blacklist",
};
constexpr ListSql kWhiteSql{
    "INSERT OR IGNORE INTO word_whitelist (value, reason) VALUES (?1, ?2)",
    "DELETE FROM word_whitelist WHERE value=?1",
    "SELECT value, reason FROM word_whitelist",
    "SELECT value FROM word_whitelist",
};
constexpr std::string_view kIsBlacklisted = "SELECT 1 FROM word_blacklist WHERE value=?1";

// Any value other than Black gets the white list's statements.
const ListSql& sql_of(WordList list) { return list == WordList::Black ? kBlackSql : kWhiteSql; }

// The user database (when present and readable), then the dictionary; f
// tells whether its reads ran.
template <class F>
void for_each_connection(Db& db, Wait wait, F&& f) {
  // A failed user read is reported through note_user_read_failed, but the dictionary is still
  // read, so a broken user table only loses its own rows; the dictionary's result is ignored.
  if (Connection* user = user_db_to_read(db, wait); user && !f(*user)) note_user_read_failed(db);
  f(db.dict_db);
}

std::string text_or_empty(const Statement& st, int col) {
  return st.is_utf8_text(col) ? st.text(col) : std::string();
}

}  // namespace

const char* list_table_name(WordList list) { return list == WordList::Black ? "word_blacklist" : "word_whitelist"; }

WordSet load_list_set(Db& db, WordList list) {
  WordSet out;
  for_each_connection(db, Wait::Brief, [&](Connection& c) {
    Statement st = c.cached(sql_of(list).values);
    // Values that are not UTF-8 text are skipped rather than added as empty strings.
    while (st.step())
      if (st.is_utf8_text(0)) out.emplace(st.text_view(0));
    return st.ok();
  });
  return out;
}

bool is_blacklisted(Db& db, std::string_view value) {
  bool found = false;
  for_each_connection(db, Wait::Brief, [&](Connection& c) {
    // The user database goes first, so this only spares the dictionary's query once the word was
    // already found there.
    if (found) return true;
    Statement st = c.cached(kIsBlacklisted);
    // One row is enough: found is whether the first step produced a row.
    found = st.bind(1, value).step();
    return st.ok();
  });
  return found;
}

Result<int64_t> add_list_entry(Db& db, WordList list, std::string_view value, std::string_view reason) {
  // Held for the whole edit, so it does not interleave with other edits taking the same lock.
  std::lock_guard lock(dict_write_lock());
  return edit_user_db(db, [&](Connection& user) { return add_to_list(user, list, value, reason); });
}

Result<int64_t> add_to_list(Connection& user, WordList list, std::string_view value, std::string_view reason) {
  Statement st = user.cached(sql_of(list).insert);
  // A statement that failed to prepare or run yields edit_failure's message; on success changes()
  // is returned, so a value already present (INSERT OR IGNORE) gives 0.
  if (!st || !st.bind(1, value).bind(2, reason).run()) return Result<int64_t>::failure(edit_failure(user));
  return Result<int64_t>::success(user.changes());
}

Result<int64_t> remove_list_entry(Db& db, WordList list, std::string_view value) {
  std::lock_guard lock(dict_write_lock());
  auto removed = edit_user_db(db, [&](Connection& user) { return remove_from_list(user, list, value); });
  // A failed user edit returns before the dictionary is touched.
  if (!removed.ok()) return removed;
  // The dictionary's copy of the list is cleaned too when it can be written;
  // a dictionary that cannot (or is held by another program) keeps its entry.
  if (auto dict = open_dictionary_to_edit(db); dict.ok()) dict->prepare_once(sql_of(list).remove).bind(1, value).run();
  // The count is the user database's alone; the dictionary's deletion result is not checked.
  return removed;
}

Result<int64_t> remove_from_list(Connection& user, WordList list, std::string_view value) {
  Statement st = user.cached(sql_of(list).remove);
  if (!st || !st.bind(1, value).run()) return Result<int64_t>::failure(edit_failure(user));
  // A value that was not in the table gives 0, not a failure.
  return Result<int64_t>::success(user.changes());
}

std::vector<ListEntry> list_entries(Db& db, WordList list) {
  std::vector<ListEntry> out;
  // seen drops duplicate values across both tables; the user database is read first, so its reason
  // is kept when both hold a value.
  WordSet seen;
  for_each_connection(db, Wait::Brief, [&](Connection& c) {
    Statement st = c.cached(sql_of(list).entries);
    while (st.step()) {
      // A NULL or non-text column becomes an empty string.
      ListEntry entry{text_or_empty(st, 0), text_or_empty(st, 1)};
      if (seen.insert(entry.value).second) out.push_back(std::move(entry));
    }
    return st.ok();
  });
  return out;
}

}  // namespace tarnel
