// The learning worker: a thread of the engine's own that stores the held word
// changes on a connection of its own, tries again while the file refuses them,
// and keeps the log bounded. The registry of live workers that the end of the
// process and a fork ask is in live_stores.h.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "db/held_words.h"

namespace tarnel {

// The held words and the worker that stores them. A key only puts a word
// here: the worker writes it on a connection of its own (SQLite connections
// are used by one thread at a time), so no key waits on the disk or on
// another program's lock. `lock` guards the fields above `storing` and is
// never held across a write; a read of the user's rows (a key's, the list)
// runs under it, so that rows and held changes are seen as one.
struct HeldStore : std::enable_shared_from_this<HeldStore> {
  std::mutex lock;
  HeldWords held;
  std::condition_variable wake;
  bool stop = false;
  // The worker waits for words (woken by the next one) rather than for the
  // keys to pause after the last change, made at last_key.
  bool idle = false;
  // The worker's last try met a refusal other than a lock (a planted link, a
  // full disk): the end of the process does not wait for its next.
  bool refused = false;
  std::string refused_cause;  // what the last refusal said
  // Why the last store of held changes failed, read before its rollback.
  bool store_failed_busy = false;
  std::string store_failure;
  // The process ends: a worker that stored everything closes its connection.
  bool leaving = false;
  bool connected = false;  // the worker's connection is open
  std::chrono::steady_clock::time_point last_key{};
  // When the oldest change still held was made: steady typing never pauses,
  // so the worker stores once this is kLongestHold ago whatever the keys do.
  std::chrono::steady_clock::time_point first_held{};
  std::filesystem::path user_path;  // where the worker opens its connection
  // The worker's connection followed another program's recovery of the file:
  // the engine's own still reads the file set aside, and is opened again.
  std::atomic<bool> followed_recovery{false};
  // The engine's own connection, when the file was locked at the load: the
  // worker opens it (and recovers the file, merges an older one) once the file
  // is free, tried every second, and leaves it here for the engine's next
  // call, which only looks. Gone: the file cannot be used, the engine stays
  // without it.
  enum class Attach { None, Due, Opened, Gone };
  Attach attach = Attach::None;
  std::filesystem::path older_path;
  std::chrono::steady_clock::time_point next_attach{};
  std::optional<Connection> attached;
  // In a child forked from the process that made this store: the connections
  // and held words it copied are the parent's, never written or closed here.
  bool forked = false;
  // Tries asked of the worker by the roads that wait (the word manager, the
  // API), and the last one it finished: such a road waits for one try of the
  // worker's instead of writing beside it.
  uint64_t tries_asked = 0;
  uint64_t tries_done = 0;
  std::condition_variable tried;
  // The changes stored in the last moments, oldest first: a query reads its
  // rows in one transaction that may have begun just before their commit.
  struct RecentStep {
    HeldWord step;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<RecentStep> recent;
  // One store of held changes at a time (the worker's or the engine's own).
  std::mutex storing;
  std::thread worker;
  // The worker's thread has ended (it may be left to end by itself, see
  // stop_worker); told through `tried`.
  bool worker_ended = false;
  bool logged_no_worker = false;  // that no thread could be made, said once
};

// Removes one user word (key as the table spells it).
inline constexpr std::string_view kRemoveUserWordSql = "DELETE FROM user_word WHERE key=?1 AND value=?2";

// After a failed try the word manager and the API do not wait for the lock
// again within this time.
inline constexpr auto kHeldRetryInterval = std::chrono::seconds(1);

// How a store of held changes ended: all of them stored, a part (more than
// one transaction takes), or none (the file refused).
enum class HeldOutcome { All, Part, None };

// Stores the held changes on `user`, at most `limit` of them in one
// transaction, waiting busy_ms for a recovery under way; `user` follows a
// recovery (user_db_follow.h) and is emptied when it cannot be written now.
// respect_pause: not before held.next_try.
HeldOutcome store_held_on(HeldStore& h, std::optional<Connection>& user, int busy_ms, bool respect_pause,
                          size_t limit);

// Logs that another program's lock holds the words, once per episode
// however many words meet it. Under h.lock.
void log_held_busy(HeldStore& h);

// Held changes reach the file at most this long after the oldest of them was
// made, even while the keys never pause.
inline constexpr auto kLongestHold = std::chrono::seconds(1);

// Notes a key's change and wakes the worker, starting it the first time (it
// stores once the keys pause). Under h.lock. Without a
// thread the held words wait for the engine's own stores (the word manager's
// calls, the free).
void wake_worker(HeldStore& h);
// Starts the worker when it does not run yet; false (and logged) when no
// thread could be made. Under h.lock.
bool start_worker(HeldStore& h);
// Stops the worker and waits for it to end until `until`; a worker still
// inside a try then (a recovery of the file, a lock it waits for) is left to
// end by itself, on the store it shares.
void stop_worker(HeldStore& h, std::chrono::steady_clock::time_point until);

// One try of the running worker, asked and waited for (at most `limit`);
// false when there is no worker to ask.
bool worker_tried(HeldStore& h, std::chrono::milliseconds limit);

// Asks the running worker to store the held changes now and waits until none
// are left or `until` has passed; the number still held, or none when no
// worker runs.
std::optional<size_t> stored_by_worker(HeldStore& h, std::chrono::steady_clock::time_point until);

size_t held_count(HeldStore& h);

// Whether a worker runs that answers tries asked of it. Under h.lock.
bool worker_answers(const HeldStore& h);
// Asks the worker for a try at once; the number of that try. Under h.lock.
uint64_t ask_worker(HeldStore& h);

}  // namespace tarnel
