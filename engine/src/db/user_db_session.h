// One engine's session on the user database: when it is attached, how long
// each road waits for another program's lock, and the words held meanwhile.
// The user-word, list and edit roads call it; it calls none of them.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/held_words.h"

namespace tarnel {

// Where the user database lives, and where an older one may lie to be merged.
struct UserDbPaths {
  std::filesystem::path user;
  std::filesystem::path older;
};

// A user database that another program held locked when it was opened: it is
// tried again now and then.
struct PendingUserDb {
  UserDbPaths paths;
  std::chrono::steady_clock::time_point next_try;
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
  UserDbSession& operator=(UserDbSession&&) = default;
  // Stores the held words once more, waiting fully, and moves the log into
  // the main file, so that a copy of that file alone holds every word.
  ~UserDbSession();

  std::optional<Connection> user_db;  // absent when it could not be opened
  // Set while the user database is absent only because another process held
  // it locked.
  std::optional<PendingUserDb> user_db_retry;
  // Word changes that wait for the user database to let writers in.
  HeldWords held;
  // The busy wait set on user_db now, and until when keystrokes leave it
  // unread because another program kept readers out.
  int user_busy_ms = 0;
  std::chrono::steady_clock::time_point user_reads_paused_until{};
};

// Opens (creating) the user database at load, waiting a little for another
// program's lock, brings its schema up to date and merges an older one.
void attach_user_db_at_load(UserDbSession& s, const UserDbPaths& paths);

// Opens the user database again when it was busy the last time it was tried,
// and stores the held words (each at most once a second, waiting briefly).
// Every call of the C interface goes through it, so the user's words reach
// the file at the next call once the other program lets go of it.
void retry_busy_user_db(UserDbSession& s);

// The user database with the busy wait of `wait` set; nullptr when there is
// none. To read, also nullptr for a second after another program kept
// readers out (see note_user_read_failed): one wait per second, not per read.
Connection* user_db_for(UserDbSession& s, Wait wait);
Connection* user_db_to_read(UserDbSession& s, Wait wait);
// After a failed read: when another program kept readers out, the user
// database is left unread for a second.
void note_user_read_failed(UserDbSession& s);

// The file of the user database, for the log.
std::string user_db_file(UserDbSession& s);

// Stores the held word changes, in one transaction (on a keystroke, a
// bounded part of them: the next keys store the rest); true when none are
// left. Tried at most once a second (a failed try sets the next); the episode
// is logged when it ends.
bool store_held_words(UserDbSession& s, Wait wait);

// After a write the lock refused: the held words are tried again in a second.
void pause_held_retries(UserDbSession& s);

// Removes one user word (key as the table spells it).
inline constexpr std::string_view kRemoveUserWordSql = "DELETE FROM user_word WHERE key=?1 AND value=?2";

}  // namespace tarnel
