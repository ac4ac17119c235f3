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
#include "base/result.h"

namespace tarnel {

// Where the user database lives, and where an older one may lie to be merged.
struct UserDbPaths {
  std::filesystem::path user;
  std::filesystem::path older;
};

// A user database that another program held locked when it was opened: it is
// tried again now and then, and what is learned meanwhile waits here.
struct PendingUserDb {
  UserDbPaths paths;
  std::chrono::steady_clock::time_point next_try;
  std::vector<std::pair<std::string, std::string>> learned;  // (key, word), oldest first
};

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
};

// Opens the dictionary read-only, creates its list tables when the file is
// writable, opens (creating) the user database in the user data folder and
// merges an older user database found beside the dictionary. Fails only when the
// dictionary cannot be opened.
Result<Db> db_open(const std::string& dict_path);

// Opens the user database again when it was busy the last time it was tried
// (at most once a second, without waiting long), and stores the words learned
// meanwhile. Every call of the C interface goes through it, so the user's words
// come back at the next query once the other program lets go of the file.
void reopen_busy_user_db(Db& db);

// Keeps a learned word until the busy user database opens; false when there
// is no such database to wait for.
bool hold_learned_word(Db& db, std::string_view key, std::string_view word);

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
