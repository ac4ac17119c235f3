// The dictionary file: what must be true of it before it is loaded (a regular
// file, an SQLite database with the phrase columns, readable here), and its
// list tables.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "db/connection.h"

namespace tarnel {

// Usable; Busy: another program holds it locked (it may well be a
// dictionary); Refused: not a dictionary; WalUnreadable: in WAL mode, which
// this user cannot read from its folder.
enum class DictCheck { Usable, Busy, Refused, WalUnreadable };

// What is at the dictionary path when it is there but not a regular file (a
// link to one counts as one): none for a regular file or nothing at all, whose
// opening SQLite reports itself.
std::optional<std::string> not_a_regular_file(const std::string& dict_path);

// Whether the opened file is a dictionary; `reason` says why not.
DictCheck check_dictionary(Connection& dict, const std::string& dict_path, std::string& reason);

// Schema of the user database's list tables, shared with the dictionary's.
inline constexpr const char* kListTablesSql =
    "CREATE TABLE IF NOT EXISTS word_blacklist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));"
    "CREATE TABLE IF NOT EXISTS word_whitelist (value TEXT PRIMARY KEY, reason TEXT, added_at TEXT DEFAULT (datetime('now')));";

// Creates the dictionary's list tables when it lacks them and the file can be
// written: the one write a load makes (`dict` is the reading connection).
void ensure_dictionary_list_tables(Connection& dict, const std::string& dict_path);

// Serialises list writes and dictionary edits of all engines of the process.
std::mutex& dict_write_lock();

}  // namespace tarnel
