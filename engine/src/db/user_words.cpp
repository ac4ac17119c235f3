#include "db/user_words.h"

#include <sqlite3.h>

#include "db/word_lists.h"
#include "syllable/syllable.h"

namespace tarnel {

namespace {

// One statement, so the next seq is read inside the write that stores it:
// engines learning at the same time never share a seq.
constexpr std::string_view kLearn =
    "INSERT INTO user_word(key,value,weight,seq) VALUES(?1,?2,?3,(SELECT COALESCE(MAX(seq),0)+1 FROM user_word))\n"
    "             ON CONFLICT(key,value) DO UPDATE SET seq=excluded.seq";
constexpr std::string_view kWordsForKey = "SELECT value, seq FROM user_word WHERE key=?1 ORDER BY seq DESC";
constexpr std::string_view kListAll = "SELECT key, value, weight, seq FROM user_word ORDER BY seq ASC";
constexpr std::string_view kRemove = "DELETE FROM user_word WHERE key=?1 AND value=?2";
constexpr std::string_view kClear = "DELETE FROM user_word";

bool is_text(const Statement& st, int col) { return st.is_utf8_text(col); }
bool is_int(const Statement& st, int col) { return st.column_type(col) == SQLITE_INTEGER; }

}  // namespace

Status learn_user_word(Db& db, std::string_view key, std::string_view word) {
  reopen_busy_user_db(db);
  if (!db.user_db) {
    // Stored once the other program lets go of the file.
    if (hold_learned_word(db, key, word)) return Status::success();
    return Status::failure(kNoUserDbMessage);
  }
  Connection& user = *db.user_db;
  const std::string stored_key = spelled_as_table(key);
  Statement st = user.cached(kLearn);
  if (!st || !st.bind(1, std::string_view(stored_key)).bind(2, word).bind(3, kLearnedWeight).run())
    return Status::failure(user.last_error());
  return Status::success();
}

std::vector<KeyedUserWord> user_words_for_key(Db& db, std::string_view key) {
  std::vector<KeyedUserWord> out;
  if (!db.user_db) return out;
  Statement st = db.user_db->cached(kWordsForKey);
  st.bind(1, key);
  while (st.step())
    if (is_text(st, 0) && is_int(st, 1)) out.push_back({st.text(0), st.int64(1)});
  if (!st.ok()) out.clear();
  return out;
}

void learn_word(Db& db, std::string_view key, std::string_view word) {
  if (key.empty() || word.empty()) return;
  (void)learn_user_word(db, key, word);
}

Status add_user_word(Db& db, std::string_view key, std::string_view word) {
  return learn_user_word(db, key, word);
}

std::vector<UserWord> list_user_words(Db& db) {
  std::vector<UserWord> out;
  if (!db.user_db) return out;
  Statement st = db.user_db->cached(kListAll);
  while (st.step())
    if (is_text(st, 0) && is_text(st, 1) && is_int(st, 2) && is_int(st, 3))
      out.push_back({st.text(0), st.text(1), st.int64(2), st.int64(3)});
  if (!st.ok()) out.clear();
  return out;
}

Result<int64_t> remove_user_word(Db& db, std::string_view key, std::string_view word) {
  reopen_busy_user_db(db);
  if (!db.user_db) return Result<int64_t>::success(0);
  Connection& user = *db.user_db;
  const std::string stored_key = spelled_as_table(key);
  Statement st = user.cached(kRemove);
  if (!st || !st.bind(1, std::string_view(stored_key)).bind(2, word).run())
    return Result<int64_t>::failure(user.last_error());
  return Result<int64_t>::success(user.changes());
}

Status clear_user_words(Db& db) {
  reopen_busy_user_db(db);
  if (!db.user_db) return Status::failure(kNoUserDbMessage);
  Connection& user = *db.user_db;
  Statement st = user.cached(kClear);
  if (!st || !st.run()) return Status::failure(user.last_error());
  return Status::success();
}

}  // namespace tarnel
