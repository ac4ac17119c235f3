// Attaching the user database, retrying it while another program holds it,
// and storing what was held meanwhile: the one place that knows the waits.
#include "db/user_db_session.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <system_error>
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

// After a failed try the word manager and the API do not wait for the lock
// again within this time; the worker tries again after kWorkerRetry. A log
// that outgrew its bound is cut at the next moment no reader of an older
// state is left, which other programs learning at once make rare: tried
// every kLogRetry, each try waiting only briefly.
constexpr auto kHeldRetryInterval = std::chrono::seconds(1);
constexpr auto kWorkerRetry = std::chrono::milliseconds(100);
constexpr auto kLogRetry = std::chrono::milliseconds(20);
// The worker stores at most this many changes in one transaction: the log
// is checkpointed between them, and the changes are read under the lock keys take.
constexpr size_t kWorkerStepsPerStore = 250;
// A query's read transaction lasts milliseconds: a change stored longer ago
// than this is in every snapshot a query reads.
constexpr auto kRecentlyStored = std::chrono::seconds(2);
// The worker's own wait for a lock, short, as the word manager may wait for one
// try of it; it tries again every kWorkerRetry.
constexpr int kWorkerBusyMs = 10;

// Held words are stored inside one write transaction: no other engine can
// learn in between, so their seqs are counted on from one reading of the
// highest.
constexpr std::string_view kHighestSeq = "SELECT COALESCE(MAX(seq),0) FROM user_word";
constexpr std::string_view kStoreHeld =
    "INSERT INTO user_word(key,value,weight,seq) VALUES(?1,?2,?3,?4) ON CONFLICT(key,value) DO UPDATE SET "
    "seq=excluded.seq";

bool apply_steps(Connection& user, std::vector<HeldWord>& steps) {
  Statement highest = user.cached(kHighestSeq);
  if (!highest || !highest.step()) return false;
  int64_t seq = highest.int64(0);
  highest = {};
  for (HeldWord& w : steps) {
    Statement st = user.cached(w.remove ? kRemoveUserWordSql : kStoreHeld);
    if (!st) return false;
    st.bind(1, w.key).bind(2, w.word);
    if (!w.remove) st.bind(3, kLearnedWeight).bind(4, w.seq = ++seq);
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
  if (wait == Wait::Full) (void)store_held_words(s);
}

// Said once per episode, however many words meet the lock.
void log_holding(HeldStore& h, const std::string& file) {
  std::lock_guard guard(h.lock);
  if (h.held.logged_held) return;
  h.held.logged_held = true;
  log_line("[tarnel_ime] user db busy (another program holds it locked), the user's words are held and stored once "
           "it is free, tried again every 0.1 s: " +
           file);
}

// False past the bound: the change is refused, never taken and dropped.
bool room_for(HeldStore& h, std::string_view key, std::string_view word) {
  if (h.held.size() < kMaxHeldWords || h.held.find(key, word)) return true;
  if (!h.held.logged_full) {
    h.held.logged_full = true;
    log_line("[tarnel_ime] user db busy and " + std::to_string(kMaxHeldWords) +
             " words held: further words are refused until it is free: " + path_to_utf8(h.user_path));
  }
  return false;
}

// Stores the held changes on `user`, at most `limit` of them in one
// transaction; true when none are left. The write lock is taken first, so
// that while another program holds the file the changes are not even read;
// they are read under the lock and marked stored under it, the writing is
// done outside it: a key may learn meanwhile.
enum class Stored { All, Part, None };

Stored store_held_on(HeldStore& h, Connection& user, bool respect_pause, size_t limit) {
  std::lock_guard one_store(h.storing);
  {
    std::lock_guard guard(h.lock);
    if (h.held.empty()) return Stored::All;
    if (respect_pause && std::chrono::steady_clock::now() < h.held.next_try) return Stored::None;
  }
  std::vector<HeldWord> steps;
  bool stored = sqlite3_db_readonly(user.raw(), "main") == 0 && user.exec("BEGIN IMMEDIATE;").ok();
  if (stored) {
    {
      std::lock_guard guard(h.lock);
      steps = h.held.first_steps(limit);
    }
    stored = apply_steps(user, steps) && user.exec("COMMIT;").ok();
    if (!stored) (void)user.exec("ROLLBACK;");
  }
  std::lock_guard guard(h.lock);
  if (!stored) {
    h.held.next_try = std::chrono::steady_clock::now() + kHeldRetryInterval;
    return Stored::None;
  }
  h.held.stored(steps);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(h.recent, [&](const HeldStore::RecentStep& r) { return now - r.at > kRecentlyStored; });
  for (const HeldWord& step : steps) h.recent.push_back({step, now});
  if (!h.held.empty()) return Stored::Part;
  if (h.held.logged_held) {
    const char* file = sqlite3_db_filename(user.raw(), "main");
    log_line("[tarnel_ime] user db free again, " + std::to_string(h.held.stored_count()) +
             " held words stored: " + (file ? file : ""));
  }
  h.held = HeldWords{};
  return Stored::All;
}

// Stores what keys hand over, in order, and keeps the log bounded; retries
// while another program holds the file, until the session stops.
void run_worker(HeldStore& h) {
  std::optional<Connection> user;
  // The log outgrew its bound while a reader held on: it is cut once the
  // reader lets go, learning or not.
  bool over_bound = false;
  std::chrono::steady_clock::time_point next_cut{};
  std::unique_lock lk(h.lock);
  while (!h.stop) {
    if (h.held.empty() && !over_bound) {
      h.tries_done = h.tries_asked;  // nothing to store: every ask is answered
      h.tried.notify_all();
      h.wake.wait(lk, [&] { return h.stop || !h.held.empty(); });
      continue;
    }
    const uint64_t asked = h.tries_asked;
    lk.unlock();
    // Its own connection, with the same checks and settings as the engine's;
    // one refused for good is left to the engine's own tries.
    if (!user && open_user_db(h.user_path, kWorkerBusyMs, false, user) == UserDbOpen::Unusable) {
      lk.lock();
      h.tries_done = h.tries_asked = UINT64_MAX;  // nobody waits for it any more
      h.tried.notify_all();
      h.wake.wait(lk, [&] { return h.stop; });
      break;
    }
    const Stored outcome = user ? store_held_on(h, *user, false, kWorkerStepsPerStore) : Stored::None;
    const bool stored = outcome == Stored::All, failed = outcome == Stored::None;
    if (failed) log_holding(h, path_to_utf8(h.user_path));
    // A cut that a reader refused is tried again kLogRetry later, not after
    // every word.
    if (stored && (!over_bound || std::chrono::steady_clock::now() >= next_cut)) {
      over_bound = !cut_long_log(*user, kWorkerBusyMs);
      next_cut = std::chrono::steady_clock::now() + kLogRetry;
    }
    lk.lock();
    // A try asked for is answered once it failed or left nothing held.
    if (failed || h.held.empty()) {
      h.tries_done = asked;
      h.tried.notify_all();
    }
    if (h.stop) break;
    // A try asked for meanwhile is made at once, and so is the storing of a
    // word handed on while only the log waits.
    const auto asked_again = [&] { return h.stop || h.tries_asked > h.tries_done; };
    if (failed) h.wake.wait_for(lk, kWorkerRetry, asked_again);
    else if (over_bound) h.wake.wait_for(lk, kLogRetry, [&] { return asked_again() || !h.held.empty(); });
  }
}

void stop_worker(HeldStore& h) {
  {
    std::lock_guard guard(h.lock);
    h.stop = true;
  }
  h.wake.notify_all();
  if (h.worker.joinable()) h.worker.join();
  h.worker = {};
}

// Whether a worker runs that answers tries asked of it. Under h.lock.
bool worker_answers(const HeldStore& h) { return h.worker.joinable() && !h.stop && h.tries_asked != UINT64_MAX; }

// Asks the worker for a try at once; the number of that try. Under h.lock.
uint64_t ask_worker(HeldStore& h) {
  const uint64_t asked = ++h.tries_asked;
  h.wake.notify_one();
  return asked;
}

// One try of the running worker, asked and waited for (at most the full busy
// wait); false when there is no worker to ask.
bool worker_tried(HeldStore& h) {
  std::unique_lock lk(h.lock);
  if (!worker_answers(h)) return false;
  if (h.held.empty()) return true;
  const uint64_t mine = ask_worker(h);
  h.tried.wait_for(lk, std::chrono::milliseconds(kBusyMs), [&] { return h.tries_done >= mine || h.stop; });
  return true;
}

// Asks the running worker to store the held changes now and waits until none
// are left or `until` has passed (it tries again every kWorkerRetry while the
// file stays locked); the number still held, or none when no worker runs.
std::optional<size_t> stored_by_worker(HeldStore& h, std::chrono::steady_clock::time_point until) {
  std::unique_lock lk(h.lock);
  if (h.held.empty()) return 0;
  if (!worker_answers(h)) return std::nullopt;
  ask_worker(h);
  h.tried.wait_until(lk, until, [&] { return h.held.empty() || h.stop; });
  return h.held.size();
}

size_t held_count(HeldStore& h) {
  std::lock_guard guard(h.lock);
  return h.held.size();
}

// The sessions whose workers may hold words, for one more store as the
// process ends. Natively the library's exit handler runs while every thread
// is alive and no loader lock is held. A Windows DLL has no such moment: its
// handlers run under the loader lock after the other threads were ended (a
// worker may have died holding its lock), so there the host asks through the
// C interface as it leaves (the text service as it deactivates).
#ifndef _WIN32
struct LiveStores {
  std::mutex lock;
  std::vector<HeldStore*> stores;
};

// Never destroyed: an engine freed by a later exit handler still finds it.
LiveStores& live_stores() {
  static LiveStores* live = new LiveStores;
  return *live;
}

void store_live_at_exit() {
  LiveStores& live = live_stores();
  std::lock_guard guard(live.lock);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
  for (HeldStore* h : live.stores) {
    const size_t left = stored_by_worker(*h, until).value_or(held_count(*h));
    if (left != 0)
      log_line("[tarnel_ime] user db still busy when the process ended, " + std::to_string(left) +
               " held words not stored: " + path_to_utf8(h->user_path));
  }
}

void add_live_store(HeldStore* h) {
  static const bool at_exit = std::atexit(store_live_at_exit) == 0;
  (void)at_exit;
  LiveStores& live = live_stores();
  std::lock_guard guard(live.lock);
  live.stores.push_back(h);
}

void remove_live_store(HeldStore* h) {
  LiveStores& live = live_stores();
  std::lock_guard guard(live.lock);
  std::erase(live.stores, h);
}
#else
void add_live_store(HeldStore*) {}
void remove_live_store(HeldStore*) {}
#endif

// Wakes the worker, starting it the first time. Under h.lock. Without a
// thread the held words wait for the engine's own stores (the word manager's
// calls, the free).
void wake_worker(HeldStore& h) {
  if (!h.worker.joinable()) {
    try {
      h.worker = std::thread(run_worker, std::ref(h));
    } catch (const std::system_error&) {
      return;
    }
  }
  h.wake.notify_one();
}

}  // namespace

void attach_user_db_at_load(UserDbSession& s, const UserDbPaths& paths) {
  s.store->user_path = paths.user;
  add_live_store(s.store.get());
  attach_user_db(s, paths, kLoadBusyMs, Wait::Full);
}

UserDbSession::~UserDbSession() {
  if (!store) return;  // moved from
  remove_live_store(store.get());
  stop_worker(*store);
  // Held words get one more try, with the full busy wait: nobody types into
  // an engine that is being freed.
  if (!store->held.empty()) {
    store->held.next_try = {};
    if (!user_db && user_db_retry) {
      const UserDbPaths paths = user_db_retry->paths;  // attaching consumes the retry
      attach_user_db(*this, paths, kBusyMs, Wait::Full);
    } else {
      (void)store_held_words(*this);
    }
    if (!store->held.empty())
      log_line("[tarnel_ime] user db still busy when the engine was freed, " + std::to_string(store->held.size()) +
               " held words not stored: " + user_db_file(*this));
  }
  // Everything learned goes into the main file before the engine lets go.
  if (!user_db || !*user_db || sqlite3_db_readonly(user_db->raw(), "main") != 0) return;
  move_log_into_file(*user_db);
}

void retry_busy_user_db(UserDbSession& s) {
  if (!s.user_db && s.user_db_retry && std::chrono::steady_clock::now() >= s.user_db_retry->next_try) {
    const UserDbPaths paths = s.user_db_retry->paths;
    attach_user_db(s, paths, kBriefBusyMs, Wait::Brief);
  }
}

bool hold_learned(UserDbSession& s, std::string_view key, std::string_view word) {
  HeldStore& h = *s.store;
  std::lock_guard guard(h.lock);
  if (!room_for(h, key, word)) return false;
  h.held.learn(key, word);
  wake_worker(h);
  return true;
}

bool hold_removal(UserDbSession& s, std::string_view key, std::string_view word, bool stored_too, bool& was_held) {
  HeldStore& h = *s.store;
  std::lock_guard guard(h.lock);
  if (stored_too && !room_for(h, key, word)) return false;
  was_held = h.held.remove(key, word, stored_too);
  if (stored_too) wake_worker(h);
  return true;
}

void forget_recently_stored(UserDbSession& s) {
  std::lock_guard guard(s.store->lock);
  s.store->recent.clear();
}

bool wait_for_held_words(UserDbSession& s, std::chrono::milliseconds limit) {
  HeldStore& h = *s.store;
  std::unique_lock lk(h.lock);
  // The worker says so after each try.
  return h.tried.wait_for(lk, limit, [&] { return h.held.empty(); });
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

void pause_held_retries(UserDbSession& s) {
  with_held(s, [](HeldWords& held) { held.next_try = std::chrono::steady_clock::now() + kHeldRetryInterval; });
}

size_t store_held_now(UserDbSession& s, std::chrono::milliseconds limit) {
  // Without a worker that answers, the held words wait for the engine's own
  // stores (the word manager's calls, the free), which may wait longer.
  return stored_by_worker(*s.store, std::chrono::steady_clock::now() + limit).value_or(held_count(*s.store));
}

bool store_held_words(UserDbSession& s) {
  HeldStore& h = *s.store;
  {
    std::lock_guard guard(h.lock);
    if (h.held.empty()) return true;
    if (std::chrono::steady_clock::now() < h.held.next_try) return false;
  }
  if (worker_tried(h)) return with_held(s, [](HeldWords& held) { return held.empty(); });
  Connection* user = user_db_for(s, Wait::Full);
  if (!user) {
    pause_held_retries(s);
    return false;
  }
  return store_held_on(*s.store, *user, true, SIZE_MAX) == Stored::All;
}

}  // namespace tarnel
