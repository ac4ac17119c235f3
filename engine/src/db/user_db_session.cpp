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
#include "db/live_stores.h"
#include "db/older_user_db.h"
#include "db/user_db_files.h"
#include "db/user_schema.h"
#include "db/write_ahead_log.h"

namespace tarnel {

namespace {

// A user database another program keeps readers out of is left unread this
// long after a failed read.
constexpr auto kUserDbRetryInterval = std::chrono::seconds(1);
constexpr int kBriefBusyMs = 10;
// Loading waits this long for a user database another program holds locked:
// the text service drops letters until its engine is loaded. One still locked
// is opened later, and what is learned meanwhile is held.
constexpr int kLoadBusyMs = 250;
// A road that asks the worker for a try waits this long for it, not the
// full busy wait: the worker's try waits only briefly for a lock, so longer
// means a slow first open, and the word manager runs on the application's
// thread. Its words stay held meanwhile.
constexpr int kWorkerTryWaitMs = 250;

// Opens the user database at the load (waiting a little for a lock), brings
// its schema up to date and merges an older one; when the file was locked,
// the worker opens it later, every second, on its own thread.
void attach_user_db(UserDbSession& s, const UserDbPaths& paths) {
  const UserDbOpen opened = open_engine_user_db(paths.user, paths.older, kLoadBusyMs, kBusyMs, true, s.user_db);
  if (opened == UserDbOpen::Opened) s.user_busy_ms = kBusyMs;  // as the merge left it
  if (opened != UserDbOpen::Busy && opened != UserDbOpen::Retry) return;
  if (opened == UserDbOpen::Busy)
    log_line("[tarnel_ime] user db busy (another program holds it locked), opened once it is free: " +
             path_to_utf8(paths.user));
  s.user_db_retry = PendingUserDb{paths, std::nullopt};
  HeldStore& h = *s.store;
  std::lock_guard guard(h.lock);
  h.attach = HeldStore::Attach::Due;
  h.older_path = paths.older;
  h.next_attach = std::chrono::steady_clock::now() + kUserDbRetryInterval;
  (void)start_worker(h);
}

// In a forked child: the engine's copy of the parent's connection is dropped,
// never written or closed, and the engine goes on without a user database.
void leave_parents_connection(UserDbSession& s) {
  if (s.user_db) s.user_db->abandon();
  s.user_db.reset();
  s.user_db_retry.reset();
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

// The engine's connection was let go as its file was being recovered, or
// replaced by one not opened yet: the worker opens it again, as it opens one
// locked at the load (no older file is merged again).
// Reads call it under the held words' lock: the worker is asked by the next
// call (retry_busy_user_db).
Connection* attach_later(UserDbSession& s, std::chrono::steady_clock::duration after = kUserDbRetryInterval) {
  s.user_db_retry = PendingUserDb{{s.store->user_path, {}}, std::chrono::steady_clock::now() + after};
  return nullptr;
}

// Asks the worker to open the engine's connection again. Under h.lock.
void ask_worker_to_reopen(HeldStore& h, std::chrono::steady_clock::time_point at) {
  h.attach = HeldStore::Attach::Due;
  h.older_path.clear();
  h.next_attach = at;
  if (!h.worker.joinable()) (void)start_worker(h);
  h.wake.notify_all();
}

}  // namespace

void attach_user_db_at_load(UserDbSession& s, const UserDbPaths& paths) {
  s.store->user_path = paths.user;
  add_live_store(s.store.get());
  attach_user_db(s, paths);
}

UserDbSession::~UserDbSession() {
  if (!store) return;  // moved from
  // The free waits at most the full busy wait, the worker's last store and
  // the engine's own together; a recovery stays on the worker's thread.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
  retry_busy_user_db(*this);
  if (held_count(*store) != 0) (void)stored_by_worker(*store, until);
  stop_worker(*store, until);
  // Held words get one more try, waiting what is left: nobody types into an
  // engine that is being freed.
  if (held_count(*store) != 0) {
    with_held(*this, [](HeldWords& held) { held.next_try = {}; });
    if (Connection* user = user_db_for(*this, Wait::Full)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      const int wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      user->set_busy_timeout(wait_ms);
      user_busy_ms = -1;
      (void)store_held_on(*store, user_db, wait_ms, false, SIZE_MAX);
    }
    // Said as a worker's try would have said it, had the keys paused before.
    if (const size_t left = with_held(*this, [&](HeldWords& held) {
          if (!held.empty()) log_held_busy(*store);
          return held.size();
        });
        left != 0)
      log_line("[tarnel_ime] user db still busy when the engine was freed, " + std::to_string(left) +
               " held words not stored: " + user_db_file(*this));
  }
  // Everything learned goes into the main file before the engine lets go.
  close_user_db(user_db, store->user_path, true);
  // Only now: the end of the process, met on another thread, waits for it.
  remove_live_store(store.get());
}

void retry_busy_user_db(UserDbSession& s) {
  if (s.store->forked) [[unlikely]]
    return leave_parents_connection(s);
  if (s.user_db || !s.user_db_retry) return;
  HeldStore& h = *s.store;
  std::lock_guard guard(h.lock);
  if (s.user_db_retry->reopen_at) {
    ask_worker_to_reopen(h, *s.user_db_retry->reopen_at);
    s.user_db_retry->reopen_at.reset();
    return;
  }
  if (h.attach == HeldStore::Attach::Due) {
    if (!h.worker.joinable()) (void)start_worker(h);  // its start failed at the load
    return;
  }
  if (h.attach == HeldStore::Attach::Opened && h.attached) {
    s.user_db = std::move(h.attached);
    s.user_busy_ms = -1;  // as the worker left it: set at the next use
  }
  h.attached.reset();
  h.attach = HeldStore::Attach::None;
  s.user_db_retry.reset();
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
  // Asked, not waited for: the worker would wait for the keys to pause first.
  return store_held_now(s, limit) == 0;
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

Connection* user_db_to_write(UserDbSession& s, Wait wait, std::optional<UserDbWrite>& write) {
  if (!user_db_for(s, wait)) return nullptr;
  write.emplace(s.user_db, s.store->user_path, s.user_busy_ms);
  if (!s.user_db) return attach_later(s);
  s.user_busy_ms = -1;  // a connection opened again has the wait it was opened with
  return user_db_for(s, wait);
}

Connection* user_db_to_read(UserDbSession& s, Wait wait) {
  // Once the worker followed a recovery, the engine's connection is opened
  // again by the next call, as a locked one is.
  if (s.store->followed_recovery.load(std::memory_order_relaxed) && s.user_db) {
    s.store->followed_recovery = false;
    close_user_db(s.user_db, s.store->user_path, false);
    return attach_later(s, {});
  }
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
  if (worker_tried(h, std::chrono::milliseconds(kWorkerTryWaitMs))) return with_held(s, [](HeldWords& held) { return held.empty(); });
  if (!user_db_for(s, Wait::Full)) {
    pause_held_retries(s);
    return false;
  }
  const HeldOutcome outcome = store_held_on(*s.store, s.user_db, s.user_busy_ms, true, SIZE_MAX);
  s.store->followed_recovery = false;  // this was the engine's own connection
  if (!s.user_db) attach_later(s);
  s.user_busy_ms = -1;
  return outcome == HeldOutcome::All;
}

}  // namespace tarnel
