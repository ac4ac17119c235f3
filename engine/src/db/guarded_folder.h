// SQLite opens the user database's files (the database, its -wal, -shm and
// -journal) by name, apart from any look the engine takes at them first: a
// user who may put files where they lie could slip a file or a link in
// between. Every open SQLite makes in a guarded folder therefore checks the
// very handle SQLite gets: a link at the name is not followed, a file it
// creates is this user's alone, and anything but a regular file of this
// user's with one name is refused as a file that cannot be opened.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarnel {

// Guards the folder (as the file system resolves it) for the rest of the
// process's life.
void guard_sqlite_opens_in(const std::filesystem::path& folder);

// Whether SQLite's name of a file (sqlite3_db_filename) lies in a guarded
// folder: a database reached through a link at its name lies elsewhere.
bool in_guarded_folder(std::string_view sqlite_file_name);

}  // namespace tarnel
