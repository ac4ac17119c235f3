// The lexicon store of one engine: the read-only dictionary connection and the
// session on the optional user database.
#pragma once

#include <string>

#include "base/result.h"
#include "db/connection.h"
#include "db/user_db_session.h"

namespace tarnel {

struct Db : UserDbSession {
  Connection dict_db;  // read-only, for the engine's whole life
};

// Opens the dictionary read-only, creates its list tables when the file is
// writable, opens (creating) the user database in the user data folder and
// merges an older user database found beside the dictionary. Fails only when the
// dictionary cannot be opened.
Result<Db> db_open(const std::string& dict_path);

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

}  // namespace tarnel
