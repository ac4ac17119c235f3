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
#include "db/user_db_files.h"
#include "db/user_schema.h"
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
// A road that asks the worker for a try waits this long for it, not the
// full busy wait: the worker's try waits only briefly for a lock, so longer
// means a slow first open, and the word manager runs on the application's
// thread. Its words stay held meanwhile.
constexpr int kWorkerTryWaitMs = 250;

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
  upgrade_user_schema(*s.user_db);
  log_line("[tarnel_ime] user db: " + path_to_utf8(paths.user));
  merge_old_user_db(*user_db_for(s, wait), paths.older, paths.user);
  if (wait == Wait::Full) (void)store_held_words(s);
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
// replaced by one not opened yet: attached again as a locked one is (no older
// file is merged again).
Connection* attach_later(UserDbSession& s, std::chrono::steady_clock::duration after = kUserDbRetryInterval) {
  s.user_db_retry = PendingUserDb{{s.store->user_path, {}}, std::chrono::steady_clock::now() + after};
  return nullptr;
}

}  // namespace

void attach_user_db_at_load(UserDbSession& s, const UserDbPaths& paths) {
  s.store->user_path = paths.user;
  add_live_store(s.store.get());
  attach_user_db(s, paths, kLoadBusyMs, Wait::Full);
}

UserDbSession::~UserDbSession() {
  if (!store) return;  // moved from
  stop_worker(*store);
  // Held words get one more try, with the full busy wait: nobody types into
  // an engine that is being freed.
  if (held_count(*store) != 0) {
    with_held(*this, [](HeldWords& held) { held.next_try = {}; });
    if (!user_db && user_db_retry) {
      const UserDbPaths paths = user_db_retry->paths;  // attaching consumes the retry
      attach_user_db(*this, paths, kBusyMs, Wait::Full);
    } else {
      (void)store_held_words(*this);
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
