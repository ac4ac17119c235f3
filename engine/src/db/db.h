// The lexicon store of one engine: the read-only dictionary connection and the
// optional user database.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/data_folder.h"
#include "db/held_words.h"
#include "base/result.h"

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
// and its words are held instead; the word manager and the API the full busy
// wait, since no key waits for them.
enum class Wait { Brief, Full };

struct Db {
  Db() = default;
  Db(Db&&) = default;
  Db& operator=(Db&&) = default;
  ~Db();

  std::optional<Connection> user_db;  // absent when it could not be opened
  Connection dict_db;                 // read-only, for the engine's whole life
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

// Opens the dictionary read-only, creates its list tables when the file is
// writable, opens (creating) the user database in the user data folder and
// merges an older user database found beside the dictionary. Fails only when the
// dictionary cannot be opened.
Result<Db> db_open(const std::string& dict_path);

// Opens the user database again when it was busy the last time it was tried,
// and stores the held words (each at most once a second, waiting briefly).
// Every call of the C interface goes through it, so the user's words reach
// the file at the next call once the other program lets go of it.
void retry_busy_user_db(Db& db);

// The user database with the busy wait of `wait` set; nullptr when there is
// none. To read, also nullptr for a second after another program kept
// readers out (see note_user_read_failed): one wait per second, not per read.
Connection* user_db_for(Db& db, Wait wait);
Connection* user_db_to_read(Db& db, Wait wait);
// After a failed read: when another program kept readers out, the user
// database is left unread for a second.
void note_user_read_failed(Db& db);

// The last failure on the connection was another connection's lock.
bool failed_busy(const Connection& c);

// The file of the user database, for the log.
std::string user_db_file(Db& db);

// Why db_open failed when another program held the dictionary locked for
// longer than the busy wait: the dictionary may be fine, so a later load may
// succeed.
inline constexpr const char* kDictionaryBusyMessage = "dictionary busy: another program holds it locked";

// Absolute path of the dictionary file, as SQLite resolved it.
Result<std::string> dictionary_file_path(Db& db);

// A short-lived read-write connection to the dictionary (never creates the file).
Result<Connection> open_writable_dictionary(Db& db);

// Deletes the stale ciku.idx / ciku.midx beside the dictionary.
void invalidate_index_files(Db& db);

// Serialises list writes and dictionary edits of all engines of the process.
std::mutex& dict_write_lock();

// Schema of the user database's list tables, shared with the dictionary's.
inline constexpr const char* kListTablesSql =
    "CREATE TABLE IF NOT EXISTS word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS word_whitelist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));";

}  // namespace tarnel
