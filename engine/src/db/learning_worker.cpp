// The learning worker's thread, its tries and the registry the end of the
// process asks (see learning_worker.h).
#include "db/learning_worker.h"

#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/platform.h"
#include "db/user_db_files.h"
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


// Said once per episode, however many words meet the lock.
void log_holding(HeldStore& h, const std::string& file) {
  std::lock_guard guard(h.lock);
  if (h.held.logged_held) return;
  h.held.logged_held = true;
  log_line("[tarnel_ime] user db busy (another program holds it locked), the user's words are held and stored once "
           "it is free, tried again every 0.1 s: " +
           file);
}

}  // namespace

// Stores the held changes on `user`, at most `limit` of them in one
// transaction; true when none are left. The write lock is taken first, so
// that while another program holds the file the changes are not even read;
// they are read under the lock and marked stored under it, the writing is
// done outside it: a key may learn meanwhile.
HeldOutcome store_held_on(HeldStore& h, Connection& user, bool respect_pause, size_t limit) {
  std::lock_guard one_store(h.storing);
  {
    std::lock_guard guard(h.lock);
    if (h.held.empty()) return HeldOutcome::All;
    if (respect_pause && std::chrono::steady_clock::now() < h.held.next_try) return HeldOutcome::None;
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
    const HeldOutcome outcome = user ? store_held_on(h, *user, false, kWorkerStepsPerStore) : HeldOutcome::None;
    const bool stored = outcome == HeldOutcome::All, failed = outcome == HeldOutcome::None;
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
bool worker_answers(const HeldStore& h) { return h.worker.joinable() && !h.stop && h.tries_asked != UINT64_MAX; }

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
// is alive and no loader lock is held. A Windows DLL has no such moment: its
// handlers run under the loader lock after the other threads were ended (a
// worker may have died holding its lock), so there the host asks through the
// C interface as it leaves (the text service as it deactivates).
#ifndef _WIN32
namespace {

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

}  // namespace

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


}  // namespace tarnel
