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
constexpr const char* kForgetUserWordSql = "DELETE FROM user_word WHERE key=?1 AND value=?2";
constexpr const char* kForgetEveryCopySql = "DELETE FROM user_word WHERE value=?1";
constexpr const char* kValueLeftSql = "SELECT 1 FROM phrase WHERE value=?1 LIMIT 1";

// A learned copy of a deleted word would keep offering it: the copy under the
// deleted key goes, and once no reading of the word is left in the dictionary,
// every copy (one learned under initials, say) goes too.
void forget_learned_copies(Db& db, Connection& dict, std::string_view key, std::string_view value) {
  Connection* user = user_db_for(db, Wait::Full);
  if (!user) return;
  if (Statement st = user->cached(kForgetUserWordSql)) (void)st.bind(1, key).bind(2, value).run();
  Statement left = dict.prepare_once(kValueLeftSql);
  if (!left || left.bind(1, value).step()) return;
  if (Statement st = user->cached(kForgetEveryCopySql)) (void)st.bind(1, value).run();
}

Result<int64_t> delete_fallback(Db& db, std::string_view key, std::string_view value) {
  auto listed = add_list_entry(db, WordList::Black, value, kDeletedReason);
  if (!listed.ok()) return Result<int64_t>::failure(listed.error());
  if (Connection* user = user_db_for(db, Wait::Full))
    if (Statement st = user->cached(kForgetUserWordSql)) (void)st.bind(1, key).bind(2, value).run();
  invalidate_index_files(db);
  return Result<int64_t>::success(1);
}

// 1 when the word is stored, 2 when it is held until the user database is free.
Result<int> upsert_fallback(Db& db, std::string_view key, std::string_view value) {
  // learn_user_word fails without a user database or past the held words'
  // bound: nothing could be stored, so the edit is not reported as done.
  const auto learned = learn_user_word(db, key, value, Wait::Full);
  if (!learned.ok()) return Result<int>::failure(learned.error());
  (void)remove_list_entry(db, WordList::Black, value);
  invalidate_index_files(db);
  return Result<int>::success(learned.value() == Stored::Now ? 1 : 2);
}

bool pair_exists(Connection& dict, std::string_view key, std::string_view value) {
  Statement st = dict.prepare_once(kExistsSql);
  return st && st.bind(1, key).bind(2, value).step();
}

}  // namespace

Result<int64_t> main_delete(Db& db, std::string_view key, std::string_view value) {
  auto writable = open_writable_dictionary(db);
  if (!writable.ok()) return delete_fallback(db, key, value);

  std::lock_guard lock(dict_write_lock());
  Connection& dict = writable.value();
  respell_dictionary_before_edit(dict, db.dict_db);
  Statement st = dict.prepare_once(kDeleteSql);
  if (!st || !st.bind(1, key).bind(2, value).run()) return Result<int64_t>::failure(dict.last_error());
  st = {};
  const int64_t deleted = dict.changes();
  if (deleted > 0) forget_learned_copies(db, dict, key, value);
  dict.close();
  invalidate_index_files(db);
  return Result<int64_t>::success(deleted);
}

// The key may carry syllable breaks (xi'an): the stored key is its letters
// alone, as the table spells them, and the breaks place the initials (xa).
Result<int> main_upsert(Db& db, std::string_view typed_key, std::string_view value, int64_t weight) {
  const std::string spelled = spelled_as_table(typed_key);
  const std::string key = without_breaks(spelled);
  if (!open_writable_dictionary(db).ok()) return upsert_fallback(db, key, value);

  std::lock_guard lock(dict_write_lock());
  auto writable = open_writable_dictionary(db);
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
  if (!st || !st.run()) return Result<int>::failure(dict.last_error());
  st = {};
  dict.close();
  invalidate_index_files(db);
  return Result<int>::success(1);
}

}  // namespace tarnel
