// The learning worker's thread, its tries and the registry the end of the
// process asks (see learning_worker.h).
#include "db/learning_worker.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "base/platform.h"
#include "db/user_db_files.h"
#include "db/user_db_follow.h"
#include "db/user_schema.h"
#include "db/write_ahead_log.h"

namespace tarnel {

namespace {

// The worker tries again after kWorkerRetry while the file is locked. A log
// that outgrew its bound is cut at the next moment no reader of an older
// state is left, which other programs learning at once make rare: tried
// every kLogRetry, each try waiting only briefly.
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

}  // namespace

void log_held_busy(HeldStore& h) {
  if (h.held.logged_held) return;
  h.held.logged_held = true;
  log_line("[tarnel_ime] user db busy (another program holds it locked), the user's words are held and stored once "
           "it is free, tried again every 0.1 s: " +
           path_to_utf8(h.user_path));
}

// The write lock is taken first, so that while another program holds the
// file the changes are not even read;
// they are read under the lock and marked stored under it, the writing is
// done outside it: a key may learn meanwhile.
HeldOutcome store_held_on(HeldStore& h, std::optional<Connection>& user_db, int busy_ms, bool respect_pause,
                          size_t limit) {
  std::lock_guard one_store(h.storing);
  {
    std::lock_guard guard(h.lock);
    if (h.held.empty()) return HeldOutcome::All;
    if (respect_pause && std::chrono::steady_clock::now() < h.held.next_try) return HeldOutcome::None;
  }
  const UserDbWrite write(user_db, h.user_path, busy_ms);
  if (write.reopened()) h.followed_recovery = true;
  if (!user_db) {
    std::lock_guard guard(h.lock);
    if (write.start() == WriteStart::Busy) log_held_busy(h);
    h.held.next_try = std::chrono::steady_clock::now() + kHeldRetryInterval;
    return HeldOutcome::None;
  }
  Connection& user = *user_db;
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
    if (failed_busy(user)) log_held_busy(h);
    h.held.next_try = std::chrono::steady_clock::now() + kHeldRetryInterval;
    return HeldOutcome::None;
  }
  h.held.stored(steps);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(h.recent, [&](const HeldStore::RecentStep& r) { return now - r.at > kRecentlyStored; });
  for (const HeldWord& step : steps) h.recent.push_back({step, now});
  if (!h.held.empty()) return HeldOutcome::Part;
  if (h.held.logged_held) {
    const char* file = sqlite3_db_filename(user.raw(), "main");
    log_line("[tarnel_ime] user db free again, " + std::to_string(h.held.stored_count()) +
             " held words stored: " + (file ? file : ""));
  }
  h.held = HeldWords{};
  return HeldOutcome::All;
}

namespace {

// Keys first: the worker stores once the keys paused this long, or at once
// when this many changes are held, so it never takes the CPU from a key.
constexpr auto kKeysPause = std::chrono::milliseconds(150);
constexpr size_t kStoreAtOnce = 64;
// After a refusal that may pass (two names for a moment, a full disk, an I/O
// error, too many open files) the pause before the next try doubles from
// kWorkerRetry up to this; a try asked for is made at once.
constexpr auto kLongestRefusedPause = std::chrono::milliseconds(4000);
// Waiting for a reader to let go of the log backs off from kLogRetry to this.
constexpr auto kLongestCutPause = std::chrono::milliseconds(500);

constexpr std::string_view kLockedByAnother = "another program holds it locked";

// Why a try stored nothing: another program's lock (tried again every
// kWorkerRetry), or a refusal that may pass, in the words that say it.
struct Refusal {
  bool busy = false;
  std::string cause;
};

Refusal refusal_of(const Connection& user) {
  if (failed_busy(user)) return {true, std::string(kLockedByAnother)};
  return {false, user.last_error()};
}

// Its own connection, with the same checks, settings and upgrade as the
// engine's. What the open says is kept, to be said once by the caller.
Refusal open_worker_connection(HeldStore& h, std::optional<Connection>& user) {
  std::string said;
  UserDbOpen opened;
  {
    LogCapture capture(said);
    opened = open_user_db(h.user_path, kWorkerBusyMs, false, user);
  }
  if (opened == UserDbOpen::Opened && user) {
    if (sqlite3_db_readonly(user->raw(), "main") == 0) upgrade_user_schema(*user);
    return {};
  }
  user.reset();
  if (opened == UserDbOpen::Busy) return {true, std::string(kLockedByAnother)};
  if (said.empty()) said = "the user db could not be opened";
  return {false, said};
}

// Said once per cause, however many tries meet it (another program's lock
// once per episode).
void log_refusal(HeldStore& h, const Refusal& refusal, std::string& said_last) {
  std::lock_guard guard(h.lock);
  if (refusal.busy) return log_held_busy(h);
  if (refusal.cause == said_last) return;
  said_last = refusal.cause;
  h.held.logged_held = true;
  log_line("[tarnel_ime] user db refused the held words, which are offered meanwhile and tried again (at most every " +
           std::to_string(kLongestRefusedPause.count() / 1000) + " s): " + path_to_utf8(h.user_path) + " (" +
           refusal.cause + ")");
}

// Waits, under h.lock, until the keys paused, many changes are held, a try is
// asked for or the session stops.
void wait_for_keys_to_pause(HeldStore& h, std::unique_lock<std::mutex>& lk) {
  while (!h.stop && h.tries_asked == h.tries_done && h.held.size() < kStoreAtOnce) {
    const auto until = h.last_key + kKeysPause;
    if (std::chrono::steady_clock::now() >= until) return;
    h.wake.wait_until(lk, until);
  }
}

template <class Duration>
Duration doubled(Duration pause, Duration longest) {
  return std::min(pause * 2, longest);
}

// Stores what keys hand over, in order, once they pause, and keeps the log
// bounded; tries again while the file refuses, until the session stops. Every
// use of SQLite is under h.storing, so that a fork never copies it half done.
void run_worker(HeldStore& h) {
  lower_this_thread_priority();
  std::optional<Connection> user;
  // The log outgrew its bound while a reader held on: it is cut once the
  // reader lets go, learning or not.
  bool over_bound = false;
  std::chrono::steady_clock::time_point next_cut{};
  auto cut_pause = kLogRetry;
  auto refused_pause = kWorkerRetry;
  std::string said_last;
  std::unique_lock lk(h.lock);
  while (!h.stop) {
    if (h.held.empty() && !over_bound) {
      h.tries_done = h.tries_asked;  // nothing to store: every ask is answered
      h.tried.notify_all();
      h.idle = true;
      h.wake.wait(lk, [&] { return h.stop || !h.held.empty(); });
      h.idle = false;
      continue;
    }
    if (!h.held.empty()) wait_for_keys_to_pause(h, lk);
    if (h.stop) break;
    const uint64_t asked = h.tries_asked;
    lk.unlock();
    Refusal refusal;
    HeldOutcome outcome = HeldOutcome::None;
    {
      std::lock_guard in_sqlite(h.storing);
      if (!user) refusal = open_worker_connection(h, user);
    }
    if (user) {
      outcome = store_held_on(h, user, kWorkerBusyMs, false, kWorkerStepsPerStore);
      // Without a connection left, the file is being recovered.
      if (outcome == HeldOutcome::None) refusal = user ? refusal_of(*user) : Refusal{true, std::string(kLockedByAnother)};
    }
    const bool stored = outcome == HeldOutcome::All, failed = outcome == HeldOutcome::None;
    if (failed) log_refusal(h, refusal, said_last);
    {
      std::lock_guard in_sqlite(h.storing);
      // A connection that met more than a lock is opened afresh at the next
      // try: the file may have been replaced meanwhile.
      if (failed && !refusal.busy) close_user_db(user, h.user_path, false);
      if (stored && (!over_bound || std::chrono::steady_clock::now() >= next_cut)) {
        const bool was_over = over_bound;
        over_bound = !cut_long_log(*user, kWorkerBusyMs);
        cut_pause = over_bound && was_over ? doubled(cut_pause, kLongestCutPause) : kLogRetry;
        next_cut = std::chrono::steady_clock::now() + cut_pause;
      }
    }
    if (!failed) {
      said_last.clear();
      refused_pause = kWorkerRetry;
    }
    lk.lock();
    h.refused = failed && !refusal.busy;
    // A try asked for is answered once it failed or left nothing held.
    if (failed || h.held.empty()) {
      h.tries_done = asked;
      h.tried.notify_all();
    }
    if (h.stop) break;
    // A try asked for meanwhile is made at once, and so is the storing of a
    // word handed on while only the log waits.
    const auto asked_again = [&] { return h.stop || h.tries_asked > h.tries_done; };
    if (failed) {
      const auto pause = refusal.busy ? kWorkerRetry : refused_pause;
      if (!refusal.busy) refused_pause = doubled(refused_pause, kLongestRefusedPause);
      h.wake.wait_for(lk, pause, asked_again);
    } else if (over_bound) {
      h.idle = true;
      h.wake.wait_until(lk, next_cut, [&] { return asked_again() || !h.held.empty(); });
      h.idle = false;
    }
  }
  lk.unlock();
  std::lock_guard in_sqlite(h.storing);
  close_user_db(user, h.user_path, false);
}

}  // namespace

void stop_worker(HeldStore& h) {
  {
    std::lock_guard guard(h.lock);
    h.stop = true;
  }
  h.wake.notify_all();
  if (h.worker.joinable()) h.worker.join();
  h.worker = {};
}

namespace {

// Whether a worker runs that answers tries asked of it. Under h.lock.
bool worker_answers(const HeldStore& h) { return h.worker.joinable() && !h.stop; }

// Asks the worker for a try at once; the number of that try. Under h.lock.
uint64_t ask_worker(HeldStore& h) {
  const uint64_t asked = ++h.tries_asked;
  h.wake.notify_one();
  return asked;
}

}  // namespace

bool worker_tried(HeldStore& h, std::chrono::milliseconds limit) {
  std::unique_lock lk(h.lock);
  if (!worker_answers(h)) return false;
  if (h.held.empty()) return true;
  const uint64_t mine = ask_worker(h);
  h.tried.wait_for(lk, limit, [&] { return h.tries_done >= mine || h.stop; });
  return true;
}

// The worker tries again every kWorkerRetry while the file stays locked.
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
// is alive and no loader lock is held (the library is never unloaded, so it
// does not run at a dlclose). A Windows DLL has no such moment: its handlers
// run under the loader lock after the other threads were ended (a worker may
// have died holding its lock), so there the host asks through the C
// interface as it leaves (the text service as it deactivates).
#ifndef _WIN32
namespace {

struct LiveStores {
  std::mutex lock;
  std::condition_variable left;  // a store left the list
  std::vector<HeldStore*> stores;
};

// Never destroyed: an engine freed by a later exit handler still finds it.
LiveStores& live_stores() {
  static LiveStores* live = new LiveStores;
  return *live;
}

// Whether the end of the process waits for the store's held words: its
// worker stores them (unless the file refused it for more than a lock), or
// the thread freeing its engine does. Under h.lock.
bool still_storing(const HeldStore& h) { return !h.held.empty() && ((worker_answers(h) && !h.refused) || h.stop); }

void store_live_at_exit() {
  LiveStores& live = live_stores();
  std::unique_lock guard(live.lock);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
  for (HeldStore* h : live.stores) {
    std::lock_guard held(h->lock);
    if (!h->held.empty() && worker_answers(*h)) ask_worker(*h);
  }
  const auto any_storing = [&] {
    return std::ranges::any_of(live.stores, [](HeldStore* h) {
      std::lock_guard held(h->lock);
      return still_storing(*h);
    });
  };
  // Workers say nothing to this list: it is looked at again every few
  // milliseconds; an engine freed on another thread leaves it once stored.
  while (any_storing() && std::chrono::steady_clock::now() < until)
    live.left.wait_for(guard, std::chrono::milliseconds(5));
  for (HeldStore* h : live.stores)
    if (const size_t left = held_count(*h); left != 0)
      log_line("[tarnel_ime] user db still busy when the process ended, " + std::to_string(left) +
               " held words not stored: " + path_to_utf8(h->user_path));
}

// A fork copies only the thread that forked: the child's stores must not wait
// for workers it has not got, nor for locks or condition variables they held.
// The parent's locks are taken around the fork, each store's SQLite use with
// them, so nothing is copied half done.
void lock_stores_for_fork() {
  LiveStores& live = live_stores();
  live.lock.lock();
  for (HeldStore* h : live.stores) {
    h->storing.lock();
    h->lock.lock();
  }
}

void unlock_stores_after_fork() {
  LiveStores& live = live_stores();
  for (HeldStore* h : live.stores) {
    h->lock.unlock();
    h->storing.unlock();
  }
  live.lock.unlock();
}

// Placement-new over the copies: their owners and waiters are not in the child.
void reset_stores_in_child() {
  LiveStores& live = live_stores();
  for (HeldStore* h : live.stores) {
    new (&h->lock) std::mutex;
    new (&h->storing) std::mutex;
    new (&h->wake) std::condition_variable;
    new (&h->tried) std::condition_variable;
    new (&h->worker) std::thread;  // the parent's worker: not joined, not here
    h->idle = false;
    h->tries_done = h->tries_asked;
  }
  new (&live.lock) std::mutex;
  new (&live.left) std::condition_variable;
}

}  // namespace

void add_live_store(HeldStore* h) {
  static const bool registered =
      std::atexit(store_live_at_exit) == 0 &&
      pthread_atfork(lock_stores_for_fork, unlock_stores_after_fork, reset_stores_in_child) == 0;
  (void)registered;
  LiveStores& live = live_stores();
  std::lock_guard guard(live.lock);
  live.stores.push_back(h);
}

void remove_live_store(HeldStore* h) {
  LiveStores& live = live_stores();
  {
    std::lock_guard guard(live.lock);
    std::erase(live.stores, h);
  }
  live.left.notify_all();
}
#else
void add_live_store(HeldStore*) {}
void remove_live_store(HeldStore*) {}
#endif

void wake_worker(HeldStore& h) {
  h.last_key = std::chrono::steady_clock::now();
  if (!h.worker.joinable()) {
    // The thread runs this library's code: the library stays mapped.
    keep_this_library_loaded();
    try {
      h.worker = std::thread(run_worker, std::ref(h));
    } catch (const std::system_error&) {
      return;
    }
  }
  // A worker waiting for the keys to pause looks at last_key when its wait
  // ends: only an idle one is woken, which spares the key a wake-up.
  if (h.idle) h.wake.notify_one();
}


}  // namespace tarnel
