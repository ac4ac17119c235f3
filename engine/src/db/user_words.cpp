#include "db/user_words.h"

#include <sqlite3.h>

#include <map>

#include "base/platform.h"
#include "db/user_db_session.h"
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
constexpr std::string_view kIsStored = "SELECT 1 FROM user_word WHERE key=?1 AND value=?2";
constexpr std::string_view kClear = "DELETE FROM user_word";

bool is_text(const Statement& st, int col) { return st.is_utf8_text(col); }
bool is_int(const Statement& st, int col) { return st.column_type(col) == SQLITE_INTEGER; }

// The write failed only for now: another program holds the file, or a file
// opened for writing refuses a write for a moment. The change is held.
bool failed_for_now(const Connection& c) {
  if (failed_busy(c)) return true;
  return (sqlite3_errcode(c.raw()) & 0xff) == SQLITE_READONLY && sqlite3_db_readonly(c.raw(), "main") == 0;
}

// Said once per episode, however many keys meet the lock.
void log_holding(Db& db) {
  if (db.held.logged_held) return;
  db.held.logged_held = true;
  log_line("[tarnel_ime] user db busy (another program holds it locked), the user's words are held and stored once "
           "it is free, tried again every second: " +
           user_db_file(db));
}

// False past the bound: the change is refused, never taken and dropped.
bool room_for(Db& db, std::string_view key, std::string_view word) {
  if (db.held.size() < kMaxHeldWords || db.held.find(key, word)) return true;
  if (!db.held.logged_full) {
    db.held.logged_full = true;
    log_line("[tarnel_ime] user db busy and " + std::to_string(kMaxHeldWords) +
             " words held: further words are refused until it is free: " + user_db_file(db));
  }
  return false;
}

}  // namespace

bool store_learned_word(Connection& user, std::string_view key, std::string_view word) {
  Statement st = user.cached(kLearn);
  return st && st.bind(1, key).bind(2, word).bind(3, kLearnedWeight).run();
}

Result<Stored> learn_user_word(Db& db, std::string_view key, std::string_view word, Wait wait) {
  if (!db.user_db && !db.user_db_retry) return Result<Stored>::failure(kNoUserDbMessage);
  const std::string stored_key = spelled_as_table(key);
  // Behind held changes a word waits its turn: they are stored together.
  bool tried = false;
  if (db.held.empty() && db.user_db) {
    Connection& user = *user_db_for(db, wait);
    if (store_learned_word(user, stored_key, word)) return Result<Stored>::success(Stored::Now);
    if (!failed_for_now(user)) return Result<Stored>::failure(user.last_error());
    pause_held_retries(db);
    tried = true;
  }
  if (!room_for(db, stored_key, word)) return Result<Stored>::failure(kUserDbBusyMessage);
  db.held.learn(stored_key, word);
  log_holding(db);
  if (!tried && store_held_words(db, wait)) return Result<Stored>::success(Stored::Now);
  return Result<Stored>::success(Stored::Held);
}

std::vector<KeyedUserWord> user_words_for_key(Db& db, std::string_view key) {
  std::vector<KeyedUserWord> out;
  std::vector<KeyedUserWord> stored;
  if (Connection* user = user_db_to_read(db, Wait::Brief)) {
    Statement st = user->cached(kWordsForKey);
    st.bind(1, key);
    while (st.step())
      if (is_text(st, 0) && is_int(st, 1) && (db.held.empty() || !db.held.find(key, st.text_view(0))))
        stored.push_back({st.text(0), st.int64(1)});
    if (!st.ok()) {
      stored.clear();
      note_user_read_failed(db);
    }
  }
  if (!db.held.empty()) {
    // Learned after every stored word: ahead of them, numbered on from them.
    std::vector<std::string> held = db.held.learned_for_key(key);
    int64_t seq = (stored.empty() ? 0 : stored.front().seq) + static_cast<int64_t>(held.size());
    for (std::string& word : held) out.push_back({std::move(word), seq--});
  }
  out.insert(out.end(), std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()));
  return out;
}

void learn_word(Db& db, std::string_view key, std::string_view word) {
  if (key.empty() || word.empty()) return;
  (void)learn_user_word(db, key, word, Wait::Brief);
}

Result<Stored> add_user_word(Db& db, std::string_view key, std::string_view word) {
  return learn_user_word(db, key, word, Wait::Full);
}

std::vector<UserWord> list_user_words(Db& db) {
  std::vector<UserWord> out;
  // Stored weights of the pairs learned again while held: they keep them.
  std::map<std::pair<std::string, std::string>, int64_t> kept_weight;
  int64_t last_seq = 0;
  if (Connection* user = user_db_to_read(db, Wait::Brief)) {
    Statement st = user->cached(kListAll);
    while (st.step()) {
      if (!is_text(st, 0) || !is_text(st, 1) || !is_int(st, 2) || !is_int(st, 3)) continue;
      UserWord row{st.text(0), st.text(1), st.int64(2), st.int64(3)};
      last_seq = std::max(last_seq, row.seq);
      if (const HeldChange* held = db.held.find(row.key, row.value)) {
        if (!held->remove_stored) kept_weight[{row.key, row.value}] = row.weight;
        continue;
      }
      out.push_back(std::move(row));
    }
    if (!st.ok()) {
      out.clear();
      note_user_read_failed(db);
    }
  }
  for (HeldWord& w : db.held.learned_in_order()) {
    const auto kept = kept_weight.find({w.key, w.word});
    const int64_t weight = kept == kept_weight.end() ? kLearnedWeight : kept->second;
    out.push_back({std::move(w.key), std::move(w.word), weight, ++last_seq});
  }
  return out;
}

Result<int64_t> remove_user_word(Db& db, std::string_view key, std::string_view word) {
  if (!db.user_db && !db.user_db_retry) return Result<int64_t>::success(0);
  const std::string stored_key = spelled_as_table(key);
  if (db.user_db && store_held_words(db, Wait::Full)) {
    Connection& user = *user_db_for(db, Wait::Full);
    Statement st = user.cached(kRemoveUserWordSql);
    if (st && st.bind(1, std::string_view(stored_key)).bind(2, word).run())
      return Result<int64_t>::success(user.changes());
    if (!failed_for_now(user)) return Result<int64_t>::failure(user.last_error());
    pause_held_retries(db);
  }
  // Held: the removal is made when the held words are stored, and the word is
  // neither offered nor listed meanwhile. A row that cannot even be read may
  // be there.
  bool stored = false, known = false;
  if (Connection* user = user_db_for(db, Wait::Brief)) {
    Statement st = user->cached(kIsStored);
    stored = st && st.bind(1, std::string_view(stored_key)).bind(2, word).step();
    known = st && st.ok();
  }
  const bool remove_stored = stored || !known;
  if (remove_stored && !room_for(db, stored_key, word)) return Result<int64_t>::failure(kUserDbBusyMessage);
  const bool was_held = db.held.remove(stored_key, word, remove_stored);
  if (remove_stored) log_holding(db);
  return Result<int64_t>::success(was_held || stored ? 1 : 0);
}

Status clear_user_words(Db& db) {
  Connection* user = user_db_for(db, Wait::Full);
  if (!user) return Status::failure(kNoUserDbMessage);
  Statement st = user->cached(kClear);
  if (!st || !st.run()) return Status::failure(user->last_error());
  // Every word is gone, the held ones too.
  db.held = HeldWords{};
  return Status::success();
}

}  // namespace tarnel
