#include "db/user_words.h"

#include <sqlite3.h>

#include <algorithm>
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

}  // namespace

bool store_learned_word(Connection& user, std::string_view key, std::string_view word) {
  Statement st = user.cached(kLearn);
  return st && st.bind(1, key).bind(2, word).bind(3, kLearnedWeight).run();
}

Result<Stored> learn_user_word(Db& db, std::string_view key, std::string_view word, Wait wait) {
  if (!db.user_db && !db.user_db_retry) return Result<Stored>::failure(kNoUserDbMessage);
  // A file opened read-only takes no word: nothing to hand on.
  if (db.user_db && sqlite3_db_readonly(db.user_db->raw(), "main") != 0)
    return Result<Stored>::failure("attempt to write a readonly database");
  const std::string stored_key = spelled_as_table(key);
  // A key hands the word to the worker; the word manager and the API write it
  // themselves when nothing is held, else behind the held changes.
  const bool nothing_held = with_held(db, [](HeldWords& held) { return held.empty(); });
  std::optional<UserDbWrite> write;
  Connection* written = wait == Wait::Full && nothing_held ? user_db_to_write(db, wait, write) : nullptr;
  if (written) {
    Connection& user = *written;
    if (store_learned_word(user, stored_key, word)) return Result<Stored>::success(Stored::Now);
    if (!failed_for_now(user)) return Result<Stored>::failure(user.last_error());
    pause_held_retries(db);
  }
  write.reset();  // the worker stores under the lock of its own
  if (!hold_learned(db, stored_key, word)) return Result<Stored>::failure(kUserDbBusyMessage);
  if (wait == Wait::Full && store_held_words(db)) return Result<Stored>::success(Stored::Now);
  return Result<Stored>::success(Stored::Held);
}

std::vector<KeyedUserWord> user_words_for_key(Db& db, std::string_view key) {
  std::vector<KeyedUserWord> out;
  std::vector<KeyedUserWord> stored;
  // The rows and the held changes are read as one: the worker marks a change
  // stored only under this lock. The query's transaction may have begun before
  // the last commits: what they stored of this key stands in for the older
  // rows this transaction still reads.
  std::lock_guard guard(db.store->lock);
  const HeldWords& held = db.store->held;
  std::map<std::string_view, const HeldWord*, std::less<>> recent;  // the last step of each word
  for (const HeldStore::RecentStep& r : db.store->recent)
    if (r.step.key == key) recent[r.step.word] = &r.step;
  if (Connection* user = user_db_to_read(db, Wait::Brief)) {
    Statement st = user->cached(kWordsForKey);
    st.bind(1, key);
    while (st.step()) {
      if (!is_text(st, 0) || !is_int(st, 1) || (!held.empty() && held.find(key, st.text_view(0)))) continue;
      if (const auto it = recent.find(st.text_view(0)); it != recent.end()) {
        if (it->second->remove || st.int64(1) < it->second->seq) continue;  // an older state of the row
        recent.erase(it);
      }
      stored.push_back({st.text(0), st.int64(1)});
    }
    if (!st.ok()) {
      stored.clear();
      note_user_read_failed(db);
    }
  }
  for (const auto& [word, step] : recent)
    if (!step->remove && (held.empty() || !held.find(key, word))) stored.push_back({step->word, step->seq});
  std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.seq > b.seq; });
  if (!held.empty()) {
    // Learned after every stored word: ahead of them, numbered on from them.
    std::vector<std::string> learned = held.learned_for_key(key);
    int64_t seq = (stored.empty() ? 0 : stored.front().seq) + static_cast<int64_t>(learned.size());
    for (std::string& word : learned) out.push_back({std::move(word), seq--});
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
  std::lock_guard guard(db.store->lock);
  const HeldWords& held = db.store->held;
  if (Connection* user = user_db_to_read(db, Wait::Brief)) {
    Statement st = user->cached(kListAll);
    while (st.step()) {
      if (!is_text(st, 0) || !is_text(st, 1) || !is_int(st, 2) || !is_int(st, 3)) continue;
      UserWord row{st.text(0), st.text(1), st.int64(2), st.int64(3)};
      last_seq = std::max(last_seq, row.seq);
      if (const HeldChange* change = held.find(row.key, row.value)) {
        if (!change->remove_stored) kept_weight[{row.key, row.value}] = row.weight;
        continue;
      }
      out.push_back(std::move(row));
    }
    if (!st.ok()) {
      out.clear();
      note_user_read_failed(db);
    }
  }
  for (HeldWord& w : held.learned_in_order()) {
    const auto kept = kept_weight.find({w.key, w.word});
    const int64_t weight = kept == kept_weight.end() ? kLearnedWeight : kept->second;
    out.push_back({std::move(w.key), std::move(w.word), weight, ++last_seq});
  }
  return out;
}

Result<int64_t> remove_user_word(Db& db, std::string_view key, std::string_view word) {
  if (!db.user_db && !db.user_db_retry) return Result<int64_t>::success(0);
  const std::string stored_key = spelled_as_table(key);
  if (db.user_db && store_held_words(db)) {
    std::optional<UserDbWrite> write;
    if (Connection* written = user_db_to_write(db, Wait::Full, write)) {
      Connection& user = *written;
      Statement st = user.cached(kRemoveUserWordSql);
      if (st && st.bind(1, std::string_view(stored_key)).bind(2, word).run())
        return Result<int64_t>::success(user.changes());
      if (!failed_for_now(user)) return Result<int64_t>::failure(user.last_error());
      pause_held_retries(db);
    }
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
  bool was_held = false;
  if (!hold_removal(db, stored_key, word, remove_stored, was_held))
    return Result<int64_t>::failure(kUserDbBusyMessage);
  // A removal still to be made says so, as a held addition does.
  if (remove_stored) return Result<int64_t>::success(kRemovalHeld);
  return Result<int64_t>::success(was_held ? 1 : 0);
}

Status clear_user_words(Db& db) {
  // The worker must not store a held word after the clearing.
  std::lock_guard one_store(db.store->storing);
  std::optional<UserDbWrite> write;
  Connection* user = user_db_to_write(db, Wait::Full, write);
  if (!user) return Status::failure(db.user_db_retry ? kUserDbLockedMessage : kNoUserDbMessage);
  Statement st = user->cached(kClear);
  if (!st || !st.run()) return Status::failure(user->last_error());
  // Every word is gone, the held ones too.
  with_held(db, [](HeldWords& held) { held = HeldWords{}; });
  forget_recently_stored(db);
  return Status::success();
}

}  // namespace tarnel
