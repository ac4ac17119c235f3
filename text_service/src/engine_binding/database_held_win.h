// Whether another program holds an SQLite database locked against readers (a
// database browser or the sqlite3 shell in exclusive locking mode, a backup
// tool): such a database opens once it lets go, unlike one that is missing or
// damaged.
#pragma once

#include <string>

namespace tarnel {

// True when a reader could not take its lock on the database file now: the
// pending byte or the shared range of SQLite's lock bytes is held
// exclusively. False when it could, or the file cannot be opened.
bool database_held_against_readers(const std::string& path);

}  // namespace tarnel
