// The learning worker's thread, its tries and the registry the end of the
// process asks (see learning_worker.h); the registry itself is in live_stores.cpp.
#include "db/learning_worker.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <functional>
#include <string>
#include <string_view>
#include <exception>
#include <memory>
#include <utility>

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
  }
  // Why it failed is read before the rollback, which would answer for itself
  // (and fails where SQLite already rolled back, as after a full disk).
  const bool busy = !stored && failed_busy(user);
  const std::string why = stored ? std::string() : user.last_error();
  if (!stored && sqlite3_get_autocommit(user.raw()) == 0) (void)user.exec("ROLLBACK;");
  std::lock_guard guard(h.lock);
  if (!stored) {
    if (busy) log_held_busy(h);
    h.store_failed_busy = busy;
    h.store_failure = why;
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
  h.first_held = {};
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
// The engine's connection, when the file was locked at the load, is tried this often.
constexpr auto kAttachRetry = std::chrono::seconds(1);

// Said once per store: without a thread the held words wait for the engine's
// own stores (the word manager's calls, the free).
void log_start_failure(HeldStore& h, const std::string& why) {
  if (h.logged_no_worker) return;
  h.logged_no_worker = true;
  log_line("[tarnel_ime] the learning worker could not be started, the user's words wait for the next store of the "
           "word manager or the free: " + path_to_utf8(h.user_path) + " (" + why + ")");
}

constexpr std::string_view kLockedByAnother = "another program holds it locked";

// Why a try stored nothing: another program's lock (tried again every
// kWorkerRetry), or a refusal that may pass, in the words that say it.
struct Refusal {
  bool busy = false;
  std::string cause;
};

// Why the last store on the worker's connection failed.
Refusal refusal_of(HeldStore& h) {
  std::lock_guard guard(h.lock);
  if (h.store_failed_busy) return {true, std::string(kLockedByAnother)};
  return {false, h.store_failure};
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
    // What an open that succeeds says (a damaged file recovered) is said as
    // at a load.
    if (!said.empty()) log_line(said.ends_with('\n') ? said.substr(0, said.size() - 1) : said);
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

// Waits, under h.lock, until the keys paused, the oldest change was held
// kLongestHold, many changes are held, a try is asked for or the session stops.
void wait_for_keys_to_pause(HeldStore& h, std::unique_lock<std::mutex>& lk) {
  while (!h.stop && h.tries_asked == h.tries_done && h.held.size() < kStoreAtOnce) {
    const auto until = std::min(h.last_key + kKeysPause, h.first_held + kLongestHold);
    if (std::chrono::steady_clock::now() >= until) return;
    h.wake.wait_until(lk, until);
  }
}

template <class Duration>
Duration doubled(Duration pause, Duration longest) {
  return std::min(pause * 2, longest);
}

// The engine's connection, opened on the worker's thread (a recovery of the
// file and the merge of an older one included) and left for the engine to take.
void attach_for_engine(HeldStore& h) {
  std::optional<Connection> opened_for_engine;
  const UserDbOpen opened =
      open_engine_user_db(h.user_path, h.older_path, kWorkerBusyMs, kBusyMs, false, opened_for_engine);
  std::lock_guard guard(h.lock);
  if (opened == UserDbOpen::Opened) {
    h.attached = std::move(opened_for_engine);
    h.attach = HeldStore::Attach::Opened;
  } else if (opened == UserDbOpen::Unusable) {
    h.attach = HeldStore::Attach::Gone;
  } else {
    h.next_attach = std::chrono::steady_clock::now() + kAttachRetry;
  }
}

bool attach_due_now(const HeldStore& h) {
  return h.attach == HeldStore::Attach::Due && std::chrono::steady_clock::now() >= h.next_attach;
}

// Stores what keys hand over, in order, once they pause, and keeps the log
// bounded; tries again while the file refuses, until the session stops; opens
// the engine's connection when the load could not. One store at a time
// (h.storing); a fork copies none of this thread's connections into use.
void run_worker(std::shared_ptr<HeldStore> shared) {
  HeldStore& h = *shared;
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
    if (attach_due_now(h)) {
      lk.unlock();
      attach_for_engine(h);
      lk.lock();
      continue;
    }
    if (h.held.empty() && !over_bound) {
      if (h.leaving && user) {  // see below: the files go as the process ends
        lk.unlock();
        close_user_db(user, h.user_path, false);
        lk.lock();
        h.connected = false;
        continue;
      }
      h.tries_done = h.tries_asked;  // nothing to store: every ask is answered
      h.tried.notify_all();
      h.idle = true;
      // An attach asked for while this waits untimed sets the time of its own.
      const bool timed = h.attach == HeldStore::Attach::Due;
      const auto woken = [&] {
        return h.stop || !h.held.empty() || attach_due_now(h) || (!timed && h.attach == HeldStore::Attach::Due) ||
               (h.leaving && user);
      };
      if (timed) h.wake.wait_until(lk, h.next_attach, woken);
      else h.wake.wait(lk, woken);
      h.idle = false;
      continue;
    }
    if (!h.held.empty()) wait_for_keys_to_pause(h, lk);
    if (h.stop) break;
    const uint64_t asked = h.tries_asked;
    lk.unlock();
    Refusal refusal;
    HeldOutcome outcome = HeldOutcome::None;
    if (!user) refusal = open_worker_connection(h, user);
    if (user) {
      outcome = store_held_on(h, user, kWorkerBusyMs, false, kWorkerStepsPerStore);
      // Without a connection left, the file is being recovered.
      if (outcome == HeldOutcome::None) refusal = user ? refusal_of(h) : Refusal{true, std::string(kLockedByAnother)};
    }
    const bool stored = outcome == HeldOutcome::All, failed = outcome == HeldOutcome::None;
    if (failed) log_refusal(h, refusal, said_last);
    // A connection that met more than a lock is opened afresh at the next
    // try: the file may have been replaced meanwhile.
    if (failed && !refusal.busy) close_user_db(user, h.user_path, false);
    if (stored && (!over_bound || std::chrono::steady_clock::now() >= next_cut)) {
      const bool was_over = over_bound;
      over_bound = !cut_long_log(*user, kWorkerBusyMs);
      cut_pause = over_bound && was_over ? doubled(cut_pause, kLongestCutPause) : kLogRetry;
      next_cut = std::chrono::steady_clock::now() + cut_pause;
    }
    if (!failed) {
      said_last.clear();
      refused_pause = kWorkerRetry;
    }
    lk.lock();
    h.refused = failed && !refusal.busy;
    if (h.refused) h.refused_cause = refusal.cause;
    // As the process ends, a worker that stored everything lets go of its
    // files: with many engines the descriptors are what the others lack.
    if (h.leaving && !failed && h.held.empty() && user) {
      lk.unlock();
      close_user_db(user, h.user_path, false);
      over_bound = false;
      lk.lock();
    }
    h.connected = user.has_value();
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
  close_user_db(user, h.user_path, false);
  lk.lock();
  h.connected = false;
  h.worker_ended = true;
  h.tried.notify_all();
}

}  // namespace

void stop_worker(HeldStore& h, std::chrono::steady_clock::time_point until) {
  std::unique_lock lk(h.lock);
  h.stop = true;
  h.wake.notify_all();
  if (!h.worker.joinable()) return;
  if (h.tried.wait_until(lk, until, [&] { return h.worker_ended; })) {
    lk.unlock();
    h.worker.join();
  } else {
    log_line("[tarnel_ime] the learning worker is still opening or storing into the user db, left to end by "
             "itself: " + path_to_utf8(h.user_path));
    h.worker.detach();
  }
}

bool worker_answers(const HeldStore& h) { return h.worker.joinable() && !h.stop; }

uint64_t ask_worker(HeldStore& h) {
  const uint64_t asked = ++h.tries_asked;
  h.wake.notify_one();
  return asked;
}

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


bool start_worker(HeldStore& h) {
  if (h.worker.joinable()) return true;
  if (h.stop || h.forked) return false;
  try {
    // The thread runs this library's code: the library stays mapped.
    keep_this_library_loaded();
    h.worker = std::thread(run_worker, h.shared_from_this());
    return true;
  } catch (const std::exception& e) {
    log_start_failure(h, e.what());
  } catch (...) {
    log_start_failure(h, "unknown failure");
  }
  return false;
}

void wake_worker(HeldStore& h) {
  h.last_key = std::chrono::steady_clock::now();
  if (h.first_held == std::chrono::steady_clock::time_point{}) h.first_held = h.last_key;
  if (!h.worker.joinable() && !start_worker(h)) return;
  // A worker waiting for the keys to pause looks at last_key when its wait
  // ends: only an idle one is woken, which spares the key a wake-up.
  if (h.idle) h.wake.notify_one();
}


}  // namespace tarnel
