// SQLite opens the user database's files (the database, its -wal, -shm and
// -journal) by name, apart from any look the engine takes at them first: a
// user who may put files where they lie could slip a file or a link in
// between. Every open SQLite makes of a guarded database's files therefore
// checks the very handle SQLite gets: a link at the name is not followed, a
// file it creates is this user's alone, and anything but a regular file of
// this user's with one name is refused as a file that cannot be opened.
// Other files of the folder (the dictionary, which may lie there, hard-linked
// or installed by another user) are opened as they are.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarnel {

// Puts the check in SQLite's own open, once per process: called before the
// first connection, since swapping SQLite's system call while another thread
// opens a file would race it.
void install_sqlite_open_check();

// Guards the database at the path (its folder as the file system resolves it)
// and its companions for the rest of the process's life.
void guard_sqlite_opens_of(const std::filesystem::path& database);

// Whether SQLite's name of a file (sqlite3_db_filename) is a guarded database
// or a companion of one: a database reached through a link at its name is
// another file.
bool is_guarded_file(std::string_view sqlite_file_name);

}  // namespace tarnel
