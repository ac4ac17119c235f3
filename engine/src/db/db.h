// The lexicon store of one engine: the read-only dictionary connection and the
// optional user database.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "db/connection.h"
#include "base/result.h"

namespace tarnel {

// Where the user database lives, and where an older one may lie to be merged.
struct UserDbPaths {
  std::filesystem::path user;
  std::filesystem::path older;
};

struct Db {
  Db() = default;
  Db(Db&&) = default;
  Db& operator=(Db&&) = default;
  ~Db();

  std::optional<Connection> user_db;  // absent when it could not be opened
  Connection dict_db;                 // read-only, for the engine's whole life
  // Set while the user database is absent only because another process held
  // it locked: the next write tries to open it again.
  std::optional<UserDbPaths> user_db_retry;
};

// Opens the dictionary read-only, creates its list tables when the file is
// writable, opens (creating) the user database in the user data folder and
// merges an older user database found beside the dictionary. Fails only when the
// dictionary cannot be opened.
Result<Db> db_open(const std::string& dict_path);

// Opens the user database again when it was busy the last time it was tried;
// every write to it calls this first, so words learned after another process
// let go of the file are kept.
void reopen_busy_user_db(Db& db);

// Folder for the user database (see the rules in db.cpp).
std::filesystem::path choose_data_folder(const std::filesystem::path& dict_path);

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
