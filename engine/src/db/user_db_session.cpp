// Attaching the user database, retrying it while another program holds it,
// and storing what was held meanwhile: the one place that knows the waits.
#include "db/user_db_session.h"

#include <sqlite3.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "db/older_user_db.h"
#include "db/respelling.h"
#include "db/user_db_files.h"
#include "db/write_ahead_log.h"

namespace tarnel {

namespace {

// A user database that was locked is tried again at most this often, and
// waited for briefly each time: the try runs on a keystroke.
constexpr auto kUserDbRetryInterval = std::chrono::seconds(1);
constexpr int kBriefBusyMs = 10;
// Loading waits this long for a user database another program holds locked:
// the text service drops letters until its engine is loaded. One still locked
// is opened later, and what is learned meanwhile is held.
constexpr int kLoadBusyMs = 250;

// While words are held, a keystroke tries to store them at most this often,
// and stores at most this many steps in one transaction: a few milliseconds.
constexpr auto kHeldRetryInterval = std::chrono::seconds(1);
constexpr size_t kHeldStepsPerKey = 250;

// Held words are stored inside one write transaction: no other engine can
// learn in between, so their seqs are counted on from one reading of the
// highest.
constexpr std::string_view kHighestSeq = "SELECT COALESCE(MAX(seq),0) FROM user_word";
constexpr std::string_view kStoreHeld =
    "INSERT INTO user_word(key,value,weight,seq) VALUES(?1,?2,?3,?4) ON CONFLICT(key,value) DO UPDATE SET "
    "seq=excluded.seq";

bool apply_steps(Connection& user, const std::vector<HeldWord>& steps) {
  Statement highest = user.cached(kHighestSeq);
  if (!highest || !highest.step()) return false;
  int64_t seq = highest.int64(0);
  highest = {};
  for (const HeldWord& w : steps) {
    Statement st = user.cached(w.remove ? kRemoveUserWordSql : kStoreHeld);
    if (!st) return false;
    st.bind(1, w.key).bind(2, w.word);
    if (!w.remove) st.bind(3, kLearnedWeight).bind(4, ++seq);
    if (!st.run()) return false;
  }
  return true;
}

// Opens the user database (waiting busy_ms for a lock), brings its schema up
// to date, merges an older one and stores the held words (waiting as `wait`
// says); remembers the paths for another try when the file was locked.
void attach_user_db(UserDbSession& s, const UserDbPaths& paths, int busy_ms, Wait wait) {
  std::optional<PendingUserDb> pending = std::move(s.user_db_retry);
  s.user_db_retry.reset();
  const UserDbOpen opened = open_user_db(paths.user, busy_ms, !pending, s.user_db);
  if (opened == UserDbOpen::Busy || opened == UserDbOpen::Retry) {
    if (!pending) {
      if (opened == UserDbOpen::Busy)
        log_line("[tarnel_ime] user db busy (another program holds it locked), opened once it is free: " +
                 path_to_utf8(paths.user));
      pending = PendingUserDb{paths, {}};
    }
    pending->next_try = std::chrono::steady_clock::now() + kUserDbRetryInterval;
    s.user_db_retry = std::move(pending);
    return;
  }
  if (opened == UserDbOpen::Unusable) return;
  s.user_busy_ms = busy_ms;  // as opened
  if (sqlite3_db_readonly(s.user_db->raw(), "main") != 0) {
    log_line("[tarnel_ime] user db: " + path_to_utf8(paths.user) + " (read only)");
    return;
  }
  (void)s.user_db->exec("ALTER TABLE user_word ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;");
  // Learning asks for the highest seq on every word: without an index that
  // reads the whole table. Made here, after the upgrade, because an older
  // database gains its seq column only just above.
  (void)s.user_db->exec("CREATE INDEX IF NOT EXISTS user_word_seq ON user_word(seq);");
  change_once(*s.user_db, kRespelledRecord, [&] { return respell_user_word_keys(*s.user_db); });
  log_line("[tarnel_ime] user db: " + path_to_utf8(paths.user));
  merge_old_user_db(*user_db_for(s, wait), paths.older, paths.user);
  (void)store_held_words(s, wait);
}

}  // namespace

void attach_user_db_at_load(UserDbSession& s, const UserDbPaths& paths) {
  attach_user_db(s, paths, kLoadBusyMs, Wait::Full);
}

UserDbSession::~UserDbSession() {
  // Held words get one more try, with the full busy wait: nobody types into
  // an engine that is being freed.
  if (!held.empty()) {
    held.next_try = {};
    if (!user_db && user_db_retry) {
      const UserDbPaths paths = user_db_retry->paths;  // attaching consumes the retry
      attach_user_db(*this, paths, kBusyMs, Wait::Full);
    } else {
      (void)store_held_words(*this, Wait::Full);
    }
    if (!held.empty())
      log_line("[tarnel_ime] user db still busy when the engine was freed, " + std::to_string(held.size()) +
               " held words not stored: " + user_db_file(*this));
  }
  // Everything learned goes into the main file before the engine lets go.
  if (!user_db || !*user_db || sqlite3_db_readonly(user_db->raw(), "main") != 0) return;
  move_log_into_file(*user_db);
}

void retry_busy_user_db(UserDbSession& s) {
  const auto now = std::chrono::steady_clock::now();
  if (!s.user_db && s.user_db_retry && now >= s.user_db_retry->next_try) {
    const UserDbPaths paths = s.user_db_retry->paths;
    attach_user_db(s, paths, kBriefBusyMs, Wait::Brief);  // stores the held words too
  } else if (s.user_db && !s.held.empty() && now >= s.held.next_try) {
    (void)store_held_words(s, Wait::Brief);
  }
}

Connection* user_db_for(UserDbSession& s, Wait wait) {
  if (!s.user_db) return nullptr;
  const int busy_ms = wait == Wait::Brief ? kBriefBusyMs : kBusyMs;
  if (s.user_busy_ms != busy_ms) {
    s.user_db->set_busy_timeout(busy_ms);
    s.user_busy_ms = busy_ms;
  }
  return &*s.user_db;
}

Connection* user_db_to_read(UserDbSession& s, Wait wait) {
  if (std::chrono::steady_clock::now() < s.user_reads_paused_until) return nullptr;
  return user_db_for(s, wait);
}

void note_user_read_failed(UserDbSession& s) {
  if (s.user_db && failed_busy(*s.user_db))
    s.user_reads_paused_until = std::chrono::steady_clock::now() + kUserDbRetryInterval;
}

std::string user_db_file(UserDbSession& s) {
  if (s.user_db_retry) return path_to_utf8(s.user_db_retry->paths.user);
  const char* file = s.user_db ? sqlite3_db_filename(s.user_db->raw(), "main") : nullptr;
  return file ? file : "";
}

void pause_held_retries(UserDbSession& s) { s.held.next_try = std::chrono::steady_clock::now() + kHeldRetryInterval; }

bool store_held_words(UserDbSession& s, Wait wait) {
  if (s.held.empty()) return true;
  // Within a second of a failed try, the word manager does not wait either.
  if (std::chrono::steady_clock::now() < s.held.next_try) return false;
  Connection* user = user_db_for(s, wait);
  if (!user || sqlite3_db_readonly(user->raw(), "main") != 0) {
    pause_held_retries(s);
    return false;
  }
  // A keystroke stores a bounded part; the next keys store the rest.
  const std::vector<HeldWord> steps = s.held.first_steps(wait == Wait::Brief ? kHeldStepsPerKey : SIZE_MAX);
  bool stored = user->exec("BEGIN IMMEDIATE;").ok();
  if (stored) {
    stored = apply_steps(*user, steps) && user->exec("COMMIT;").ok();
    if (!stored) (void)user->exec("ROLLBACK;");
  }
  if (!stored) {
    pause_held_retries(s);
    return false;
  }
  s.held.stored(steps);
  if (!s.held.empty()) return false;
  if (s.held.logged_held)
    log_line("[tarnel_ime] user db free again, " + std::to_string(s.held.stored_count()) +
             " held words stored: " + user_db_file(s));
  s.held = HeldWords{};
  return true;
}

}  // namespace tarnel
