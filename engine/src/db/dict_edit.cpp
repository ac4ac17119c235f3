// Deleting a word from the main dictionary and adding one or changing its
// weight, through a short-lived writable connection. When the dictionary cannot
// be opened a second time, the user database stands in: a deletion becomes a
// black-list entry, an addition a learned user word.
#include "db/dict_edit.h"

#include <mutex>

#include "db/dictionary_file.h"
#include "db/respelling.h"
#include "db/lookups.h"
#include "db/user_words.h"
#include "db/word_lists.h"

namespace tarnel {

namespace {

constexpr const char* kDeletedReason = "用户删除";
constexpr const char* kDeleteSql = "DELETE FROM phrase WHERE key=?1 AND value=?2";
constexpr const char* kExistsSql = "SELECT 1 FROM phrase WHERE key=?1 AND value=?2";
constexpr const char* kUpdateSql = "UPDATE phrase SET weight=?1, jp=?2 WHERE key=?3 AND value=?4";
constexpr const char* kInsertSql = "INSERT INTO phrase (jp, key, value, weight) VALUES (?1,?2,?3,?4)";
constexpr const char* kForgetEveryCopySql = "DELETE FROM user_word WHERE value=?1";
constexpr const char* kValueLeftSql = "SELECT 1 FROM phrase WHERE value=?1 LIMIT 1";

// Runs a statement with text arguments; the count of rows changed.
template <class... Texts>
Result<int64_t> change(Connection& c, std::string_view sql, Texts... texts) {
  Statement st = c.cached(sql);
  int i = 0;
  (st.bind(++i, std::string_view(texts)), ...);
  if (!st || !st.run()) return Result<int64_t>::failure(edit_failure(c));
  return Result<int64_t>::success(c.changes());
}

// A learned copy of a deleted word would keep offering it: the copy under the
// deleted key goes, and once no reading of the word is left in the dictionary,
// every copy (one learned under initials, say) goes too.
Result<int64_t> forget_learned_copies(Connection& user, Connection& dict, std::string_view key, std::string_view value) {
  auto forgot = change(user, kRemoveUserWordSql, key, value);
  if (!forgot.ok()) return forgot;
  Statement left = dict.prepare_once(kValueLeftSql);
  if (!left || left.bind(1, value).step()) return forgot;
  return change(user, kForgetEveryCopySql, value);
}

// The word is black-listed and its learned copy goes, together or not at all.
Result<int64_t> delete_fallback(Db& db, std::string_view key, std::string_view value) {
  // Words handed on before are stored first, so that none comes back after.
  if (!store_held_words(db)) return Result<int64_t>::failure(kUserDbLockedMessage);
  std::lock_guard lock(dict_write_lock());
  auto done = edit_user_db(db, [&](Connection& user) {
    auto listed = add_to_list(user, WordList::Black, value, kDeletedReason);
    if (!listed.ok()) return listed;
    auto forgot = change(user, kRemoveUserWordSql, key, value);
    return forgot.ok() ? Result<int64_t>::success(1) : forgot;
  });
  if (done.ok()) invalidate_index_files(db);
  return done;
}

// The word is learned and taken off the black list, together or not at all.
Result<int> upsert_fallback(Db& db, std::string_view key, std::string_view value) {
  // Changes held from before go first: a held removal of the pair must not
  // undo this one later.
  if (!store_held_words(db)) return Result<int>::failure(kUserDbLockedMessage);
  std::lock_guard lock(dict_write_lock());
  auto done = edit_user_db(db, [&](Connection& user) {
    if (!store_learned_word(user, key, value)) return Result<int64_t>::failure(edit_failure(user));
    auto unblocked = remove_from_list(user, WordList::Black, value);
    return unblocked.ok() ? Result<int64_t>::success(1) : unblocked;
  });
  if (!done.ok()) return Result<int>::failure(done.error());
  invalidate_index_files(db);
  return Result<int>::success(1);
}

bool pair_exists(Connection& dict, std::string_view key, std::string_view value) {
  Statement st = dict.prepare_once(kExistsSql);
  return st && st.bind(1, key).bind(2, value).step();
}

// Deletes the rows and, in the same edit of the user database, the learned
// copies: the user database's write lock is taken first, so a lock of another
// program refuses the whole deletion before the dictionary is touched.
Result<int64_t> delete_rows(Db& db, Connection& dict, std::string_view key, std::string_view value) {
  auto remove = [&](Connection* user) {
    auto deleted = change(dict, kDeleteSql, key, value);
    if (!deleted.ok() || deleted.value() == 0 || !user) return deleted;
    auto forgot = forget_learned_copies(*user, dict, key, value);
    return forgot.ok() ? deleted : forgot;
  };
  if (!db.user_db && !db.user_db_retry) return remove(nullptr);
  // A held learning of the word would bring it back after the deletion.
  if (!store_held_words(db)) return Result<int64_t>::failure(kUserDbLockedMessage);
  return edit_user_db(db, [&](Connection& user) { return remove(&user); });
}

}  // namespace

Result<int64_t> main_delete(Db& db, std::string_view key, std::string_view value) {
  auto writable = open_dictionary_to_edit(db);
  if (!writable.ok()) return delete_fallback(db, key, value);

  std::lock_guard lock(dict_write_lock());
  Connection& dict = writable.value();
  respell_dictionary_before_edit(dict, db.dict_db);
  auto deleted = delete_rows(db, dict, key, value);
  dict.close();
  if (deleted.ok()) invalidate_index_files(db);
  return deleted;
}

// The key may carry syllable breaks (xi'an): the stored key is its letters
// alone, as the table spells them, and the breaks place the initials (xa).
Result<int> main_upsert(Db& db, std::string_view typed_key, std::string_view value, int64_t weight) {
  const std::string spelled = spelled_as_table(typed_key);
  const std::string key = without_breaks(spelled);
  if (!open_dictionary_to_edit(db).ok()) return upsert_fallback(db, key, value);

  std::lock_guard lock(dict_write_lock());
  auto writable = open_dictionary_to_edit(db);
  if (!writable.ok()) return Result<int>::failure(writable.error());
  Connection& dict = writable.value();
  respell_dictionary_before_edit(dict, db.dict_db);
  const std::string jp = initials_of_key(spelled);
  Statement st;
  if (pair_exists(dict, key, value)) {
    st = dict.prepare_once(kUpdateSql);
    st.bind(1, weight).bind(2, jp).bind(3, key).bind(4, value);
  } else {
    st = dict.prepare_once(kInsertSql);
    st.bind(1, jp).bind(2, key).bind(3, value).bind(4, weight);
  }
  if (!st || !st.run()) return Result<int>::failure(edit_failure(dict));
  st = {};
  dict.close();
  invalidate_index_files(db);
  return Result<int>::success(1);
}

}  // namespace tarnel
