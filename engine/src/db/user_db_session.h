// One engine's session on the user database: when it is attached, how long
// each road waits for another program's lock, and the words held until a
// worker of the engine's own stores them. The user-word, list and edit roads
// call it; it calls none of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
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
#include "db/learning_worker.h"
#include "db/user_db_follow.h"

namespace tarnel {

// Where the user database lives, and where an older one may lie to be merged.
struct UserDbPaths {
  std::filesystem::path user;
  std::filesystem::path older;
};

// A user database that another program held locked when it was opened: the
// worker opens it once it is free.
struct PendingUserDb {
  UserDbPaths paths;
  // Set where the engine let its connection go (the file was replaced): the
  // next call asks the worker to open it again from then on.
  std::optional<std::chrono::steady_clock::time_point> reopen_at;
};

// How long an operation waits for another program's lock on the user
// database: a keystroke (a query, learning a choice) only a few milliseconds,
// and its words are held instead; the word manager's reads and edits as long,
// since it runs on the application's thread (its edits are refused instead,
// see user_db_edit.h); the other calls of the API the full busy wait.
enum class Wait { Brief, Full };

struct UserDbSession {
  UserDbSession() = default;
  UserDbSession(UserDbSession&&) = default;
  // Not assigned: the session it would replace may have a worker running.
  UserDbSession& operator=(UserDbSession&&) = delete;
  // Stops the worker, stores the held words once more, waiting fully, and
  // moves the log into the main file, so that a copy of that file alone holds
  // every word.
  ~UserDbSession();

  std::optional<Connection> user_db;  // absent when it could not be opened
  // Set while the user database is absent only because another process held
  // it locked.
  std::optional<PendingUserDb> user_db_retry;
  // Word changes on their way to the user database (absent once moved from).
  std::shared_ptr<HeldStore> store = std::make_shared<HeldStore>();
  // The busy wait set on user_db now, and until when keystrokes leave it
  // unread because another program kept readers out.
  int user_busy_ms = 0;
  std::chrono::steady_clock::time_point user_reads_paused_until{};
};

// Opens (creating) the user database at load, waiting a little for another
// program's lock, brings its schema up to date and merges an older one.
void attach_user_db_at_load(UserDbSession& s, const UserDbPaths& paths);

// Takes the user database the worker opened since the load found it locked
// (the worker tries every second, and recovers a damaged file on its own
// thread): only a look, never an open. In a forked child, drops the copy of
// the parent's connection. Every call of the C interface goes through it; the
// held words need no call: the worker stores them.
void retry_busy_user_db(UserDbSession& s);

// Runs f on the held words under their lock (never held across a write).
template <class F>
auto with_held(UserDbSession& s, F&& f) {
  std::lock_guard guard(s.store->lock);
  return f(s.store->held);
}

// Hands a learned word (key as the table spells it) to the worker, which
// stores it in order behind the changes already held; offered from the held
// words meanwhile. False past the bound of held words: the word is refused.
bool hold_learned(UserDbSession& s, std::string_view key, std::string_view word);
// Holds the removal of a stored row (stored_too) and forgets a held learning
// of the pair; true when there was one. False past the bound.
bool hold_removal(UserDbSession& s, std::string_view key, std::string_view word, bool stored_too, bool& was_held);

// Before a query begins its read transaction: what was stored until now is
// in the rows it reads, and a word removed by the engine itself since is not
// offered again from the recent changes.
void forget_recently_stored(UserDbSession& s);

// Asks the worker to store every held change now and waits until it has or
// `limit` has passed; true when none is left.
bool wait_for_held_words(UserDbSession& s, std::chrono::milliseconds limit);

// The user database with the busy wait of `wait` set; nullptr when there is
// none. To read, also nullptr for a second after another program kept
// readers out (see note_user_read_failed): one wait per second, not per read.
Connection* user_db_for(UserDbSession& s, Wait wait);
Connection* user_db_to_read(UserDbSession& s, Wait wait);
// To write: the user database with the busy wait of `wait`, followed to the
// file now at its name and guarded by `write` until that ends (see
// user_db_follow.h); nullptr when there is none now (one being recovered is
// tried again later, as a locked one).
Connection* user_db_to_write(UserDbSession& s, Wait wait, std::optional<UserDbWrite>& write);
// After a failed read: when another program kept readers out, the user
// database is left unread for a second.
void note_user_read_failed(UserDbSession& s);

// Asks the worker to store the held changes now and waits until none are
// left or `limit` has passed; the number still held (without a running worker
// they are left to the engine's own stores). For a host's moments of leaving
// (deactivation, the end of the process), which may follow the end of another
// program's lock before the worker's next try.
size_t store_held_now(UserDbSession& s, std::chrono::milliseconds limit);

// The file of the user database, for the log.
std::string user_db_file(UserDbSession& s);

// Stores the held word changes, for the roads no key waits for (the word
// manager, the API): through one try of the worker's when it runs, else on
// the engine's own connection with the full busy wait; true when none are
// left. Not within a second of a failed try (the other program still holds
// the file). The episode is logged when it ends.
bool store_held_words(UserDbSession& s);

// After a write the lock refused: the held words are not waited for again
// within a second.
void pause_held_retries(UserDbSession& s);

}  // namespace tarnel
